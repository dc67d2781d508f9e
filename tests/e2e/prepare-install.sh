#!/usr/bin/env bash
# prepare-install.sh DIR [command...]: makes DIR a fresh, empty installation folder for one
# end-to-end scenario, then runs the command, if any, with DIR appended to fill it.
set -euo pipefail
dir="$1"; shift
# A volume of its own that an earlier run mounted there (demo-installation.sh small-volume).
if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
rm -rf "$dir"
mkdir -p "$dir"
if [ $# -gt 0 ]; then
  "$@" "$dir"
fi
