#!/usr/bin/env bash
# The tray icon and its menu on a real X desktop with an XEmbed tray: embedding (also when the
# tray starts after the gauge), left and right clicks, every command driven from the keyboard,
# the same menu on the panel, and exit.
# Usage: e2e_tray.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_require trayer
e2e_start_desktop

xdotool mousemove 2500 500
# The gauge first, the tray after: the icon must turn up once the tray does.
e2e_start_app
e2e_start_tray
if e2e_wait 30 "the icon to be embedded in the tray" e2e_tray_icon; then
    e2e_pass "the icon is embedded in the tray started after the gauge"
else
    e2e_abort "the icon is embedded in the tray started after the gauge"
fi
read -r icon ix iy iw ih <<<"$(e2e_tray_icon)"
e2e_check "the icon is shown (${iw}x$ih at $ix,$iy)" e2e_mapped "$icon"
# The size it asks for, at least: a tray that took it in before it said so makes it a sliver.
e2e_check "the icon is tray-sized (${iw}x$ih)" test "$iw" -ge 16 -a "$ih" -ge 16
# Drawn: its tile's dark middle, and the tray's own background in its rounded-off corner.
icon_middle() { e2e_root_pixel $((ix + iw / 2)) $((iy + ih / 2)); }
icon_corner() { e2e_root_pixel "$ix" "$iy"; }
tray_colour() { e2e_root_pixel $((ix - 2)) "$iy"; }
drawn() { [ "$(e2e_luma "$(icon_middle)")" -lt 100 ]; }
on_tray() { e2e_near "$(icon_corner)" "$(tray_colour)" 8; }
e2e_check "the icon is drawn (middle $(icon_middle))" e2e_wait 5 "the icon drawn" drawn
e2e_check "on the tray's background (corner $(icon_corner), tray $(tray_colour))" \
    e2e_wait 5 "the icon on the tray's background" on_tray
icx=$((ix + iw / 2)) icy=$((iy + ih / 2))

read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
panel_at() { e2e_near "$(e2e_root_pixel $((wx + 8)) $((wy + 17)))" "$1" 2; }
light_panel=$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")
dark_panel=$(e2e_over "10 14 26" 230 "$E2E_BACKDROP")

if e2e_wait 10 "the light panel to be drawn" panel_at "$light_panel"; then
    e2e_pass "the panel starts light with no host preference ($light_panel)"
else
    e2e_fail "the panel starts light with no host preference"
fi

# --- clicks on the icon ----------------------------------------------------------------------

# A left click opens nothing. There is nothing to wait for, so give a menu time to show up.
xdotool mousemove "$icx" "$icy" click 1
menu_seen=0
for ((i = 0; i < 20; i++)); do
    e2e_menu_open && menu_seen=1 && break
    sleep 0.1
done
e2e_check "a left click on the icon opens no menu" test "$menu_seen" = 0
e2e_check "a left click on the icon leaves the window shown" e2e_mapped "$E2E_WIN"
if [ "$menu_seen" = 1 ]; then
    xdotool key Escape
    e2e_wait 10 "the menu to close" e2e_menu_closed
fi

xdotool click 3
if e2e_wait 10 "the tray menu to open" e2e_menu_open; then
    e2e_pass "a right click on the icon opens the menu"
else
    e2e_abort "a right click on the icon opens the menu"
fi
menu=$(e2e_menu_windows | head -n 1)
read -r _ _ mw mh <<<"$(e2e_geometry "$menu")"
# Seven entries, two of them separators: taller than five rows of text, not absurdly so.
e2e_check "the menu is a plausible size for its entries (${mw}x$mh)" \
    test "$mh" -ge 80 -a "$mh" -le 300 -a "$mw" -ge 80 -a "$mw" -le 400

# --- commands from the keyboard ------------------------------------------------------------

# menu_command WHERE KEYS...: opens the menu from the icon or the panel, presses the keys,
# waits for the menu to close.
menu_command()
{
    local where=$1 try
    shift
    # A right click on the icon within a moment of a menu command that hid the window is lost
    # (seen on a busy machine: the closing menu's pop-up state in Qt): a hand would click again,
    # and so does the test.
    for try in 1 2 3; do
        if [ "$where" = panel ]; then
            xdotool mousemove $((wx + 8)) $((wy + 17)) click 3
        else
            xdotool mousemove "$icx" "$icy" click 3
        fi
        e2e_wait 3 "the menu to open from the $where (click $try)" e2e_menu_open && break
    done
    e2e_menu_open || return 1
    xdotool key "$@"
    e2e_wait 10 "the menu to close" e2e_menu_closed
}

