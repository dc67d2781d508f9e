#!/usr/bin/env bash
# many-files-tree.sh DIR FILES: writes a payload tree of FILES small files into DIR (new or empty),
# for runs that last: 512 bytes each, every file's own, 100 to a folder (folder000\file00000.dat
# onwards), as a release of many small files would hold them.
set -euo pipefail
dir="$1"; files="$2"
case "$files" in
  '' | *[!0-9]* | 0) echo "many-files-tree: FILES must be a number of files, 1 or more" >&2; exit 2 ;;
esac
mkdir -p "$dir"
if [ -n "$(ls -A "$dir")" ]; then
  echo "many-files-tree: $dir is not empty" >&2
  exit 1
fi
# printf -v, not $(...): no process per file.
for ((i = 0; i < files; i++)); do
  printf -v folder '%s/folder%03d' "$dir" $((i / 100))
  if [ $((i % 100)) -eq 0 ]; then mkdir "$folder"; fi
  printf -v file '%s/file%05d.dat' "$folder" "$i"
  printf '%0512d' "$i" >"$file"
done
