#!/usr/bin/env bash
# Builds the preset "windows" (Release, with mingw-w64 and a Qt for Windows) into build-windows/
# and makes both ways to ship it, printing their paths on standard output (everything else goes
# to standard error):
#   build-windows/net-vantrel-<version>-win64.zip, made by CPack: one folder with the program,
#     its assets, the Qt DLLs and plugins and the compiler's runtime it uses, their licences and
#     notices, to unpack and run anywhere;
#   build-windows/net-vantrel-<version>-win64-setup.exe, made by NSIS from the same files: a
#     per-user installer (packaging/windows/installer.nsi).
# Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/lib/cpack.sh
source scripts/lib/cpack.sh
# shellcheck source=SCRIPTDIR/lib/windows.sh
source scripts/lib/windows.sh

qt_windows_unpack_prebuilt >&2
if ! qt_windows_present; then
    echo "No Qt $QT_WINDOWS_VERSION for Windows in $QT_WINDOWS_PREFIX:" \
        "scripts/build-qt-windows.sh builds one there (about an hour)." >&2
    exit 1
fi
# Wine too: the DLLs that are Windows' own are told apart as Wine's.
scripts/install-deps.sh "${VANTREL_WINDOWS_PACKAGES[@]}" >&2
qt_windows_configure "$@"
cmake --build --preset windows >&2
cpack_make build-windows ZIP

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
stage=build-windows/installer-files
rm -rf "$stage"
cmake --install build-windows --prefix "$stage" --strip >&2
nsis_make "$stage" "$version" "build-windows/net-vantrel-$version-win64-setup.exe"
