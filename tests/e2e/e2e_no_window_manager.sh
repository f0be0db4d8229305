#!/usr/bin/env bash
# The gauge on an X server whose window manager died: nothing keeps it above the others any
# more, so it puts itself back on top of a window mapped over it and of one raised over it; once
# a window manager runs again, the window manager keeps it there.
# Usage: e2e_no_window_manager.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_start_desktop
xdotool mousemove 500 500

# A window manager that dies has no time to hand its windows back, and leaves its
# _NET_SUPPORTING_WM_CHECK on the root window behind.
at_root() { xwininfo -children -id "$E2E_WIN" | grep -q 'Parent window id: .*(the root window)'; }
kill_wm()
{
    e2e_stop "$E2E_WM_PID" KILL 2>/dev/null
    if [ -n "$E2E_WIN" ]; then
        e2e_wait 10 "the gauge's window to be a child of the root" at_root ||
            e2e_abort "the gauge's window is the root's child once the window manager is gone"
    fi
}

# A window of one colour over the whole panel and more.
cover_rgb="192 48 32"
# shellcheck disable=SC2086
cover_colour=$(printf '#%02X%02X%02X' $cover_rgb)
on_cover=$(e2e_over "255 255 255" 204 "$cover_rgb")

# The gauge's place among the root's children, from the top (xwininfo lists them top first),
# and the cover's.
stacking() { xwininfo -root -children | awk '/^ +0x/ { print $1 }'; }
rank() { stacking | grep -n -x "$(printf '0x%x' "$1")" | cut -d: -f1; }
# On top: above the cover in the stacking order, and its panel drawn over the cover.
gauge_above_cover()
{
    local g c
    g=$(rank "$E2E_WIN") c=$(rank "$cover")
    [ -n "$g" ] && [ -n "$c" ] && [ "$g" -lt "$c" ] &&
        e2e_near "$(e2e_root_pixel $((wx + 8)) $((wy + 17)))" "$on_cover" 2
}
where() { echo "gauge at $(rank "$E2E_WIN"), cover at $(rank "$cover") from the top; panel pixel $(e2e_root_pixel $((wx + 8)) $((wy + 17))), want $on_cover"; }

# --- started without a window manager ------------------------------------------------------------

kill_wm
e2e_start_app
read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
e2e_spawn cover_pid cover xmessage -name vantrel-cover -bg "$cover_colour" -fg "$cover_colour" \
    -xrm '*borderWidth: 0' -geometry "600x200+$((wx - 50))+$((wy - 50))" -buttons '' ''
cover_mapped() { xdotool search --onlyvisible --classname '^vantrel-cover$'; }
e2e_wait 20 "the cover to map" cover_mapped || e2e_abort "the cover maps"
cover=$(cover_mapped | head -n 1)
if e2e_wait 10 "the gauge to come back above the cover" gauge_above_cover; then
    e2e_pass "a window mapped over the gauge without a window manager: the gauge is back on top"
else
    e2e_fail "a window mapped over the gauge without a window manager: the gauge is back on top" \
        "$(where)"
fi

# --- a window manager starts, and dies -------------------------------------------------------------

e2e_spawn E2E_WM_PID openbox openbox --sm-disable --config-file "$E2E_DIR/rc.xml"
managed() { ! at_root && e2e_shown_on_top "$E2E_WIN"; }
e2e_check "a window manager that starts manages the gauge and keeps it above" \
    e2e_wait 20 "openbox to manage the gauge" managed

kill_wm
read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
xdotool windowraise "$cover"
if e2e_wait 10 "the gauge to come back above the raised cover" gauge_above_cover; then
    e2e_pass "once the window manager died, a window raised over the gauge: the gauge is back on top"
else
    e2e_fail "once the window manager died, a window raised over the gauge: the gauge is back on top" \
        "$(where)"
fi
e2e_check "the gauge still runs" e2e_alive "$E2E_APP_PID"
e2e_finish
