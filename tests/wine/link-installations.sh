#!/usr/bin/env bash
# link-installations.sh DIR: small installations for installation_look_test, made afresh in DIR
# with Linux's own links, which Wine shows as a junction or a folder link would be shown:
#   DIR/plain                      sounds/German/voices.mrf and sounds/sounds.mrf, archives of one
#                                  entry each
#   DIR/linked-out                 the same, with sounds/German a symbolic link to
#                                  DIR/outside/German, which holds its voices.mrf
#   DIR/linked-inside              the same, with sounds/German a symbolic link to
#                                  sounds/Deutsch beside it, inside the installation
#   DIR/moved-back                 a symbolic link to DIR/plain: an installation folder reached
#                                  through a link
set -euo pipefail
dir="$1"
rm -rf "$dir"
# entryCount 1; entry 7 at offset 16, 4 bytes; the 4 bytes.
archive() {
  mkdir -p "$(dirname "$1")"
  printf '\x01\x00\x00\x00\x07\x00\x00\x00\x10\x00\x00\x00\x04\x00\x00\x00data' >"$1"
}
for install in plain linked-out linked-inside; do
  archive "$dir/$install/sounds/German/voices.mrf"
  archive "$dir/$install/sounds/sounds.mrf"
done
mkdir -p "$dir/outside"
mv "$dir/linked-out/sounds/German" "$dir/outside/German"
ln -s "$dir/outside/German" "$dir/linked-out/sounds/German"
mv "$dir/linked-inside/sounds/German" "$dir/linked-inside/sounds/Deutsch"
ln -s "$dir/linked-inside/sounds/Deutsch" "$dir/linked-inside/sounds/German"
ln -s "$dir/plain" "$dir/moved-back"
