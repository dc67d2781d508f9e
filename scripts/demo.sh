#!/usr/bin/env bash
# Runs VarnholdUpgrade.exe under Wine in a prefix of its own. With no display, on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/windows/VarnholdUpgrade.exe
if [ -n "${DISPLAY:-}" ]; then
  exec scripts/wine-run.sh "$exe"
fi
echo "demo: no DISPLAY; running on a virtual screen for 10 seconds" >&2
scripts/with-xvfb.sh 1024x768x24 timeout 10 scripts/wine-run.sh "$exe" || true
