#!/usr/bin/env bash
# check-size.sh PROGRAM LIMIT: the program's bytes outside its resources (the file's size minus the
# raw size of its .rsrc section, as its PE section headers give it) are at most LIMIT. Prints the
# figure either way.
set -euo pipefail
program="$1"
limit="$2"

fail() {
  echo "check-size: $program: $*" >&2
  exit 1
}

# The unsigned little-endian integer of width bytes at offset, read byte by byte.
read_le() {
  local offset=$1 width=$2 value=0 shift=0 byte
  for byte in $(od -An -v -tu1 -j "$offset" -N "$width" "$program"); do
    value=$((value | byte << shift))
    shift=$((shift + 8))
  done
  [ $shift -eq $((width * 8)) ] || fail "ends inside its headers (offset $offset)"
  echo "$value"
}

file_bytes=$(stat -c %s "$program")
# Layout: "MZ" at 0, e_lfanew (4 bytes) at 0x3C naming "PE\0\0"; after it the COFF header with
# NumberOfSections (2 bytes) at +6 and SizeOfOptionalHeader (2 bytes) at +20; then the optional
# header and 40-byte section headers: Name (8 bytes, NUL-padded) at +0, SizeOfRawData at +16.
mz=$(read_le 0 2)
[ "$mz" -eq $((0x5A4D)) ] || fail "not an MZ executable"
pe=$(read_le 60 4)
signature=$(read_le "$pe" 4)
[ "$signature" -eq $((0x4550)) ] || fail "no PE signature at $pe"
sections=$(read_le $((pe + 6)) 2)
optional_bytes=$(read_le $((pe + 20)) 2)
table=$((pe + 24 + optional_bytes))

resource_bytes=""
for ((i = 0; i < sections; i++)); do
  header=$((table + 40 * i))
  name=$(dd if="$program" bs=1 skip="$header" count=8 status=none | tr -d '\0')
  if [ "$name" = ".rsrc" ]; then
    resource_bytes=$(read_le $((header + 16)) 4)
  fi
done
[ -n "$resource_bytes" ] || fail "no .rsrc section"
[ "$resource_bytes" -le "$file_bytes" ] || fail ".rsrc ($resource_bytes bytes) is larger than the file"

outside=$((file_bytes - resource_bytes))
echo "check-size: $outside bytes outside the resources (file $file_bytes, .rsrc $resource_bytes), limit $limit"
[ "$outside" -le "$limit" ] || fail "$((outside - limit)) bytes over the limit"
