#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=build-test scripts/build.sh -DVANTREL_WERROR=ON
cd build-test
ctest --output-on-failure --timeout 300 -j2
