#!/usr/bin/env bash
# Signs a service profile for the program: writes PROFILE.sig, the base64 of
# the Ed25519 signature of PROFILE's exact bytes by the private key KEY (PEM,
# as `openssl genpkey -algorithm ed25519 -out KEY` makes it; the key is kept
# by the maintainer, never in the repository), and prints the public key in
# hex (the form of the program's built-in keys and of an owner's keys/*.pub).
# usage: sign_service_profile.sh KEY PROFILE
set -euo pipefail
key=$1 profile=$2
python3 -m json.tool "$profile" >/dev/null
openssl pkeyutl -sign -inkey "$key" -rawin -in "$profile" -out "$profile.sig.bin"
{ base64 -w0 "$profile.sig.bin"; echo; } > "$profile.sig.tmp"
rm -f "$profile.sig.bin"
mv "$profile.sig.tmp" "$profile.sig"
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'
echo
