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

# CPack computes the package's dependencies with dpkg-shlibdeps; dpkg-buildflags gives the flags.
if ! command -v dpkg-shlibdeps >/dev/null || ! command -v dpkg-buildflags >/dev/null; then
    echo "dpkg-shlibdeps or dpkg-buildflags is missing: install the Debian package dpkg-dev." >&2
    exit 1
fi

build_dir=${BUILD_DIR:-build-pkg}
# Debian's compiler and linker flags, as a package built by Debian's tools gets them: fortified
# functions, the stack protector, full RELRO with immediate binding. CMake reads no CPPFLAGS.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# Fortified at the level later dpkg releases choose, where GCC has it: the level before checks
# only calls whose buffer sizes the compiler knows, and proves every such call here safe, so the
# program would carry no checked function at all (and lintian could not tell it apart from one
# built without fortification).
if [ "$(c++ -dumpversion 2>/dev/null | cut -d . -f 1)" -ge 12 ] 2>/dev/null &&
    c++ --version 2>/dev/null | grep -q '^c++ (\|^g++ ('; then
    cppflags=${cppflags//-D_FORTIFY_SOURCE=2/-D_FORTIFY_SOURCE=3}
fi
cxxflags="$cppflags $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The preset's configuration, in the folder asked for (the package test builds in its own).
# The layer-shell plugin is a module, with C of the protocols' tables.
cflags="$cppflags $(dpkg-buildflags --get CFLAGS)"
cmake --preset package -B "$build_dir" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
cmake --build "$build_dir" >&2
cpack_make "$build_dir" DEB
