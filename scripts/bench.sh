#!/usr/bin/env bash
# make bench: how long the upgrade takes and how much memory it needs, beside what the same work
# costs elsewhere. In a Wine prefix of its own under build/bench and on an Xvfb screen of its own,
# after a warm-up round, each counted round runs, one after the other:
#   first      VarnholdUpgrade.exe on a fresh demo installation, found through the uninstall
#              entry; the driver times its last answer (Yes) to the result box
#   second     the program again, on the installation that the first run upgraded
#   installer  an uncompressed, silent installer built by makensis from the same sample tree,
#              writing it into a new folder, timed from its start to its exit under the same Wine
#   tar        a native tar x of the same tree
#   copy       a native copy of the demo installation's two sound archives, then fsync
#   check      the program's start-up check of itself (its whole file against the checksum the
#              build sealed it with, and what it carries against its table), run by the driver on
#              the program's file in a process of its own
# It prints the median, min and max of each, their ratios, the peak memory of the program and of
# an idle program under the same Wine, and the program's size outside its resources, each beside
# its target. Nothing is asserted: the figures are information. VARNHOLD_BENCH_RUNS sets the
# number of counted rounds (5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/wine-env.sh"

. "$top/scripts/build-paths.sh"   # native, windows, kit, exe, driver, payload_image, recordings_dir

bench="$top/build/bench"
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

# The sample tree, its tar, and the installer built from it. The program must carry this same
# tree, or the installer and tar would write other files than the upgrade does.
make_payload_peers() {
  "$kit" sample-payload "$bench/tree" >/dev/null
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
  "$kit" demo-install "$bench/demo" >/dev/null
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

# "SECONDS PEAK-BYTES" of one run of the program on the installation as it is.
time_program() {
  local out seconds peak
  out=$(run_driver --time "$exe")
  case "$out" in
    *"Varnhold Upgrade successfully installed!"*) ;;
    *) die "the upgrade did not succeed:"$'\n'"$out" ;;
  esac
  seconds=$(sed -n 's/^last answer to result box: \([0-9.]*\) s$/\1/p' <<<"$out")
  peak=$(sed -n 's/^peak memory: \([0-9]*\) bytes$/\1/p' <<<"$out")
  [ -n "$seconds" ] && [ -n "$peak" ] || die "no timing from the driver:"$'\n'"$out"
  echo "$seconds $peak"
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
# check.
measure_rounds() {
  trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
  cut -d" " -f1 /proc/loadavg >"$bench/load"
  wineserver -p
  local round first second installer tar copy idle check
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
    echo "${first% *} ${second% *} $installer $tar $copy ${first#* } ${second#* } $idle $check" >>"$bench/rounds"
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

report() {
  local first second installer tar copy first_to_peer second_to_peer first_to_native
  local peak idle above image archive allowance size rsrc outside check check_to_first
  first=$(median_of 1); second=$(median_of 2); installer=$(median_of 3)
  check=$(median_of 9)
  check_to_first=$(quotient "$check" "$first")
  tar=$(median_of 4); copy=$(median_of 5)
  first_to_peer=$(quotient "$first" "$installer")
  second_to_peer=$(quotient "$second" "$installer")
  first_to_native=$(quotient "$first" "$(awk -v a="$tar" -v b="$copy" 'BEGIN { print a + b }')")
  peak=$(median_of 6); idle=$(median_of 8)
  above=$((peak - idle))
  image=$(stat -c %s "$payload_image")
  archive=$(sort -n "$bench/archives" | tail -1)
  allowance=$((image + archive + 8 * MIB))
  # The size test's own reading of the section headers; it fails over its limit, which is no
  # matter here.
  read -r outside size rsrc < <(bash "$top/tests/e2e/check-size.sh" "$exe" $((48 * KIB)) 2>/dev/null |
    sed -n 's/^check-size: \([0-9]*\) bytes outside the resources (file \([0-9]*\), .rsrc \([0-9]*\)).*/\1 \2 \3/p')

  echo
  echo "bench: $runs counted rounds after a warm-up, interleaved; Wine $(wine --version | sed 's/^wine-//')"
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
  echo "  ratios of the medians"
  print_target_row "first / installer" "$(two_places "$first_to_peer")" "below 1.0" \
    "$(below "$first_to_peer" 1.0)"
  print_target_row "second / installer" "$(two_places "$second_to_peer")" "at most 0.5" \
    "$(at_most "$second_to_peer" 0.5)"
  print_target_row "first / (tar + copy)" "$(two_places "$first_to_native")" "at most 1.6" \
    "$(at_most "$first_to_native" 1.6)"
  print_target_row "integrity check / first" "$(awk -v a="$check_to_first" 'BEGIN { printf "%.1f %%", 100 * a }')" \
    "at most 5 %" "$(at_most "$check_to_first" 0.05)"
  echo
  echo "  peak memory (peak working set, medians; MB = 2^20 bytes)"
  printf '  %-34s %10s\n' "program, first run" "$(mib "$peak")"
  printf '  %-34s %10s\n' "program, second run" "$(mib "$(median_of 7)")"
  printf '  %-34s %10s\n' "idle program" "$(mib "$idle")"
  print_target_row "first run above the idle program" "$(mib "$above")" \
    "at most $(mib "$allowance") (image $(mib "$image") + archive $(mib "$archive") + 8 MB)" \
    "$(at_most "$above" "$allowance")"
  echo
  print_target_row "program outside its resources" "$((outside / KIB)).$(((outside % KIB) * 10 / KIB)) KB" \
    "at most 48 KB ($size bytes, .rsrc $rsrc)" "$(at_most "$outside" $((48 * KIB)))"
  echo
  echo "bench: each round's figures: $bench/rounds (first second installer tar copy, in seconds;"
  echo "  first-peak second-peak idle-peak, in bytes; check, in seconds)"
}

# --- The run ------------------------------------------------------------------------------------

if [ "${1:-}" = rounds ]; then
  # wine-env.sh points Wine at the demo's prefix; the rounds run in the bench's own.
  export WINEPREFIX="$prefix"
  measure_rounds
  exit 0
fi

case "$runs" in
  '' | *[!0-9]* | 0) die "VARNHOLD_BENCH_RUNS must be a number of rounds, 1 or more" ;;
esac
[ -x "$(command -v makensis)" ] || die "makensis is missing: run scripts/setup.sh bench"
wine_own_prefix_in "$bench"

echo "bench: making the inputs: sample tree, its tar and installer, the idle program, a demo installation"
make_payload_peers
make_idle_program
make_demo_installation
mkdir -p "$(dirname "$install")"
wine_add_uninstall_entry "$install_windows" "$bench/uninstall.reg"

"$top/scripts/with-xvfb.sh" 1024x768x24 bash "$0" rounds
report
