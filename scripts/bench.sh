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

# "SECONDS PEAK-BYTES UNANSWERED-SECONDS" of one run of the program on the installation as it is.
time_program() {
  local out seconds peak unanswered
  out=$(run_driver --time "$exe")
  case "$out" in
    *"Varnhold Upgrade successfully installed!"*) ;;
    *) die "the upgrade did not succeed:"$'\n'"$out" ;;
  esac
  seconds=$(sed -n 's/^last answer to result box: \([0-9.]*\) s$/\1/p' <<<"$out")
  peak=$(sed -n 's/^peak memory: \([0-9]*\) bytes$/\1/p' <<<"$out")
  unanswered=$(sed -n 's/^longest unanswered: \([0-9.]*\) s.*/\1/p' <<<"$out")
  [ -n "$seconds" ] && [ -n "$peak" ] && [ -n "$unanswered" ] || die "no timing from the driver:"$'\n'"$out"
  echo "$seconds $peak $unanswered"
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

# The warm-up round also checks that the installer and the program wrote the whole payload.
check_round() {
  "$kit" verify "$payload_image" "$install" >/dev/null || die "the upgrade did not write the payload"
  "$kit" verify "$bench/tree.img" "$peer_folder" >/dev/null || die "the installer did not write the tree"
}

# Runs on the Xvfb screen, with one wineserver kept alive for every start. Appends one line per
# counted round to $bench/rounds: first second installer tar copy first-peak second-peak idle-peak
# check first-unanswered second-unanswered.
measure_rounds() {
  trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
  cut -d" " -f1 /proc/loadavg >"$bench/load"
  wineserver -p
  local round first second installer tar copy idle check
  local first_seconds first_peak first_unanswered second_seconds second_peak second_unanswered
  : >"$bench/rounds"
  for round in $(seq 0 "$runs"); do
    rm -rf "$install"
    cp -a "$bench/demo" "$install"
    first=$(time_program)
    second=$(time_program)
    installer=$(time_installer)
    tar=$(time_tar)
    copy=$(time_copy)
    idle=$(idle_peak)
    check=$(time_integrity_check)
    if [ "$round" -eq 0 ]; then
      check_round
      stat -c %s "$install/sounds/sounds.mrf" "$install/sounds/German/voices.mrf" >"$bench/archives"
      echo "bench: warm-up round done"
      continue
    fi
    read -r first_seconds first_peak first_unanswered <<<"$first"
    read -r second_seconds second_peak second_unanswered <<<"$second"
    echo "$first_seconds $second_seconds $installer $tar $copy $first_peak $second_peak $idle $check" \
      "$first_unanswered $second_unanswered" >>"$bench/rounds"
    echo "bench: round $round of $runs done"
  done
}

# --- The report ---------------------------------------------------------------------------------

# "MEDIAN MIN MAX" of column $1 of the rounds.
column_stats() {
  cut -d' ' -f"$1" "$bench/rounds" | sort -g | awk '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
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

report() {
  local first second installer tar copy first_to_peer second_to_peer first_to_native second_to_first
  local peak idle above image archive allowance size rsrc outside check check_to_first count
  local first_unanswered second_unanswered longest_unanswered sample_peak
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
  # The size test's own reading of the section headers; it fails over its limit, which is no
  # matter here.
  read -r outside size rsrc < <(bash "$top/tests/e2e/check-size.sh" "$exe" $((48 * KIB)) 2>/dev/null |
    sed -n 's/^check-size: \([0-9]*\) bytes outside the resources (file \([0-9]*\), .rsrc \([0-9]*\)).*/\1 \2 \3/p')

  echo
  echo "bench: $runs counted rounds after a warm-up, interleaved; Wine $(wine --version | sed 's/^wine-//')"
  echo "bench: payload of $count files, $(mib "$image") ($([ -n "$files" ] && echo "generated, FILES=$files" || echo "as built"))"
  # Other work on the machine shows in the figures; the load says how much there was.
  echo "bench: load average $(cat "$bench/load") on $(nproc) cores when the rounds began"
  echo
  printf '  %-34s %10s %10s %10s\n' "time" median min max
  print_time_row "first run (last answer to result)" 1
  print_time_row "second run (same installation)" 2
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
  echo
  echo "  longest time the window went unanswered (probed every 50 ms, from start to result box)"
  printf '  %-34s %10s %10s %10s\n' "" median min max
  print_unanswered_row "first run" 10
  print_unanswered_row "second run" 11
  longest_unanswered=$(awk -v a="$first_unanswered" -v b="$second_unanswered" 'BEGIN { print ((a > b) ? a : b) }')
  print_target_row "longest of all rounds" "$(awk -v a="$longest_unanswered" 'BEGIN { printf "%.3f s", a }')" \
    "below 1 s (the hung-window probe's limit)" "$(below "$longest_unanswered" 1.0)"
  echo
  echo "  peak memory (peak working set, medians; MB = 2^20 bytes)"
  printf '  %-34s %10s\n' "program, first run" "$(mib "$peak")"
  printf '  %-34s %10s\n' "program, second run" "$(mib "$(median_of 7)")"
  printf '  %-34s %10s\n' "idle program" "$(mib "$idle")"
  print_target_row "first run above the idle program" "$(mib "$above")" \
    "at most $(mib "$allowance") (image $(mib "$image") + archive $(mib "$archive") + 8 MB)" \
    "$(at_most "$above" "$allowance")"
  if [ -n "$files" ] && [ -f "$sample_figures_file" ]; then
    sample_peak=$(awk 'NR == 1 { print $6 }' "$sample_figures_file")
    print_target_row "first run / the sample's first run" "$(two_places "$(quotient "$peak" "$sample_peak")")" \
      "at most 1.10 (the sample's peak $(mib "$sample_peak"), from its last make bench)" \
      "$(at_most "$(quotient "$peak" "$sample_peak")" 1.10)"
  elif [ -z "$files" ]; then
    echo "$count $first $second $installer $tar $peak" >"$sample_figures_file"
  fi
  echo
  print_target_row "program outside its resources" "$((outside / KIB)).$(((outside % KIB) * 10 / KIB)) KB" \
    "at most 64 KB ($size bytes, .rsrc $rsrc)" "$(at_most "$outside" $((64 * KIB)))"
  echo
  echo "bench: each round's figures: $bench/rounds (first second installer tar copy, in seconds;"
  echo "  first-peak second-peak idle-peak, in bytes; check, in seconds; first-unanswered"
  echo "  second-unanswered, in seconds)"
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
wine_own_prefix_in "$bench"

echo "bench: making the inputs: the payload tree, its tar and installer, the idle program, a demo installation"
make_payload_peers
make_idle_program
make_demo_installation
mkdir -p "$(dirname "$install")"
wine_add_uninstall_entry "$install_windows" "$bench/uninstall.reg"

"$top/scripts/with-xvfb.sh" 1024x768x24 bash "$0" rounds
report
