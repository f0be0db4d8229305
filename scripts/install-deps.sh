#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the project needs, and any further packages named
# as arguments. Skips what is already there, so running it again costs a second. Changes nothing
# else on the system: the readout test makes the German locale it needs in a folder of its own.
# Usage: install-deps.sh [--gauge | --desktops] [PACKAGE...]
#   (none)      building and running the gauge, and everything the tests and benchmarks need
#   --gauge     building and running the gauge alone, for the run command
#   --desktops  also the desktops the end-to-end tests start headless (GNOME Shell with its
#               AppIndicator extension, KDE Plasma, sway with waybar), for the test command:
#               some 600 packages and 400 MB more
set -euo pipefail

# The compiler, CMake and Ninja, Qt's development files (which bring the Qt libraries the gauge
# runs on, its X11 platform plugin and, through fontconfig, a font) and XCB's.
gauge=(cmake ninja-build g++ libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev qt6-base-dev)
# Qt's Wayland platform, and what the layer-shell plugin is built with: Qt Wayland's own source,
# fetched into the build tree by scripts/wayland-parts.sh, is configured against these, with the
# features Debian's library was built with (OpenGL, EGL, xkbcommon).
gauge+=(qt6-wayland qt6-wayland-dev qt6-base-private-dev qt6-wayland-dev-tools libwayland-dev
  libwayland-bin libqt6opengl6-dev libxkbcommon-dev libegl-dev)

# The test bench: the benchmark library, fonts the render tests compare with, a private X
# desktop (Xvfb, a window manager, a compositor, a tray) and the tools that look at it, a
# session bus, network namespaces with traffic, a screen reader's view, the German locale's
# sources, the package checks and a bare Debian root.
bench=(
  pkg-config libbenchmark-dev libx11-dev
  fonts-dejavu-core
  xvfb openbox xcompmgr trayer xdotool x11-utils x11-xserver-utils imagemagick
  dbus iproute2 python3 procps
  at-spi2-core python3-pyatspi
  locales
  dpkg-dev desktop-file-utils file librsvg2-bin libxml2-utils
  lintian appstream debootstrap
  clang-format shellcheck
)

desktops=(
  gnome-shell gnome-shell-extension-appindicator mutter
  kwin-wayland plasma-workspace plasma-desktop qtwayland5 kactivitymanagerd kded5
  sway waybar grim xwayland python3-dbus systemd plasma-wayland-protocols
)

why="what the tests and benchmarks need"
packages=("${gauge[@]}" "${bench[@]}")
case "${1:-}" in
  --gauge)
    shift
    why="what building and running the gauge needs"
    packages=("${gauge[@]}")
    ;;
  --desktops)
    shift
    why="what the tests, the benchmarks and the desktops of the end-to-end tests need"
    packages+=("${desktops[@]}")
    ;;
esac
[ $# -eq 0 ] || why="$why, and $*"
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing $why (with what these packages depend on): ${missing[*]}"
# Another installer may hold the package database for a while: wait for it rather than fail.
# sudo passes on no environment of its own accord.
$sudo apt-get -o DPkg::Lock::Timeout=900 update -q
$sudo env DEBIAN_FRONTEND=noninteractive \
  apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
