#!/usr/bin/env bash
# payload_test_images.sh DIR: writes the hand-built payload images that extract_payload_test
# embeds (see payload_test_images.h). Laid out byte by byte here, apart from the packing tool, so
# that the extractor is tested against the format itself.
#
# A record is its name zero-filled to 260 bytes, its size as 4 bytes little-endian, then its
# data. The data of a record written by `record NAME SIZE TAG` is "TAG\n" repeated and cut to SIZE
# bytes; the test builds the same text to compare the files with.
set -euo pipefail
export LC_ALL=C
dir="$1"
mkdir -p "$dir"

le32() {
  local n=$1
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $(((n >> 8) & 255)))"
  printf "\\x$(printf %02x $(((n >> 16) & 255)))\\x$(printf %02x $(((n >> 24) & 255)))"
}

name_field() {
  printf '%s' "$1"
  head -c $((260 - ${#1})) /dev/zero
}

content() {
  # yes ends on the closed pipe, which is no failure here.
  if [ "$1" -gt 0 ]; then (yes "$2" || true) | head -c "$1"; fi
}

record() {
  name_field "$1"
  le32 "$2"
  content "$2" "$3"
}

# Folders at two levels, names with spaces, two spaces in a row and parentheses, a record of
# size 0, and one name stored twice: the later record must win.
{
  record 'Read Me.txt' 700 readme
  record 'zero.txt' 0 -
  record 'Data\Text\strings.dat' 5000 strings
  record 'Data\Text\Source\a b  (c)-d_e.txt' 33 source
  record 'Data\twice.txt' 40 earlier
  record 'Data\twice.txt' 12 later
} >"$dir/tree.img"

: >"$dir/empty.img"

{
  record 'first.txt' 10 first
  record 'second.txt' 20 second
  record 'third.txt' 30 third
} >"$dir/flat.img"

{
  record 'first.txt' 10 first
  record 'Missing\Deeper\file.txt' 10 deeper
  record 'last.txt' 10 last
} >"$dir/two-levels.img"

# The three limits, each after a whole first record: a name field of 260 bytes with no NUL;
# data one byte short of its size; a header cut after 100 bytes; a name of 240 characters,
# which no installation folder under the test's temporary folder leaves room for.
{
  record 'first.txt' 10 first
  printf 'n%.0s' $(seq 260)
  le32 0
} >"$dir/no-nul.img"

{
  record 'first.txt' 10 first
  name_field 'second.txt'
  le32 21
  content 20 second
} >"$dir/data-short.img"

{
  record 'first.txt' 10 first
  printf '%s' 'second.txt'
  head -c 90 /dev/zero
} >"$dir/header-short.img"

{
  record 'first.txt' 10 first
  record "$(printf 'L%.0s' $(seq 240))" 10 long
} >"$dir/long-name.img"

# Names the extractor cannot open as files.
{
  record 'first.txt' 10 first
  record '' 10 empty
} >"$dir/empty-name.img"

{
  record 'first.txt' 10 first
  record 'Sub\' 10 folder
} >"$dir/folder-name.img"

# A name that would leave the installation folder, which the build never packs.
{
  record 'first.txt' 10 first
  record '..\payload-escaped.txt' 10 escaped
} >"$dir/escape.img"

# For a folder whose files lead to a full disk: small enough to stay in the stream's buffer,
# and larger than the buffer. Each file is a link to /dev/full named as the device (a link under
# another name than its file's is refused before it is opened).
record 'small\full' 10 small >"$dir/disk-full-small.img"
record 'big\full' 100000 big >"$dir/disk-full-big.img"
