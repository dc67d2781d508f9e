#!/usr/bin/env bash
# sign-build.sh ROOT PFX PASSWORD_FILE TIMESTAMP_URL: make sign. Signs the program of the Windows
# build that the given inputs name (scripts/built-from.sh: the release for given inputs, unless
# WINDOWS_BUILD names another folder) where it lies, never building anything. Without inputs it
# signs the release as it was built. It refuses, naming both, when the inputs given are not the
# ones the program was built from, and when the payload tree changed since (its state is taken
# as the build takes it), naming the files changed and the make that builds it again; a program
# that is not the one its last finished build made (a make since stopped half way) is refused
# too. When osslsigncode fails, the make variables it may lack are named.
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
  die "no finished build in $build to sign: build the program to ship first (make windows PAYLOAD_DIR=... RECORDINGS_DIR=...); make sign never builds"
fi
rebuild="make windows $(make_arguments <"$record")"
if ! recorded_program_is "$build"; then
  {
    echo "make sign: $program is not the program that its last finished build made, from"
    sed 's/^/  /' "$record"
    echo "(a make since stopped half way, or it was changed). Nothing was signed. Build it again, then sign:"
    echo "  $rebuild"
  } >&2
  exit 1
fi
if inputs_given; then
  inputs=$(describe_inputs)
  if [ "$(cat "$record")" != "$inputs" ]; then
    {
      echo "make sign: $program was built from"
      sed 's/^/  /' "$record"
      echo "not from the inputs given here:"
      sed 's/^/  /' <<<"$inputs"
      echo "Nothing was signed. Give the inputs it was built from, or none, or build it from these first:"
      echo "  make windows $(make_arguments <<<"$inputs")"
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
    # The entries that differ, by their paths (each entry ends in its path and a NUL).
    changed=$(LC_ALL=C comm -z -3 "$state" "$now" | tr '\0' '\n' | sed 's/^[[:space:]]*//' |
      cut -d' ' -f6- | LC_ALL=C sort -u)
    rm -f "$now"
    {
      echo "make sign: the payload tree $built_dir changed since $program was built from it:"
      head -n 10 <<<"$changed" | sed 's/^/  changed: /'
      count=$(wc -l <<<"$changed")
      [ "$count" -le 10 ] || echo "  and $((count - 10)) more"
      echo "Nothing was signed. Build it again with the inputs it had, then sign:"
      echo "  $rebuild"
    } >&2
    exit 1
  fi
  rm -f "$now"
fi
echo "make sign: $program, built from"
sed 's/^/  /' "$record"
if ! bash "$top/scripts/sign.sh" "$program" "$program" "$pfx" "$password_file" "$timestamp"; then
  if [ -z "$password_file" ]; then
    echo "make sign: if the certificate $pfx has a password, give the file that holds it:" \
      "make sign PFX=... PFX_PASSWORD_FILE=file" >&2
  else
    echo "make sign: check the certificate PFX=$pfx and its password in PFX_PASSWORD_FILE=$password_file" >&2
  fi
  exit 1
fi
record_checksum "$build"
