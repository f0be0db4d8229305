#!/usr/bin/env bash
# Takes the documentation's screenshots on a private X desktop (scripts/lib/desktop.sh):
# docs/screenshot-light.png (the gauge on a plain backdrop, light theme), docs/screenshot-menu.png
# (the tray menu over its icon) and docs/screenshot-dark.png (dark, chosen from that menu). As
# root the gauge runs in a network namespace of its own with real traffic (scripts/lib/netns.sh),
# so the pictures show lit dots and filling letters. Needs the end-to-end tests' tools
# (scripts/install-deps.sh installs them).
# Usage: scripts/screenshots.sh [PATH_TO_NET_VANTREL]
#   Without a path it builds the gauge with the preset "default" and takes build/app/net-vantrel.
# shellcheck disable=SC2317  # the helpers below run through e2e_wait and traps
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
gauge=${1:-}
if [ -z "$gauge" ]; then
    cd "$ROOT" || exit 1
    cmake --preset default >/dev/null && cmake --build --preset default --target net-vantrel ||
        exit 1
    gauge=$ROOT/build/app/net-vantrel
fi
gauge=$(realpath "$gauge")

# shellcheck source=SCRIPTDIR/lib/desktop.sh
source "$ROOT/scripts/lib/desktop.sh" "$gauge"
e2e_require trayer

# --- real traffic, as root -------------------------------------------------------------------

in_namespace=()
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && command -v python3 >/dev/null; then
    NS=vtshots$$ PEER=vtshotspeer$$ NS_IF=vsh0 PEER_IF=vshp0
    NS_ADDR=169.254.79.2 PEER_ADDR=169.254.79.1
    # shellcheck source=SCRIPTDIR/lib/netns.sh
    source "$ROOT/scripts/lib/netns.sh"
    in_namespace=(ip netns exec "$NS")
fi

e2e_start_desktop
shots=$E2E_DIR/shots
mkdir -p "$shots"
if [ ${#in_namespace[@]} -gt 0 ]; then
    trap netns_cleanup EXIT
    netns_make || e2e_abort "the screenshots' network namespace is set up"
    # About 1.3 MiB/s down and 170 kB/s up, stopping by itself after two minutes.
    netns_traffic 47300 120 1400000 170000
fi

# --- the gauge and its tray ------------------------------------------------------------------

# On the second monitor, the mouse out of the way.
xdotool mousemove 2500 500
e2e_spawn E2E_APP_PID app "${in_namespace[@]}" "$E2E_APP"
e2e_wait 30 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the gauge maps its window"
e2e_alive "$E2E_APP_PID" || e2e_abort "the gauge starts and keeps running"
E2E_WIN=$(e2e_main_window_now)
e2e_start_tray
e2e_wait 30 "the icon to be embedded in the tray" e2e_tray_icon ||
    e2e_abort "the icon is embedded in the tray"
read -r _ ix iy iw ih <<<"$(e2e_tray_icon)"

read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
# The panel in the middle of a 480 x 140 piece of backdrop.
read -r pw ph <<<"$(e2e_shape_size "$E2E_WIN")"
backdrop_crop="480x140+$((wx + ${pw:-250} / 2 - 240))+$((wy + ${ph:-34} / 2 - 70))"
panel_at() { e2e_near "$(e2e_root_pixel $((wx + 8)) $((wy + 17)))" "$1" 2; }

e2e_wait 10 "the light panel to be drawn" panel_at "$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")" ||
    e2e_abort "the panel is drawn light"
sleep 4.5 # the first rates (after two samples), the dots and the fill settle
e2e_shot "$shots/screenshot-light.png" "$backdrop_crop"

# The menu with the icon under it.
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
e2e_wait 10 "the tray menu to open" e2e_menu_open || e2e_abort "a right click on the icon opens the menu"
read -r mx my mw mh <<<"$(e2e_geometry "$(e2e_menu_windows | head -n 1)")"
left=$((mx < ix ? mx : ix)) right=$((mx + mw > ix + iw ? mx + mw : ix + iw))
bottom=$((my + mh > iy + ih ? my + mh : iy + ih))
x0=$((left - 40)) y0=$((my - 30))
e2e_shot "$shots/screenshot-menu.png" "$((right - left + 80))x$((bottom - y0 + 10))+$x0+$y0"

# "Dark Theme", the menu's third entry.
xdotool key Down Down Down Return
e2e_wait 10 "the menu to close" e2e_menu_closed || e2e_abort "the menu closes"
e2e_wait 10 "the panel to turn dark" panel_at "$(e2e_over "10 14 26" 230 "$E2E_BACKDROP")" ||
    e2e_abort "\"Dark Theme\" turns the panel dark"
sleep 0.5 # past the theme's fade
e2e_shot "$shots/screenshot-dark.png" "$backdrop_crop"

# Into docs/ only once all three were taken.
for name in screenshot-light.png screenshot-dark.png screenshot-menu.png; do
    [ -s "$shots/$name" ] || e2e_abort "$name is taken"
done
mkdir -p "$ROOT/docs"
for name in screenshot-light.png screenshot-dark.png screenshot-menu.png; do
    mv "$shots/$name" "$ROOT/docs/$name"
    echo "docs/$name"
done
