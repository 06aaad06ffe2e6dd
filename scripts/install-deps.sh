#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the player
# needs. Safe to run again: it only calls apt-get when something is missing.
#   scripts/install-deps.sh          what building and testing need
#   scripts/install-deps.sh --bench  also what the bench/ comparison scripts run beside
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libicu-dev nlohmann-json3-dev
  libssl-dev libzstd-dev libre2-dev
  protobuf-compiler libprotobuf-dev python3-protobuf
  libboost-dev openssl python3-websockets
  libstb-dev libwebp-dev libtiff-dev libpng-dev zlib1g-dev
  libfreetype-dev libwoff-dev fonts-dejavu-core fonts-noto-color-emoji
  console-setup-linux fonts-liberation2 fonts-open-sans fonts-roboto-unhinted fonts-inter
  curl ca-certificates
  libsdl2-dev libsdl2-mixer-dev libasound2-dev libepoxy-dev libimgui-dev
  sox
  glslang-tools
  xvfb xauth libgl1-mesa-dri libegl-mesa0
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(lua5.4 bc love)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The built-in fonts Debian lacks come from the npm registry; never fatal.
bash "$(dirname "$0")/fetch-fonts.sh" || true
