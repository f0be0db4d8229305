#!/usr/bin/env bash
# Installs what is missing, builds the gauge alone (the build preset "gauge": the executable, the
# libraries it links and its assets, in build/; not the tests, benchmarks or tools, which
# scripts/build.sh adds to the same folder), and starts it on this desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset gauge
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Run this from a terminal inside your desktop session." >&2
    exit 1
fi
exec build/app/net-vantrel
