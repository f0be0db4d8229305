#!/usr/bin/env bash
# The gauge on KDE Plasma 5.27, started headless (kwin_wayland on its virtual backend with
# XWayland, one 1280x800 output; the activity manager, kded5 with the StatusNotifierWatcher, and
# plasmashell with its panel and system tray) in a session of the test's own. The gauge runs
# through XWayland. Everything is read from KWin itself (a KWin script loaded over D-Bus): the
# window's size, state and place; its tray item in Plasma's tray; its menu run through dbusmenu;
# the theme in KWin's own screenshot.
# Usage: e2e_kde.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/session.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/sni.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sni.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

e2e_require_desktop kwin_wayland Xwayland kded5 plasmashell dbus-daemon busctl setpriv xprop xmessage \
    convert python3
activities=$(find /usr/lib -path '*/libexec/kactivitymanagerd' 2>/dev/null | head -n 1)
[ -n "$activities" ] ||
    e2e_skip "kactivitymanagerd is not installed (scripts/install-deps.sh --desktops)"
e2e_session_start
# The screenshot passes KWin a file descriptor: the system's Python with its D-Bus module.
e2e_as_user python3 -c 'import dbus' 2>/dev/null ||
    e2e_skip "python3-dbus is not installed (scripts/install-deps.sh --desktops)"

# --- the desktop -----------------------------------------------------------------------------

e2e_session_bus
E2E_USER_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true
    KDE_SESSION_VERSION=5)
# kwin_wayland carries a file capability (cap_sys_resource) that some sandboxes refuse to exec
# ("Operation not permitted"); a copy carries none and runs alike.
mkdir -p "$E2E_DIR/bin"
cp /usr/bin/kwin_wayland "$E2E_DIR/bin/kwin_wayland"
e2e_spawn_user kwin_pid kwin env QT_QPA_PLATFORM=wayland-org.kde.kwin.qpa \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$E2E_DIR/bin/kwin_wayland" --virtual --xwayland \
    --width 1280 --height 800 --socket wayland-0
# On TERM KWin waits seconds for XWayland; on INT it goes at once.
E2E_SIGNAL[$kwin_pid]=INT
e2e_wait 20 "KWin on the session bus" e2e_has_name org.kde.KWin || e2e_abort "kwin_wayland starts"
# KWin's XWayland takes no cookie: its display is its first argument.
e2e_wait 20 "KWin's XWayland" e2e_xwayland_display || e2e_abort "KWin starts XWayland"
E2E_USER_ENV+=(WAYLAND_DISPLAY=wayland-0 DISPLAY="$(e2e_xwayland_display)")

# plasmashell aborts without the activity manager; kded5 runs the StatusNotifierWatcher.
e2e_spawn_user activities_pid activities env QT_QPA_PLATFORM=wayland "$activities"
e2e_spawn_user kded_pid kded env QT_QPA_PLATFORM=wayland kded5
e2e_wait 20 "kded5" e2e_has_name org.kde.kded5 || e2e_abort "kded5 starts"
e2e_spawn_user plasma_pid plasmashell env QT_QPA_PLATFORM=wayland plasmashell --no-respawn
e2e_wait 40 "Plasma's tray to register as a host" e2e_sni_host_registered ||
    e2e_abort "plasmashell registers a StatusNotifierHost"
# The tray registers before the panel reserves its strip; a gauge started in between would be
# centred on the whole screen and stay there.
workarea() { e2e_as_user xprop -root _NET_WORKAREA | sed -n 's/.*= //p'; }
panel_reserved() { local a; a=$(workarea) && [ -n "$a" ] && [ "$a" != "0, 0, 1280, 800" ]; }
e2e_wait 20 "the panel's strip to leave the work area" panel_reserved ||
    e2e_abort "Plasma's panel reserves its strip" "_NET_WORKAREA: $(workarea)"
desktop_ready=$(e2e_elapsed)
desktop_memory=$(e2e_session_memory)

