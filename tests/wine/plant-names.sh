#!/usr/bin/env bash
# plant-names.sh DIR: what someone may put where the upgrade writes, made afresh in DIR with Linux's
# own links for planted_names_test, which Wine then meets as Windows names:
#   DIR/outside/precious.dat           a file outside any installation
#   DIR/CASE/sounds/sounds.mrf         an empty archive file, for the test to fill, and beside it
#   DIR/CASE/sounds/sounds.mr~         hard-archive: a hard link to the archive
#                                      symbolic-archive: a symbolic link to it
#                                      hard-outside, symbolic-outside: links to precious.dat
#                                      folder: a folder
#   DIR/payload/Data/strings.txt       a symbolic link to DIR/outside/strings.txt
#   DIR/payload/Data/dangling.txt      a symbolic link to DIR/outside/new.txt, which isn't there
#   DIR/payload/Data/shared.txt        a hard link to DIR/outside/shared.dat
#   DIR/linked-install                 a symbolic link to the folder DIR/real-install, which holds
#                                      readme.txt: an installation reached through a linked folder
set -euo pipefail
dir="$1"
rm -rf "$dir"
mkdir -p "$dir/outside" "$dir/payload/Data"
printf 'precious, outside the installation\n' >"$dir/outside/precious.dat"
printf 'strings outside the installation\n' >"$dir/outside/strings.txt"
for case in hard-archive symbolic-archive hard-outside symbolic-outside folder; do
  sounds="$dir/$case/sounds"
  mkdir -p "$sounds"
  : >"$sounds/sounds.mrf"
  case "$case" in
    hard-archive) ln "$sounds/sounds.mrf" "$sounds/sounds.mr~" ;;
    symbolic-archive) ln -s "$sounds/sounds.mrf" "$sounds/sounds.mr~" ;;
    hard-outside) ln "$dir/outside/precious.dat" "$sounds/sounds.mr~" ;;
    symbolic-outside) ln -s "$dir/outside/precious.dat" "$sounds/sounds.mr~" ;;
    folder) mkdir "$sounds/sounds.mr~" ;;
  esac
done
ln -s "$dir/outside/strings.txt" "$dir/payload/Data/strings.txt"
ln -s "$dir/outside/new.txt" "$dir/payload/Data/dangling.txt"
printf 'shared with the installation\n' >"$dir/outside/shared.dat"
ln "$dir/outside/shared.dat" "$dir/payload/Data/shared.txt"
mkdir "$dir/real-install"
printf 'old readme\n' >"$dir/real-install/readme.txt"
ln -s "$dir/real-install" "$dir/linked-install"
