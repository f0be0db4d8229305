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
# shellcheck source=SCRIPTDIR/kde_session.sh
source "$here/kde_session.sh"

# --- the window, as KWin has it --------------------------------------------------------------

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
