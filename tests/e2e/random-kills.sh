#!/usr/bin/env bash
# random-kills.sh KIT IMAGE RECORDINGS DRIVER PROGRAM DIR: kills the upgrade of a demo
# installation in DIR at random moments, round after round, each kill followed by a whole run
# that must leave the installation as one whole run does (no file left over). The number of
# rounds comes from RANDOM_KILLS_ROUNDS (20 unless set), the random draws behind the delays from
# RANDOM_KILLS_SEED (a new seed each time unless set). Prints where each kill came and a summary; the driver's whole
# log is kept in DIR.log.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kit="$1"; image="$2"; recordings="$3"; driver="$4"; program="$5"; dir="$6"
rounds="${RANDOM_KILLS_ROUNDS:-20}"
seed_args=()
if [ -n "${RANDOM_KILLS_SEED:-}" ]; then seed_args=(--seed "$RANDOM_KILLS_SEED"); fi

"$here/prepare-install.sh" "$dir" "$here/demo-installation.sh" "$kit" "$image" none >/dev/null
log="$dir.log"
rc=0
"$here/../../scripts/with-xvfb.sh" 1024x768x24 "$here/../../scripts/wine-run.sh" "$driver" \
  --random-kills "$rounds" "${seed_args[@]}" --payload "$image" --recordings "$recordings" \
  --install "$dir" "$program" >"$log" 2>&1 || rc=$?
grep -E '^(random kills|the whole upgrade|  round-|  killed |FAILED|    new file|    file )' "$log" || true
echo "where the kills came:"
grep -E '^  killed ' "$log" | sed -E 's/^  killed [0-9]+ ms after the step before, ([^;]*);.*/  \1/' |
  sort | uniq -c
left_over=$(awk '/^scenario round-[0-9]+:/ { round = $2 } /^    new file/ { seen[round] = 1 }
  END { print length(seen) }' "$log")
echo "rounds that left a file over after the next run: $left_over"
echo "log: $log"
exit $rc
