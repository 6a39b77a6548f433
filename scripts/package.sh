#!/usr/bin/env bash
# Builds the app package, the folder a user unpacks into the handheld's Apps
# folder and the one the updater installs:
#   mirabel/bin/mirabel, mirabel/launch.sh, mirabel/config.json,
#   mirabel/icon.png, mirabel/assets/regular.ttf (+ its licence),
#   mirabel/certs/ca-bundle.pem (the authorities the program trusts: Debian's
#   ca-certificates bundle of the build machine, renewed by every release)
# usage: package.sh PROGRAM OUT_ZIP
set -euo pipefail
program=$1 out=$2
top=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/mirabel/bin" "$stage/mirabel/assets" "$stage/mirabel/certs"
install -m 0755 "$program" "$stage/mirabel/bin/mirabel"
install -m 0755 "$top/package/launch.sh" "$stage/mirabel/launch.sh"
install -m 0644 "$top/package/config.json" "$top/assets/icon.png" "$stage/mirabel/"
install -m 0644 "$top/assets/regular.ttf" "$top/assets/regular.ttf.LICENSE" "$stage/mirabel/assets/"
install -m 0644 /etc/ssl/certs/ca-certificates.crt "$stage/mirabel/certs/ca-bundle.pem"
rm -f "$out"
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && zip -q -r -X "$out_abs" mirabel)
