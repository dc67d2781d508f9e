#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12: the mingw-w64 cross compiler for the
# Windows program, Wine (with its 32-bit half) and Xvfb to run it (xdpyinfo to tell whether a
# display opens), the native test tools, and what CPack needs for upgrade-kit's Debian package.
# Quick and silent when everything is already there. "setup.sh bench" adds what make bench alone
# needs: makensis, which builds the installer that the upgrade is measured against.
set -euo pipefail

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev googletest libgtest-dev nlohmann-json3-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 xvfb x11-utils imagemagick
  dpkg-dev file
)
if [ "${1:-}" = bench ]; then
  packages+=(nsis)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if [ $need_i386 -eq 1 ]; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
