#!/usr/bin/env bash
# with-xvfb.sh WIDTHxHEIGHTxDEPTH command...: runs the command on a virtual X display of its own
# with that screen, and stops the display afterwards. Exits with the command's exit code.
set -u
screen="$1"; shift

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
trap 'exit 130' INT TERM
read -r display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
trap - EXIT
exit $rc
