#!/usr/bin/env bash
# Which tray icon the gauge shows, case by case, with an XEmbed tray on the screen and, on a
# session bus of each case's own, a StatusNotifierWatcher of the test's own whose host comes and
# goes and which can refuse: the StatusNotifierItem only where a host shows it, the XEmbed icon
# everywhere else; never both, and never neither.
# Usage: e2e_tray_hosts.sh PATH_TO_NET_VANTREL PATH_TO_FAKE_WATCHER
# shellcheck disable=SC2154  # e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
watcher_program=${2:?the fake watcher program}
e2e_require trayer dbus-daemon dbus-send busctl
e2e_start_desktop
e2e_start_tray
xdotool mousemove 2500 500
export QT_LOGGING_RULES="net-vantrel.shell.debug=true"

CASE=0
WATCHER_PID=""
# What the test told its watcher: whether it has a host, and whether it takes registrations.
WATCHER_HOST=no
WATCHER_TAKES=no

# The bus name the gauge registered with the watcher of this case, if any.
registered_name()
{
    [ -n "$WATCHER_PID" ] || return 1
    sed -n 's/^registered //p' "$E2E_DIR/watcher-$CASE.log" | tail -n 1
}

# A host shows the item: the watcher took it and has a host, and the item answers there.
item_shown()
{
    local name
    [ "$WATCHER_HOST" = yes ] && [ "$WATCHER_TAKES" = yes ] || return 1
    name=$(registered_name) && [ -n "$name" ] || return 1
    busctl --address="$DBUS_SESSION_BUS_ADDRESS" get-property "$name" /StatusNotifierItem \
        org.kde.StatusNotifierItem Title 2>/dev/null | grep -q '"Net Vantrel"'
}

xembed_shown()
{
    local icon
    icon=$(e2e_tray_icon) && e2e_mapped "${icon%% *}"
}

only_item() { item_shown && ! xembed_shown; }
only_xembed() { xembed_shown && ! item_shown; }

# expect WHAT WHEN: waits for exactly one icon, the one expected, and finds it still alone a
# moment later, past the time the gauge gives the bus to answer.
expect()
{
    local want=$1 when=$2
    if e2e_wait 20 "only the $want icon, $when" "only_$want" && sleep 1.5 && "only_$want"; then
        e2e_pass "$CASE_NAME: only the $want icon $when"
    else
        e2e_fail "$CASE_NAME: only the $want icon $when" \
            "item shown: $(item_shown && echo yes || echo no), XEmbed icon: $(xembed_shown && echo yes || echo no)"
    fi
}

# start_watcher [--no-host] [--refuse]: the case's watcher, ready on the bus.
start_watcher()
{
    WATCHER_HOST=yes WATCHER_TAKES=yes
    [[ " $* " == *" --no-host "* ]] && WATCHER_HOST=no
    [[ " $* " == *" --refuse "* ]] && WATCHER_TAKES=no
    : >"$E2E_DIR/watcher-$CASE.log"
    e2e_spawn WATCHER_PID "watcher-$CASE" "$watcher_program" "$@"
    e2e_wait 10 "the watcher to be ready" grep -q '^ready' "$E2E_DIR/watcher-$CASE.log" ||
        e2e_abort "$CASE_NAME: the fake watcher starts"
}

stop_watcher()
{
    [ -n "$WATCHER_PID" ] && e2e_stop "$WATCHER_PID"
    WATCHER_PID="" WATCHER_HOST=no WATCHER_TAKES=no
}

# control METHOD true|false: steers the watcher over the bus.
control()
{
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /Control \
        "net.vantrel.test.WatcherControl.$1" "boolean:$2" >/dev/null
}

step()
{
    case $1 in
        host-comes) control SetHost true && WATCHER_HOST=yes ;;
        host-goes) control SetHost false && WATCHER_HOST=no ;;
        property-false) control SetHostProperty false && WATCHER_HOST=no ;;
        property-true) control SetHostProperty true && WATCHER_HOST=yes ;;
        watcher-goes) stop_watcher ;;
        watcher-comes) start_watcher ;;
        *) e2e_abort "a known step" "$1" ;;
    esac
}

# NAME | WATCHER AT START (none, or its arguments) | ICON AT START | STEP=ICON ...
while IFS='|' read -r CASE_NAME watcher first steps; do
    [ -n "$CASE_NAME" ] || continue
    CASE=$((CASE + 1))
    e2e_spawn bus_pid "bus-$CASE" dbus-daemon --session --nofork --print-address=3 \
        3>"$E2E_DIR/bus-$CASE-address"
    e2e_wait 10 "the session bus" test -s "$E2E_DIR/bus-$CASE-address" ||
        e2e_abort "a session bus starts"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus-$CASE-address")
    export DBUS_SESSION_BUS_ADDRESS
    # shellcheck disable=SC2086  # the watcher's arguments
    [ "$watcher" = none ] || start_watcher $watcher

    e2e_start_app
    expect "$first" "at start"
    for s in $steps; do
        step "${s%%=*}"
        expect "${s#*=}" "after ${s%%=*}"
    done
    if [[ $watcher == *--refuse* ]]; then
        e2e_check "$CASE_NAME: the refusal is logged with the watcher's name for it" \
            grep -q 'refused the item: "org.kde.StatusNotifierWatcher.Refused"' "$E2E_DIR/app.log"
    fi

    e2e_stop "$E2E_APP_PID"
    e2e_wait 10 "the icon to leave the tray" e2e_no_tray_icon ||
        e2e_fail "$CASE_NAME: the icon leaves the tray with the gauge"
    stop_watcher
    e2e_stop "$bus_pid"
    e2e_clear_log app
done <<'EOF'
no watcher|none|xembed|
a watcher with a host|--|item|
a watcher without a host|--no-host|xembed|
a host comes later|--no-host|xembed|host-comes=item
the host goes|--|item|host-goes=xembed host-comes=item
the host property turns false|--|item|property-false=xembed property-true=item
the registration is refused|--refuse|xembed|
the watcher restarts|--|item|watcher-goes=xembed watcher-comes=item
a watcher comes after the gauge|none|xembed|watcher-comes=item
EOF
e2e_finish
