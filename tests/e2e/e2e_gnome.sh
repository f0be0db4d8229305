#!/usr/bin/env bash
# The gauge on GNOME Shell 43, started headless (Wayland, one 1280x800 virtual monitor) in a
# session of the test's own, with the AppIndicator extension as its tray. The gauge runs through
# XWayland. Everything is read from the compositor itself (org.gnome.Shell.Eval, in unsafe mode):
# the window's size, state and place; its tray item as the extension shows it; its menu run
# through the extension's own menu and through dbusmenu; the theme in GNOME's own screenshot.
# Usage: e2e_gnome.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/session.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/sni.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sni.sh"

e2e_require_desktop gnome-shell Xwayland dbus-daemon busctl setpriv xmessage convert python3
appindicator=ubuntu-appindicators@ubuntu.com
[ -d "/usr/share/gnome-shell/extensions/$appindicator" ] ||
    e2e_skip "GNOME's AppIndicator extension is not installed (scripts/install-deps.sh --desktops)"
e2e_session_start

# --- the desktop -----------------------------------------------------------------------------

# gnome_eval JS: what GNOME Shell answers for JS, as JSON; fails when it refuses or throws.
gnome_eval()
{
    local out
    out=$(e2e_busctl --json=short call org.gnome.Shell /org/gnome/Shell org.gnome.Shell Eval s \
        "$1" 2>&1) || return 1
    python3 -c 'import json, sys
ok, value = json.loads(sys.argv[1])["data"]
print(value)
sys.exit(0 if ok else 1)' "$out"
}

# Settings from a key file of the session's own: no dconf service, nothing the machine's users
# chose. The AppIndicator extension and a three-line one that turns unsafe mode on (Eval and
# Screenshot answer only then); no hot corners, animations, banners or lock screen notice.
unsafe=vantrel-unsafe-mode@e2e
ext=$E2E_HOME/.local/share/gnome-shell/extensions/$unsafe
mkdir -p "$E2E_HOME/.config/glib-2.0/settings" "$ext"
cat >"$E2E_HOME/.config/glib-2.0/settings/keyfile" <<KEYS
[org/gnome/shell]
enabled-extensions=['$appindicator', '$unsafe']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-hot-corners=false
enable-animations=false

[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/lockdown]
disable-lock-screen=true
KEYS
cat >"$ext/metadata.json" <<META
{ "uuid": "$unsafe", "name": "Unsafe mode for tests", "description": "Lets the test read the compositor's state", "shell-version": ["43"] }
META
cat >"$ext/extension.js" <<'JS'
function init() {
    return { enable() { global.context.unsafe_mode = true; }, disable() { global.context.unsafe_mode = false; } };
}
JS
chown -R "$E2E_UID:$E2E_GID" "$E2E_HOME"

# GNOME Shell aborts without a system bus.
e2e_system_bus
e2e_session_bus
E2E_USER_ENV+=(GSETTINGS_BACKEND=keyfile XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME)
e2e_spawn_user shell_pid gnome-shell gnome-shell --headless --wayland --virtual-monitor 1280x800

unsafe_on() { [ "$(gnome_eval 'global.context.unsafe_mode')" = true ]; }
e2e_wait 30 "org.gnome.Shell.Eval in unsafe mode" unsafe_on ||
    e2e_abort "GNOME Shell starts, in unsafe mode"
# Eval answers before the start-up animation ends, and the overview opens at its end: leave the
# overview only after that.
started() { [ "$(gnome_eval 'Main.layoutManager._startingUp')" = false ]; }
e2e_wait 20 "GNOME Shell's start-up to end" started || e2e_abort "GNOME Shell ends its start-up"
gnome_eval 'Main.overview.hide()' >/dev/null
overview_closed() { [ "$(gnome_eval 'Main.overview.visible || Main.overview.animationInProgress')" = false ]; }
e2e_wait 10 "the overview to close" overview_closed || e2e_abort "the overview closes"

