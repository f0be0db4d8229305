#!/usr/bin/env bash
# The gauge started at login, from its desktop entry as a copy in ~/.config/autostart starts it,
# before the desktop's panel and settings portal are up: its window shows at once, light, with
# no tray to put an icon in; then, as the session comes up, its XEmbed icon docks in the X11
# panel that appears, its StatusNotifierItem registers with the watcher and host that appear
# (and the XEmbed icon leaves to it), and its colours follow the settings portal that appears,
# which prefers dark. On a private X desktop with a session bus of the test's own.
# Usage: e2e_login_start.sh PATH_TO_NET_VANTREL DESKTOP_ENTRY PATH_TO_FAKE_PORTAL PATH_TO_FAKE_WATCHER
# shellcheck disable=SC2154,SC2317  # e2e_spawn sets the pids; helpers run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
entry=${2:?the desktop entry}
portal=${3:?the fake portal program}
watcher=${4:?the fake watcher program}
e2e_require trayer dbus-daemon
e2e_start_desktop
xdotool mousemove 2500 500

e2e_spawn bus_pid bus dbus-daemon --session --nofork --print-address=3 3>"$E2E_DIR/bus-address"
e2e_wait 10 "the session bus" test -s "$E2E_DIR/bus-address" || e2e_abort "a session bus starts"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus-address")
export DBUS_SESSION_BUS_ADDRESS
export QT_LOGGING_RULES="net-vantrel.shell.debug=true"

# The entry's command, found on the PATH as an install puts it there.
command=$(sed -n 's/^Exec=//p' "$entry")
e2e_check "the desktop entry's command is the gauge without arguments ($command)" \
    test "$command" = net-vantrel
mkdir "$E2E_DIR/bin"
ln -s "$(realpath "$E2E_APP")" "$E2E_DIR/bin/net-vantrel"
# shellcheck disable=SC2086  # the command is split into words as a desktop entry's Exec is
e2e_spawn E2E_APP_PID app env PATH="$E2E_DIR/bin:$PATH" $command
e2e_wait 30 "the gauge's main window" e2e_app_mapped || e2e_abort "the gauge's window shows"
e2e_alive "$E2E_APP_PID" || e2e_abort "the gauge keeps running with no panel and no portal"
e2e_pass "with no panel and no portal, the window shows"
E2E_WIN=$(e2e_main_window_now)
read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
panel_colour() { e2e_root_pixel $((wx + 8)) $((wy + 17)); }
panel_is() { e2e_near "$(panel_colour)" "$1" 2; }
light_panel=$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")
dark_panel=$(e2e_over "10 14 26" 230 "$E2E_BACKDROP")
e2e_check "and it is light, the desktop's preference unknown" \
    e2e_wait 10 "a light panel" panel_is "$light_panel"

# The panel comes up: an X11 tray first.
xembed_shown() { local icon; icon=$(e2e_tray_icon) && e2e_mapped "${icon%% *}"; }
e2e_start_tray
e2e_check "the X11 panel appears: the XEmbed icon docks in it" \
    e2e_wait 20 "the XEmbed icon" xembed_shown

# Then a StatusNotifierWatcher with a host.
e2e_spawn watcher_pid watcher "$watcher"
e2e_wait 10 "the watcher" grep -q ready "$E2E_DIR/watcher.log" || e2e_abort "the fake watcher starts"
registered() { grep -q '^registered ' "$E2E_DIR/watcher.log"; }
e2e_check "the watcher and host appear: the item registers with them" \
    e2e_wait 20 "the registration" registered
e2e_check "and the XEmbed icon leaves the tray to it" \
    e2e_wait 20 "the XEmbed icon to go" e2e_no_tray_icon

# Then the settings portal, which prefers dark.
e2e_spawn portal_pid portal "$portal" 1
e2e_wait 10 "the portal" grep -q ready "$E2E_DIR/portal.log" || e2e_abort "the fake portal starts"
e2e_check "the settings portal appears, preferring dark: the panel turns dark" \
    e2e_wait 20 "a dark panel" panel_is "$dark_panel"

e2e_check "the gauge ran throughout" e2e_alive "$E2E_APP_PID"
e2e_stop "$E2E_APP_PID"
e2e_finish
