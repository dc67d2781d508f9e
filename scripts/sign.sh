#!/usr/bin/env bash
# sign.sh PROGRAM OUT PFX [PASSWORD_FILE] [TIMESTAMP_URL]: signs PROGRAM with the code-signing
# certificate and key in the PKCS#12 file PFX (its password, if any, read from PASSWORD_FILE) and
# writes the signed program to OUT (which may be PROGRAM itself). Authenticode with SHA-256, by
# Debian's osslsigncode; the signature is appended after the sections, so that every resource
# stays byte for byte as the build made it. A timestamp server is asked only when one is given.
set -euo pipefail
program="$1"; out="$2"; pfx="$3"; password_file="${4:-}"; timestamp="${5:-}"

die() {
  echo "sign: $*" >&2
  exit 1
}

[ -f "$program" ] || die "no program $program (build it first: make)"
[ -f "$pfx" ] || die "no certificate file $pfx"
[ -z "$password_file" ] || [ -f "$password_file" ] || die "no password file $password_file"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (scripts/setup.sh installs it)"

args=(sign -pkcs12 "$pfx" -h sha256 -n "Varnhold Upgrade")
if [ -n "$password_file" ]; then
  args+=(-readpass "$password_file")
fi
if [ -n "$timestamp" ]; then
  args+=(-ts "$timestamp")
fi

# Written beside OUT and moved over it once whole: a failed signing leaves OUT as it was.
signed="$out.signing"
rm -f "$signed"
if ! osslsigncode "${args[@]}" -in "$program" -out "$signed" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  die "osslsigncode could not sign $program"
fi
rm -f "$signed.log"
# The signed file keeps the program's mode (osslsigncode writes a new file with the default one).
chmod --reference="$program" "$signed"
mv -f "$signed" "$out"
echo "signed $out"
