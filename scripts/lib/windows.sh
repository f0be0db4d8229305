# shellcheck shell=bash disable=SC2034  # variables here are read by the scripts that source it
# What the Windows build's scripts share: the Debian packages of the cross compiler and of Wine,
# where the Qt for Windows that the build uses lives, and the prebuilt copy of it that a machine
# may keep beside the repository.
# Environment: QT_WINDOWS_PREFIX, the Qt for Windows to use (default: a folder in ~/.cache).

# nsis makes the installer; the tests draw with DejaVu Sans.
VANTREL_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 wine wine64 xz-utils nsis fonts-dejavu-core
)
QT_WINDOWS_VERSION=6.4.2
QT_WINDOWS_PREFIX=${QT_WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/net-vantrel/qt6-mingw}
# Made by scripts/build-qt-windows.sh's recipe, elsewhere; the test command needs none of it.
QT_WINDOWS_PREBUILT=$(dirname "${BASH_SOURCE[0]}")/../../../shared/toolchains/qt-$QT_WINDOWS_VERSION-win64-mingw.tar.xz

# True when the prefix holds this Qt, ready for qt-cmake.
qt_windows_present()
{
    [ -x "$QT_WINDOWS_PREFIX/bin/qt-cmake" ] &&
        grep -qs "PACKAGE_VERSION \"$QT_WINDOWS_VERSION\"" \
            "$QT_WINDOWS_PREFIX/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake"
}

# Unpacks the prebuilt copy into the prefix when there is one and the prefix is empty.
qt_windows_unpack_prebuilt()
{
    [ -f "$QT_WINDOWS_PREBUILT" ] || return 0
    [ -z "$(ls -A "$QT_WINDOWS_PREFIX" 2>/dev/null)" ] || return 0
    echo "Unpacking Qt $QT_WINDOWS_VERSION for Windows into $QT_WINDOWS_PREFIX"
    mkdir -p "$QT_WINDOWS_PREFIX"
    tar -xJf "$QT_WINDOWS_PREBUILT" -C "$QT_WINDOWS_PREFIX" --strip-components=1
}

# Configures build-windows/ (preset "windows") through that Qt's own qt-cmake.
qt_windows_configure()
{
    "$QT_WINDOWS_PREFIX/bin/qt-cmake" --preset windows "$@" >/dev/null
}

# nsis_make STAGE VERSION SETUP [MAKENSIS_ARGS...]: makes SETUP, the installer of VERSION, from
# STAGE, an install of the Windows build (cmake --install), with packaging/windows/installer.nsi;
# prints SETUP's path. Beside SETUP goes the list of what the uninstaller removes: STAGE's files,
# then its folders, deepest first.
nsis_make()
{
    local stage version=$2 setup=$3 root copyright list
    stage=$(realpath "$1")
    root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
    copyright=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")
    list=$(realpath -m "$setup.uninstall.nsh")
    # shellcheck disable=SC2016  # $INSTDIR is NSIS's
    {
        (cd "$stage" && find . -type f | sort) | sed -e 's#^\./##' -e 's#/#\\#g' -e 's#.*#Delete "$INSTDIR\\&"#'
        (cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed -e 's#^\./##' -e 's#/#\\#g' -e 's#.*#RMDir "$INSTDIR\\&"#'
    } >"$list"
    makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$list" \
        -DICON="$root/assets/app_icon.ico" -DCOPYRIGHT="$copyright" -DOUTFILE="$(realpath -m "$setup")" \
        "${@:4}" "$root/packaging/windows/installer.nsi" >&2 || return 1
    realpath "$setup"
}

# wine_session PREFIX LOG: makes a fresh Wine prefix in PREFIX and starts a Wine session of its
# own, which lingers 30 s after its last program; exports WINEPREFIX and the quiet settings (no
# Mono or Gecko to install, and no menu builder, which would copy shortcuts into this machine's
# own menus). Made with the display set: a program started without one leaves the session's
# desktop without a display driver. The session's background processes write to LOG, not to the
# caller's output, which they would keep open.
wine_session()
{
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
    wineboot -i >>"$2" 2>&1 || return 1
    wineserver -w
    wineserver -p30 </dev/null >>"$2" 2>&1
    wine cmd /c exit </dev/null >>"$2" 2>&1
}
