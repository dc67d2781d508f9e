# Sourced by the scripts behind make's Windows build and make sign: the inputs make was given,
# which folder a build of them lives in, and the record of them that the folder keeps. Sets the
# shell variables payload_dir, payload_image, payload_exclude and recordings_dir (absolute paths,
# or empty for the samples) from the environment make sets (VARNHOLD_GIVEN_PAYLOAD_DIR, ...);
# VARNHOLD_GIVEN_BUILD is a folder make was told to use, or empty.
payload_dir="${VARNHOLD_GIVEN_PAYLOAD_DIR:-}"
payload_image="${VARNHOLD_GIVEN_PAYLOAD_IMAGE:-}"
payload_exclude="${VARNHOLD_GIVEN_PAYLOAD_EXCLUDE:-}"
recordings_dir="${VARNHOLD_GIVEN_RECORDINGS_DIR:-}"

inputs_given() {
  [ -n "$payload_dir$payload_image$recordings_dir" ]
}

# windows_build_folder ROOT: the folder named by WINDOWS_BUILD, else ROOT/release for given
# inputs, ROOT/windows for the samples.
windows_build_folder() {
  if [ -n "${VARNHOLD_GIVEN_BUILD:-}" ]; then
    echo "$VARNHOLD_GIVEN_BUILD"
  elif inputs_given; then
    echo "$1/release"
  else
    echo "$1/windows"
  fi
}

# The inputs, one make variable a line, as built-from.txt holds them; an empty value is the sample.
describe_inputs() {
  local exclude="$payload_exclude"
  [ -n "$payload_dir" ] || exclude=""
  printf 'PAYLOAD_DIR=%s\nPAYLOAD_IMAGE=%s\nPAYLOAD_EXCLUDE=%s\nRECORDINGS_DIR=%s' \
    "$payload_dir" "$payload_image" "$exclude" "$recordings_dir"
}
