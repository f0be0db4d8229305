#!/usr/bin/env bash
# Builds the preset "windows" (Release, with mingw-w64 and a Qt for Windows) into build-windows/
# and makes its zip with CPack, build-windows/net-vantrel-<version>-win64.zip: one folder with
# the program, its assets, the Qt DLLs and plugins and the compiler's runtime it uses, to unpack
# and run anywhere. Prints the zip's path on standard output, everything else on standard error.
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
