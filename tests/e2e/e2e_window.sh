#!/usr/bin/env bash
# The main window on a real X desktop with two monitors: placement on the monitor under the
# cursor, window-manager states, translucency, dragging the panel, and clicks through the
# transparent part of the window.
# Usage: e2e_window.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_require xev stdbuf
# Whether an input method loads is the gauge's own choice here, not the session's.
unset QT_IM_MODULE
e2e_start_desktop

# The window is centred on the monitor under the cursor at start: put it on the second one.
xdotool mousemove 2500 500
# Arguments, Qt's own included, are ignored: it must still come up on this X display.
e2e_start_app --foo -platform offscreen
e2e_pass "starts on X with --foo -platform offscreen"

# --- placement ---------------------------------------------------------------------------------

# Where it belongs: centred in the second monitor's part of the window manager's work area.
# shellcheck disable=SC2086  # the monitor's four numbers
read -r want_x want_y _ _ <<<"$(e2e_centred_in $E2E_RIGHT)"

at_expected_place() { [ "$(e2e_geometry "$E2E_WIN")" = "$want_x $want_y 440 100" ]; }
if e2e_wait 10 "the window to settle at $want_x,$want_y" at_expected_place; then
    e2e_pass "440 x 100 and centred on the monitor under the cursor ($want_x,$want_y)"
else
    e2e_fail "440 x 100 and centred on the monitor under the cursor" \
        "want $want_x $want_y 440 100, have $(e2e_geometry "$E2E_WIN")"
fi

wm_states() { e2e_has_states "$E2E_WIN" _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; }
if e2e_wait 10 "always-on-top and taskbar states" wm_states; then
    e2e_pass "_NET_WM_STATE has ABOVE, SKIP_TASKBAR and SKIP_PAGER"
else
    e2e_fail "_NET_WM_STATE has ABOVE, SKIP_TASKBAR and SKIP_PAGER" "$(e2e_net_wm_state "$E2E_WIN")"
fi

# --- translucency --------------------------------------------------------------------------------

read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
light_panel=$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")

# The panel's size, from the window's shape: the part of the window that is drawn and clicked.
panel_size() { e2e_shape_size "$E2E_WIN"; }

# Samples taken inside the panel (its padding, clear of text), just outside its right edge and
# in the window's empty lower part. The panel's width follows the readouts, so the shape is read
# before and after the screenshot and the pair retried until both agree.
shot="$E2E_DIR/window.png"
panel_ok() { e2e_near "$(e2e_root_pixel $((wx + 8)) $((wy + 17)))" "$light_panel" 2; }
e2e_wait 10 "the light panel to be drawn" panel_ok
for ((try = 0; try < 5; try++)); do
    before=$(panel_size)
    e2e_shot "$shot" "440x100+$wx+$wy"
    [ -n "$before" ] && [ "$before" = "$(panel_size)" ] && break
done
read -r pw ph <<<"$before"
if [ -n "${pw:-}" ] && [ "$pw" -ge 150 ] && [ "$pw" -le 440 ] && [ "$ph" -ge 20 ] && [ "$ph" -le 60 ]; then
    e2e_pass "the window's shape is the panel (${pw}x${ph} at its top-left)"
else
    e2e_fail "the window's shape is the panel at its top-left" "shape extents: ${before:-none}"
    pw=250 ph=34
fi
for spot in "8 17" "60 3" "$((pw - 5)) $((ph / 2))"; do
    read -r sx sy <<<"$spot"
    px=$(e2e_pixel "$shot" "$sx" "$sy")
    e2e_check "panel pixel at $sx,$sy is white at 204 over the backdrop ($px ~ $light_panel)" \
        e2e_near "$px" "$light_panel" 2
done
for spot in "$((pw + 3)) $((ph / 2))" "300 60" "430 90" "5 $((ph + 5))"; do
    read -r sx sy <<<"$spot"
    px=$(e2e_pixel "$shot" "$sx" "$sy")
    e2e_check "transparent pixel at $sx,$sy shows the backdrop ($px ~ $E2E_BACKDROP)" \
        e2e_near "$px" "$E2E_BACKDROP" 1
done

# --- dragging ------------------------------------------------------------------------------------

# Press on the panel's left padding and move 200 x 80 in steps of a few pixels, as a hand does.
# The window may trail the pointer by the first step only.
read -r x0 y0 _ _ <<<"$(e2e_geometry "$E2E_WIN")"
px=$((x0 + 8)) py=$((y0 + 17))
fx=$((px + 200)) fy=$((py + 80))
# The first step pauses a little, as a hand does when it starts a drag; it also keeps a busy
# machine from folding the first motions into one.
steps=(mousemove $((px + 2)) $((py + 1)) sleep 0.5)
for ((i = 2; i <= 100; i++)); do
    steps+=(mousemove $((px + i * 2)) $((py + i * 8 / 10)) sleep 0.01)
