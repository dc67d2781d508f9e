#!/usr/bin/env bash
# sign-build.sh ROOT PFX PASSWORD_FILE TIMESTAMP_URL: make sign. Signs the program of the Windows
# build that the given inputs name (scripts/built-from.sh: the release for given inputs, unless
# WINDOWS_BUILD names another folder) where it lies, never building anything. Without inputs it
# signs the release as it was built. It refuses, naming both, when the inputs given are not the
# ones the program was built from, and when the payload tree changed since (its state is taken
# as the build takes it); a build that did not finish has no record and is refused too.
set -euo pipefail
root="$1"; pfx="$2"; password_file="$3"; timestamp="$4"
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/built-from.sh"

die() {
  echo "make sign: $*" >&2
  exit 1
}

if [ -n "${VARNHOLD_GIVEN_BUILD:-}" ]; then
  build="$VARNHOLD_GIVEN_BUILD"
else
  build="$root/release"
fi
program="$build/VarnholdUpgrade.exe"
record="$build/built-from.txt"
if [ ! -f "$program" ] || [ ! -f "$record" ]; then
  die "no finished build in $build to sign: build the program to ship first (make demo or make windows with PAYLOAD_DIR=... RECORDINGS_DIR=...); make sign never builds"
fi
if inputs_given; then
  inputs=$(describe_inputs)
  if [ "$(cat "$record")" != "$inputs" ]; then
    {
      echo "make sign: $program was built from"
      sed 's/^/  /' "$record"
      echo "not from the inputs given here:"
      sed 's/^/  /' <<<"$inputs"
      echo "Nothing was signed. Give the inputs it was built from, or none, or build it from these first (make windows ...)."
    } >&2
    exit 1
  fi
fi
# The tree as the build last saw it: a file changed since would not be in the program.
state="$build/res/payload/tree-state"
built_dir=$(sed -n 's/^PAYLOAD_DIR=//p' "$record")
if [ -n "$built_dir" ] && [ -f "$state" ]; then
  now="$build/sign-tree-state"
  cp "$state" "$now"
  bash "$top/scripts/payload-tree-state.sh" "$built_dir" "$now"
  if ! cmp -s "$state" "$now"; then
    rm -f "$now"
    die "the payload tree $built_dir changed since $program was built from it; nothing was signed. Build it again (make windows with the same inputs), then sign"
  fi
  rm -f "$now"
fi
echo "make sign: $program, built from"
sed 's/^/  /' "$record"
bash "$top/scripts/sign.sh" "$program" "$program" "$pfx" "$password_file" "$timestamp"
