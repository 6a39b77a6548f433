#!/usr/bin/env bash
# Signs a service profile for the program: checks that PROFILE is JSON, then
# writes PROFILE.sig with the release key's signature (scripts/sign.sh: the
# base64 of the Ed25519 signature of PROFILE's exact bytes by the private key
# KEY, a PEM file as `openssl genpkey -algorithm ed25519 -out KEY` makes it,
# kept by the maintainer and never in the repository), and prints the public
# key in hex (the form of the program's built-in keys and of an owner's
# keys/*.pub).
# usage: sign_service_profile.sh KEY PROFILE
set -euo pipefail
key=$1 profile=$2
here=$(dirname "$0")
python3 -m json.tool "$profile" >/dev/null
MIRABEL_RELEASE_KEY=$key bash "$here/sign.sh" "$profile"
MIRABEL_RELEASE_KEY=$key bash "$here/sign.sh" --public
