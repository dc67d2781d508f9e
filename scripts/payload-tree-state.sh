#!/usr/bin/env bash
# payload-tree-state.sh TREE STATE: run by the build before the payload tree is packed. Writes
# STATE, one entry per file and folder under TREE, only when that differs from what STATE holds,
# so that a file added, removed or changed in any byte repacks the tree and nothing else does.
# An entry is its kind, size, times of modification and of change (to the nanosecond) and inode,
# then its path ended by a NUL (any name fits). A write always sets the change time, which no tool
# can set back (cp -p, rsync -t and tar x restore only the modification time), and a file replaced
# by a rename has another inode: equal entries mean unchanged bytes without reading them.
set -euo pipefail
tree="$1"; state="$2"
new="$state.new"
case "$tree" in /*) ;; *) tree="./$tree" ;; esac   # never read as an option of find
find -H "$tree" -mindepth 1 -printf '%y %s %T@ %C@ %i %P\0' | LC_ALL=C sort -z >"$new"
if cmp -s "$new" "$state"; then
  rm -f "$new"
else
  mv -f "$new" "$state"
fi
