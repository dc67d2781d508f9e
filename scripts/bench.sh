#!/usr/bin/env bash
# make bench [FILES=N]: how long the upgrade takes and how much memory it needs, beside what the
# same work costs elsewhere. Without FILES it measures the program as built, with its payload;
# with FILES=N a program of its own, built under build/bench-files-N with a generated payload of N
# small files (scripts/many-files-tree.sh), and the peers write that tree. In a Wine prefix of its
# own (build/bench, or build/bench-files-N/run) and on an Xvfb screen of its own, after a warm-up
# round, each counted round runs, one after the other:
#   first      VarnholdUpgrade.exe on a fresh demo installation, found through the uninstall
#              entry; the driver times its last answer (Yes) to the result box, and probes the
#              window every 50 ms for the longest time it went unanswered
#   second     the program again, on the installation that the first run upgraded
#   installer  an uncompressed, silent installer built by makensis from the same sample tree,
#              writing it into a new folder, timed from its start to its exit under the same Wine
#   tar        a native tar x of the same tree
#   copy       a native copy of the demo installation's two sound archives, then fsync
#   check      the program's start-up check of itself (its whole file against the checksum the
#              build sealed it with, and what it carries against its table), run by the driver on
#              the program's file in a process of its own
# It prints the median, min and max of each, their ratios, each one's cost per payload file, the
# longest time the window went unanswered, the peak memory of the program and of an idle program
# under the same Wine, and the program's size outside its resources, each beside its target.
# Nothing is asserted: the figures are information. VARNHOLD_BENCH_RUNS sets the number of
# counted rounds (5).
#
# With LOAD=1 (make bench LOAD=1, or bench.sh --load), the counted rounds are run twice: quiet,
# then beside a fixed load job that starts after the quiet rounds and stops after the loaded ones:
# one busy loop on each core but one, and one writer that writes 64 MB with fsync and removes it,
# over and over, in a scratch folder under the bench's folder (load-job). The job is stopped and
# its folder removed however the rounds end (a failure, Ctrl-C). Both sets of rounds are reported.
#
# VARNHOLD_BENCH_PEER_EXE=path names a second program (the same program as it was, say) that must
# carry the same payload: each round then also times its first and second run, each pair on a fresh
# copy of the demo installation, the two programs taking turns at going first, and the report puts the
# programs' ratios beside each other. VARNHOLD_BENCH_PEER_SOURCE=folder builds that program from
# another source tree (a worktree of an earlier commit) with the bench's payload instead, kept
# under the bench's folder between benches.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/wine-env.sh"

. "$top/scripts/build-paths.sh"   # native, windows, kit, exe, driver, payload_image, recordings_dir

# Everything the bench makes lies under the build root (make BUILD=...).
build_root="${VARNHOLD_BUILD_ROOT:-$top/build}"
files="${VARNHOLD_BENCH_FILES:-}"
case "$files" in
  '') bench="$build_root/bench" ;;
  *[!0-9]* | 0*) echo "bench: FILES must be a number of files, 1 or more" >&2; exit 2 ;;
  *) own="$build_root/bench-files-$files"; bench="$own/run" ;;
esac
# The sample's figures from its last bench (files first second installer tar first-peak), for the
# many-files bench to take its slopes and compare its memory with.
sample_figures_file="$build_root/bench-sample-figures"
prefix="$bench/prefix"
install_windows='C:\Program Files\Brackenfold\Tolvex\Varnhold\'
install="$prefix/drive_c/Program Files/Brackenfold/Tolvex/Varnhold"
peer_windows='C:\peer'
peer_folder="$prefix/drive_c/peer"
runs="${VARNHOLD_BENCH_RUNS:-5}"
if [ "${1:-}" = --load ]; then export VARNHOLD_BENCH_LOAD=1; shift; fi
load="${VARNHOLD_BENCH_LOAD:-}"
case "$load" in
  '' | 0) load="" ;;
  1) ;;
  *) echo "bench: LOAD must be 1 (the rounds also under load) or 0" >&2; exit 2 ;;
esac
peer_exe="${VARNHOLD_BENCH_PEER_EXE:-}"
peer_source="${VARNHOLD_BENCH_PEER_SOURCE:-}"
load_dir="$bench/load-job"
load_pid=""

KIB=1024
MIB=$((1024 * 1024))

