#!/usr/bin/env bash
# prepare-install.sh DIR [command...]: makes DIR a fresh, empty installation folder for one
# end-to-end scenario, then runs the command, if any, with DIR appended to fill it.
set -euo pipefail
dir="$1"; shift
rm -rf "$dir"
mkdir -p "$dir"
if [ $# -gt 0 ]; then
  "$@" "$dir"
fi
