#!/usr/bin/env bash
# The Windows part of the test command (scripts/test.sh): builds the preset "windows" into
# build-windows/ with a Qt for Windows and runs its tests under Wine, the unit tests and
# e2e_windows on the zip. Takes the Qt from $QT_WINDOWS_PREFIX, unpacked first from the prebuilt
# copy where a machine has one beside the repository; where there is no Qt for Windows, says in
# one line how to get one and skips (status 0). The ctest log is build-windows/ctest.log.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/lib/windows.sh
source scripts/lib/windows.sh
rm -f build-windows/ctest.log

qt_windows_unpack_prebuilt
if ! qt_windows_present; then
    echo "Windows build skipped, with e2e_windows and the Windows unit tests: no Qt" \
        "$QT_WINDOWS_VERSION for Windows in $QT_WINDOWS_PREFIX; scripts/build-qt-windows.sh" \
        "builds one there (about an hour)."
    exit 0
fi
scripts/install-deps.sh "${VANTREL_WINDOWS_PACKAGES[@]}"
# shellcheck disable=SC2119  # the preset says it all
qt_windows_configure
cmake --build --preset windows
ctest --preset windows 2>&1 | tee build-windows/ctest.log