die() {
  echo "bench: $*" >&2
  exit 1
}

# --- Inputs, made once --------------------------------------------------------------------------

# The program of FILES=N: a Windows build of its own (no tests) whose payload is the generated
# tree, kept between benches; use_own_program then points exe and payload_image at what it made.
build_own_program() {
  if [ ! -d "$own/tree" ]; then
    bash "$top/scripts/many-files-tree.sh" "$own/tree.new" "$files"
    mv "$own/tree.new" "$own/tree"
  fi
  cmake --preset windows -B "$own/build" -DVARNHOLD_TESTS=OFF -DVARNHOLD_PAYLOAD_DIR="$own/tree" \
    -DVARNHOLD_UPGRADE_KIT="$kit" \
    >"$own/configure.log" || { cat "$own/configure.log"; die "configure of $own/build failed"; }
  cmake --build "$own/build" --target VarnholdUpgrade -j 6 >"$own/build.log" ||
    { tail -20 "$own/build.log"; die "build of $own/build failed"; }
}

use_own_program() {
  exe="$own/build/VarnholdUpgrade.exe"
  . "$own/build/embedded-inputs.sh"
}

# The peer program of VARNHOLD_BENCH_PEER_SOURCE: that tree's Windows build (no tests), with the
# generated payload in FILES mode and that tree's sample otherwise, in a folder named after the
# tree's path (under build/bench-files-N, or build/bench-peer-HASH) and kept between benches.
# Points peer_exe at it.
build_peer_program() {
  local source hash peer_build
  source=$(cd "$peer_source" && pwd) || die "VARNHOLD_BENCH_PEER_SOURCE: no folder $peer_source"
  hash=$(printf '%s' "$source" | md5sum | cut -c1-12)
  # Not under build/bench, which each bench makes anew.
  if [ -n "$files" ]; then peer_build="$own/peer-$hash"; else peer_build="$build_root/bench-peer-$hash"; fi
  echo "bench: building the peer program from $source, in $peer_build"
  mkdir -p "$peer_build"
  (cd "$source" && cmake --preset windows -B "$peer_build" -DVARNHOLD_TESTS=OFF \
     ${files:+-DVARNHOLD_PAYLOAD_DIR="$own/tree"} -DVARNHOLD_UPGRADE_KIT="$kit") \
    >"$peer_build.configure.log" || { cat "$peer_build.configure.log"; die "configure of $peer_build failed"; }
  cmake --build "$peer_build" --target VarnholdUpgrade -j 6 >"$peer_build.build.log" ||
    { tail -20 "$peer_build.build.log"; die "build of $peer_build failed"; }
  peer_exe="$peer_build/VarnholdUpgrade.exe"
}

# The tree the program carries (the sample's, or the generated one), its tar, and the installer
# built from it. The program must carry this same tree, or the installer and tar would write
# other files than the upgrade does.
make_payload_peers() {
  if [ -n "$files" ]; then
    cp -a "$own/tree" "$bench/tree"
  else
    "$kit" sample-payload "$bench/tree" >/dev/null
  fi
  "$kit" pack "$bench/tree" "$bench/tree.img" >/dev/null
  if ! cmp -s "$bench/tree.img" "$payload_image"; then
    echo "bench: note: the program carries another payload than the sample tree; the installer" \
         "and tar write the sample" >&2
  fi
  tar cf "$bench/tree.tar" -C "$bench/tree" .
  cat >"$bench/peer.nsi" <<EOF
Name "Varnhold payload"
OutFile "$bench/peer.exe"
SetCompress off
SilentInstall silent
RequestExecutionLevel user
InstallDir "$peer_windows"
Section
  SetOutPath "\$INSTDIR"
  File /r "$bench/tree/*"
SectionEnd
EOF
  makensis -V1 "$bench/peer.nsi" >/dev/null || die "makensis failed on $bench/peer.nsi"
}

# The smallest GUI program: one message box. Its peak memory is what Wine itself costs.
make_idle_program() {
  i686-w64-mingw32-g++ -Os -s -static -mwindows -o "$bench/idle.exe" "$top/scripts/bench-idle.cpp"
}

# A pristine demo installation, copied over the installation folder before each first run (a
# copy takes a fraction of what writing one anew takes).
make_demo_installation() {
  "$kit" demo-install "$bench/demo" "$payload_image" >/dev/null
}

