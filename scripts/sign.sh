#!/usr/bin/env bash
# Signs release files with Mirabel's release key: FILE.sig beside each FILE
# holds the base64 of its detached Ed25519 signature (of the whole file).
# The key is a PEM private key file kept outside the repository, named by
# MIRABEL_RELEASE_KEY (made once with
#   openssl genpkey -algorithm ed25519 -out /somewhere/safe/release.pem
# its public half compiled into src/base/signature.cpp; see deploy/README.md).
# usage: sign.sh FILE...      sign.sh --public   (the key's public half, hex)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
key=${MIRABEL_RELEASE_KEY:-}
if [ -z "$key" ] || [ ! -r "$key" ]; then
    echo "sign.sh: MIRABEL_RELEASE_KEY must name the release key's file; nothing is signed without it" >&2
    exit 1
fi
case "$(realpath "$key")" in
    "$top"/*) echo "sign.sh: the release key must not be kept in the repository ($key)" >&2; exit 1 ;;
esac
if [ "${1:-}" = --public ]; then
    openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'
    echo
    exit 0
fi
for file in "$@"; do
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$file" | base64 -w0 > "$file.sig.tmp"
    echo >> "$file.sig.tmp"
    mv "$file.sig.tmp" "$file.sig"
done
