#!/usr/bin/env bash
# make demo: a demo installation of Varnhold 1.14 in a Wine prefix of its own under build/demo,
# with the game's uninstall entry pointing at it, upgraded by VarnholdUpgrade.exe. With a display
# the questions are the user's to answer; without one the program runs on a virtual screen and
# the questions are answered Yes, Yes, OK. Ends with a report of what the upgrade changed.
# The installation is written by upgrade-kit demo-install for the payload the program carries, or,
# with VARNHOLD_DEMO_INSTALL naming a folder (make demo INSTALL=...), copied from that folder,
# which is never changed. upgrade-kit check says beforehand whether the upgrade would succeed.
# INSTALL and the display are checked before anything is touched (make demo checks them with
# demo.sh --check before it builds): a demo that can't run leaves the last one's prefix
# (VARNHOLD_DEMO_DIR, build/demo unless set) as it was.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/wine-env.sh"

demo="${VARNHOLD_DEMO_DIR:-${VARNHOLD_BUILD_ROOT:-$top/build}/demo}"
prefix="$demo/prefix"
install_windows='C:\Program Files\Brackenfold\Tolvex\Varnhold\'
install="$prefix/drive_c/Program Files/Brackenfold/Tolvex/Varnhold"

# nocase_path ROOT NAME...: ROOT/NAME/... with each name matched without regard to case, as Windows
# and so the upgrade match it (an exact match wins); a name with no match keeps its spelling.
nocase_path() {
  local path="$1" name match
  shift
  for name in "$@"; do
    match=$name
    if [ ! -e "$path/$name" ]; then
      match=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$name" -printf '%f\n' 2>/dev/null |
        LC_ALL=C sort | head -n 1)
    fi
    path="$path/${match:-$name}"
  done
  printf '%s\n' "$path"
}

given="${VARNHOLD_DEMO_INSTALL:-}"
if [ -n "$given" ] && { [ ! -d "$given" ] || [ ! -r "$given" ] || [ ! -x "$given" ]; }; then
  if [ -e "$given" ]; then
    echo "demo: INSTALL=$given: not a folder this demo can read; the last demo was left as it was" >&2
  else
    echo "demo: INSTALL=$given: no such folder; the last demo was left as it was" >&2
  fi
  exit 1
fi
if [ -n "${DISPLAY:-}" ] && ! display_fault=$(xdpyinfo 2>&1 >/dev/null); then
  echo "demo: the display DISPLAY=$DISPLAY can't be opened (${display_fault:-xdpyinfo failed});" \
    "give one that opens, or run with DISPLAY= to answer on a virtual screen" >&2
  exit 1
fi

# make demo runs these checks before it builds anything (demo.sh --check).
if [ "${1:-}" = --check ]; then
  exit 0
fi
. "$top/scripts/build-paths.sh"   # native, windows, kit, exe, driver, payload_image, recordings_dir

# A new prefix each time, so that every demo starts from version 1.14.
wine_own_prefix_in "$demo"

if [ -n "$given" ]; then
  mkdir -p "$install"
  cp -a "$given/." "$install/"
  echo "demo: a copy of $given (the folder itself is not changed)"
else
  "$kit" demo-install "$install" "$payload_image"
fi
voices=$(nocase_path "$install" sounds German voices.mrf)
sounds=$(nocase_path "$install" sounds sounds.mrf)
echo
"$kit" check --folder "$install_windows" "$exe" "$install" ||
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
    awk '{print $2, $6}' | sort >"$1.ids" || true
}
new_entries() {
  entry_ids "$1"
  entry_ids "$2"
  comm -13 <(cut -d' ' -f1 "$1.ids") <(cut -d' ' -f1 "$2.ids") | while read -r id; do
    size=$(awk -v id="$id" '$1 == id {print $2}' "$2.ids")
    echo "  added $id ($size bytes)"
  done
}
# report_archive NAME FILE BEFORE AFTER: the entries the upgrade added to one archive.
report_archive() {
  local added
  echo "$1:"
  if ! "$kit" archive list "$2" >"$4" 2>&1; then
    echo "  can't be read after the upgrade: $(tail -n 1 "$4")"
    return
  fi
  added=$(new_entries "$3" "$4")
  echo "${added:-  nothing added}"
}
echo
echo "report"
report_archive 'sounds\German\voices.mrf' "$voices" "$demo/voices.before" "$demo/voices.after"
report_archive 'sounds\sounds.mrf' "$sounds" "$demo/sounds.before" "$demo/sounds.after"
echo "payload and recordings (upgrade-kit verify, given the program):"
"$kit" verify "$exe" "$install" | sed 's/^/  /'
