#!/usr/bin/env bash
# The gauge on sway without XWayland, on an output at scale 2: it starts natively as a layer
# surface, drawn at the output's scale and centred on it. Looked at in sway's own screenshots
# (grim).
# Usage: e2e_sway_native.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/session.sh" "$@"
# shellcheck source=SCRIPTDIR/sway_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/sway_session.sh"

e2e_require_layer_shell
e2e_require_desktop sway swaymsg grim dbus-daemon busctl setpriv convert python3
e2e_session_start
e2e_session_bus
cat >"$E2E_DIR/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0 scale 2
xwayland disable
default_border none
CONF
chmod 644 "$E2E_DIR/sway.conf"
e2e_sway_start "$E2E_DIR/sway.conf"
mkdir -p "$E2E_DIR/shots" && chmod 777 "$E2E_DIR/shots"
shot() { e2e_as_user grim -o "$1" "$E2E_DIR/shots/$2.png"; }
e2e_wait 10 "a picture of the empty output" shot HEADLESS-1 empty || e2e_abort "grim takes a picture"
e2e_check "no X display in this session" [ -z "$(e2e_xwayland_display)" ]

e2e_spawn_user E2E_APP_PID app env -u DISPLAY "$E2E_APP"
# Where the gauge draws on an output: the box of pixels that differ from the empty one, in the
# output's own pixels.
drawn()
{
    shot "$1" "$2" || return 1
    convert "$E2E_DIR/shots/empty.png" "$E2E_DIR/shots/$2.png" -compose difference -composite \
        -threshold 8% -format '%@' info: 2>/dev/null
}
# e2e_near X,Y WANT_X,WANT_Y: within a few pixels (the panel's antialiased edge) past the want.
e2e_near()
{
    local IFS=,
    # shellcheck disable=SC2086  # split at the comma
    set -- $1 $2
    [ "$1" -ge "$3" ] && [ "$1" -le $(($3 + 4)) ] && [ "$2" -ge "$4" ] && [ "$2" -le $(($4 + 4)) ]
}
box_re='^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$'
has_panel() { box=$(drawn "$1" "$2") && [[ $box =~ $box_re ]] && [ "${BASH_REMATCH[1]}" -gt 100 ]; }
e2e_check "it starts without XWayland and is drawn" \
    e2e_wait 30 "the strip in sway's picture" has_panel HEADLESS-1 first
e2e_log "drawn at $box on the scale 2 output"
in_tree() { e2e_as_user swaymsg -r -t get_tree | grep -c 'netvantrel\|net-vantrel'; }
e2e_check "it is a layer surface (no window of sway's tree: $(in_tree))" [ "$(in_tree)" = 0 ]
[[ $box =~ $box_re ]]
w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
# At scale 1 its panel is 252x34 from the window's corner; here every logical pixel is two.
e2e_check "it is drawn at the output's scale: the panel ${w}x${h}, twice its 252x34" \
    e2e_near "$w,$h" 504,68
# The output is 640x400 logical pixels: the window's corner at 100,150, 200,300 in its pixels.
e2e_check "it is centred on the output (the panel at $x,$y, want 200,300)" \
    e2e_near "$x,$y" 200,300
e2e_log "the panel's body luma $(e2e_luma "$(e2e_pixel "$E2E_DIR/shots/first.png" $((x + 24)) $((y + 34)))")"

e2e_check "the gauge still runs" kill -0 "$E2E_APP_PID"

e2e_log "times: all checked $(e2e_elapsed) s"
e2e_finish
