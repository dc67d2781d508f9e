#!/usr/bin/env bash
# build-input-checks.sh CASE KIT SOURCE TOOLCHAIN SCRATCH: configures the Windows build in the
# scratch folder SCRATCH with inputs of one kind, as a user who builds an own upgrade would, and
# checks what configure says:
#   malformed-image     random bytes as VARNHOLD_PAYLOAD_IMAGE: configure stops, naming offset and reason
#   escaping-image      an image whose name climbs out of the installation, and one carrying the
#                       sound archive the recordings go to: configure stops for each
#   text-recording      a text file as 230.wav: configure stops, naming it
#   odd-inputs          an image and a folder both set, a recording of the wrong width: configure
#                       goes on, says which payload it took, and warns of both
#   no-kit              no native upgrade-kit: configure stops and says to run make native or
#                       to name one
set -euo pipefail
case_name="$1"; kit="$2"; source="$3"; toolchain="$4"; scratch="$5"

rm -rf "$scratch"
mkdir -p "$scratch/inputs"
inputs="$scratch/inputs"

# One record: the name, zero-filled to 260 bytes, the size as 4 little-endian bytes, the data.
write_record() {
  local name="$1" data="$2" size
  size=${#data}
  printf '%s' "$name"
  head -c $(( 260 - ${#name} )) /dev/zero
  printf "\\x$(printf %02x $(( size & 255 )))\\x$(printf %02x $(( (size >> 8) & 255 )))\\x00\\x00"
  printf '%s' "$data"
}

# Configures; the output (both streams) goes to $scratch/configure.log. Returns configure's status.
configure() {
  cmake -S "$source" -B "$scratch/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=MinSizeRel "$@" >"$scratch/configure.log" 2>&1
}

expect_failure_saying() {
  if configure "${@:2}"; then
    echo "build-input-checks: configure went on, but should have stopped" >&2
    cat "$scratch/configure.log" >&2
    exit 1
  fi
  expect_log_saying "$1"
}

# CMake wraps the lines of its warnings: the log is searched with every run of blanks and line
# ends taken as one blank.
expect_log_saying() {
  if ! tr -s ' \n' '  ' <"$scratch/configure.log" | grep -qF -- "$1"; then
    echo "build-input-checks: configure did not say: $1" >&2
    cat "$scratch/configure.log" >&2
    exit 1
  fi
}

case "$case_name" in
  malformed-image)
    head -c 3000 /dev/zero | tr '\0' '\7' >"$inputs/random.img"
    expect_failure_saying "random.img: malformed at offset 0: the name field holds no NUL" \
      -DVARNHOLD_UPGRADE_KIT="$kit" -DVARNHOLD_PAYLOAD_IMAGE="$inputs/random.img"
    expect_log_saying "VARNHOLD_PAYLOAD_IMAGE is not an image the program can install"
    ;;
  escaping-image)
    { write_record 'Read Me.txt' 'readme'; write_record '..\..\escape.txt' 'out'; } >"$inputs/escape.img"
    expect_failure_saying 'offset 270: "..\..\escape.txt": a name with a "." or ".." component' \
      -DVARNHOLD_UPGRADE_KIT="$kit" -DVARNHOLD_PAYLOAD_IMAGE="$inputs/escape.img"
    # A payload file that is the archive the recordings go to would overwrite them on every run.
    { write_record 'Read Me.txt' 'readme'; write_record 'Sounds\SOUNDS.MRF' 'x'; } >"$inputs/archive.img"
    expect_failure_saying 'offset 270: Sounds\SOUNDS.MRF: the sound archive sounds\sounds.mrf, which the upgrade' \
      -DVARNHOLD_UPGRADE_KIT="$kit" -DVARNHOLD_PAYLOAD_IMAGE="$inputs/archive.img"
    ;;
  text-recording)
    "$kit" sample-recordings "$inputs/recordings"
    echo "a text file, not a recording" >"$inputs/recordings/230.wav"
    expect_failure_saying "230.wav: not a whole RIFF/WAVE file: not a RIFF file" \
      -DVARNHOLD_UPGRADE_KIT="$kit" -DVARNHOLD_RECORDINGS_DIR="$inputs/recordings"
    ;;
  odd-inputs)
    mkdir -p "$inputs/tree/Bin/Plug Ins/Audio FX"
    echo reverb >"$inputs/tree/Bin/Plug Ins/Audio FX/reverb.dll"
    "$kit" pack "$inputs/tree" "$inputs/own.img" >/dev/null
    "$kit" sample-recordings "$inputs/recordings"
    cp "$inputs/recordings/228.wav" "$inputs/recordings/229.wav"
    configure -DVARNHOLD_UPGRADE_KIT="$kit" -DVARNHOLD_PAYLOAD_IMAGE="$inputs/own.img" \
      -DVARNHOLD_PAYLOAD_DIR="$inputs/tree" -DVARNHOLD_RECORDINGS_DIR="$inputs/recordings" || {
      cat "$scratch/configure.log" >&2
      exit 1
    }
    expect_log_saying "Both VARNHOLD_PAYLOAD_IMAGE and VARNHOLD_PAYLOAD_DIR are set"
    expect_log_saying "-- Payload: the ready image $inputs/own.img (VARNHOLD_PAYLOAD_IMAGE)"
    expect_log_saying "the folders above it): Bin Bin\\Plug Ins"
    expect_log_saying "-- Recordings: $inputs/recordings (VARNHOLD_RECORDINGS_DIR)"
    expect_log_saying "229.wav: 8-bit PCM, mono, 22050 Hz; the game's own: 16-bit PCM, mono, 22050 Hz"
    ;;
  no-kit)
    expect_failure_saying "Run \`make native\` first" -DVARNHOLD_UPGRADE_KIT="$scratch/no-such-kit"
    expect_log_saying "or name a native upgrade-kit: -DVARNHOLD_UPGRADE_KIT=/path/to/upgrade-kit"
    ;;
  *)
    echo "build-input-checks: unknown case '$case_name'" >&2
    exit 2
    ;;
esac
rm -rf "$scratch"
