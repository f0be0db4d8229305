#!/usr/bin/env bash
# The gauge through a screen reader's eyes, over AT-SPI for real: a session bus of the test's own
# with at-spi2-core's bus launcher and registry, accessibility switched on the way a desktop does
# (org.a11y.Status.IsEnabled), and the gauge in a network namespace of the test's own with real
# traffic over a veth pair. A pyatspi client (screen_reader_client.py), in libatspi's event loop,
# reads the meter as a reader does, from libatspi's cache, while the rates change, then asks every
# object for all its properties at once.
# Usage (as root): e2e_screen_reader.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait and traps; e2e_spawn sets pids
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/check.sh
source "$HERE/check.sh" "$@"

# Debian's python, where python3-pyatspi lives, whatever python3 comes first on PATH.
PYTHON=/usr/bin/python3
LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ "$(id -u)" = 0 ] || e2e_skip "a network namespace of its own needs root"
e2e_require ip dbus-daemon dbus-send
[ -x "$LAUNCHER" ] || e2e_skip "$LAUNCHER is missing: scripts/install-deps.sh installs at-spi2-core"
"$PYTHON" -c 'import pyatspi' 2>/dev/null ||
    e2e_skip "pyatspi is missing for $PYTHON: scripts/install-deps.sh installs python3-pyatspi"

# The traffic: 1.5 MiB/s down and 320 KiB/s up, for a few seconds.
DOWN_RATE=1572864
UP_RATE=327680
TRAFFIC_S=6
PORT=47310
NS=vtsr$$
PEER=vtsrp$$
NS_IF=vsr0
PEER_IF=vsrp0
NS_ADDR=169.254.79.2
PEER_ADDR=169.254.79.1
# shellcheck source=SCRIPTDIR/../../scripts/lib/netns.sh
source "$HERE/../../scripts/lib/netns.sh"

# What the buses start for the test is stopped by pid too: the services they activate (the
# registry, dconf), which leave them for init, and the children of what the test started (the
# accessibility bus), deepest first, each until its parent has reaped it.
A11Y_BUS=""
activated_services()
{
    local bus name pid
    for bus in ${DBUS_SESSION_BUS_ADDRESS:-} $A11Y_BUS; do
        for name in $(dbus-send --bus="$bus" --print-reply=literal --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.ListNames 2>/dev/null); do
            # Well-known names only; the reply's other words ("array", "[") have no dot.
            case $name in
            :* | org.freedesktop.DBus | *[!A-Za-z0-9._-]*) continue ;;
            *.*) ;;
            *) continue ;;
            esac
            pid=$(dbus-send --bus="$bus" --print-reply=literal --dest=org.freedesktop.DBus / \
                org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
                awk '{ print $2 }')
            [ -n "$pid" ] && [[ " ${E2E_PIDS[*]} " != *" $pid "* ]] && echo "$pid"
        done
    done
}
descendants()
{
    local found=("$@") i=0 child
    while [ "$i" -lt "${#found[@]}" ]; do
        # The parent's pid is the second field after the command's name in parentheses.
        # shellcheck disable=SC2013  # pids, a word each
        for child in $(awk -v p="${found[i]}" '{ pid = $1; sub(/.*\) /, ""); if ($2 == p) print pid }' \
            /proc/[0-9]*/stat 2>/dev/null); do
            found+=("$child")
        done
        i=$((i + 1))
    done
    echo "${found[@]:$#}"
}
reaped() { [ ! -e "/proc/$1" ]; }
cleanup()
{
    local -a all
    local i pid
    for pid in $(activated_services); do
        e2e_stop "$pid"
    done
    read -r -a all <<<"$(descendants "${E2E_PIDS[@]}")"
    for ((i = ${#all[@]} - 1; i >= 0; i--)); do
        pid=${all[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        e2e_wait 5 "process $pid to end" reaped "$pid" >/dev/null ||
            { kill -KILL "$pid" 2>/dev/null; e2e_wait 2 "process $pid to end" reaped "$pid"; }
    done
    netns_cleanup
}

e2e_start_desktop
trap cleanup EXIT
netns_make || e2e_skip "no network namespace could be made here"

# --- the session bus and AT-SPI --------------------------------------------------------------------

e2e_spawn bus_pid dbus dbus-daemon --session --nofork --address="unix:path=$E2E_DIR/bus"
e2e_wait 10 "the session bus's socket" test -S "$E2E_DIR/bus" || e2e_abort "the session bus starts"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/bus"
e2e_spawn launcher_pid at-spi "$LAUNCHER" --launch-immediately
a11y_bus_up()
{
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}
e2e_wait 20 "the accessibility bus" a11y_bus_up || e2e_abort "at-spi-bus-launcher starts its bus"
A11Y_BUS=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d ' ')
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null || e2e_abort "accessibility is switched on"

# --- the gauge and a reader --------------------------------------------------------------------------

xdotool mousemove 2500 500
# `ip netns exec` execs the gauge: the pid is the gauge's own.
e2e_spawn E2E_APP_PID app ip netns exec "$NS" "$E2E_APP"
e2e_wait 30 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the gauge maps its window"
e2e_alive "$E2E_APP_PID" || e2e_abort "the gauge starts and keeps running"
E2E_WIN=$(e2e_main_window_now)
e2e_check "the window class stays net-vantrel" \
    grep -q ', "net-vantrel"$' <<<"$(xprop -id "$E2E_WIN" WM_CLASS)"

e2e_spawn reader_pid reader "$PYTHON" "$HERE/screen_reader_client.py" "$E2E_APP_PID" \
    "$DOWN_RATE" "$UP_RATE"
reader_ready() { grep -q '^READY$' "$E2E_DIR/reader.log" || ! e2e_alive "$reader_pid"; }
e2e_wait 40 "the reader to find the meter" reader_ready
if grep -q '^READY$' "$E2E_DIR/reader.log"; then
    netns_traffic "$PORT" "$TRAFFIC_S" "$DOWN_RATE" "$UP_RATE"
fi
# The reader stops itself a minute after it starts.
e2e_wait_exit "$reader_pid" 70 || e2e_fail "the reader ends by itself"
reader_status=$E2E_EXIT_STATUS

failed_before=$E2E_FAILED
while IFS= read -r line; do
    case $line in
    PASS:*) e2e_pass "${line#PASS: }" ;;
    FAIL:*) e2e_fail "${line#FAIL: }" ;;
    esac
done <"$E2E_DIR/reader.log"
if [ "$reader_status" != 0 ] && [ "$E2E_FAILED" = "$failed_before" ]; then
    e2e_fail "the reader runs to the end" "status ${reader_status:-none}"
fi

e2e_check "the gauge still runs" e2e_alive "$E2E_APP_PID"
# Qt says so on standard error, once a change, when it drops an event a reader listens for.
dropped=$(grep -m 1 'event and no \|event from invalid' "$E2E_DIR/app.log")
if [ -n "$dropped" ]; then
    e2e_fail "Qt forwards every accessibility event" "$dropped"
else
    e2e_pass "Qt forwards every accessibility event"
fi
e2e_finish
