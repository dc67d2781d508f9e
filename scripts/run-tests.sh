#!/usr/bin/env bash
# run-tests.sh ROOT: make test's runs, after the native build and the package. Builds the Windows
# program and its tests from the samples (scripts/windows-build.sh, into ROOT/windows), runs the
# native tests and then the Windows ones, each with ctest, and ends with one summary of both: what
# passed, what failed, and every test skipped with its reason. Both runs happen whatever the
# other's outcome; the exit code is 0 only when both passed (skips aside).
#   A skipped test's reason is the line after GoogleTest's "Skipped", or a line "skipped: REASON"
#   that a script printed before it exited with the test's SKIP_RETURN_CODE.
set -uo pipefail
root="$1"
jobs="${JOBS:-4}"
top=$(cd "$(dirname "$0")/.." && pwd)

summary=()
reasons=()
failures=()
totals=(0 0 0)
overall=0

# run_ctest NAME FOLDER: one ctest run, its output shown and kept, then its counts in the summary.
run_ctest() {
  local name="$1" folder="$2" output="$2/ctest-output.txt" rc
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" 2>&1 | tee "$output"
  rc=${PIPESTATUS[0]}
  local counts total failed skipped passed
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$output" | tail -1)
  if [ -z "$counts" ]; then
    summary+=("$name: ctest ended (exit code $rc) before it ran the tests")
    overall=1
    return
  fi
  read -r failed total <<<"$counts"
  # ctest counts a skipped test among the passed ones; here it is counted apart.
  local skipped_names
  skipped_names=$(awk '/^The following tests did not run:/ { on = 1; next } on && /^\t/ { sub(/^\t *[0-9]+ - /, ""); sub(/ \([A-Za-z ]+\)$/, ""); print; next } { on = 0 }' "$output")
  skipped=0
  [ -z "$skipped_names" ] || skipped=$(wc -l <<<"$skipped_names")
  passed=$((total - failed - skipped))
  summary+=("$name: $passed passed, $failed failed, $skipped skipped (of $total)")
  totals=($((totals[0] + passed)) $((totals[1] + failed)) $((totals[2] + skipped)))
  while IFS= read -r line; do
    [ -n "$line" ] && failures+=("$name $line")
  done < <(awk '/^The following tests FAILED:/ { on = 1; next } on && /^\t/ { sub(/^\t *[0-9]+ - /, ""); print; next } { on = 0 }' "$output")
  if [ -n "$skipped_names" ]; then
    local log="$folder/Testing/Temporary/LastTest.log" found
    found=$(awk '
      /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); test = $0; output = 0; after_skip = 0; next }
      /^Output:$/ { output = 1; next }
      /^<end of output>$/ { output = 0; next }
      output && !(test in reason) {
        if (after_skip) { reason[test] = $0; after_skip = 0 }
        else if (/: Skipped$/) after_skip = 1
        else if (/^skipped: /) { sub(/^skipped: /, ""); reason[test] = $0 }
      }
      END { for (t in reason) print t "\t" reason[t] }' "$log" 2>/dev/null)
    while IFS= read -r test; do
      local reason
      reason=$(awk -F '\t' -v t="$test" '$1 == t { sub(/^[^\t]*\t/, ""); print; exit }' <<<"$found")
      reasons+=("$name $test: ${reason:-no reason given}")
    done <<<"$skipped_names"
  fi
  [ "$rc" = 0 ] || overall=1
}

windows_built=1
VARNHOLD_BUILD_ROOT="$root" VARNHOLD_WINDOWS_BUILD="$root/windows" \
  bash "$top/scripts/windows-build.sh" "$root" "$root/native/tools/upgrade-kit" || windows_built=0

echo "make test: the native tests (GoogleTest under ASan and UBSan, in $root/native)"
run_ctest native "$root/native"
if [ $windows_built = 1 ]; then
  echo "make test: the Windows tests under Wine (in $root/windows); the first test of each Wine" \
    "configuration makes its prefix, and the tests that wait for it print nothing for 15 to 30 s"
  run_ctest windows "$root/windows"
else
  summary+=("windows: not run: the Windows build failed (its errors are above)")
  overall=1
fi

echo
echo "make test: summary"
for line in "${summary[@]}"; do echo "  $line"; done
if [ ${#failures[@]} -gt 0 ]; then
  echo "  failed:"
  for line in "${failures[@]}"; do echo "    $line"; done
fi
if [ ${#reasons[@]} -gt 0 ]; then
  echo "  skipped:"
  for line in "${reasons[@]}"; do echo "    $line"; done
fi
echo "make test: ${totals[0]} passed, ${totals[1]} failed, ${totals[2]} skipped"
exit $overall
