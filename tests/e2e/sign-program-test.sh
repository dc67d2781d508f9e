#!/usr/bin/env bash
# sign-program-test.sh UPGRADE-KIT PROGRAM OUT: signs a copy of the program into OUT as make sign
# does (scripts/sign.sh), with a throwaway code-signing certificate made here by openssl, behind a
# password file, then checks that osslsigncode verifies the signature against that certificate,
# that upgrade-kit inspect calls the signed copy intact and signed, that extract gives the same
# files from both, and that apply upgrades a demo installation from both to the same bytes. The
# signed copy is then the program of the scenario e2e.signed-upgrade.
set -euo pipefail
kit="$1"; program="$2"; out="$3"
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$out.work"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "sign-program-test: $*" >&2
  exit 1
}

bash "$top/tests/e2e/test-certificate.sh" "$work"

cp "$program" "$work/unsigned.exe"
bash "$top/scripts/sign.sh" "$program" "$out" "$work/cert.pfx" "$work/password"
cmp -s "$program" "$work/unsigned.exe" || fail "signing changed the program it signed a copy of"

osslsigncode verify -CAfile "$work/cert.pem" -in "$out" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "osslsigncode does not verify $out against its certificate"; }
grep -q "Signature verification: ok" "$work/verify.log" || { cat "$work/verify.log" >&2; fail "no verified signature"; }

inspected=$("$kit" inspect "$out") || fail "upgrade-kit inspect refuses the signed program"
grep -q "signed (an Authenticode signature of" <<<"$inspected" || fail "inspect does not call it signed: $inspected"
grep -q "^intact: every part as the build stored it" <<<"$inspected" || fail "inspect does not call it intact"
"$kit" inspect "$program" | grep -q ", unsigned$" || fail "inspect calls the unsigned program signed"

"$kit" extract "$program" "$work/from-unsigned" >/dev/null
"$kit" extract "$out" "$work/from-signed" >/dev/null
diff -r "$work/from-unsigned" "$work/from-signed" >/dev/null || fail "extract gives other files from the signed program"

"$kit" pack "$work/from-unsigned/payload" "$work/payload.img" >/dev/null
for which in unsigned signed; do
  "$kit" demo-install "$work/game-$which" "$work/payload.img" >/dev/null
done
"$kit" apply "$program" "$work/game-unsigned" >/dev/null
"$kit" apply "$out" "$work/game-signed" >/dev/null || fail "apply refuses the signed program"
diff -r "$work/game-unsigned" "$work/game-signed" >/dev/null || fail "apply of the signed program wrote other bytes"

rm -rf "$work"
echo "signed, verified, intact, the same files: $out"
