#!/usr/bin/env bash
# test-certificate.sh DIR: a throwaway code-signing certificate for the signing tests, made by
# openssl into DIR: cert.pem and key.pem, and cert.pfx (PKCS#12) behind the password in DIR/password.
set -euo pipefail
dir="$1"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Varnhold Upgrade test signer" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
printf 'throwaway password\n' >"$dir/password"
openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/cert.pem" -out "$dir/cert.pfx" \
  -passout "file:$dir/password"
