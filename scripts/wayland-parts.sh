#!/usr/bin/env bash
# Gets what the gauge's Wayland layer-shell plugin is built from and Debian ships in no binary
# package: QtWaylandClient's private headers for the Qt installed here, and the wlr layer-shell
# protocol. Both come from Debian's own source packages (qt6-wayland, wlroots), fetched with an
# apt configuration of this script's own (its own source list and lists folder: the machine's
# sources are neither read nor changed), into a cache folder. Qt's private include tree is made
# by configuring its source with CMake, and the protocol headers it includes by its scanners.
# Ends with "ready" and its version in PARTS/stamp; where the parts cannot be had it says why
# and exits 0, and
# the gauge builds without the plugin. The end-to-end tests also take wlroots' virtual pointer.
# Usage: wayland-parts.sh [PARTS_DIR]
#   PARTS_DIR defaults to ~/.cache/net-vantrel/wayland-parts/QT_VERSION
set -uo pipefail

qt_version=$(dpkg-query -W -f='${Version}' libqt6waylandclient6 2>/dev/null | sed 's/[+-].*//')
if [ -z "$qt_version" ]; then
  echo "wayland-parts: Qt's Wayland client (libqt6waylandclient6) is not installed: no plugin"
  exit 0
fi
parts=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/net-vantrel/wayland-parts/$qt_version}
# What a folder made by an earlier version of this script lacks is made again.
stamp="ready 2"
[ "$(cat "$parts/stamp" 2>/dev/null)" = "$stamp" ] && exit 0

fail()
{
  echo "wayland-parts: $*: the gauge builds without its Wayland layer-shell plugin"
  exit 0
}

rm -rf "$parts"
mkdir -p "$parts/apt/lists/partial" "$parts/apt/cache/archives/partial" "$parts/src" ||
  fail "cannot make $parts"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$parts/apt/sources.list"
apt_options=(-o "Dir::Etc::sourcelist=$parts/apt/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$parts/apt/lists" -o "Dir::Cache=$parts/apt/cache"
  -o "APT::Sandbox::User=$(id -un)")
echo "wayland-parts: fetching Debian's qt6-wayland and wlroots sources into $parts"
apt-get "${apt_options[@]}" update -q >"$parts/apt.log" 2>&1 ||
  fail "Debian's source index cannot be read ($(tail -n 1 "$parts/apt.log"))"
(cd "$parts/src" && apt-get "${apt_options[@]}" source --download-only \
  "qt6-wayland=$(dpkg-query -W -f='${source:Version}' libqt6waylandclient6)" wlroots) \
  >>"$parts/apt.log" 2>&1 || fail "the source packages cannot be had ($(tail -n 1 "$parts/apt.log"))"

# The sources as Debian builds them: its patches applied where dpkg-source is there.
cd "$parts/src" || exit 0
for dsc in qt6-wayland_*.dsc wlroots_*.dsc; do
  name=${dsc%%_*}
  if command -v dpkg-source >/dev/null; then
    dpkg-source -x --skip-debianization "$dsc" "$name" >>"$parts/apt.log" 2>&1 ||
      fail "$dsc does not unpack"
  else
    mkdir -p "$name"
    tar -xf "${dsc%-*}".orig.tar.* -C "$name" --strip-components=1 || fail "$dsc does not unpack"
  fi
done

mkdir -p "$parts/protocols"
# One argument of the layer shell is named after a C++ keyword: renamed for the generated code.
if ! sed 's/<arg name="namespace"/<arg name="name_space"/' \
  wlroots/protocol/wlr-layer-shell-unstable-v1.xml >"$parts/protocols/wlr-layer-shell-unstable-v1.xml" ||
  ! grep -q name_space "$parts/protocols/wlr-layer-shell-unstable-v1.xml" ||
  ! cp /usr/share/wayland-protocols/stable/xdg-shell/xdg-shell.xml "$parts/protocols/" ||
  ! cp wlroots/protocol/wlr-virtual-pointer-unstable-v1.xml "$parts/protocols/"; then
  fail "the protocol files are missing"
fi

# Configuring makes the private include tree; the protocol headers it forwards to are made by
# building just those files.
cmake -S qt6-wayland -B "$parts/qt-build" -G Ninja -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_wayland_server=OFF >"$parts/configure.log" 2>&1 ||
  fail "Qt Wayland's source does not configure (see $parts/configure.log)"
mapfile -t headers < <(ninja -C "$parts/qt-build" -t targets all 2>/dev/null |
  grep -o '^src/client/[a-z0-9-]*wayland[a-z0-9-]*\.h')
[ ${#headers[@]} -gt 0 ] || fail "Qt Wayland's build lists no protocol headers"
ninja -C "$parts/qt-build" "${headers[@]}" >>"$parts/configure.log" 2>&1 ||
  fail "Qt Wayland's protocol headers are not made (see $parts/configure.log)"
[ -f "$parts/qt-build/include/QtWaylandClient/$qt_version/QtWaylandClient/private/qwaylandwindow_p.h" ] ||
  fail "Qt Wayland's private include tree for $qt_version was not made"
echo "$stamp" >"$parts/stamp"
echo "wayland-parts: ready in $parts"