# The menu is still open: the first entry toggles the window.
xdotool key Down Return
if e2e_wait 10 "the window to be hidden" e2e_unmapped "$E2E_WIN"; then
    e2e_pass "\"Show/Hide Widget\" hides the shown window"
else
    e2e_fail "\"Show/Hide Widget\" hides the shown window"
fi
e2e_wait 10 "the menu to close" e2e_menu_closed

menu_command tray Down Return
if e2e_wait 10 "the window to be shown on top, without a taskbar entry" e2e_shown_on_top "$E2E_WIN"; then
    e2e_pass "\"Show/Hide Widget\" again shows it with ABOVE and SKIP_TASKBAR"
else
    e2e_fail "\"Show/Hide Widget\" again shows it with ABOVE and SKIP_TASKBAR" \
        "$(e2e_net_wm_state "$E2E_WIN")"
fi
active() { xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$E2E_WIN")\$"; }
e2e_check "it is shown activated" e2e_wait 10 "the window to be active" active
e2e_check "it comes back where it was" test "$(e2e_geometry "$E2E_WIN")" = "$wx $wy 440 100"

# Theme commands, from the icon's menu and from the panel's; no host preference reads as light.
while IFS='|' read -r label where keys colour; do
    [ -n "$label" ] || continue
    # shellcheck disable=SC2086
    menu_command "$where" $keys Return
    if [ "$colour" = dark ]; then want=$dark_panel; else want=$light_panel; fi
    if e2e_wait 10 "the panel to turn $colour" panel_at "$want"; then
        e2e_pass "\"$label\" from the $where turns the panel $colour ($want)"
    else
        e2e_fail "\"$label\" from the $where turns the panel $colour" \
            "want $want, have $(e2e_root_pixel $((wx + 8)) $((wy + 17)))"
    fi
done <<'EOF'
Dark Theme|tray|Down Down Down|dark
Light Theme|panel|Down Down|light
Dark Theme|panel|Down Down Down|dark
System Theme|tray|Down Down Down Down|light
EOF

# The panel's menu is the tray's: same entries, same size, opened where the panel was clicked.
xdotool mousemove $((wx + 8)) $((wy + 17)) click 3
if e2e_wait 10 "the panel's menu to open" e2e_menu_open; then
    read -r qx qy qw qh <<<"$(e2e_geometry "$(e2e_menu_windows | head -n 1)")"
    e2e_check "the panel's menu is the tray's (${qw}x$qh, tray ${mw}x$mh)" \
        test "$qw $qh" = "$mw $mh"
    e2e_check "it opens at the click ($qx,$qy)" test "$qx $qy" = "$((wx + 8)) $((wy + 17))"
    xdotool key Escape
    e2e_wait 10 "the menu to close" e2e_menu_closed
else
    e2e_fail "a right click on the panel opens the menu"
fi

# A minimised window counts as hidden: the first "Show/Hide Widget" brings it back.
xdotool windowminimize "$E2E_WIN"
e2e_wait 10 "the window to be minimised" e2e_iconic "$E2E_WIN" || e2e_fail "the window is minimised"
menu_command tray Down Return
e2e_check "\"Show/Hide Widget\" on a minimised window brings it back, normal and on top" \
    e2e_wait 10 "the window to come back" e2e_shown_on_top "$E2E_WIN"

# --- exit ------------------------------------------------------------------------------------

menu_command tray Up Return
if e2e_wait_exit "$E2E_APP_PID" 15; then
    e2e_check "\"Exit Application\" ends the gauge with status 0 (status $E2E_EXIT_STATUS)" \
        test "$E2E_EXIT_STATUS" = 0
else
    e2e_fail "\"Exit Application\" ends the gauge"
fi
e2e_check "the icon leaves the tray" e2e_wait 10 "the icon to leave the tray" e2e_no_tray_icon
e2e_check "the tray itself keeps running" e2e_alive "$E2E_TRAY_PID"
e2e_finish
