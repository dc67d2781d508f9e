#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh prefix of its own, then ends that prefix's
# wineserver and removes the prefix, also when the run is interrupted. Exits with the program's
# exit code. VARNHOLD_KEEP_PREFIX=1 keeps the prefix for a look afterwards. With VARNHOLD_INSTALL_AT
# (a Windows path on drive C:) and VARNHOLD_INSTALL_DIR (a folder), the folder is found at that
# path, as a game installed there.
set -u
# A test that needs root names why in VARNHOLD_NEEDS_ROOT: for anyone else it is skipped (exit
# code 77, the test's SKIP_RETURN_CODE), saying so.
if [ -n "${VARNHOLD_NEEDS_ROOT:-}" ] && [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root: $VARNHOLD_NEEDS_ROOT"
  exit 77
fi
. "$(dirname "$0")/wine-env.sh"

prefix=$(wine_fresh_prefix)
export WINEPREFIX="$prefix"
if [ -n "${VARNHOLD_INSTALL_AT:-}" ]; then
  wine_link_folder "$VARNHOLD_INSTALL_AT" "$VARNHOLD_INSTALL_DIR"
fi

finish() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  if [ "${VARNHOLD_KEEP_PREFIX:-0}" = 1 ]; then
    echo "wine-run: prefix kept at $prefix" >&2
  else
    rm -rf "$prefix"
  fi
}
trap 'finish; exit 130' INT TERM

wine "$@"
rc=$?
finish
exit $rc
