#!/usr/bin/env bash
# Takes the documentation screenshots on a private X desktop: docs/screenshot-light.png and
# docs/screenshot-dark.png (the gauge on a plain backdrop, light theme, then dark from the tray
# menu) and docs/screenshot-menu.png (the tray menu). Builds the gauge first if needed, into
# build/ or $BUILD_DIR. Needs the tools of the end-to-end tests (Xvfb, openbox, xcompmgr, trayer,
# xdotool, x11-utils, x11-xserver-utils, imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build_dir" --target net-vantrel

# Taken into a scratch directory and moved into docs/ only when the run passed.
shots=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-shots.XXXXXX")
trap 'rm -rf "$shots"' EXIT
status=0
VANTREL_SHOTS_DIR=$shots bash tests/e2e/e2e_tray.sh "$build_dir/app/net-vantrel" || status=$?
if [ "$status" -ne 0 ]; then
    echo "screenshots: the desktop run failed (status $status); docs/ left as it was" >&2
    exit "$status"
fi
mkdir -p docs
for name in screenshot-light.png screenshot-dark.png screenshot-menu.png; do
    if [ ! -s "$shots/$name" ]; then
        echo "screenshots: $name was not taken" >&2
        exit 1
    fi
    mv "$shots/$name" "docs/$name"
    echo "docs/$name"
done
