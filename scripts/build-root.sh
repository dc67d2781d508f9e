#!/usr/bin/env bash
# build-root.sh ROOT: prints the folder make's builds go to for the build folder ROOT (absolute).
# Windows programs under Wine read paths in the code page of their locale (1252, 1251, 932), and
# the tests run them from the build folder, so it must have a path of printable ASCII alone: a
# ROOT outside it (a clone under "Värnhold release 1.19") is made a link to a folder of such a
# path, named for ROOT, and that folder is printed. build/windows/... then still leads to what
# the build made.
set -euo pipefail
root="$1"
if ! LC_ALL=C grep -q '[^ -~]' <<<"$root"; then
  echo "$root"
  exit 0
fi
alias="/var/tmp/varnhold-build-$(printf '%s' "$root" | sha256sum | cut -c1-16)"
if [ -L "$root" ] && [ "$(readlink -- "$root")" = "$alias" ]; then
  echo "$alias"
  exit 0
fi
if [ -e "$root" ] || [ -L "$root" ]; then
  echo "make: the build folder $root has characters outside ASCII in its path, which Windows" \
    "programs under Wine can't all read, and it is taken: move it away (make links it to an" \
    "ASCII folder), or give one with BUILD=/path/in/ascii" >&2
  exit 1
fi
# /var/tmp is everyone's: the folder is made here, or taken only when it is a folder (no link) of
# this user's that no one else may write to, so that no one else's folder or link receives the
# builds, whose programs the tests run.
if [ ! -e "$alias" ] && [ ! -L "$alias" ]; then
  mkdir -m 700 "$alias"
fi
if [ -L "$alias" ] || [ ! -d "$alias" ] || [ "$(stat -c %u "$alias")" != "$(id -u)" ] ||
  [ -n "$(find "$alias" -maxdepth 0 -perm /022)" ]; then
  echo "make: $alias, the ASCII folder for the build folder $root, is not a folder of this user's" \
    "that only it may write to: remove it, or give a build folder with BUILD=/path/in/ascii" >&2
  exit 1
fi
mkdir -p "$(dirname "$root")"
ln -s "$alias" "$root" || {
  echo "make: can't link the build folder $root to $alias (its path has characters outside ASCII," \
    "which Windows programs under Wine can't all read): give one with BUILD=/path/in/ascii" >&2
  exit 1
}
echo "make: $root has characters outside ASCII in its path, which Windows programs under Wine" \
  "can't all read: it is a link to $alias, where the builds go" >&2
echo "$alias"
