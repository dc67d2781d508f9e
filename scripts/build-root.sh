#!/usr/bin/env bash
# build-root.sh ROOT: prints the folder make's builds go to for the build folder ROOT (absolute).
# build-root.sh --clean ROOT: removes that folder, and the link to it (make clean).
# Windows programs under Wine read paths in the code page of their locale (1252, 1251, 932), and
# the tests run them from the build folder, so it must have a path of printable ASCII alone: a
# ROOT outside it (a clone under "Värnhold release 1.19") is made a link to a folder of such a
# path in /var/tmp, and that folder is printed. build/windows/... then still leads to what the
# build made.
#   /var/tmp is everyone's, and the builds' programs are run by the tests (as root, too): the
#   folder's name ends in a random part that only the link records, it is made by mktemp (a
#   folder of this user's, mode 700, or nothing), and every use checks it again: a folder, no
#   link, this user's, written by no one else. A link whose folder is gone gets a new folder of
#   a new name, never the old name, which someone else may have taken since.
set -euo pipefail
clean=0
if [ "${1:-}" = --clean ]; then clean=1; shift; fi
root="$1"
if ! LC_ALL=C grep -q '[^ -~]' <<<"$root"; then
  # A build folder that is a link of the user's own: what it leads to goes.
  if [ $clean = 1 ]; then rm -rf -- "$(realpath -m -- "$root")"; else echo "$root"; fi
  exit 0
fi
prefix=/var/tmp/varnhold-build-

ours() {
  [ -d "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %u -- "$1")" = "$(id -u)" ] &&
    [ -z "$(find "$1" -maxdepth 0 -perm /022)" ]
}

alias=""
if [ -L "$root" ]; then
  alias=$(readlink -- "$root")
  case "$alias" in
    "$prefix"*/* | "$prefix") alias="" ;;
    "$prefix"*) ;;
    *) alias="" ;;
  esac
fi
if [ -e "$root" ] || [ -L "$root" ]; then
  if [ -z "$alias" ]; then
    echo "make: the build folder $root has characters outside ASCII in its path, which Windows" \
      "programs under Wine can't all read, and it is taken: move it away (make links it to an" \
      "ASCII folder), or give one with BUILD=/path/in/ascii" >&2
    exit 1
  fi
fi

if [ $clean = 1 ]; then
  # The folder goes only when it is this user's; the link goes in any case, so that nothing is
  # left pointing at a name another user could take.
  if [ -n "$alias" ] && ours "$alias"; then rm -rf -- "$alias"; fi
  if [ -L "$root" ]; then rm -f -- "$root"; fi
  exit 0
fi

if [ -n "$alias" ] && { [ -e "$alias" ] || [ -L "$alias" ]; }; then
  if ! ours "$alias"; then
    echo "make: $alias, the ASCII folder that the build folder $root links to, is not a folder of" \
      "this user's that only it may write to, and is not used: remove the link $root (make then" \
      "makes a new folder), or give a build folder with BUILD=/path/in/ascii" >&2
    exit 1
  fi
  chmod 700 -- "$alias"
  echo "$alias"
  exit 0
fi

# No folder yet, or the link's folder is gone: a new one, of a name no one can know beforehand.
mkdir -p "$(dirname "$root")"
alias=$(mktemp -d "${prefix}XXXXXXXXXXXX") || {
  echo "make: can't make a folder in /var/tmp for the build folder $root (its path has characters" \
    "outside ASCII, which Windows programs under Wine can't all read): give one with BUILD=/path/in/ascii" >&2
  exit 1
}
if [ -L "$root" ]; then
  link_change="its folder was gone: it now links to $alias"
  ln -sfn -- "$alias" "$root"
else
  link_change="it is a link to $alias, where the builds go"
  ln -s -- "$alias" "$root" || {
    rmdir -- "$alias"
    echo "make: can't link the build folder $root to $alias (its path has characters outside ASCII," \
      "which Windows programs under Wine can't all read): give one with BUILD=/path/in/ascii" >&2
    exit 1
  }
fi
echo "make: $root has characters outside ASCII in its path, which Windows programs under Wine" \
  "can't all read: $link_change" >&2
echo "$alias"
