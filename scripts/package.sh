#!/usr/bin/env bash
# Installs what is missing, builds the preset "package" (a Release build without the tests and
# benchmarks) into build-pkg/, or into $BUILD_DIR (relative to the repository) when set, and makes
# the Debian package with CPack. Prints the package's path on standard output, everything else on
# standard error. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/lib/cpack.sh
source scripts/lib/cpack.sh
scripts/install-deps.sh >&2

# CPack computes the package's dependencies with dpkg-shlibdeps.
if ! command -v dpkg-shlibdeps >/dev/null; then
    echo "dpkg-shlibdeps is missing: install the Debian package dpkg-dev." >&2
    exit 1
fi

build_dir=${BUILD_DIR:-build-pkg}
# The preset's configuration, in the folder asked for (the package test builds in its own).
cmake --preset package -B "$build_dir" "$@" >/dev/null
cmake --build "$build_dir" >&2
cpack_make "$build_dir" DEB
