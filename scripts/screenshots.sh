#!/usr/bin/env bash
# make screenshots: pictures of what a user sees, for the README (docs/*.png). The program runs in
# a Wine virtual desktop (so that Wine draws the title bars) on an Xvfb screen, over a demo
# installation at the prompt's default folder and with no uninstall entry, so that the prompt
# shows; the driver answers and pauses on each window while it is photographed. The progress bar
# is taken from the tests' program of many small files, whose upgrade lasts long enough to show it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/wine-env.sh"

. "$top/scripts/build-paths.sh"   # native, windows, kit, exe, driver, payload_image, recordings_dir
out="$top/docs"
mkdir -p "$out"

prefix=$(wine_fresh_prefix)
export WINEPREFIX="$prefix"
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
"$kit" demo-install "$prefix/drive_c/Program Files/Brackenfold/Tolvex/Varnhold" >/dev/null

# A copy with one byte of its payload changed, as a bad download leaves it, for the box that a
# damaged program shows instead of its first question.
damaged="$prefix/drive_c/VarnholdUpgrade-damaged.exe"
"$top/tests/e2e/program-copy.sh" "$kit" "$exe" damaged-payload "$damaged" >/dev/null
many_files="$windows/tests/e2e/many-files/VarnholdUpgrade.exe"

export OUT="$out"
"$top/scripts/with-xvfb.sh" 1024x768x24 bash -c '
  # import reads the root window in one GetImage. xwd -root does not: Wine gives its windows a
  # colormap of their own, so xwd reads each colormap region through its lowest window, and a box
  # lying inside the shown main window is read through the main window, which it covers: black.
  shoot() {
    sleep "$2"
    /usr/bin/import -silent -window root -crop 560x340+232+214 +repage "$OUT/$1.png"
    echo "  took docs/$1.png"
  }
  # run DRIVER PROGRAM [progress]: with progress, only the window in the middle of the upgrade.
  run() {
    wine explorer /desktop=upgrade,1024x768 "$1" --answer --pause 5000 "$2" |
      while IFS= read -r line; do
        echo "$line"
        case "${3:-}:$line" in
          progress:window*shown*) shoot progress 1.2 ;;
          progress:*) ;;
          *:prompt*) shoot prompt 1 ;;
          *:"message \"VH patch\": VarnholdUpgrade.exe is damaged"*) shoot damaged 1 ;;
          *:"message \"VH patch\": Varnhold"*) shoot result 3 ;;
          *:question*Automatically*) shoot question 1 ;;
        esac
      done
    wineserver -k; wineserver -w
  }
  # The program as built, the damaged copy, then the program of many files.
  run "$1" "$2"
  run "$1" "$3"
  if [ -f "$4" ]; then run "$1" "$4" progress; else echo "  no $4: docs/progress.png not taken"; fi
' - "$driver" "$exe" "$damaged" "$many_files"
