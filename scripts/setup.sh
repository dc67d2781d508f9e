#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12: the mingw-w64 cross compiler for the
# Windows program, Wine (its 32-bit and 64-bit halves) and Xvfb to run it (xdpyinfo to tell
# whether a display opens), the locales whose code pages the tests run the program in, the native
# test tools, what CPack needs for upgrade-kit's Debian package and lintian to check it, and
# osslsigncode with openssl for make sign and its test (jq reads upgrade-kit's JSON in scripts).
# Quick and silent when everything is already there. "setup.sh bench" adds what make bench alone needs: makensis, which
# builds the installer that the upgrade is measured against.
set -euo pipefail

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev googletest libgtest-dev nlohmann-json3-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 wine64 xvfb x11-utils imagemagick locales
  dpkg-dev file lintian
  osslsigncode openssl jq
)
# Wine takes the ANSI code page from the locale: 1252, 1251 and 932.
locales=(de_DE.UTF-8 ru_RU.UTF-8 ja_JP.UTF-8)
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

# locale -a names de_DE.UTF-8 as de_DE.utf8.
missing_locales=()
for l in "${locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8"; then
    missing_locales+=("$l")
  fi
done

# Enables the missing locales in /etc/locale.gen and generates them, keeping those that exist,
# which a parallel run may be using; one run at a time.
generate_locales() {
  [ ${#missing_locales[@]} -gt 0 ] || return 0
  echo "setup: generating the locales ${missing_locales[*]}" >&2
  (
    flock 9
    for l in "${missing_locales[@]}"; do
      if ! grep -qx "$l UTF-8" /etc/locale.gen; then
        $sudo sed -i "s/^# *$l UTF-8\$/$l UTF-8/" /etc/locale.gen
        grep -qx "$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
      fi
    done
    $sudo locale-gen --keep-existing >/dev/null
  ) 9>"${TMPDIR:-/tmp}/varnhold-setup-locales.lock"
}

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  generate_locales
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if [ $need_i386 -eq 1 ]; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
generate_locales