# XWayland's display is in the shell's log, its cookie in the runtime folder.
xdisplay() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$E2E_DIR/gnome-shell.log" | head -n 1; }
has_xdisplay() { [ -n "$(xdisplay)" ]; }
e2e_wait 20 "XWayland's display in the shell's log" has_xdisplay || e2e_abort "XWayland starts"
xauth=$(find "$E2E_RUN" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
[ -n "$xauth" ] || e2e_abort "XWayland's cookie is in the runtime folder"
E2E_USER_ENV+=(DISPLAY="$(xdisplay)" XAUTHORITY="$xauth" WAYLAND_DISPLAY=wayland-0)
e2e_wait 20 "a StatusNotifierWatcher with a host" e2e_sni_host_registered ||
    e2e_abort "the AppIndicator extension runs a watcher and a host"
desktop_ready=$(e2e_elapsed)
desktop_memory=$(e2e_session_memory)

# --- the window, as mutter has it ------------------------------------------------------------

e2e_spawn_user E2E_APP_PID app "$E2E_APP"
windows()
{
    gnome_eval "global.get_window_actors().map(a => a.meta_window)
        .filter(w => w.get_wm_class() === 'net-vantrel' && w.get_window_type() !== 13)
        .map(w => { const f = w.get_frame_rect(); const a = w.get_work_area_current_monitor();
            return { x: f.x, y: f.y, w: f.width, h: f.height, above: w.is_above(),
                     skipTaskbar: w.is_skip_taskbar(), undecorated: !w.decorated,
                     x11: w.get_client_type() === 1, workArea: [a.x, a.y, a.width, a.height] }; })"
}
shown() { [ "$(e2e_json_length "$(windows)")" = 1 ]; }
gone() { [ "$(windows)" = "[]" ]; }
e2e_wait 30 "the gauge's window in mutter" shown || e2e_abort "the gauge maps its window"
window=$(windows)
e2e_log "the window in mutter: $window"
e2e_check_gauge_window "$window" "below the top bar"

# Kept above in deed: a newer window, activated and raised as a click would, stays below it.
# (Mutter keeps the focus on the gauge when another window maps.)
stacking() { gnome_eval "global.display.sort_windows_by_stacking(global.display.list_all_windows()).map(w => w.get_wm_class_instance())"; }
raise_cover() { gnome_eval "global.display.list_all_windows().filter(w => w.get_wm_class_instance() === 'vantrel-cover')
    .forEach(w => { w.activate(global.get_current_time()); w.raise(); })"; }
e2e_check_stays_above

# --- the tray item ---------------------------------------------------------------------------

e2e_check_sni_item "$E2E_APP_PID"
# The extension's button in the top bar: shown, and named after the item's Title.
button="Object.values(Main.panel.statusArea).find(b => b._indicator && b._indicator.busName === '$E2E_ITEM_NAME')"
e2e_check "the top bar has a button for it" [ "$(gnome_eval "!!$button && $button.visible")" = true ]
name=$(gnome_eval "$button.accessible_name")
e2e_check "the button is named after the item's Title ($name)" [ "$name" = '"Net Vantrel"' ]

shot() { e2e_busctl call org.gnome.Shell.Screenshot /org/gnome/Shell/Screenshot \
    org.gnome.Shell.Screenshot Screenshot bbs false false "$E2E_DIR/shots/$1.png" >/dev/null; }
shot before || e2e_fail "GNOME takes a screenshot"
icon=$(e2e_icon_pixels "$E2E_DIR/shots/before.png" 1280x32+0+0)
e2e_check "the top bar draws the icon ($icon pixels of its cyan)" [ "${icon:-0}" -gt 10 ]

# --- the menu: through the extension's own, and through dbusmenu ------------------------------

e2e_check "the panel starts light in GNOME's screenshot (luma $(e2e_panel_luma start))" \
    e2e_panel_light

# The extension builds its menu from the item's layout when asked to open it, and sends the
# click of an entry back over dbusmenu.
menu_ready="(() => { const b = $button; b.menu.open(); return b.menu._getMenuItems().filter(i => i.label && i.label.text).map(i => i.label.text); })()"
extension_menu() { [[ "$(gnome_eval "$menu_ready")" == *"Dark Theme"* ]]; }
if e2e_wait 10 "the extension's menu" extension_menu; then
    e2e_pass "the extension's menu lists $(gnome_eval "$menu_ready")"
else
    e2e_fail "the extension's menu lists the entries" "$(gnome_eval "$menu_ready")"
fi
clicked=$(gnome_eval "(() => { const b = $button; const item = b.menu._getMenuItems().find(i => i.label && i.label.text === 'Dark Theme');
    const Clutter = imports.gi.Clutter; item.activate(Clutter.Event.new(Clutter.EventType.NOTHING)); b.menu.close(); return 'clicked'; })()") ||
    e2e_fail "Dark Theme is clicked in the extension's menu" "$clicked"
e2e_check "Dark Theme from the extension's menu darkens the panel" \
    e2e_wait 10 "the panel to turn dark" e2e_panel_dark
e2e_check_menu_commands

# --- the tray goes and comes back ------------------------------------------------------------

# Switched off, the extension takes its watcher away, and the gauge falls back to Qt's icon. On
# again, it runs a new watcher and an XEmbed tray too, which would take Qt's icon: the gauge
# registers its item with the new watcher and leaves it alone in the top bar.
gnome_eval "Main.extensionManager.disableExtension('$appindicator')" >/dev/null
watcher_gone() { ! e2e_has_name "$E2E_WATCHER"; }
e2e_check "the extension switched off takes the watcher away" \
    e2e_wait 10 "the watcher to go" watcher_gone
gnome_eval "Main.extensionManager.enableExtension('$appindicator')" >/dev/null
e2e_wait 10 "a new watcher with a host" e2e_sni_host_registered ||
    e2e_abort "the extension switched on again runs a watcher and a host"
e2e_check "switched on again, the item is registered with the new watcher" \
    e2e_wait 10 "the item in the new watcher" e2e_sni_registered "$E2E_APP_PID"
# The gauge's buttons in the top bar: its item's, and any for an XEmbed icon of it.
gauge_buttons="Object.keys(Main.panel.statusArea).filter(k => k.startsWith('appindicator-') && (k.includes('$E2E_ITEM_NAME@') || k.includes(':net-vantrel:')))"
one_button() { [ "$(gnome_eval "$gauge_buttons")" = "[\"appindicator-$E2E_ITEM_NAME@$E2E_ITEM_PATH\"]" ]; }
if e2e_wait 10 "the item's button alone in the top bar" one_button && e2e_stays 10 one_button; then
    e2e_pass "one button for the gauge in the top bar, its item's: $(gnome_eval "$gauge_buttons")"
else
    e2e_fail "one button for the gauge in the top bar, its item's" "$(gnome_eval "$gauge_buttons")"
fi
e2e_menu_click "Dark Theme" || e2e_fail "Dark Theme is clicked through dbusmenu"
e2e_check "the menu works with the new watcher" e2e_wait 10 "the panel to turn dark" e2e_panel_dark

e2e_finish_desktop "$desktop_memory" "$desktop_ready"
