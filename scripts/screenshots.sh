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
gauge=$PWD/$build_dir/app/net-vantrel
traffic_pids=()
NETNS_MADE=0
cleanup()
{
    [ ${#traffic_pids[@]} -eq 0 ] || kill "${traffic_pids[@]}" 2>/dev/null
    if [ "$NETNS_MADE" = 1 ]; then
        ip netns del "$NS" 2>/dev/null
        ip netns del "$PEER" 2>/dev/null
    fi
    rm -rf "$shots"
}
trap cleanup EXIT

# As root, the gauge runs in a network namespace of its own with real traffic (link-local
# addresses, bounded and self-stopping), so the pictures show lit dots and filling labels.
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && command -v python3 >/dev/null; then
    e2e_cleanup() { :; }
    source bench/netns.sh
    NS=vtshots$$ PEER=vtshotspeer$$ NS_IF=vsh0 PEER_IF=vshp0
    NS_ADDR=169.254.79.2 PEER_ADDR=169.254.79.1
    make_namespaces
    ip netns exec "$PEER" python3 bench/traffic.py serve "$PEER_ADDR" 47300 1400000 120 &
    traffic_pids+=($!)
    ip netns exec "$NS" python3 bench/traffic.py connect "$PEER_ADDR" 47300 170000 120 &
    traffic_pids+=($!)
    printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$NS" "$gauge" >"$shots/gauge"
    chmod +x "$shots/gauge"
    gauge=$shots/gauge
fi
status=0
VANTREL_SHOTS_DIR=$shots bash tests/e2e/e2e_tray.sh "$gauge" || status=$?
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