# kwin_eval EXPRESSION: the JSON of a JavaScript expression evaluated in a KWin script, whose
# print() lines land in KWin's log.
kwin_eval()
{
    local token id i script
    token="q$(date +%s%N)"
    script=$E2E_DIR/$token.js
    printf 'print("VANTREL %s " + JSON.stringify(%s));\nprint("VANTREL %s END");\n' \
        "$token" "$1" "$token" >"$script"
    chmod 644 "$script"
    id=$(e2e_busctl call org.kde.KWin /Scripting org.kde.kwin.Scripting loadScript ss \
        "$script" "vantrel-$token" | awk '{ print $2 }')
    [ -n "$id" ] && [ "$id" -ge 0 ] || return 1
    # KWin 5.27 exports no object per script: start runs those loaded and not yet running.
    e2e_busctl call org.kde.KWin /Scripting org.kde.kwin.Scripting start >/dev/null
    for ((i = 0; i < 50; i++)); do
        grep -q "VANTREL $token END" "$E2E_DIR/kwin.log" && break
        sleep 0.1
    done
    e2e_busctl call org.kde.KWin /Scripting org.kde.kwin.Scripting unloadScript s \
        "vantrel-$token" >/dev/null
    sed -n "s/.*VANTREL $token \(.*\)/\1/p" "$E2E_DIR/kwin.log" | grep -v '^END$'
}

# --- the window, as KWin has it --------------------------------------------------------------

# Started as a user's autostart would: no platform chosen for it.
# The XWayland path, as a user who chose it has it; where the gauge has its layer-shell plugin
# it is a layer surface on KWin otherwise (e2e_kde_layer).
e2e_spawn_user E2E_APP_PID app env QT_QPA_PLATFORM=xcb "$E2E_APP"
# The fields e2e_check_gauge_window reads; skipTaskbar is out of the taskbar and the pager.
windows()
{
    kwin_eval "workspace.clientList().filter(c => String(c.resourceClass) === 'net-vantrel')
        .map(c => { const g = c.frameGeometry; const a = workspace.clientArea(KWin.PlacementArea, c);
            return { x: g.x, y: g.y, w: g.width, h: g.height, above: c.keepAbove,
                     skipTaskbar: c.skipTaskbar && c.skipPager, undecorated: c.noBorder,
                     hidden: c.hidden, x11: c.windowId > 0, workArea: [a.x, a.y, a.width, a.height] }; })"
}
shown()
{
    local list
    list=$(windows)
    [ "$(e2e_json_length "$list")" = 1 ] && [ "$(e2e_json "$list" hidden)" = false ]
}
gone() { [ "$(windows)" = "[]" ]; }
e2e_wait 30 "the gauge's window in KWin" shown || e2e_abort "the gauge maps its window"
window=$(windows)
e2e_log "the window in KWin: $window"
w() { e2e_json "$window" "$1"; }
e2e_check_gauge_window "$window" "above the panel"

# Kept above in deed: a newer window made the active one stays below it. (KWin 5.27's scripts
# have no workspace.stackingOrder: each window has its own place in it.)
stacking() { kwin_eval "workspace.clientList().slice().sort((a, b) => a.stackingOrder - b.stackingOrder).map(c => String(c.resourceName))"; }
raise_cover() { kwin_eval "workspace.clientList().filter(c => String(c.resourceName) === 'vantrel-cover').map(c => { workspace.activeClient = c; return 1; })"; }
e2e_check_stays_above

# --- the tray item ---------------------------------------------------------------------------

e2e_check_sni_item "$E2E_APP_PID"
shot() { e2e_as_user python3 "$here/kwin_shot.py" "$E2E_DIR/shots/$1.png" 2>>"$E2E_DIR/shot.log"; }
shot before || e2e_fail "KWin takes a screenshot"
# The panel is the strip below the work area.
read -r -a area < <(w workArea)
panel="1280x$((800 - area[3]))+0+${area[3]}"
icon=$(e2e_icon_pixels "$E2E_DIR/shots/before.png" "$panel")
e2e_check "Plasma's tray draws the icon in the panel ($icon pixels of its cyan in $panel)" \
    [ "${icon:-0}" -gt 10 ]

# --- the menu, through dbusmenu --------------------------------------------------------------

e2e_check "the panel starts light in KWin's screenshot (luma $(e2e_panel_luma start))" \
    e2e_panel_light
e2e_menu_click "Dark Theme" || e2e_fail "Dark Theme is clicked through dbusmenu"
e2e_check "Dark Theme darkens the panel" e2e_wait 10 "the panel to turn dark" e2e_panel_dark
e2e_check_menu_commands
e2e_finish_desktop "$desktop_memory" "$desktop_ready"
