#!/usr/bin/env bash
# Gets what the gauge's Wayland layer-shell plugin is built from and Debian ships in no binary
# package: QtWaylandClient's private headers for the Qt installed here, and the wlr layer-shell
# protocol. Both come from Debian's own source packages (qt6-wayland, wlroots), fetched with an
# apt configuration of this script's own (its own source list, lists and parts folders, all under
# PARTS_DIR: the machine's sources are neither read nor changed, and nothing is installed). Qt's
# private include tree is made by configuring its source with CMake, and the protocol headers it
# includes by its scanners; both come with the packages scripts/install-deps.sh --gauge installs.
# CMake runs this when it configures a build tree, into a folder of that tree. It never fails:
# it ends with "ready" in PARTS_DIR/stamp, or with one line saying why the parts cannot be had
# (kept in PARTS_DIR/stamp as "unavailable: WHY", so that the next configure does not try
# again; remove PARTS_DIR to try again), and the gauge builds without its plugin.
# Usage: wayland-parts.sh PARTS_DIR
set -uo pipefail
parts=${1:?usage: wayland-parts.sh PARTS_DIR}
# What a folder made by an earlier version of this script lacks is made again.
stamp="ready 3"
previous=$(head -n 1 "$parts/stamp" 2>/dev/null)
[ "$previous" = "$stamp" ] && exit 0
case $previous in unavailable:*)
  echo "wayland-parts: ${previous#unavailable: }: the gauge builds without its Wayland layer-shell plugin"
  exit 0
  ;;
esac

fail()
{
  local why=$*
  mkdir -p "$parts" 2>/dev/null && echo "unavailable: $why" >"$parts/stamp"
  echo "wayland-parts: $why: the gauge builds without its Wayland layer-shell plugin"
  exit 0
}

qt_version=$(dpkg-query -W -f='${Version}' libqt6waylandclient6 2>/dev/null | sed 's/[+-].*//')
[ -n "$qt_version" ] || fail "Qt's Wayland client (libqt6waylandclient6) is not installed"
for tool in apt-get cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

rm -rf "$parts"
mkdir -p "$parts/apt/lists/partial" "$parts/apt/cache/archives/partial" "$parts/apt/parts" \
  "$parts/src" || fail "cannot make $parts"
# Debian's archive; another mirror through VANTREL_DEBIAN_SOURCES.
echo "deb-src ${VANTREL_DEBIAN_SOURCES:-http://deb.debian.org/debian} bookworm main" >"$parts/apt/sources.list"
# Short waits and no retries: without a network the build goes on at once.
apt_options=(-o "Dir::Etc::sourcelist=$parts/apt/sources.list"
  -o "Dir::Etc::sourceparts=$parts/apt/parts"
  -o "Dir::State::Lists=$parts/apt/lists" -o "Dir::Cache=$parts/apt/cache"
  -o "APT::Sandbox::User=$(id -un)" -o Acquire::Retries=0 -o Acquire::http::Timeout=20
  -o Acquire::Languages=none -o Debug::NoLocking=1)
echo "wayland-parts: fetching Debian's qt6-wayland and wlroots sources into $parts"
if ! apt-get "${apt_options[@]}" update -q >"$parts/apt.log" 2>&1 ||
  grep -q '^[WE]: ' "$parts/apt.log"; then
  fail "Debian's source index cannot be read ($(grep -m 1 '^[WE]: ' "$parts/apt.log" || tail -n 1 "$parts/apt.log"))"
fi
source_version=$(dpkg-query -W -f='${source:Version}' libqt6waylandclient6)
(cd "$parts/src" && apt-get "${apt_options[@]}" source --download-only \
  "qt6-wayland=$source_version" wlroots) >>"$parts/apt.log" 2>&1 ||
  fail "the source packages cannot be had ($(tail -n 1 "$parts/apt.log"))"

# The sources as Debian builds them. Without dpkg-source (dpkg-dev, for the tests alone): Qt
# Wayland's Debian revision must patch nothing, and of wlroots only the protocols are taken.
# CMake unpacks them: a bare Debian has no xz.
cd "$parts/src" || fail "cannot enter $parts/src"
unpack() # unpack ARCHIVE FOLDER: its one top folder as FOLDER
{
  mkdir -p "$2.unpack" && (cd "$2.unpack" && cmake -E tar xf "../$1") &&
    mv "$2.unpack"/* "$2" && rmdir "$2.unpack"
}
unpack "$(echo qt6-wayland_*.orig.tar.*)" qt6-wayland || fail "Qt Wayland's source does not unpack"
(cd qt6-wayland && cmake -E tar xf ../qt6-wayland_*.debian.tar.*) ||
  fail "Qt Wayland's Debian files do not unpack"
if grep -qv '^\s*\(#\|$\)' qt6-wayland/debian/patches/series 2>/dev/null; then
  fail "Debian's qt6-wayland $source_version patches its source (dpkg-source would be needed)"
fi
unpack "$(echo wlroots_*.orig.tar.*)" wlroots || fail "wlroots' protocols do not unpack"

mkdir -p "$parts/protocols"
# One argument of the layer shell is named after a C++ keyword: renamed for the generated code.
if ! sed 's/<arg name="namespace"/<arg name="name_space"/' \
  wlroots/protocol/wlr-layer-shell-unstable-v1.xml >"$parts/protocols/wlr-layer-shell-unstable-v1.xml" ||
  ! grep -q name_space "$parts/protocols/wlr-layer-shell-unstable-v1.xml" ||
  ! cp qt6-wayland/src/3rdparty/protocol/xdg-shell.xml "$parts/protocols/" ||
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
# The features Qt Wayland was configured with here are the binary's, or its classes would differ.
pri=$(find /usr/lib -path '*mkspecs/modules/qt_lib_waylandclient_private.pri' 2>/dev/null | head -n 1)
if [ -n "$pri" ]; then
  config=$parts/qt-build/src/client/qtwaylandclient-config_p.h
  read -r -a features < <(sed -n 's/^QT.waylandclient_private.enabled_features *= *//p' "$pri")
  for feature in "${features[@]}"; do
    grep -q "QT_FEATURE_${feature//-/_} 1" "$config" ||
      fail "Qt Wayland's source configures without $feature here"
  done
fi
# The unpacked sources go; the private headers forward to Qt Wayland's, which stay.
rm -rf "$parts/apt/cache" "$parts/src/wlroots" "$parts/src/"*.tar.*
echo "$stamp" >"$parts/stamp"
echo "wayland-parts: ready in $parts"
