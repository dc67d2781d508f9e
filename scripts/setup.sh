#!/usr/bin/env bash
# setup.sh [kit|bench]: installs what the build and the tests need on Debian 12: the mingw-w64
# cross compiler for the Windows program, Wine (its 32-bit and 64-bit halves) and Xvfb to run it
# (xdpyinfo to tell whether a display opens), the locales whose code pages the tests run the
# program in, the native test tools, what CPack needs for upgrade-kit's Debian package and lintian
# to check it, and osslsigncode with openssl for make sign and its test (jq reads upgrade-kit's
# JSON in scripts). Quick and silent when everything is already there.
#   kit    only what upgrade-kit and its Debian package need (make kit, make package): no Wine,
#          no cross compiler, no locales
#   bench  everything, and makensis, which builds the installer that make bench measures the
#          upgrade against
# Run by a user who isn't root, it installs through sudo; without sudo it names each missing
# package and the command that installs them, and fails.
set -euo pipefail

variant="${1:-}"
case "$variant" in
  kit)
    packages=(cmake ninja-build make g++ nlohmann-json3-dev dpkg-dev file)
    locales=()
    ;;
  "" | bench)
    packages=(
      cmake ninja-build make g++ clang libclang-rt-14-dev googletest libgtest-dev nlohmann-json3-dev
      g++-mingw-w64-i686 binutils-mingw-w64-i686
      wine wine32:i386 wine64 xvfb x11-utils imagemagick locales
      dpkg-dev file lintian
      osslsigncode openssl jq
    )
    # Wine takes the ANSI code page from the locale: 1252, 1251 and 932.
    locales=(de_DE.UTF-8 ru_RU.UTF-8 ja_JP.UTF-8)
    if [ "$variant" = bench ]; then packages+=(nsis); fi
    ;;
  *)
    echo "setup: unknown variant '$variant' (none, kit or bench)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
need_i386=0
if [ ${#locales[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
fi

# locale -a names de_DE.UTF-8 as de_DE.utf8.
missing_locales=()
for l in ${locales[@]+"${locales[@]}"}; do
  if ! locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8"; then
    missing_locales+=("$l")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ]; then
  exit 0
fi

# Root installs itself; anyone else through sudo, or, without it, is told what to run.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    {
      echo "setup: these are missing, and this user is not root and has no sudo to install them:"
      for p in ${missing[@]+"${missing[@]}"}; do echo "  package $p"; done
      [ $need_i386 -eq 0 ] || echo "  the i386 architecture in dpkg (for wine32)"
      for l in ${missing_locales[@]+"${missing_locales[@]}"}; do echo "  locale $l"; done
      echo "As root, run:"
      [ $need_i386 -eq 0 ] || echo "  dpkg --add-architecture i386"
      if [ ${#missing[@]} -gt 0 ]; then
        echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
      fi
      if [ ${#missing_locales[@]} -gt 0 ]; then
        printf "  printf '%%s UTF-8\\\\n' %s >>/etc/locale.gen && locale-gen --keep-existing\n" "${missing_locales[*]}"
      fi
      echo "then this make again."
    } >&2
    exit 1
  fi
  sudo=(sudo)
fi

# Enables the missing locales in /etc/locale.gen and generates them, keeping those that exist,
# which a parallel run may be using. One run at a time, under a lock in /run, where only root
# makes files (flock opens it without truncating it).
generate_locales() {
  [ ${#missing_locales[@]} -gt 0 ] || return 0
  echo "setup: generating the locales ${missing_locales[*]}" >&2
  ${sudo[@]+"${sudo[@]}"} flock /run/varnhold-setup-locales.lock bash -c '
    for l in "$@"; do
      if ! grep -qx "$l UTF-8" /etc/locale.gen; then
        sed -i "s/^# *$l UTF-8\$/$l UTF-8/" /etc/locale.gen
        grep -qx "$l UTF-8" /etc/locale.gen || echo "$l UTF-8" >>/etc/locale.gen
      fi
    done
    locale-gen --keep-existing' - "${missing_locales[@]}"
}

if [ ${#missing[@]} -gt 0 ] || [ $need_i386 -eq 1 ]; then
  echo "setup: installing ${missing[*]}${missing[*]:+ }$([ $need_i386 -eq 0 ] || echo "(and the i386 architecture)")" >&2
  if [ $need_i386 -eq 1 ]; then
    ${sudo[@]+"${sudo[@]}"} dpkg --add-architecture i386
  fi
  # apt's own progress is shown: a fresh install takes minutes.
  ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update
  ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y --no-install-recommends ${missing[@]+"${missing[@]}"}
fi
generate_locales