# --- One round's measures, each printing seconds (and the program's peak memory) ---------------

seconds_since() {
  awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.6f", to - from }'
}

# Runs the driver and prints what it printed, without the carriage returns of Windows' text mode.
# Through a file, not a pipe: the Wine processes that the first start leaves running (services,
# the desktop) inherit its output and would hold a pipe open.
run_driver() {
  wine "$driver" "$@" >"$bench/driver.out" 2>&1 || true
  tr -d '\r' <"$bench/driver.out"
}

# "SECONDS PEAK-BYTES UNANSWERED-SECONDS" of one run of the program $1 on the installation as it is.
time_program() {
  local out seconds peak unanswered
  out=$(run_driver --time "$1")
  case "$out" in
    *"Varnhold Upgrade successfully installed!"*) ;;
    *) die "the upgrade by $1 did not succeed:"$'\n'"$out" ;;
  esac
  seconds=$(sed -n 's/^last answer to result box: \([0-9.]*\) s$/\1/p' <<<"$out")
  peak=$(sed -n 's/^peak memory: \([0-9]*\) bytes$/\1/p' <<<"$out")
  unanswered=$(sed -n 's/^longest unanswered: \([0-9.]*\) s.*/\1/p' <<<"$out")
  [ -n "$seconds" ] && [ -n "$peak" ] && [ -n "$unanswered" ] || die "no timing from the driver:"$'\n'"$out"
  echo "$seconds $peak $unanswered"
}

# The first run of the program $1 on a fresh demo installation, then its second: "FIRST-SECONDS
# SECOND-SECONDS FIRST-PEAK SECOND-PEAK FIRST-UNANSWERED SECOND-UNANSWERED". With $2 = check
# (the warm-up round), also that it wrote the whole payload.
time_first_and_second() {
  local first second
  rm -rf "$install"
  cp -a "$bench/demo" "$install"
  first=$(time_program "$1")
  second=$(time_program "$1")
  if [ "${2:-}" = check ]; then
    "$kit" verify "$payload_image" "$install" >/dev/null ||
      die "the upgrade by $1 did not write the payload (a peer program must carry the same one)"
  fi
  awk -v f="$first" -v s="$second" 'BEGIN { split(f, a, " "); split(s, b, " ");
    print a[1], b[1], a[2], b[2], a[3], b[3] }'
}

time_installer() {
  local out seconds
  rm -rf "$peer_folder"
  out=$(run_driver --time-to-exit "$bench/peer.exe")
  seconds=$(sed -n 's/^start to exit: \([0-9.]*\) s$/\1/p' <<<"$out")
  [ -n "$seconds" ] || die "no timing of the installer:"$'\n'"$out"
  echo "$seconds"
}

time_tar() {
  local start
  rm -rf "$bench/untar"
  mkdir "$bench/untar"
  start=$EPOCHREALTIME
  tar xf "$bench/tree.tar" -C "$bench/untar"
  seconds_since "$start"
}

time_copy() {
  local start
  rm -rf "$bench/copy"
  mkdir "$bench/copy"
  start=$EPOCHREALTIME
  cp "$bench/demo/sounds/sounds.mrf" "$bench/demo/sounds/German/voices.mrf" "$bench/copy/"
  sync "$bench/copy/sounds.mrf" "$bench/copy/voices.mrf"
  seconds_since "$start"
}

time_integrity_check() {
  local out seconds
  out=$(run_driver --time-integrity "$exe")
  seconds=$(sed -n 's/^integrity check: \([0-9.]*\) s, intact$/\1/p' <<<"$out")
  [ -n "$seconds" ] || die "no timing of the integrity check:"$'\n'"$out"
  echo "$seconds"
}

idle_peak() {
  local out peak
  out=$(run_driver --time "$bench/idle.exe")
  peak=$(sed -n 's/^peak memory: \([0-9]*\) bytes$/\1/p' <<<"$out")
  [ -n "$peak" ] || die "no peak memory of the idle program:"$'\n'"$out"
  echo "$peak"
}

# The load job's busy loops, one on each core but one, as load-job.sh counts them.
load_loops() {
  local cores
  cores=$(nproc)
  echo $((cores > 1 ? cores - 1 : 1))
}

