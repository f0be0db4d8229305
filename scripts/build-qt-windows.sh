#!/usr/bin/env bash
# Builds Qt 6.4.2 for 64-bit Windows (mingw-w64, shared, Release) from Debian's own qt6-base
# source package into $QT_WINDOWS_PREFIX (default: a folder in ~/.cache), where the Windows build
# and its tests find it: Core, Gui, Widgets, Network and Test, with Debian's Qt 6.4.2 as the host
# tools. About an hour on two cores. Does nothing when the prefix already holds this Qt.
# Environment: QT_WINDOWS_WORK, the folder to build in (default: a temporary one, removed after).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# shellcheck source=SCRIPTDIR/lib/windows.sh
source scripts/lib/windows.sh

if qt_windows_present; then
    echo "Qt $QT_WINDOWS_VERSION for Windows is already in $QT_WINDOWS_PREFIX."
    exit 0
fi
if [ -n "$(ls -A "$QT_WINDOWS_PREFIX" 2>/dev/null)" ]; then
    echo "$QT_WINDOWS_PREFIX holds something else: remove it, or set QT_WINDOWS_PREFIX." >&2
    exit 1
fi
# The host tools (moc, rcc, uic) are Debian's own Qt 6.4.2, which is why it is that version.
scripts/install-deps.sh "${VANTREL_WINDOWS_PACKAGES[@]}" qt6-base-dev qt6-base-dev-tools \
    dpkg-dev
if [ -n "${QT_WINDOWS_WORK:-}" ]; then
    work=$QT_WINDOWS_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/qt-windows.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)

# Debian's source package, through a source list of this script's own: the machine's apt
# configuration stays as it is.
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list"
    -o "Dir::Etc::SourceParts=$work/apt/sources.list.d" -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache")
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list"
apt-get "${apt_options[@]}" update -q
(cd "$work" && apt-get "${apt_options[@]}" source --download-only qt6-base)
source_dir=$work/qtbase-everywhere-src-$QT_WINDOWS_VERSION
rm -rf "$source_dir"
tar -xJf "$work"/qt6-base_"$QT_WINDOWS_VERSION"*.orig.tar.xz -C "$work"
# Qt 6.4.2 leaves dynamic GL on when OpenGL is off, and one Windows file then fails to compile.
patch -d "$source_dir" -p1 <scripts/qt-windows/qt-6.4.2-no-opengl.patch

# The project's own toolchain file, without its emulator: Qt's build runs nothing under Wine.
# Tablet events are off because Debian's source leaves out the Wintab header they need.
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DVANTREL_WINE=OFF \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$QT_WINDOWS_PREFIX" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_opengl=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_pkg_config=OFF -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF
cmake --build "$work/build"
cmake --install "$work/build"
find "$QT_WINDOWS_PREFIX" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
qt_windows_present
echo "Qt $QT_WINDOWS_VERSION for Windows is in $QT_WINDOWS_PREFIX."
