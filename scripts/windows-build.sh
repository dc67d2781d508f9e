#!/usr/bin/env bash
# windows-build.sh ROOT KIT [TARGET...]: make's Windows build. Configures it with the inputs make
# was given, from the environment (VARNHOLD_GIVEN_PAYLOAD_DIR, _PAYLOAD_IMAGE, _PAYLOAD_EXCLUDE,
# _RECORDINGS_DIR: absolute paths, or empty for the samples) and the native upgrade-kit KIT, and
# builds the TARGETs (everything when none are named).
#   The folder: VARNHOLD_GIVEN_BUILD when set; otherwise ROOT/windows for the samples, which the
#   tests use, and ROOT/release for a program built from given inputs, which the tests never
#   touch and no make without inputs writes. A build from given inputs leaves the tests out.
#   The folder remembers what its program was built from (built-from.txt, written once the build
#   has succeeded) and which program that build made (built-from.sha256, its checksum): a build
#   from other inputs names what it is to replace, and both stay as they were until it has
#   finished, so that a make that fails leaves the last good build's record; make sign signs only
#   a program whose record matches the inputs it is given and whose checksum is the record's.
set -euo pipefail
root="$1"; kit="$2"; shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/built-from.sh"

build=$(windows_build_folder "$root")
tests=ON
if inputs_given; then tests=OFF; fi
record="$build/built-from.txt"
inputs=$(describe_inputs)
mkdir -p "$build"
replacing=0
if [ -f "$record" ] && [ "$(cat "$record")" != "$inputs" ]; then
  replacing=1
  echo "make: $build holds a program built from"
  sed 's/^/  /' "$record"
  echo "which this build replaces with one built from"
  sed 's/^/  /' <<<"$inputs"
  echo "once it has finished (until then the last one's record stays)"
elif [ -f "$build/VarnholdUpgrade.exe" ] && ! recorded_program_is "$build"; then
  echo "make: $build holds a program whose build did not finish or was made otherwise; it is rebuilt"
fi

# configure's own report goes to a log, of which the lines on the payload and recordings are shown.
if ! VARNHOLD_UNDER_MAKE=1 cmake --preset windows -B "$build" -DVARNHOLD_UPGRADE_KIT="$kit" \
    -DVARNHOLD_TESTS=$tests -DVARNHOLD_PAYLOAD_DIR="$payload_dir" \
    -DVARNHOLD_PAYLOAD_IMAGE="$payload_image" -DVARNHOLD_PAYLOAD_EXCLUDE="$payload_exclude" \
    -DVARNHOLD_RECORDINGS_DIR="$recordings_dir" >"$build/configure.log"; then
  cat "$build/configure.log"
  exit 1
fi
awk '/^-- (Payload|Recordings)/ { print; more = /folders|warning/; next } more && /^  / { print; next } { more = 0 }' \
  "$build/configure.log"
targets=()
for target in "$@"; do targets+=(--target "$target"); done
VARNHOLD_UNDER_MAKE=1 cmake --build "$build" -j "${JOBS:-4}" ${targets[@]+"${targets[@]}"}
record_program "$build" "$inputs"
if [ $replacing = 1 ]; then echo "make: $build now holds the program built from the inputs above"; fi