# The load job of LOAD=1 (scripts/load-job.sh), run as a session of its own, so that stop_load
# ends it whole by its process group.
start_load() {
  rm -rf "$load_dir"
  mkdir -p "$load_dir"
  setsid bash "$top/scripts/load-job.sh" "$load_dir" "$$" </dev/null >/dev/null 2>&1 &
  load_pid=$!
}

# Stops the load job, if it runs, and removes its folder; safe to call more than once.
stop_load() {
  if [ -n "$load_pid" ]; then
    kill -TERM -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=""
  fi
  rm -rf "$load_dir"
}

# One round: prints its line of the rounds file (see measure_rounds). With $1 = check (the
# warm-up round), also checks that each program and the installer wrote the whole payload. With a
# peer program, the two take turns at going first, round by round.
one_round() {
  local own peer="" installer tar copy idle check
  local first_seconds second_seconds first_peak second_peak first_unanswered second_unanswered
  local checked="${1:-}"
  if [ -n "$peer_exe" ] && [ $((round % 2)) = 1 ]; then peer=$(time_first_and_second "$peer_exe" "$checked"); fi
  own=$(time_first_and_second "$exe" "$checked")
  if [ -n "$peer_exe" ] && [ $((round % 2)) = 0 ]; then peer=$(time_first_and_second "$peer_exe" "$checked"); fi
  installer=$(time_installer)
  [ "$checked" != check ] || "$kit" verify "$bench/tree.img" "$peer_folder" >/dev/null ||
    die "the installer did not write the tree"
  tar=$(time_tar)
  copy=$(time_copy)
  idle=$(idle_peak)
  check=$(time_integrity_check)
  read -r first_seconds second_seconds first_peak second_peak first_unanswered second_unanswered <<<"$own"
  echo "$first_seconds $second_seconds $installer $tar $copy $first_peak $second_peak $idle $check" \
    "$first_unanswered $second_unanswered${peer:+ $peer}"
}

# Counted rounds into the file $1, each line: first second installer tar copy first-peak
# second-peak idle-peak check first-unanswered second-unanswered, and with a peer program its
# first second first-peak second-peak first-unanswered second-unanswered. $2 names them.
counted_rounds() {
  : >"$1"
  for round in $(seq "$runs"); do
    one_round >>"$1"
    echo "bench: $2 round $round of $runs done"
  done
}

# Runs on the Xvfb screen, with one wineserver kept alive for every start: the warm-up round, the
# quiet rounds ($bench/rounds), and with LOAD=1 the loaded ones ($bench/rounds-loaded).
measure_rounds() {
  trap 'stop_load; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  rm -f "$bench/rounds" "$bench/rounds-loaded"
  wineserver -p
  round=0
  one_round check >/dev/null
  stat -c %s "$install/sounds/sounds.mrf" "$install/sounds/German/voices.mrf" >"$bench/archives"
  echo "bench: warm-up round done"
  cut -d" " -f1 /proc/loadavg >"$bench/load"
  counted_rounds "$bench/rounds" quiet
  if [ -n "$load" ]; then
    start_load
    echo "bench: load job started: $(load_loops) busy loops and a writer in $load_dir"
    cut -d" " -f1 /proc/loadavg >"$bench/load-loaded"
    counted_rounds "$bench/rounds-loaded" loaded
    cut -d" " -f1 /proc/loadavg >>"$bench/load-loaded"
    stop_load
    echo "bench: load job stopped"
  fi
}

# --- The report ---------------------------------------------------------------------------------

# The rounds the report is about: $bench/rounds, or $bench/rounds-loaded.
rounds_file=""

