#!/usr/bin/env bash
# program-copy.sh UPGRADE-KIT PROGRAM KIND OUT: a copy of the built program at OUT, for a scenario
# to run instead of the program itself:
#   damaged-payload    one byte changed in the middle of the payload image, as a bad download or
#                      a failing disk leaves a file
#   damaged-recording  one byte changed in the middle of recording 228
#   damaged-strings    one byte changed in the string table ("ruccessfully installed!"), which no
#                      table of carried parts names: only the checksum of the whole file finds it
#   damaged-address    one bit flipped in the payload's data address in the resource directory, so
#                      that it points 16 MB further, outside the image: damage, never a fault
#   damaged-string-entry  bit 30 flipped in the data address of the string table's block that
#                      holds the window's title and class name: 1 GB past the image, where a
#                      lookup through the loader before the check would fault
#   damaged-type-offset  bit 30 flipped in the root directory's entry for the string table type,
#                      which then leads to a table 1 GB past the resource section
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

# Flips bit 24 of the 32-bit number at a file offset (its fourth byte's lowest bit), in place.
flip_bit_24() {
  local value
  value=$(od -An -t u1 -j $(( $2 + 3 )) -N 1 "$1" | tr -d ' ')
  printf "\\x$(printf '%02x' $(( value ^ 1 )))" | dd of="$1" bs=1 seek=$(( $2 + 3 )) conv=notrunc status=none
}

# The file offset of the middle byte of a part, as upgrade-kit inspect --json names it.
middle_of() {
  "$kit" inspect --json "$program" | jq -e "$1 | .fileOffset + ((.bytes / 2) | floor)"
}

# Sets the byte at a file offset, in place, to the character given.
set_byte() {
  printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The file offset of the first place where the bytes given (as \xNN escapes) stand.
offset_of() {
  LC_ALL=C grep -obUaP "$2" "$1" | head -n 1 | cut -d: -f1
}

# The bytes of a 32-bit number, little-endian, as \xNN escapes.
le32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )) $(( ($1 >> 16) & 255 )) \
    $(( ($1 >> 24) & 255 ))
}

# The payload's data entry in the resource directory: its RVA and size, found by their bytes. The
# RVA comes from the .rsrc section's address and file offset (objdump -h) and the payload's offset.
payload_data_entry() {
  local offset bytes vma fileoff base rva
  offset=$("$kit" inspect --json "$program" | jq -e '.payload.fileOffset')
  bytes=$("$kit" inspect --json "$program" | jq -e '.payload.bytes')
  read -r vma fileoff < <(i686-w64-mingw32-objdump -h "$program" | awk '$2 == ".rsrc" { print $4, $6 }')
  base=$(i686-w64-mingw32-objdump -p "$program" | awk '$1 == "ImageBase" { print $2 }')
  rva=$(( 0x$vma - 0x$base + offset - 0x$fileoff ))
  offset_of "$program" "$(le32 "$rva")$(le32 "$bytes")"
}

# The unsigned little-endian number of width bytes at a file offset of the copy.
read_le() {
  local value=0 shift=0 byte
  for byte in $(od -An -v -tu1 -j "$1" -N "$2" "$out"); do
    value=$((value | byte << shift))
    shift=$((shift + 8))
  done
  echo "$value"
}

# Flips bit 30 of the 32-bit number at a file offset (its fourth byte's 0x40), in place.
flip_bit_30() {
  local value
  value=$(od -An -t u1 -j $(( $2 + 3 )) -N 1 "$1" | tr -d ' ')
  printf "\\x$(printf '%02x' $(( value ^ 0x40 )))" | dd of="$1" bs=1 seek=$(( $2 + 3 )) conv=notrunc status=none
}

# The resource directory: its root table's file offset (the .rsrc section's start, where the
# linker puts it), and the file offset of the numbered entry id in the table at a file offset
# (16 bytes of header, named entries, then numbered ones, 8 bytes each: number, offset).
resource_root() {
  local fileoff
  fileoff=$(i686-w64-mingw32-objdump -h "$program" | awk '$2 == ".rsrc" { print $6 }')
  echo $(( 0x$fileoff ))
}
numbered_entry() {
  local table=$1 id=$2 named ids i at
  named=$(read_le $(( table + 12 )) 2)
  ids=$(read_le $(( table + 14 )) 2)
  for (( i = named; i < named + ids; i++ )); do
    at=$(( table + 16 + 8 * i ))
    [ "$(read_le "$at" 4)" -eq "$id" ] && { echo "$at"; return 0; }
  done
  echo "program-copy: no entry $id in the resource table at $table" >&2
  return 1
}
# The string table (type 6), block 7 (strings 96-111: the title 103, the class name 109).
STRING_TYPE=6
TITLE_BLOCK=7
SUBTABLE_MASK=$(( 0x7FFFFFFF ))

case "$kind" in
  damaged-payload | damaged-recording | damaged-strings | damaged-address | damaged-string-entry | \
  damaged-type-offset)
    cp "$program" "$out"
    case "$kind" in
      damaged-payload) flip_byte "$out" "$(middle_of '.payload')" ;;
      damaged-recording) flip_byte "$out" "$(middle_of '.recordings[] | select(.resource == 228)')" ;;
      damaged-strings)
        offset=$(offset_of "$out" 's\x00u\x00c\x00c\x00e\x00s\x00s\x00f\x00u\x00l\x00l\x00y\x00')
        [ -n "$offset" ] || { echo "program-copy: no string table text in $program" >&2; exit 1; }
        set_byte "$out" "$offset" r
        ;;
      damaged-address)
        entry=$(payload_data_entry)
        [ -n "$entry" ] || { echo "program-copy: no payload data entry found in $program" >&2; exit 1; }
        flip_bit_24 "$out" "$entry"
        ;;
      damaged-string-entry | damaged-type-offset)
        root=$(resource_root)
        type_entry=$(numbered_entry "$root" $STRING_TYPE)
        if [ "$kind" = damaged-type-offset ]; then
          flip_bit_30 "$out" $(( type_entry + 4 ))
        else
          names=$(( root + ($(read_le $(( type_entry + 4 )) 4) & SUBTABLE_MASK) ))
          block_entry=$(numbered_entry "$names" $TITLE_BLOCK)
          languages=$(( root + ($(read_le $(( block_entry + 4 )) 4) & SUBTABLE_MASK) ))
          data_entry=$(( root + $(read_le $(( languages + 16 + 4 )) 4) ))
          flip_bit_30 "$out" "$data_entry"
        fi
        ;;
    esac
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
