# Sourced by the scripts that run Windows programs: Wine with a prefix of the project's own under
# build/, never the user's, quiet, without the Mono and Gecko installers and without
# winemenubuilder (which would put menu entries and file associations into the user's home), and
# a pinned locale (the ANSI code page follows it: C gives 1252).
#
# The configuration is 32-bit Windows in the C locale unless the caller names another:
# VARNHOLD_WINE_ARCH=win64 for 64-bit Windows (the program then runs in its 32-bit view),
# VARNHOLD_WINE_LOCALE for the locale and so the code page (de_DE.UTF-8 1252, ru_RU.UTF-8 1251,
# ja_JP.UTF-8 932; scripts/setup.sh generates them). Each configuration has a template prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH="${VARNHOLD_WINE_ARCH:-win32}"
export LC_ALL="${VARNHOLD_WINE_LOCALE:-C}"
varnhold_top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
varnhold_build_root="${VARNHOLD_BUILD_ROOT:-$varnhold_top/build}"
export VARNHOLD_WINE_ROOT="${VARNHOLD_WINE_ROOT:-$varnhold_build_root/wine}"
# Wine run by hand after sourcing this file uses the demo's prefix (make demo makes it), whatever
# the caller had set: never ~/.wine. The scripts set a prefix of their own after sourcing it.
export WINEPREFIX="$varnhold_build_root/demo/prefix"

# Creates the configuration's template prefix once; concurrent callers wait for the first.
wine_template_prefix() {
  local template="$VARNHOLD_WINE_ROOT/template"
  if [ "$WINEARCH" != win32 ] || [ "$LC_ALL" != C ]; then
    template="$VARNHOLD_WINE_ROOT/template-$WINEARCH-$LC_ALL"
  fi
  mkdir -p "$VARNHOLD_WINE_ROOT"
  (
    flock 9
    if [ ! -e "$template/.ready" ]; then
      echo "wine: making the Wine prefix $template ($WINEARCH, locale $LC_ALL), once per build;" \
        "it takes some 15 to 30 s" >&2
      rm -rf "$template"
      WINEPREFIX="$template" DISPLAY= wineboot -i >/dev/null 2>&1
      WINEPREFIX="$template" wineserver -w
      touch "$template/.ready"
    fi
  ) 9>"$VARNHOLD_WINE_ROOT/.${template##*/}.lock"
  echo "$template"
}

# Makes a fresh prefix from the template and prints its path. The DLLs are hard links (Wine only
# reads them); the registry and ini files, which Wine rewrites, are real copies.
wine_fresh_prefix() {
  local template prefix
  template=$(wine_template_prefix)
  prefix=$(mktemp -d "$VARNHOLD_WINE_ROOT/run.XXXXXX")
  cp -al "$template/." "$prefix/"
  find "$template" -maxdepth 3 \( -name '*.reg' -o -name '*.ini' \) -type f -printf '%P\n' |
    while read -r f; do cp --remove-destination "$template/$f" "$prefix/$f"; done
  rm -f "$prefix/.ready"
  echo "$prefix"
}

# wine_add_uninstall_entry FOLDER REGFILE: the game's uninstall entry in WINEPREFIX, as its
# installer leaves it (the uninstaller, a switch and the quoted log's path), for an installation
# in FOLDER (a Windows path ending in a backslash); REGFILE is where the registry script is put.
# Ends the wineserver that regedit started, which has no display, before a program needs one.
wine_add_uninstall_entry() {
  local uninstall escaped
  uninstall="C:\\WINDOWS\\UNINSTALLER.EXE -f\"${1}Uninst.isu\""
  escaped=$(printf '%s' "$uninstall" | sed 's/\\/\\\\/g; s/"/\\"/g')
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnhold]\r\n"UninstallString"="%s"\r\n' \
    "$escaped" >"$2"
  wine regedit /S "$(winepath -w "$2")" >/dev/null 2>&1
  wineserver -w
  echo "uninstall entry: $uninstall"
}

# wine_link_folder WINDOWS-PATH DIR: DIR appears in WINEPREFIX at WINDOWS-PATH, a path on drive C:
# (as "C:\Program Files (x86)\Brackenfold\Tolvex\Varnhold"), through a symbolic link, which Wine
# follows as a folder. Windows names are the UTF-8 names on the Linux side.
wine_link_folder() {
  local relative="${1#[Cc]:\\}"
  local link="$WINEPREFIX/drive_c/${relative//\\//}"
  mkdir -p "$(dirname "$link")"
  ln -sfn "$2" "$link"
}

# wine_own_prefix_in FOLDER: empties FOLDER (ending the wineserver of a prefix left there) and makes
# a fresh prefix at FOLDER/prefix, the WINEPREFIX from then on.
wine_own_prefix_in() {
  if [ -d "$1/prefix" ]; then WINEPREFIX="$1/prefix" wineserver -k 2>/dev/null || true; fi
  rm -rf "$1"
  mkdir -p "$1"
  mv "$(wine_fresh_prefix)" "$1/prefix"
  export WINEPREFIX="$1/prefix"
}
