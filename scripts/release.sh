#!/usr/bin/env bash
# Lays out the update server's static tree:
#   api/v1/apps and api/v1/apps.json     the catalogue with this program's entry
#   api/v1/apps/mirabel/download         the package (served only with the API key)
#   icons/mirabel.zip                    the public mirror of the package
#   ….sig beside both packages           their signature (scripts/sign.sh)
# No release is made without the release key (MIRABEL_RELEASE_KEY names its
# file, outside the repository).
#   api/v1/service.json and .sig          the service profile, when
#                                        MIRABEL_SERVICE_PROFILE names a signed
#                                        one (scripts/sign_service_profile.sh)
# usage: release.sh OUT_DIR PACKAGE_ZIP VERSION
set -euo pipefail
out=$1 package=$2 version=$3
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${MIRABEL_RELEASE_KEY:-}" ]; then
    echo "release.sh: set MIRABEL_RELEASE_KEY to the release key's file; no release is made unsigned" >&2
    exit 1
fi
bash "$top/scripts/sign.sh" --public > /dev/null  # the key is readable and is one
rm -rf "$out"
mkdir -p "$out/api/v1/apps/mirabel" "$out/icons"
catalogue=$(printf '{"apps":[{"id":"mirabel","name":"Mirabel","version":"%s","downloadUrl":"/api/v1/apps/mirabel/download","signatureUrl":"/api/v1/apps/mirabel/download.sig"}]}' "$version")
printf '%s\n' "$catalogue" > "$out/api/v1/apps.json"
# "apps" is both the catalogue and the folder of the packages: nginx serves
# the catalogue for the exact path from apps.json (deploy/mirabel-site.conf.in).
cp "$package" "$out/api/v1/apps/mirabel/download"
cp "$package" "$out/icons/mirabel.zip"
bash "$top/scripts/sign.sh" "$out/api/v1/apps/mirabel/download" "$out/icons/mirabel.zip"
if [ -n "${MIRABEL_SERVICE_PROFILE:-}" ]; then
  test -s "$MIRABEL_SERVICE_PROFILE.sig" || { echo "release.sh: $MIRABEL_SERVICE_PROFILE is not signed" >&2; exit 1; }
  cp "$MIRABEL_SERVICE_PROFILE" "$out/api/v1/service.json"
  cp "$MIRABEL_SERVICE_PROFILE.sig" "$out/api/v1/service.json.sig"
fi