# "MEDIAN MIN MAX" of the numbers on standard input, one a line.
stats_of_lines() {
  sort -g | awk '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}

# "MEDIAN MIN MAX" of column $1 of the rounds.
column_stats() {
  cut -d' ' -f"$1" "$rounds_file" | stats_of_lines
}

# "MEDIAN MIN MAX" of each round's column $1 over its column $2: the ratio of two runs made a
# minute apart at most, which the machine's other work moves less than the times themselves.
ratio_stats() {
  awk -v a="$1" -v b="$2" '{ printf "%.6f\n", $a / $b }' "$rounds_file" | stats_of_lines
}

# NAME COLUMN PEER-COLUMN: the ratio of the medians and the spread of each round's own ratio.
print_peer_ratio_row() {
  local stats
  stats=$(ratio_stats "$2" "$3")
  awk -v name="$1" -v m="$(quotient "$(median_of "$2")" "$(median_of "$3")")" -v s="$stats" 'BEGIN {
    split(s, v, " ");
    printf "  %-34s %10.2f   each round'"'"'s: median %.2f, min %.2f, max %.2f\n", name, m, v[1], v[2], v[3] }'
}

median_of() {
  column_stats "$1" | cut -d' ' -f1
}

print_time_row() {
  local stats
  stats=$(column_stats "$2")
  awk -v name="$1" -v s="$stats" 'BEGIN { split(s, v, " ");
    printf "  %-34s %8.3f s %8.3f s %8.3f s\n", name, v[1], v[2], v[3] }'
}

# NAME VALUE TARGET-TEXT MET(1/0)
print_target_row() {
  printf '  %-34s %10s   %-7s  target: %s\n' "$1" "$2" "$([ "$4" = 1 ] && echo met || echo 'not met')" "$3"
}

quotient() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a / b }'
}

two_places() {
  awk -v a="$1" 'BEGIN { printf "%.2f", a }'
}

at_most() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'
}

below() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? 1 : 0 }'
}

mib() {
  awk -v b="$1" -v m="$MIB" 'BEGIN { printf "%.1f MB", b / m }'
}

# The payload's file count, from upgrade-kit list ("%10 offset %10 size  name" per file).
payload_files() {
  "$kit" list "$payload_image" | grep -cE '^ *[0-9]+ +[0-9]+  '
}

# Milliseconds per payload file of a time in seconds.
per_file_ms() {
  awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f ms", 1000 * t / n }'
}

# NAME COLUMN: the median's cost per file, and, with the sample's figures at hand (FILES mode),
# the slope between the two payloads: what one more file costs, without the fixed costs of a run.
print_per_file_row() {
  local median slope=""
  median=$(median_of "$2")
  if [ -n "$files" ] && [ -f "$sample_figures_file" ]; then
    slope=$(awk -v t="$median" -v n="$count" -v c="$2" 'NR == 1 {
        split($0, f, " "); if (n != f[1]) printf "slope %.3f ms", 1000 * (t - f[c + 1]) / (n - f[1]) }' \
      "$sample_figures_file")
  fi
  printf '  %-34s %10s   %s\n' "$1" "$(per_file_ms "$median" "$count")" "$slope"
}

print_unanswered_row() {
  local stats
  stats=$(column_stats "$2")
  awk -v name="$1" -v s="$stats" 'BEGIN { split(s, v, " ");
    printf "  %-34s %8.3f s %8.3f s %8.3f s\n", name, v[1], v[2], v[3] }'
}

