#!/usr/bin/env bash
# A session bus that takes connections and answers nothing does not keep the gauge away: its
# window shows and its XEmbed icon stands in the tray while the bus is stopped, and once the bus
# answers again the theme and the tray follow the desktop (a settings portal that prefers dark,
# a StatusNotifierWatcher with a host). The same for a socket that never answers at all.
# Usage: e2e_frozen_bus.sh PATH_TO_NET_VANTREL PATH_TO_FAKE_PORTAL PATH_TO_FAKE_WATCHER
# shellcheck disable=SC2154  # e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
portal=${2:?the fake portal program}
watcher=${3:?the fake watcher program}
e2e_expect_warning 'net-vantrel\.shell: the session bus at .* does not answer: '
e2e_require trayer dbus-daemon python3
e2e_start_desktop
e2e_start_tray
xdotool mousemove 2500 500
export QT_LOGGING_RULES="net-vantrel.shell.debug=true"

# Longer than the gauge may take to show its window on a busy machine, shorter than a D-Bus
# call's own timeout, which a start that waits on the bus takes at least.
WINDOW_WAIT=15

xembed_shown() { local icon; icon=$(e2e_tray_icon) && e2e_mapped "${icon%% *}"; }
panel_colour() { e2e_root_pixel $((wx + 8)) $((wy + 17)); }
panel_is() { e2e_near "$(panel_colour)" "$1" 2; }
light_panel=$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")
dark_panel=$(e2e_over "10 14 26" 230 "$E2E_BACKDROP")

# starts_anyway WHAT: the gauge maps its window and shows its XEmbed icon, bus or no bus.
starts_anyway()
{
    e2e_spawn E2E_APP_PID app "$E2E_APP"
    if e2e_wait "$WINDOW_WAIT" "the gauge's main window" e2e_main_window_now; then
        e2e_pass "$1: the window shows"
    else
        e2e_abort "$1: the window shows"
    fi
    E2E_WIN=$(e2e_main_window_now)
    read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
    e2e_check "$1: the XEmbed icon stands in the tray" \
        e2e_wait 10 "the XEmbed icon" xembed_shown
    e2e_check "$1: the panel is light" e2e_wait 10 "a light panel" panel_is "$light_panel"
}

ends()
{
    e2e_stop "$E2E_APP_PID"
    e2e_wait 10 "the icon to leave the tray" e2e_no_tray_icon
    e2e_clear_log app
}

# --- a bus that stops answering, with a portal and a watcher on it ---------------------------

e2e_spawn bus_pid bus dbus-daemon --session --nofork --print-address=3 3>"$E2E_DIR/bus-address"
e2e_wait 10 "the session bus" test -s "$E2E_DIR/bus-address" || e2e_abort "a session bus starts"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus-address")
export DBUS_SESSION_BUS_ADDRESS
e2e_spawn portal_pid portal "$portal" 1
e2e_spawn watcher_pid watcher "$watcher"
e2e_wait 10 "the portal and the watcher" \
    bash -c "grep -q ready '$E2E_DIR/portal.log' && grep -q ready '$E2E_DIR/watcher.log'" ||
    e2e_abort "the fake portal and watcher start"

kill -STOP "$bus_pid"
starts_anyway "a stopped bus"
e2e_check "a stopped bus: the gauge says why it does without it" \
    grep -q "does not answer" "$E2E_DIR/app.log"
kill -CONT "$bus_pid"
e2e_check "once the bus answers, the panel follows the portal and turns dark" \
    e2e_wait 15 "a dark panel" panel_is "$dark_panel"
registered() { grep -q '^registered ' "$E2E_DIR/watcher.log"; }
e2e_check "once the bus answers, the item is registered with the watcher" \
    e2e_wait 15 "the registration" registered
e2e_check "and the XEmbed icon leaves the tray to it" \
    e2e_wait 15 "the XEmbed icon to go" e2e_no_tray_icon
ends
e2e_stop "$watcher_pid"
e2e_stop "$portal_pid"
e2e_stop "$bus_pid"

# --- a socket that takes connections and says nothing ----------------------------------------

socket=$E2E_DIR/silent-bus
e2e_spawn silent_pid silent python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(64)
print("ready", flush=True)
held = []
while True:
    held.append(s.accept()[0])' "$socket"
e2e_wait 10 "the silent socket" grep -q ready "$E2E_DIR/silent.log" ||
    e2e_abort "a silent socket listens"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
starts_anyway "a socket that never answers"
ends
e2e_finish
