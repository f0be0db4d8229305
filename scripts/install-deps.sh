#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the gauge, the tests and the
# benchmarks need, and any further packages named as arguments. Skips what is already there, so
# running it again costs a second.
set -euo pipefail

# --desktops: also the desktops the end-to-end tests start headless (GNOME Shell with its
# AppIndicator extension, KDE Plasma, sway with waybar), for the test command: some 600
# packages and 400 MB more.
desktops=()
if [ "${1:-}" = --desktops ]; then
  shift
  desktops=(
    gnome-shell gnome-shell-extension-appindicator mutter
    kwin-wayland plasma-workspace plasma-desktop qtwayland5 kactivitymanagerd kded5
    sway waybar grim xwayland python3-dbus systemd
  )
fi

packages=(
  cmake ninja-build g++ pkg-config libxcb1-dev
  qt6-base-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb openbox xcompmgr trayer xdotool x11-utils x11-xserver-utils imagemagick
  dbus iproute2 python3 procps
  at-spi2-core python3-pyatspi
  dpkg-dev desktop-file-utils file locales librsvg2-bin libxml2-utils
  lintian appstream debootstrap
  "${desktops[@]}"
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another installer may hold the package database for a while: wait for it rather than fail.
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

# The readouts are checked under a German C library locale too, which a fresh machine lacks.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $sudo locale-gen >/dev/null
fi
