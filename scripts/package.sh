#!/usr/bin/env bash
# Installs what is missing, builds a Release copy into build-pkg/ (or $BUILD_DIR, relative to the
# repository) without the tests and benchmarks, and makes the Debian package with CPack. Prints
# the package's path on standard output, everything else on standard error. Extra arguments go
# to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
build_dir=${BUILD_DIR:-build-pkg}

# CPack computes the package's dependencies with dpkg-shlibdeps.
if ! command -v dpkg-shlibdeps >/dev/null; then
    echo "dpkg-shlibdeps is missing: install the Debian package dpkg-dev." >&2
    exit 1
fi

BUILD_DIR=$build_dir BUILD_TYPE=Release scripts/build.sh \
    -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF "$@" >&2
if ! out=$(cd "$build_dir" && cpack -G DEB 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
fi
printf '%s\n' "$out" >&2
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out")
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "cpack named no package it made." >&2
    exit 1
fi
echo "$deb"