# The report on the rounds of $1: quiet (the counted rounds), or loaded (those beside the load
# job).
report() {
  local condition="$1"
  local first second installer tar copy first_to_peer second_to_peer first_to_native second_to_first
  local peak idle above image archive allowance check check_to_first count
  local first_unanswered second_unanswered longest_unanswered sample_peak
  if [ "$condition" = quiet ]; then rounds_file="$bench/rounds"; else rounds_file="$bench/rounds-loaded"; fi
  first=$(median_of 1); second=$(median_of 2); installer=$(median_of 3)
  check=$(median_of 9)
  check_to_first=$(quotient "$check" "$first")
  tar=$(median_of 4); copy=$(median_of 5)
  first_to_peer=$(quotient "$first" "$installer")
  second_to_peer=$(quotient "$second" "$installer")
  second_to_first=$(quotient "$second" "$first")
  first_to_native=$(quotient "$first" "$(awk -v a="$tar" -v b="$copy" 'BEGIN { print a + b }')")
  peak=$(median_of 6); idle=$(median_of 8)
  above=$((peak - idle))
  image=$(stat -c %s "$payload_image")
  archive=$(sort -n "$bench/archives" | tail -1)
  allowance=$((image + archive + 8 * MIB))
  count=$(payload_files)
  first_unanswered=$(column_stats 10 | cut -d' ' -f3)
  second_unanswered=$(column_stats 11 | cut -d' ' -f3)

  echo
  if [ "$condition" = quiet ]; then
    echo "bench: QUIET: $runs counted rounds after a warm-up, interleaved; Wine $(wine --version | sed 's/^wine-//')"
  else
    echo "bench: UNDER LOAD: $runs counted rounds beside the load job ($(load_loops) busy loops, one writer"
    echo "  of 64 MB with fsync over and over), after the quiet ones"
  fi
  echo "bench: payload of $count files, $(mib "$image") ($([ -n "$files" ] && echo "generated, FILES=$files" || echo "as built"))"
  [ -z "$peer_exe" ] || echo "bench: peer program $peer_exe"
  # Other work on the machine shows in the figures; the load says how much there was.
  if [ "$condition" = quiet ]; then
    echo "bench: load average $(cat "$bench/load") on $(nproc) cores when the rounds began"
  else
    echo "bench: load average $(head -1 "$bench/load-loaded") on $(nproc) cores when the loaded rounds began," \
      "$(tail -1 "$bench/load-loaded") when they ended"
  fi
  echo
  printf '  %-34s %10s %10s %10s\n' "time" median min max
  print_time_row "first run (last answer to result)" 1
  print_time_row "second run (same installation)" 2
  if [ -n "$peer_exe" ]; then
    print_time_row "first (peer program)" 12
    print_time_row "second (peer program)" 13
  fi
  print_time_row "makensis installer (start to exit)" 3
  print_time_row "tar x of the tree" 4
  print_time_row "copy of both archives + fsync" 5
  print_time_row "integrity check at start-up" 9
  echo
  echo "  per payload file (median / files)"
  print_per_file_row "first run" 1
  print_per_file_row "second run" 2
  print_per_file_row "makensis installer" 3
  print_per_file_row "tar x" 4
  echo
  echo "  ratios of the medians"
  if [ -n "$files" ]; then
    print_target_row "first / installer" "$(two_places "$first_to_peer")" "at most 0.8" \
      "$(at_most "$first_to_peer" 0.8)"
    print_target_row "second / installer" "$(two_places "$second_to_peer")" "at most 0.8" \
      "$(at_most "$second_to_peer" 0.8)"
  else
    print_target_row "first / installer" "$(two_places "$first_to_peer")" "below 1.0" \
      "$(below "$first_to_peer" 1.0)"
    print_target_row "second / installer" "$(two_places "$second_to_peer")" "at most 0.5" \
      "$(at_most "$second_to_peer" 0.5)"
  fi
  print_target_row "second / first" "$(two_places "$second_to_first")" "at most 1.10" \
    "$(at_most "$second_to_first" 1.10)"
  if [ -z "$files" ]; then
    print_target_row "first / (tar + copy)" "$(two_places "$first_to_native")" "at most 1.6" \
      "$(at_most "$first_to_native" 1.6)"
  fi
  print_target_row "integrity check / first" "$(awk -v a="$check_to_first" 'BEGIN { printf "%.1f %%", 100 * a }')" \
    "at most 5 %" "$(at_most "$check_to_first" 0.05)"
  if [ -n "$peer_exe" ]; then
    echo
    echo "  beside the peer program (the two take turns at going first)"
    print_peer_ratio_row "first / peer program's first" 1 12
    print_peer_ratio_row "second / peer program's second" 2 13
  fi
  echo
  echo "  longest time the window went unanswered (probed every 50 ms, from start to result box)"
  printf '  %-34s %10s %10s %10s\n' "" median min max
  print_unanswered_row "first run" 10
  print_unanswered_row "second run" 11
  if [ -n "$peer_exe" ]; then
    print_unanswered_row "first (peer program)" 16
    print_unanswered_row "second (peer program)" 17
  fi
  longest_unanswered=$(awk -v a="$first_unanswered" -v b="$second_unanswered" 'BEGIN { print ((a > b) ? a : b) }')
  print_target_row "longest of all rounds" "$(awk -v a="$longest_unanswered" 'BEGIN { printf "%.3f s", a }')" \
    "below 1 s (the hung-window probe's limit)" "$(below "$longest_unanswered" 1.0)"
  echo
  echo "  peak memory (peak working set, medians; MB = 2^20 bytes)"
  printf '  %-34s %10s\n' "program, first run" "$(mib "$peak")"
  printf '  %-34s %10s\n' "program, second run" "$(mib "$(median_of 7)")"
  if [ -n "$peer_exe" ]; then
    printf '  %-34s %10s\n' "peer program, first run" "$(mib "$(median_of 14)")"
    printf '  %-34s %10s\n' "peer program, second run" "$(mib "$(median_of 15)")"
  fi
  printf '  %-34s %10s\n' "idle program" "$(mib "$idle")"
  print_target_row "first run above the idle program" "$(mib "$above")" \
    "at most $(mib "$allowance") (image $(mib "$image") + archive $(mib "$archive") + 8 MB)" \
    "$(at_most "$above" "$allowance")"
  if [ -n "$files" ] && [ -f "$sample_figures_file" ]; then
    sample_peak=$(awk 'NR == 1 { print $6 }' "$sample_figures_file")
    print_target_row "first run / the sample's first run" "$(two_places "$(quotient "$peak" "$sample_peak")")" \
      "at most 1.10 (the sample's peak $(mib "$sample_peak"), from its last make bench)" \
      "$(at_most "$(quotient "$peak" "$sample_peak")" 1.10)"
  elif [ -z "$files" ] && [ "$condition" = quiet ]; then
    echo "$count $first $second $installer $tar $peak" >"$sample_figures_file"
  fi
}

