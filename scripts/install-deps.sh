#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libasio-dev libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev
  qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-translations-l10n libgl-dev
  clang-14 libclang-rt-14-dev python3-crcmod
  socat mbpoll python3-serial python3-pymodbus
  xvfb python3-pyatspi x11-apps imagemagick fonts-dejavu-core
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
