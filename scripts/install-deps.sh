#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the gauge, the tests and the
# benchmarks need, and any further packages named as arguments. Skips what is already there, so
# running it again costs a second.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libxcb1-dev
  qt6-base-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb openbox xcompmgr trayer xdotool x11-utils x11-xserver-utils imagemagick
  dbus iproute2 python3 procps
  at-spi2-core python3-pyatspi
  dpkg-dev desktop-file-utils file
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another installer may hold the package database for a while: wait for it rather than fail.
$sudo apt-get -o DPkg::Lock::Timeout=900 update -q
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
