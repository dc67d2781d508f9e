# Sourced by the scripts that run Windows programs: Wine with a prefix of the project's own under
# build/, never the user's, quiet, without the Mono and Gecko installers, and a pinned locale
# (the ANSI code page follows it: C gives 1252).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
export LC_ALL=C
varnhold_top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VARNHOLD_WINE_ROOT="${VARNHOLD_WINE_ROOT:-$varnhold_top/build/wine}"
# Wine run by hand after sourcing this file uses the demo's prefix (make demo makes it), whatever
# the caller had set: never ~/.wine. The scripts set a prefix of their own after sourcing it.
export WINEPREFIX="$varnhold_top/build/demo/prefix"

# Creates the template prefix once; concurrent callers wait for the first.
wine_template_prefix() {
  local template="$VARNHOLD_WINE_ROOT/template"
  mkdir -p "$VARNHOLD_WINE_ROOT"
  (
    flock 9
    if [ ! -e "$template/.ready" ]; then
      rm -rf "$template"
      WINEPREFIX="$template" DISPLAY= wineboot -i >/dev/null 2>&1
      WINEPREFIX="$template" wineserver -w
      touch "$template/.ready"
    fi
  ) 9>"$VARNHOLD_WINE_ROOT/.template.lock"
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
