#!/usr/bin/env bash
# program-copy.sh UPGRADE-KIT PROGRAM KIND OUT: a copy of the built program at OUT, for a scenario
# to run instead of the program itself:
#   damaged-payload    one byte changed in the middle of the payload image, as a bad download or
#                      a failing disk leaves a file
#   damaged-recording  one byte changed in the middle of recording 228
#   signed             signed with a throwaway code-signing certificate (sign-program-test.sh,
#                      which also checks the signature and what upgrade-kit reads of the copy)
# upgrade-kit inspect must then call a damaged copy damaged, and exit 1.
set -euo pipefail
kit="$1"; program="$2"; kind="$3"; out="$4"
mkdir -p "$(dirname "$out")"
rm -f "$out"

# Inverts the byte at a file offset, in place.
flip_byte() {
  local file="$1" offset="$2" value
  value=$(od -An -t u1 -j "$offset" -N 1 "$file" | tr -d ' ')
  printf "\\x$(printf '%02x' $(( value ^ 0xFF )))" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# The file offset of the middle byte of a part, as upgrade-kit inspect --json names it.
middle_of() {
  "$kit" inspect --json "$program" | jq -e "$1 | .fileOffset + ((.bytes / 2) | floor)"
}

case "$kind" in
  damaged-payload | damaged-recording)
    if [ "$kind" = damaged-payload ]; then
      offset=$(middle_of '.payload')
    else
      offset=$(middle_of '.recordings[] | select(.resource == 228)')
    fi
    cp "$program" "$out"
    flip_byte "$out" "$offset"
    if "$kit" inspect "$out" >"$out.inspect" 2>&1; then
      echo "program-copy: upgrade-kit inspect calls $out intact" >&2
      exit 1
    fi
    grep -F "damaged" "$out.inspect"
    ;;
  signed)
    "$(dirname "$0")/sign-program-test.sh" "$kit" "$program" "$out"
    ;;
  *)
    echo "program-copy: unknown kind '$kind'" >&2
    exit 2
    ;;
esac
