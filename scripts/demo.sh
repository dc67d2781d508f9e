#!/usr/bin/env bash
# make demo: a demo installation of Varnhold 1.14 in a Wine prefix of its own under build/demo,
# with the game's uninstall entry pointing at it, upgraded by VarnholdUpgrade.exe. With a display
# the questions are the user's to answer; without one the program runs on a virtual screen and
# the questions are answered Yes, Yes, OK. Ends with a report of what the upgrade changed.
# The installation is written by upgrade-kit demo-install for the payload the program carries, or,
# with VARNHOLD_DEMO_INSTALL naming a folder (make demo INSTALL=...), copied from that folder,
# which is never changed. upgrade-kit check says beforehand whether the upgrade would succeed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/wine-env.sh"

. "$top/scripts/build-paths.sh"   # native, windows, kit, exe, driver, payload_image, recordings_dir

demo="$top/build/demo"
prefix="$demo/prefix"
install_windows='C:\Program Files\Brackenfold\Tolvex\Varnhold\'
install="$prefix/drive_c/Program Files/Brackenfold/Tolvex/Varnhold"
voices="$install/sounds/German/voices.mrf"
sounds="$install/sounds/sounds.mrf"

# A new prefix each time, so that every demo starts from version 1.14.
wine_own_prefix_in "$demo"

given="${VARNHOLD_DEMO_INSTALL:-}"
if [ -n "$given" ]; then
  if [ ! -d "$given" ]; then
    echo "demo: INSTALL=$given: no such folder" >&2
    exit 1
  fi
  mkdir -p "$install"
  cp -a "$given/." "$install/"
  echo "demo: a copy of $given (the folder itself is not changed)"
else
  "$kit" demo-install "$install" "$payload_image"
fi
echo
"$kit" check --folder "$install_windows" --recordings "$recordings_dir" "$payload_image" "$install" ||
  echo "demo: the upgrade will fail on this installation; running it anyway"
echo
"$kit" archive list "$voices" >"$demo/voices.before" 2>&1 || true
"$kit" archive list "$sounds" >"$demo/sounds.before" 2>&1 || true

wine_add_uninstall_entry "$install_windows" "$demo/uninstall.reg"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: answer the program's questions on your display"
  wine "$exe"
else
  echo "demo: no display; running on a virtual screen and answering Yes, Yes, OK"
  # The wineserver ends before its display does.
  "$top/scripts/with-xvfb.sh" 1024x768x24 \
    bash -c 'wine "$1" --answer "$2"; rc=$?; wineserver -k; wineserver -w; exit $rc' - "$driver" "$exe"
fi
wineserver -w

# The report: what each archive gained, and whether the payload is on disk as the program holds it.
entry_ids() {
  grep -o 'entryId 0x[0-9a-fA-F]*, dataOffset [0-9]*, dataSize [0-9]*' "$1" | tr -d , |
    awk '{print $2, $6}' | sort >"$1.ids"
}
new_entries() {
  entry_ids "$1"
  entry_ids "$2"
  comm -13 <(cut -d' ' -f1 "$1.ids") <(cut -d' ' -f1 "$2.ids") | while read -r id; do
    size=$(awk -v id="$id" '$1 == id {print $2}' "$2.ids")
    echo "  added $id ($size bytes)"
  done
}
"$kit" archive list "$voices" >"$demo/voices.after" || true
"$kit" archive list "$sounds" >"$demo/sounds.after" || true
echo
echo "report"
echo "sounds\\German\\voices.mrf:"
new_entries "$demo/voices.before" "$demo/voices.after"
echo "sounds\\sounds.mrf:"
new_entries "$demo/sounds.before" "$demo/sounds.after"
echo "payload:"
"$kit" verify "$payload_image" "$install" | sed 's/^/  /'
