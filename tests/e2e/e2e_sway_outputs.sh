#!/usr/bin/env bash
# The gauge as a layer surface of sway when its output goes away: a sway of two outputs, each a
# window of a headless sway beneath (wlroots' Wayland backend), one of which is closed as an
# unplugged screen would go. The gauge, centred on the first, comes back on the output that is
# left, wholly on it.
# Looked at in sway's own screenshots (grim).
# Usage: e2e_sway_outputs.sh PATH_TO_NET_VANTREL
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
cat >"$E2E_DIR/host.conf" <<'CONF'
output HEADLESS-1 resolution 2560x800 position 0 0
xwayland disable
default_border none
CONF
cat >"$E2E_DIR/sway.conf" <<'CONF'
xwayland disable
default_border none
CONF
chmod 644 "$E2E_DIR/host.conf" "$E2E_DIR/sway.conf"
E2E_USER_ENV+=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway WLR_LIBINPUT_NO_DEVICES=1
    WLR_RENDERER=pixman)
sockets() { find "$E2E_RUN" -maxdepth 1 -name "$1" | sort; }
e2e_spawn_user host_pid host env WLR_BACKENDS=headless sway -c "$E2E_DIR/host.conf"
has_host() { [ -n "$(sockets 'sway-ipc.*.sock')" ] && [ -n "$(sockets 'wayland-[0-9]')" ]; }
e2e_wait 20 "the host sway" has_host || e2e_abort "the host sway starts"
host_ipc=$(sockets 'sway-ipc.*.sock')
host_wayland=$(basename "$(sockets 'wayland-[0-9]')")
e2e_spawn_user sway_pid sway env WLR_BACKENDS=wayland WLR_WL_OUTPUTS=2 \
    WAYLAND_DISPLAY="$host_wayland" sway -c "$E2E_DIR/sway.conf"
other() { sockets "$1" | grep -vx "$2" | head -n 1; }
has_sway() { [ -n "$(other 'sway-ipc.*.sock' "$host_ipc")" ]; }
e2e_wait 20 "the sway of two outputs" has_sway || e2e_abort "sway starts on the host's windows"
wayland=$(basename "$(other 'wayland-[0-9]' "$E2E_RUN/$host_wayland")")
E2E_USER_ENV+=(SWAYSOCK="$(other 'sway-ipc.*.sock' "$host_ipc")" WAYLAND_DISPLAY="$wayland")
# sway's enabled outputs: NAME WxH each.
outputs()
{
    e2e_as_user swaymsg -r -t get_outputs | python3 -c 'import json, sys
for o in json.load(sys.stdin):
    if o["active"]:
        print(o["name"], "%dx%d" % (o["rect"]["width"], o["rect"]["height"]))'
}
# The host tiles its two windows side by side: two outputs of 1280x800.
two() { [ "$(outputs | awk '$2 == "1280x800"' | wc -l)" = 2 ]; }
e2e_wait 20 "two outputs of 1280x800" two || e2e_abort "sway has two outputs" "$(outputs)"
e2e_log "outputs: $(outputs | paste -sd ';')"

mkdir -p "$E2E_DIR/shots" && chmod 777 "$E2E_DIR/shots"
shot() { e2e_as_user grim -o "$1" "$E2E_DIR/shots/$2.png"; }
read -r first _ < <(outputs | head -n 1)
read -r second _ < <(outputs | tail -n 1)
e2e_wait 10 "a picture of the empty output" shot "$first" empty || e2e_abort "grim takes a picture"
e2e_spawn_user E2E_APP_PID app "$E2E_APP"
box_re='^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$'
# has_panel OUTPUT NAME: the gauge is drawn there (the box of pixels that differ from the empty
# output's, in $box).
has_panel()
{
    shot "$1" "$2" || return 1
    box=$(convert "$E2E_DIR/shots/empty.png" "$E2E_DIR/shots/$2.png" -compose difference \
        -composite -threshold 8% -format '%@' info: 2>/dev/null) &&
        [[ $box =~ $box_re ]] && [ "${BASH_REMATCH[1]}" -gt 100 ]
}
# A new surface goes to the focused output, the first.
e2e_wait 30 "the strip on $first" has_panel "$first" first ||
    e2e_abort "the gauge is drawn on $first"
on=$first gone=$second
[[ $box =~ $box_re ]]
e2e_check "centred on it (the panel at ${BASH_REMATCH[3]},${BASH_REMATCH[4]})" \
    e2e_near "${BASH_REMATCH[3]} ${BASH_REMATCH[4]}" "420 350" 4
# The panel's body, by its own colour, on another output (whose size is not the first's).
body_colour="rgb($(e2e_pixel "$E2E_DIR/shots/first.png" $((BASH_REMATCH[3] + 12)) \
    $((BASH_REMATCH[4] + 17)) | tr " " ,))"
body_on()
{
    shot "$1" "$2" || return 1
    box=$(convert "$E2E_DIR/shots/$2.png" -fuzz 2% -fill black +opaque "$body_colour" \
        -fill white -opaque "$body_colour" -format '%@' info: 2>/dev/null) &&
        [[ $box =~ $box_re ]] && [ "${BASH_REMATCH[1]}" -gt 100 ]
}
body_on "$first" first || e2e_abort "the panel's body is found by its colour"
[[ $box =~ $box_re ]]
# Where the body is in the window, whose corner is at 420,350 there.
off_x=$((BASH_REMATCH[3] - 420)) off_y=$((BASH_REMATCH[4] - 350))
not_on() { ! body_on "$@"; }
e2e_check "it is not drawn on $second" not_on "$second" other-before

# The output's window closes beneath it: to sway, an output unplugged.
e2e_as_user env SWAYSOCK="$host_ipc" swaymsg "[title=\"- $on\$\"] kill" >/dev/null ||
    e2e_abort "the host closes the window of $on"
one() { [ "$(outputs | wc -l)" = 1 ]; }
e2e_wait 20 "$on to go" one || e2e_abort "$on goes" "$(outputs)"
e2e_check "with $on gone it is drawn on $gone" \
    e2e_wait 30 "the strip on $gone" body_on "$gone" moved
read -r _ size < <(outputs)
e2e_log "its body at $box on $gone ($size)"
[[ $box =~ $box_re ]]
IFS=x read -r ow oh <<<"$size"
x=$((BASH_REMATCH[3] - off_x)) y=$((BASH_REMATCH[4] - off_y))
e2e_check "wholly on it (the window at $x,$y of ${ow}x${oh})" \
    test "$x" -ge 0 -a "$y" -ge 0 -a $((x + 440)) -le "$ow" -a $((y + 100)) -le "$oh"
e2e_check "the gauge still runs" kill -0 "$E2E_APP_PID"

e2e_log "times: all checked $(e2e_elapsed) s"
e2e_finish