# What the report ends with, once: the program's size and where each round's figures are.
report_end() {
  local outside size rsrc
  # The size test's own reading of the section headers; it fails over its limit, which is no
  # matter here.
  read -r outside size rsrc < <(bash "$top/tests/e2e/check-size.sh" "$exe" $((48 * KIB)) 2>/dev/null |
    sed -n 's/^check-size: \([0-9]*\) bytes outside the resources (file \([0-9]*\), .rsrc \([0-9]*\)).*/\1 \2 \3/p')
  echo
  print_target_row "program outside its resources" "$((outside / KIB)).$(((outside % KIB) * 10 / KIB)) KB" \
    "at most 72 KB ($size bytes, .rsrc $rsrc)" "$(at_most "$outside" $((72 * KIB)))"
  echo
  echo "bench: each round's figures: $bench/rounds${load:+ and $bench/rounds-loaded}: first second"
  echo "  installer tar copy (seconds), first-peak second-peak idle-peak (bytes), check"
  echo "  first-unanswered second-unanswered (seconds)${peer_exe:+, then for the peer program: first second}"
  [ -z "$peer_exe" ] || echo "  first-peak second-peak first-unanswered second-unanswered"
}

# --- The run ------------------------------------------------------------------------------------

if [ "${1:-}" = rounds ]; then
  if [ -n "$files" ]; then use_own_program; fi
  # wine-env.sh points Wine at the demo's prefix; the rounds run in the bench's own.
  export WINEPREFIX="$prefix"
  measure_rounds
  exit 0
fi

case "$runs" in
  '' | *[!0-9]* | 0) die "VARNHOLD_BENCH_RUNS must be a number of rounds, 1 or more" ;;
esac
[ -x "$(command -v makensis)" ] || die "makensis is missing: run scripts/setup.sh bench"
if [ -n "$files" ]; then
  mkdir -p "$own"
  echo "bench: building a program of its own with a payload of $files files, in $own/build"
  build_own_program
  use_own_program
fi
if [ -n "$peer_source" ]; then
  [ -z "$peer_exe" ] || die "give VARNHOLD_BENCH_PEER_EXE or VARNHOLD_BENCH_PEER_SOURCE, not both"
  build_peer_program
fi
if [ -n "$peer_exe" ]; then
  [ -f "$peer_exe" ] || die "VARNHOLD_BENCH_PEER_EXE: no program $peer_exe"
  peer_exe=$(realpath -- "$peer_exe")
  # For the rounds, which run in a process of their own.
  export VARNHOLD_BENCH_PEER_EXE="$peer_exe"
fi
wine_own_prefix_in "$bench"

echo "bench: making the inputs: the payload tree, its tar and installer, the idle program, a demo installation"
make_payload_peers
make_idle_program
make_demo_installation
mkdir -p "$(dirname "$install")"
wine_add_uninstall_entry "$install_windows" "$bench/uninstall.reg"

"$top/scripts/with-xvfb.sh" 1024x768x24 bash "$0" rounds
report quiet
[ -z "$load" ] || report loaded
report_end
