#!/usr/bin/env bash
# Lays out the update server's static tree:
#   api/v1/apps and api/v1/apps.json     the catalogue with this program's entry
#   api/v1/apps/mirabel/download         the package (served only with the API key)
#   icons/mirabel.zip                    the public mirror of the package
#   api/v1/service.json and .sig          the service profile, when
#                                        MIRABEL_SERVICE_PROFILE names a signed
#                                        one (scripts/sign_service_profile.sh)
# usage: release.sh OUT_DIR PACKAGE_ZIP VERSION
set -euo pipefail
out=$1 package=$2 version=$3
rm -rf "$out"
mkdir -p "$out/api/v1/apps/mirabel" "$out/icons"
catalogue=$(printf '{"apps":[{"id":"mirabel","name":"Mirabel","version":"%s","downloadUrl":"/api/v1/apps/mirabel/download"}]}' "$version")
printf '%s\n' "$catalogue" > "$out/api/v1/apps.json"
# "apps" is both the catalogue and the folder of the packages: nginx serves
# the catalogue for the exact path from apps.json (deploy/mirabel-site.conf.in).
cp "$package" "$out/api/v1/apps/mirabel/download"
cp "$package" "$out/icons/mirabel.zip"
if [ -n "${MIRABEL_SERVICE_PROFILE:-}" ]; then
  test -s "$MIRABEL_SERVICE_PROFILE.sig" || { echo "release.sh: $MIRABEL_SERVICE_PROFILE is not signed" >&2; exit 1; }
  cp "$MIRABEL_SERVICE_PROFILE" "$out/api/v1/service.json"
  cp "$MIRABEL_SERVICE_PROFILE.sig" "$out/api/v1/service.json.sig"
fi