done
xdotool mousemove "$px" "$py" mousedown 1 "${steps[@]}"
# The window manager only follows motion it sees after it took over, as a hand never quite
# stops: keep the pointer trembling at the end until the window has caught up.
caught_up()
{
    xdotool mousemove $((fx + 1)) "$fy" sleep 0.05 mousemove "$fx" "$fy" sleep 0.05
    e2e_near "$(e2e_geometry "$E2E_WIN" | cut -d' ' -f1-2)" "$((x0 + 200)) $((y0 + 80))" 3
}
e2e_wait 5 "the window to follow the pointer" caught_up
xdotool mouseup 1
read -r x1 y1 _ _ <<<"$(e2e_geometry "$E2E_WIN")"
dx=$((x1 - x0)) dy=$((y1 - y0))
e2e_check "dragging the panel moves the window with the pointer: moved by ($dx,$dy) for (200,80)" \
    e2e_near "$dx $dy" "200 80" 3

# A click without movement moves nothing. The right click after it opens the menu, so once the
# menu is up the left click has been handled too.
read -r x0 y0 _ _ <<<"$(e2e_geometry "$E2E_WIN")"
xdotool mousemove $((x0 + 8)) $((y0 + 17)) click 1
xdotool click 3
if e2e_wait 10 "the panel's menu to open" e2e_menu_open; then
    e2e_pass "a right click on the panel opens the menu"
else
    e2e_fail "a right click on the panel opens the menu"
fi
e2e_check "a click without movement leaves the window where it was ($x0 $y0)" \
    test "$(e2e_geometry "$E2E_WIN" | cut -d' ' -f1-2)" = "$x0 $y0"
xdotool key Escape
e2e_wait 10 "the menu to close" e2e_menu_closed || e2e_fail "Escape closes the menu"

# --- clicks through the transparent part -----------------------------------------------------

# A window that logs its clicks, put under both the panel and the window's empty part.
read -r x0 y0 _ _ <<<"$(e2e_geometry "$E2E_WIN")"
e2e_spawn xev_pid clicks stdbuf -oL xev -name vantrel-clicks -event button \
    -geometry "200x80+$((x0 + 150))+$((y0 + 10))"
target_mapped() { xdotool search --onlyvisible --name '^vantrel-clicks$'; }
e2e_wait 20 "the click target to map" target_mapped || e2e_abort "the click target maps"
target=$(xdotool search --onlyvisible --name '^vantrel-clicks$' | head -n 1)
read -r tx ty tw th <<<"$(e2e_geometry "$target")"
on_panel="$((x0 + 160)) $((y0 + 17))"
on_empty="$((x0 + 330)) $((y0 + 70))"
for p in "$on_panel" "$on_empty"; do
    read -r cx cy <<<"$p"
    if ((cx < tx || cy < ty || cx >= tx + tw || cy >= ty + th)); then
        e2e_abort "the click target lies under $cx,$cy" "it is at $tx $ty ${tw}x$th"
    fi
done
# shellcheck disable=SC2086
xdotool mousemove $on_panel click 1
# shellcheck disable=SC2086
xdotool mousemove $on_empty click 1
# Events come in order: once the second click is logged, the first would have been too.
read -r ex ey <<<"$on_empty"
if e2e_wait 10 "the click target to see the press at $ex,$ey" \
    grep -q "root:($ex,$ey)" "$E2E_DIR/clicks.log"; then
    e2e_pass "a click on the empty part reaches the window beneath"
else
    e2e_fail "a click on the empty part reaches the window beneath"
fi
presses=$(grep -c '^ButtonPress' "$E2E_DIR/clicks.log")
e2e_check "a click on the panel does not ($presses press(es) seen beneath)" test "$presses" -le 1

# Frames go over the X connection: a shared-memory segment with the server would make every
# frame wait for the server's word that it is done.
no_shared_frames() { ! grep -q 'memfd:xorg\|SYSV' "/proc/$E2E_APP_PID/maps"; }
e2e_check "frames reach the X server without shared memory" no_shared_frames
# The gauge takes no text: no input method is loaded, to be kept for nothing. Nor is Qt Network,
# with the libraries it brings: the gauges meet at a socket of their own.
no_input_method() { ! grep -q '/platforminputcontexts/' "/proc/$E2E_APP_PID/maps"; }
e2e_check "no input method is loaded" no_input_method
no_qt_network() { ! grep -q 'libQt6Network' "/proc/$E2E_APP_PID/maps"; }
e2e_check "Qt Network is not loaded" no_qt_network
e2e_check "the gauge still runs" e2e_alive "$E2E_APP_PID"
e2e_finish
