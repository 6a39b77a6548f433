#!/usr/bin/env bash
# Installs everything the build, the tests and the two ARM cross builds need,
# from Debian's archive only. Idempotent: when every package is present it
# returns after one dpkg query.
set -euo pipefail

NATIVE_PKGS=(
  make git ca-certificates build-essential cmake ninja-build pkg-config file python3 ccache
  nlohmann-json3-dev libstb-dev fonts-liberation2
  zlib1g-dev libminizip-dev libsdl2-dev libexpat1-dev libsodium-dev ca-certificates
  googletest libgtest-dev libbenchmark-dev
  curl ffmpeg nginx openssl python3-cryptography zip unzip clang-format util-linux procps psmisc e2fsprogs
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  # Real fonts an owner may drop into assets/ (the font tests load each).
  fonts-freefont-ttf fonts-nanum fonts-wqy-microhei fonts-wqy-zenhei
  fonts-arphic-ukai fonts-kacst fonts-noto-core
  # The phone remote's server, and the browser its end-to-end test drives.
  libmicrohttpd-dev libqrcodegencpp-dev chromium chromium-driver python3-selenium iproute2
)
CROSS_PKGS=(
  zlib1g-dev:arm64 libminizip-dev:arm64 libexpat1-dev:arm64 libsodium-dev:arm64
  zlib1g-dev:armhf libminizip-dev:armhf libexpat1-dev:armhf libsodium-dev:armhf
  libqrcodegencpp-dev:arm64 libqrcodegencpp-dev:armhf
)

# The static builds link a libmicrohttpd built from Debian's own source
# package, unpacked here (Debian's static library needs GnuTLS's whole
# static chain, which Debian does not ship).
MHD_SOURCE_DIR=/usr/local/src/mirabel
MHD_SOURCE=$MHD_SOURCE_DIR/libmicrohttpd-0.9.75
SOURCES_LIST=/etc/apt/sources.list.d/mirabel-sources.sources

# `setup.sh fuzz` also brings clang for the libFuzzer targets (make fuzz).
EXTRA_PKGS=()
[ "${1:-}" = fuzz ] && EXTRA_PKGS=(clang)

missing=()
for p in "${NATIVE_PKGS[@]}" "${CROSS_PKGS[@]}" "${EXTRA_PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# The ARM tests run under qemu-user, which turns posix_spawn's vfork into a
# fork of the whole emulator: the child of a program whose other threads are
# busy at that moment can stay locked before its exec. Release 7.2 (Debian
# 12's own) does so often; Debian 12's backports bring release 10, where it
# is rare. The program no longer forks beside its threads (its spawner
# forks from one thread), but the newer emulator is kept.
QEMU_MIN=1:8
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null || true)
qemu_ok=false
if [ -n "$qemu_version" ] && dpkg --compare-versions "$qemu_version" ge "$QEMU_MIN"; then qemu_ok=true; fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
BACKPORTS_LIST=/etc/apt/sources.list.d/mirabel-bookworm-backports.sources
QEMU_FROM=()
if [ "$qemu_ok" = false ]; then
  if [ "$codename" = bookworm ]; then QEMU_FROM=(-t bookworm-backports); fi
fi
# The browser test's driver is reached as "localhost", which a minimal root
# (mmdebstrap's) leaves unnamed: it has no /etc/hosts.
if ! grep -qsE '^[[:space:]]*127\.0\.0\.1[[:space:]]+([^#]*[[:space:]])?localhost([[:space:]]|$)' /etc/hosts; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: naming localhost in /etc/hosts"
    printf '127.0.0.1\tlocalhost\n' >> /etc/hosts
  else
    echo "setup: /etc/hosts does not name localhost (127.0.0.1); the browser test needs it" >&2
  fi
fi
[ ${#missing[@]} -eq 0 ] && [ "$qemu_ok" = true ] && [ -x "$MHD_SOURCE/configure" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: run this as root once (or install sudo) to install them" >&2
    exit 1
  fi
  SUDO=sudo
else
  SUDO=
fi
echo "setup: installing ${missing[*]}"
for arch in arm64 armhf; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
done
if [ ! -e "$SOURCES_LIST" ]; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$codename" |
    $SUDO tee "$SOURCES_LIST" >/dev/null
fi
if [ ${#QEMU_FROM[@]} -gt 0 ] && [ ! -e "$BACKPORTS_LIST" ]; then
  printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee "$BACKPORTS_LIST" >/dev/null
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
if [ "$qemu_ok" = false ]; then
  echo "setup: installing qemu-user-static ${QEMU_FROM[*]} (release 8 or later)"
  $SUDO apt-get install -y -qq --no-install-recommends "${QEMU_FROM[@]}" qemu-user-static </dev/null
  qemu_version=$(dpkg-query -W -f='${Version}' qemu-user-static)
  if ! dpkg --compare-versions "$qemu_version" ge "$QEMU_MIN"; then
    echo "setup: qemu-user-static $qemu_version is older than $QEMU_MIN; the ARM tests would hang at random" >&2
    exit 1
  fi
fi
if [ ! -x "$MHD_SOURCE/configure" ]; then
  echo "setup: unpacking Debian's libmicrohttpd source into $MHD_SOURCE_DIR"
  $SUDO mkdir -p "$MHD_SOURCE_DIR"
  (cd "$MHD_SOURCE_DIR" && $SUDO apt-get source -qq libmicrohttpd=0.9.75-6 </dev/null)
fi
