#!/usr/bin/env bash
# Installs everything the build, the tests and the two ARM cross builds need,
# from Debian's archive only. Idempotent: when every package is present it
# returns after one dpkg query.
set -euo pipefail

NATIVE_PKGS=(
  build-essential cmake ninja-build pkg-config file python3
  nlohmann-json3-dev libstb-dev fonts-liberation2
  zlib1g-dev libminizip-dev libsdl2-dev libexpat1-dev libsodium-dev ca-certificates
  googletest libgtest-dev libbenchmark-dev
  curl ffmpeg nginx openssl zip unzip clang-format
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
  # Real fonts an owner may drop into assets/ (the font tests load each).
  fonts-freefont-ttf fonts-nanum fonts-wqy-microhei fonts-wqy-zenhei
  fonts-arphic-ukai fonts-kacst fonts-noto-core
)
CROSS_PKGS=(
  zlib1g-dev:arm64 libminizip-dev:arm64 libexpat1-dev:arm64 libsodium-dev:arm64
  zlib1g-dev:armhf libminizip-dev:armhf libexpat1-dev:armhf libsodium-dev:armhf
)

# `setup.sh fuzz` also brings clang for the libFuzzer targets (make fuzz).
EXTRA_PKGS=()
[ "${1:-}" = fuzz ] && EXTRA_PKGS=(clang)

missing=()
for p in "${NATIVE_PKGS[@]}" "${CROSS_PKGS[@]}" "${EXTRA_PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
echo "setup: installing ${missing[*]}"
for arch in arm64 armhf; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
