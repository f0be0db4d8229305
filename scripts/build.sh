#!/usr/bin/env bash
# Configures and builds one of the configurations in CMakePresets.json: default (build/) unless
# a preset is named. Further arguments go to cmake's configure step.
# Usage: scripts/build.sh [PRESET] [CMAKE_CONFIGURE_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    preset=$1
    shift
fi
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset"
