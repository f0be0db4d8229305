#!/usr/bin/env bash
# The gauge on sway with waybar as its tray, started headless in a session of the test's own:
# a tray that speaks only StatusNotifierItem and owns the watcher itself, started after the
# gauge, then restarted. Each time the gauge's item is registered with the new watcher, waybar
# accepts it (reads its menu) and draws its icon; the menu works; the gauge runs through XWayland.
# Usage: e2e_sway.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/session.sh" "$@"
# shellcheck source=SCRIPTDIR/sway_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/sway_session.sh"
# shellcheck source=SCRIPTDIR/../../scripts/lib/sni.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sni.sh"

e2e_require_desktop sway swaymsg waybar grim Xwayland dbus-daemon dbus-monitor busctl setpriv convert \
    python3
e2e_session_start

# --- the desktop -----------------------------------------------------------------------------

e2e_session_bus
# One 1280x800 output; Xwayland at once, so that its display can be read from its arguments
# (an exec line printing it would leave a shell behind).
cat >"$E2E_DIR/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland force
default_border none
CONF
# A bar at the bottom with a tray, and nothing else that could take the icon's colour.
cat >"$E2E_DIR/waybar.json" <<'JSON'
{ "position": "bottom", "height": 30, "modules-left": [], "modules-center": [],
  "modules-right": ["tray"], "tray": { "icon-size": 21, "spacing": 10 } }
JSON
chmod 644 "$E2E_DIR/sway.conf" "$E2E_DIR/waybar.json"
e2e_sway_start "$E2E_DIR/sway.conf" xwayland
desktop_ready=$(e2e_elapsed)
desktop_memory=$(e2e_session_memory)

# What waybar asks of the gauge's item, from a monitor of the session bus.
e2e_spawn_user monitor_pid monitor dbus-monitor --session
e2e_wait 10 "the bus monitor" grep -q NameAcquired "$E2E_DIR/monitor.log" ||
    e2e_abort "dbus-monitor starts"

# --- the gauge, before any tray --------------------------------------------------------------

# The XWayland path, as a user who chose it has it; where the gauge has its layer-shell plugin
# it is a layer surface on sway otherwise (e2e_sway_layer).
e2e_spawn_user E2E_APP_PID app env QT_QPA_PLATFORM=xcb "$E2E_APP"
# sway's view of the window: its rectangle and whether it floats.
window()
{
    e2e_as_user swaymsg -r -t get_tree | python3 -c 'import json, sys
def walk(node):
    if (node.get("window_properties") or {}).get("class") == "net-vantrel":
        r = node["rect"]
        yield {"x": r["x"], "y": r["y"], "w": r["width"], "h": r["height"],
               "floating": node["type"] == "floating_con", "shell": node.get("shell")}
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
found = list(walk(json.load(sys.stdin)))
print(json.dumps(found[0]) if found else "")
sys.exit(0 if found else 1)'
}
e2e_wait 30 "the gauge's window in sway" window || e2e_abort "the gauge maps its window"
win=$(window)
e2e_log "the window in sway: $win"
w() { e2e_json "$win" "$1"; }
size=$(e2e_json "$win" w h | paste -sd x)
e2e_check "it is 440x100 ($size)" [ "$size" = 440x100 ]
e2e_check "it floats, as a fixed-size utility window" [ "$(w floating)" = true ]
e2e_check "it comes through XWayland" [ "$(w shell)" = xwayland ]

# --- waybar, started after the gauge, then again ---------------------------------------------

shot() { e2e_as_user grim "$E2E_DIR/shots/$1.png"; }
bar_icon() { shot "$1" && [ "$(e2e_icon_pixels "$E2E_DIR/shots/$1.png" 1280x30+0+770)" -gt 10 ]; }
watcher_pid() { e2e_bus_pid "$(e2e_busctl call org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus GetNameOwner s "$E2E_WATCHER" 2>/dev/null | awk '{ gsub(/"/, "", $2); print $2 }')"; }
watcher_gone() { ! e2e_has_name "$E2E_WATCHER"; }
# waybar_round N: starts waybar and checks that the gauge's item comes to it.
waybar_round()
{
    local round=$1 bar=""
    e2e_spawn_user waybar_pid "waybar-$round" waybar -c "$E2E_DIR/waybar.json" \
        -s /etc/xdg/waybar/style.css
    e2e_wait 20 "waybar's watcher and host" e2e_sni_host_registered ||
        e2e_abort "waybar registers as a host ($round)"
    e2e_check "waybar owns the watcher itself ($round)" [ "$(watcher_pid)" = "$waybar_pid" ]
    if e2e_wait 10 "the gauge's item with waybar's watcher" e2e_sni_registered "$E2E_APP_PID"; then
        e2e_pass "the gauge's item is registered with it ($round): $(e2e_sni_items)"
    else
        e2e_fail "the gauge's item is registered with it ($round)" "$(e2e_sni_items)"
    fi
    read -r E2E_ITEM_NAME E2E_ITEM_PATH < <(e2e_sni_item_of "$E2E_APP_PID")
    # waybar reads the menu only of an item it takes (an empty Id, Category or Status is
    # refused as invalid).
    bar=$(e2e_busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
        GetNameOwner s "$E2E_WATCHER" | awk '{ gsub(/"/, "", $2); print $2 }')
    read_menu() { grep -q "sender=$bar -> destination=$E2E_ITEM_NAME .*member=GetLayout" \
        "$E2E_DIR/monitor.log"; }
    e2e_check "waybar takes the item and reads its menu ($round)" \
        e2e_wait 10 "waybar to read the menu" read_menu
    e2e_check "waybar draws its icon in the bar ($round)" \
        e2e_wait 10 "the icon in the bar" bar_icon "bar-$round"
    ! grep -q "Invalid Status Notifier Item" "$E2E_DIR/waybar-$round.log" ||
        e2e_fail "waybar finds the item valid ($round)" "$(grep Invalid "$E2E_DIR/waybar-$round.log")"
}

waybar_round first
e2e_check_sni_item "$E2E_APP_PID"
# The menu does its work: a click sent as a host sends it darkens the panel in sway's picture.
px=$(($(w x) + 12)) py=$(($(w y) + 17))
dark() { shot now && [ "$(e2e_luma "$(e2e_pixel "$E2E_DIR/shots/now.png" "$px" "$py")")" -lt 64 ]; }
e2e_menu_click "Dark Theme" || e2e_fail "Dark Theme is clicked through dbusmenu"
e2e_check "Dark Theme darkens the panel" e2e_wait 10 "the panel to turn dark" dark

e2e_stop "$waybar_pid"
e2e_check "the watcher goes with waybar" e2e_wait 10 "the watcher to go" watcher_gone
waybar_round restarted

e2e_log "memory: the gauge $(e2e_process_memory "$E2E_APP_PID"); the desktop $desktop_memory;" \
    "with waybar and the gauge $(e2e_session_memory)"
e2e_sni_exit
e2e_log "times: desktop ready ${desktop_ready} s, all checked $(e2e_elapsed) s"
e2e_finish
