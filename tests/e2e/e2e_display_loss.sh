#!/usr/bin/env bash
# A display that goes away does not take the gauge with it: on a private X desktop with two
# monitors (LEFT, and RIGHT beside it), RIGHT is removed at run time while the gauge is on it,
# shown and then hidden, and then the screen is made smaller than RIGHT while RIGHT stays
# listed; each time the gauge comes back centred on LEFT by the start-up rule.
# Openbox keeps only a strip of a window in sight when its monitor goes, and Qt's screen signals
# come in either order, so this is the gauge's own doing. A gauge on a display that stays is
# left where it is.
# Usage: e2e_display_loss.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_start_desktop

read -r rx ry rw rh <<<"$E2E_RIGHT"
left_w=$rx left_h=$E2E_SCREEN_H
remove_right() { xrandr --delmonitor RIGHT >/dev/null; }
add_right() { xrandr --setmonitor RIGHT "$rw/338x$rh/270+$rx+$ry" none >/dev/null; }
monitors() { xrandr --listactivemonitors | head -n 1 | awk '{ print $2 }'; }

at() { [ "$(e2e_geometry "$E2E_WIN")" = "$1" ]; }

# --- shown on the monitor that goes ------------------------------------------------------------

xdotool mousemove 2500 500
e2e_start_app
on_right=$(e2e_centred_in "$rx" "$ry" "$rw" "$rh")
e2e_check "it starts centred on RIGHT ($on_right)" e2e_wait 10 "the window on RIGHT" at "$on_right"

remove_right || e2e_abort "xrandr removes RIGHT"
e2e_check "one monitor is left" [ "$(monitors)" = 1 ]
on_left=$(e2e_centred_in 0 0 "$left_w" "$left_h")
if e2e_wait 10 "the window centred on LEFT" at "$on_left"; then
    e2e_pass "with RIGHT gone it comes back centred on LEFT ($on_left)"
else
    e2e_fail "with RIGHT gone it comes back centred on LEFT ($on_left)" \
        "at $(e2e_geometry "$E2E_WIN")"
fi
e2e_check "still shown, on top and out of the taskbar" \
    e2e_has_states "$E2E_WIN" _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR
e2e_check "the gauge keeps running" e2e_alive "$E2E_APP_PID"

# A monitor that comes back takes nothing away from one that stayed.
add_right || e2e_abort "xrandr adds RIGHT again"
e2e_check "two monitors again" [ "$(monitors)" = 2 ]
# Well past the time the gauge gives the displays to settle.
if e2e_stays 20 at "$on_left"; then
    e2e_pass "with RIGHT back it stays where it is on LEFT"
else
    e2e_fail "with RIGHT back it stays where it is on LEFT" "at $(e2e_geometry "$E2E_WIN")"
fi

# --- hidden on the monitor that goes -----------------------------------------------------------

xdotool windowmove "$E2E_WIN" "$(cut -d' ' -f1 <<<"$on_right")" "$(cut -d' ' -f2 <<<"$on_right")"
e2e_wait 10 "the window moved onto RIGHT" at "$on_right" || e2e_abort "the window is moved to RIGHT"
read -r wx wy _ _ <<<"$on_right"
xdotool mousemove $((wx + 8)) $((wy + 17)) click 3
e2e_wait 10 "the panel's menu" e2e_menu_open || e2e_abort "a right click on the panel opens its menu"
xdotool key Down Return
e2e_check "Show/Hide Widget hides it" e2e_wait 10 "the window to be hidden" e2e_unmapped "$E2E_WIN"
remove_right || e2e_abort "xrandr removes RIGHT again"
# Started again, the gauge shows the running one.
e2e_spawn second_pid second "$E2E_APP"
e2e_wait_exit "$second_pid" 15 || e2e_abort "a second start hands over to the running gauge"
e2e_check "shown again, on top" \
    e2e_wait 10 "the window to be shown" e2e_mapped "$E2E_WIN"
if e2e_wait 10 "the window centred on LEFT" at "$on_left"; then
    e2e_pass "hidden while RIGHT went, it shows again centred on LEFT ($on_left)"
else
    e2e_fail "hidden while RIGHT went, it shows again centred on LEFT ($on_left)" \
        "at $(e2e_geometry "$E2E_WIN")"
fi

# --- on a monitor the screen no longer reaches ---------------------------------------------------

# The screen shrinks to LEFT's size while RIGHT is still listed as a monitor beyond it. (xrandr
# cannot fit the output to the new size and says so; the screen is resized all the same.)
add_right || e2e_abort "xrandr adds RIGHT again"
xdotool windowmove "$E2E_WIN" "$(cut -d' ' -f1 <<<"$on_right")" "$(cut -d' ' -f2 <<<"$on_right")"
e2e_wait 10 "the window moved onto RIGHT" at "$on_right" || e2e_abort "the window is moved to RIGHT"
# Well past the time the gauge gives the displays to settle after RIGHT came back: only the
# screen's new size can move it now.
e2e_stays 10 at "$on_right" || e2e_abort "the window stays on RIGHT while it is there"
xrandr --fb "${left_w}x$left_h" >/dev/null 2>&1
shrunk() { [ "$(xwininfo -root | awk '/Width:/ { print $2 }')" = "$left_w" ]; }
e2e_wait 10 "the screen to shrink" shrunk ||
    e2e_abort "the screen is made smaller than its monitors"
e2e_check "RIGHT is still listed" [ "$(monitors)" = 2 ]
if e2e_wait 10 "the window centred on LEFT" at "$on_left"; then
    e2e_pass "beyond the smaller screen, it comes back centred on LEFT ($on_left)"
else
    e2e_fail "beyond the smaller screen, it comes back centred on LEFT ($on_left)" \
        "at $(e2e_geometry "$E2E_WIN")"
fi
e2e_finish
