#!/usr/bin/env bash
# The gauge as a desktop application: one instance per user, and crisp at a device pixel
# ratio of 2.
# Usage: e2e_desktop_app.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_start_desktop
xdotool mousemove 500 500

# --- a single instance ---------------------------------------------------------------------------

# Five gauges started at the same moment leave one running; the others exit with status 0.
starts=()
for i in 1 2 3 4 5; do
    e2e_spawn started_pid "start$i" "$E2E_APP"
    starts+=("$started_pid")
done
alive_count() {
    local n=0 p
    for p in "${starts[@]}"; do e2e_alive "$p" && n=$((n + 1)); done
    echo "$n"
}
one_left() { [ "$(alive_count)" -le 1 ]; }
e2e_wait 20 "all but one of five gauges to exit" one_left
e2e_check "five gauges started at once leave one running (have $(alive_count))" \
    [ "$(alive_count)" -eq 1 ]
first_pid=""
for pid in "${starts[@]}"; do
    if e2e_alive "$pid"; then
        first_pid=$pid
    else
        wait "$pid"
        status=$?
        [ "$status" -eq 0 ] || e2e_fail "a later start exits with status 0" "status $status"
    fi
done
[ -n "$first_pid" ] || e2e_abort "one of the five gauges keeps running"
E2E_APP_PID=$first_pid
e2e_wait 30 "the gauge's main window to map" e2e_app_mapped ||
    e2e_abort "the gauge maps its main window"
E2E_WIN=$(e2e_main_window_now)
# Hidden the way a user hides it: "Show/Hide Widget" from the panel's menu.
read -r wx wy _ _ <<<"$(e2e_geometry "$E2E_WIN")"
xdotool mousemove $((wx + 8)) $((wy + 17)) click 3
e2e_wait 10 "the menu to open" e2e_menu_open || e2e_abort "the panel's menu opens"
xdotool key Down Return
e2e_wait 10 "the gauge to be hidden" e2e_unmapped "$E2E_WIN" ||
    e2e_abort "the gauge can be hidden"

# A second start shows the running gauge and leaves at once, with status 0.
started=$(e2e_now_ms)
e2e_spawn second_pid second "$E2E_APP"
second_ended() { ! e2e_alive "$second_pid"; }
if e2e_wait 5 "the second start to end" second_ended; then
    wait "$second_pid"
    status=$?
    took=$(($(e2e_now_ms) - started))
    e2e_check "a second start exits with status 0 (after ${took} ms)" [ "$status" -eq 0 ]
else
    e2e_fail "a second start exits at once" "still running after 5 s"
fi
first_mapped() { e2e_mapped "$E2E_WIN"; }
if e2e_wait 10 "the first gauge to show again" first_mapped; then
    e2e_pass "the running gauge, hidden before, is shown again"
else
    e2e_fail "the running gauge, hidden before, is shown again" "it stays unmapped"
fi
e2e_check "the first gauge keeps running" e2e_alive "$first_pid"
count_windows() { xdotool search --onlyvisible --class net-vantrel 2>/dev/null | wc -l; }
e2e_check "one gauge window on screen" [ "$(count_windows)" -eq 1 ]

# A minimised gauge is nowhere to be seen: a later start brings it back too, normal and on top.
xdotool windowminimize "$E2E_WIN"
e2e_wait 10 "the gauge to be minimised" e2e_iconic "$E2E_WIN" || e2e_abort "the gauge is minimised"
e2e_spawn third_pid third "$E2E_APP"
e2e_wait_exit "$third_pid" 10 || e2e_fail "a start while it is minimised exits"
e2e_check "a start while it is minimised exits with status 0 (status $E2E_EXIT_STATUS)" \
    test "$E2E_EXIT_STATUS" = 0
e2e_check "the minimised gauge is brought back, normal and on top" \
    e2e_wait 10 "the gauge to come back" e2e_shown_on_top "$E2E_WIN"
e2e_stop "$first_pid"

# --- HiDPI -----------------------------------------------------------------------------------------

# At a scale of 2 the strip is 880 x 200 device pixels and drawn at that resolution: the panel's
# 1-pixel border is two device pixels, not a blurred upscale.
QT_SCALE_FACTOR=2 e2e_start_app
read -r wx wy ww wh <<<"$(e2e_geometry "$E2E_WIN")"
e2e_check "880 x 200 device pixels at scale 2 (have ${ww} x ${wh})" \
    test "$ww" -eq 880 -a "$wh" -eq 200

shot="$E2E_DIR/hidpi.png"
e2e_shot "$shot" "880x200+$wx+$wy"
# Down the middle of the panel's top edge: backdrop, two border pixels, then the body.
column=200
top=()
for y in 0 1 2 3; do top+=("$(e2e_pixel "$shot" "$column" "$y")"); done
backdrop="$E2E_BACKDROP"
body=$(e2e_over "255 255 255" 204 "$backdrop")
edge=$(e2e_over "0 0 0" 26 "$body")
if e2e_near "${top[0]}" "$edge" 3 && e2e_near "${top[1]}" "$edge" 3 && e2e_near "${top[2]}" "$body" 3; then
    e2e_pass "the border is two device pixels, then the panel body"
else
    e2e_fail "the border is two device pixels, then the panel body" \
        "rows 0-3: ${top[*]}; want $edge, $edge, $body"
fi
e2e_finish
