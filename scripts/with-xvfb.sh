#!/usr/bin/env bash
# with-xvfb.sh WIDTHxHEIGHTxDEPTH command...: runs the command on a virtual X display of its own
# with that screen, and stops the display afterwards. Exits with the command's exit code.
# The display is the lowest free one, or, with VARNHOLD_DISPLAYS=FIRST-LAST (as 50-59), the first
# free one of that range, for a machine whose other X servers hold the low numbers. When Xvfb
# can't start, what it said is shown.
set -u
screen="$1"; shift

work=$(mktemp -d)
xvfb=""
finish_display() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish_display EXIT
trap 'exit 130' INT TERM

# start_xvfb [:N]: starts Xvfb on display N (any free one when none is given); sets display to
# its number once it listens, or leaves it empty when Xvfb ended first.
start_xvfb() {
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  Xvfb "$@" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/fifo" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  display=""
  read -r display <"$work/fifo"
  if [ -z "$display" ]; then wait "$xvfb" 2>/dev/null; xvfb=""; fi
}

range="${VARNHOLD_DISPLAYS:-}"
display=""
if [ -z "$range" ]; then
  start_xvfb
else
  if ! [[ "$range" =~ ^([0-9]+)-([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -gt "${BASH_REMATCH[2]}" ]; then
    echo "with-xvfb: VARNHOLD_DISPLAYS=$range is not a range of display numbers such as 50-59" >&2
    exit 1
  fi
  for ((n = BASH_REMATCH[1]; n <= BASH_REMATCH[2]; n++)); do
    start_xvfb ":$n"
    [ -z "$display" ] || break
  done
fi
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start${range:+ on any display of VARNHOLD_DISPLAYS=$range}; it said:" >&2
  sed 's/^/  /' "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
"$@"
exit $?
