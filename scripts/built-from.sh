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

# record_program FOLDER INPUTS: the record of a finished build: its inputs, and its program's
# checksum beside them (written last, through a new file each: a make stopped between the two
# leaves a checksum that isn't the program's, which recorded_program_is then refuses).
record_program() {
  printf '%s\n' "$2" >"$1/built-from.txt.new"
  mv -f "$1/built-from.txt.new" "$1/built-from.txt"
  record_checksum "$1"
}

# record_checksum FOLDER: the checksum of FOLDER's program as it is now (make sign after signing).
record_checksum() {
  (cd "$1" && sha256sum VarnholdUpgrade.exe) >"$1/built-from.sha256.new"
  mv -f "$1/built-from.sha256.new" "$1/built-from.sha256"
}

# recorded_program_is FOLDER: whether FOLDER has a record and its program is the one recorded.
recorded_program_is() {
  [ -f "$1/built-from.txt" ] && [ -f "$1/built-from.sha256" ] && [ -f "$1/VarnholdUpgrade.exe" ] &&
    (cd "$1" && sha256sum --check --status built-from.sha256)
}

# make_arguments: the record's inputs on stdin as make variables, each value shell-quoted, those
# of the samples (empty) left out.
make_arguments() {
  local line name value out=""
  while IFS= read -r line; do
    name="${line%%=*}"; value="${line#*=}"
    [ -n "$value" ] || continue
    out+=" $name='${value//\'/\'\\\'\'}'"
  done
  printf '%s' "${out# }"
}
