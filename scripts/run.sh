#!/usr/bin/env bash
# Installs what is missing, builds the default configuration into build/, and starts the gauge on
# this desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Run this from a terminal inside your desktop session." >&2
    exit 1
fi
exec build/app/net-vantrel
