#!/usr/bin/env bash
# The gauge on sway natively, as a layer-shell surface: started headless with waybar in a session
# of the test's own, under a focused tiled window, it is drawn above it, centred on the output, and
# still above once another window maps; with Dark Theme from its tray menu it turns dark there.
# Looked at in sway's own screenshots (grim): sway's tree does not list layer surfaces.
# Then, with a virtual pointer: a click outside the panel reaches the window beneath, a click on
# the panel does not move it, a drag moves it by exactly the pointer's travel, and the panel's
# right-click menu opens and its last command ends the gauge.
# Usage: e2e_sway_layer.sh PATH_TO_NET_VANTREL [PATH_TO_VIRTUAL_POINTER]
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/session.sh" "$@"
# shellcheck source=SCRIPTDIR/sway_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/sway_session.sh"
# shellcheck source=SCRIPTDIR/../../scripts/lib/sni.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sni.sh"

e2e_require_layer_shell
e2e_require_desktop sway swaymsg waybar grim Xwayland xmessage dbus-daemon busctl setpriv convert python3
e2e_session_start
e2e_session_bus
cat >"$E2E_DIR/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland force
default_border none
focus_follows_mouse no
CONF
chmod 644 "$E2E_DIR/sway.conf"
e2e_sway_start "$E2E_DIR/sway.conf" xwayland

# waybar at the bottom with its tray, before anything is looked at.
cat >"$E2E_DIR/waybar.json" <<'JSON'
{ "position": "bottom", "height": 30, "modules-left": [], "modules-center": [],
  "modules-right": ["tray"], "tray": { "icon-size": 21, "spacing": 10 } }
JSON
chmod 644 "$E2E_DIR/waybar.json"
e2e_spawn_user waybar_pid waybar waybar -c "$E2E_DIR/waybar.json" -s /etc/xdg/waybar/style.css
e2e_wait 20 "waybar's watcher and host" e2e_sni_host_registered ||
    e2e_abort "waybar registers as a host"

shot() { e2e_as_user grim "$E2E_DIR/shots/$1.png"; }
mkdir -p "$E2E_DIR/shots" && chmod 777 "$E2E_DIR/shots"
tiled() { e2e_as_user swaymsg -r -t get_tree | grep -c "\"class\": \"$1\"" | grep -qv '^0$'; }

# e2e_near X,Y WANT_X,WANT_Y: within a few pixels (the panel's antialiased edge) past the want.
e2e_near()
{
    local IFS=,
    # shellcheck disable=SC2086  # split at the comma
    set -- $1 $2
    [ "$1" -ge "$3" ] && [ "$1" -le $(($3 + 4)) ] && [ "$2" -ge "$4" ] && [ "$2" -le $(($4 + 4)) ]
}

# A focused tiled window over the whole output first.
e2e_spawn_user cover_pid cover xmessage -name vantrel-cover -bg '#2040c0' "a window"
e2e_wait 10 "the tiled window" tiled Xmessage || e2e_abort "a window maps"
e2e_wait 10 "its picture" shot before || e2e_abort "grim takes a picture"

e2e_spawn_user E2E_APP_PID app "$E2E_APP"
# Where the gauge draws over the cover: the box of pixels that differ from the picture before,
# above the bar (where the gauge's icon comes).
drawn()
{
    shot "$1" || return 1
    convert "$E2E_DIR/shots/before.png" "$E2E_DIR/shots/$1.png" -compose difference -composite \
        -crop 1280x770+0+0 +repage -threshold 8% -format '%@' info: 2>/dev/null
}
has_panel() { box=$(drawn "$1") && [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    [ "${BASH_REMATCH[1]}" -gt 100 ]; }
e2e_check "the strip is drawn above the focused tiled window" \
    e2e_wait 30 "the strip in sway's picture" has_panel first
e2e_log "drawn at $box over the tiled window"
# The gauge's windows in sway's tree, by app id (native) or class (XWayland).
gauge_windows()
{
    e2e_as_user swaymsg -r -t get_tree | python3 -c 'import json, sys
def walk(node):
    props = node.get("window_properties") or {}
    if node.get("app_id") == "com.kivozant.netvantrel" or props.get("class") == "net-vantrel":
        yield node["name"]
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
print(len(list(walk(json.load(sys.stdin)))))'
}
e2e_check "it is no window of sway's tree: a layer surface ($(gauge_windows) windows there)" \
    [ "$(gauge_windows)" = 0 ]

# The window is 440x100 and centred: its panel starts at its top-left corner.
[[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]} w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
e2e_check "its panel is centred: the window's corner at 420,350 (panel ${w}x${h} at $x,$y)" \
    e2e_near "$x,$y" 420,350
centre_luma() { e2e_luma "$(e2e_pixel "$E2E_DIR/shots/$1.png" $((x + 12)) $((y + 17)))"; }
e2e_log "panel body luma $(centre_luma first), the cover's $(centre_luma before)"

# Another window maps and takes the focus: the strip stays above it.
e2e_spawn_user cover2_pid cover2 xmessage -name vantrel-cover2 -bg '#c02040' "another window"
two() { [ "$(e2e_as_user swaymsg -r -t get_tree | grep -c '"class": "Xmessage"')" -ge 2 ]; }
e2e_wait 10 "the other window" two || e2e_fail "another window maps"
sleep 1 # a frame for the new window; what is checked is the picture after
shot second
second_box() {
    convert "$E2E_DIR/shots/first.png" "$E2E_DIR/shots/second.png" -compose difference -composite \
        -crop "${w}x${h}+${x}+${y}" +repage -threshold 8% -format '%[fx:mean]' info:; }
e2e_log "share of the panel's pixels changed by the new window: $(second_box)"
e2e_check "still above once another window maps (the panel's pixels as they were)" \
    awk -v m="$(second_box)" 'BEGIN { exit !(m < 0.2) }'

# The tray, as on X11: its menu's Dark Theme darkens the layer surface, Light Theme lightens it.
e2e_check_sni_item "$E2E_APP_PID"
luma_now() { shot now && e2e_luma "$(e2e_pixel "$E2E_DIR/shots/now.png" $((x + 12)) $((y + 17)))"; }
dark() { [ "$(luma_now)" -lt 64 ]; }
light() { [ "$(luma_now)" -gt 160 ]; }
e2e_menu_click "Dark Theme" || e2e_fail "Dark Theme is clicked through dbusmenu"
e2e_check "the tray's Dark Theme darkens the panel" e2e_wait 10 "the panel to turn dark" dark
e2e_menu_click "Light Theme" || e2e_fail "Light Theme is clicked through dbusmenu"
e2e_check "and Light Theme lightens it again" e2e_wait 10 "the panel to turn light" light
shot first # the picture the pointer's checks start from

# --- the pointer -----------------------------------------------------------------------------

pointer_tool=${2:-}
if [ -z "$pointer_tool" ]; then
    e2e_log "SKIP: the pointer's checks: no virtual pointer client was built (it comes with the plugin)"
    e2e_finish
fi
pointer() { e2e_as_user "$pointer_tool" 1280 800 "$@"; }
focused()
{
    e2e_as_user swaymsg -r -t get_tree | python3 -c 'import json, sys
def walk(node):
    if node.get("focused"):
        yield (node.get("window_properties") or {}).get("instance") or node.get("name")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
print(next(walk(json.load(sys.stdin)), ""))'
}
focus_is() { [ "$(focused)" = "$1" ]; }
# The panel's body, found by its own colour: where it is in a picture, as WxH+X+Y.
body_colour="rgb($(e2e_pixel "$E2E_DIR/shots/first.png" $((x + 12)) $((y + 17)) | tr " " ,))"
body() { convert "$E2E_DIR/shots/$1.png" -fuzz 2% -fill black +opaque "$body_colour" \
    -fill white -opaque "$body_colour" -format '%@' info:; }
at_start=$(body first)
e2e_log "the panel's body ($body_colour) at $at_start"

# Outside the panel, inside the gauge's window: the tiled window beneath takes the click.
# Clicks reach the windows at all: one far from the gauge on each.
pointer move:100,600 wait:200 press wait:100 release wait:300
e2e_check "a click on the older window focuses it" \
    e2e_wait 5 "the focus to move" focus_is vantrel-cover
pointer move:1100,600 wait:200 press wait:100 release wait:300
e2e_check "a click on the newer window focuses it again" \
    e2e_wait 5 "the focus to move" focus_is vantrel-cover2
pointer move:$((x + 10)),$((y + 90)) wait:200 press wait:100 release wait:300
e2e_check "a click outside the panel reaches the window beneath" \
    e2e_wait 5 "the focus to move" focus_is vantrel-cover

# A click on the panel does not move it.
pointer move:$((x + 20)),$((y + 10)) wait:200 press wait:100 release wait:500
shot clicked
# Only the body's corner counts: the panel is translucent, and what shows its colour
# depends on what is beneath.
corner() { body "$1" | sed 's/^[0-9]*x[0-9]*//'; }
e2e_check "a click on the panel leaves it where it was ($(corner clicked))" \
    [ "$(corner clicked)" = "$(corner first)" ]

# A drag by (100, -150) in steps, as a hand would.
steps=()
for i in $(seq 1 10); do steps+=("move:$((x + 20 + 10 * i)),$((y + 10 - 15 * i))" wait:30); done
pointer move:$((x + 20)),$((y + 10)) wait:200 press wait:100 "${steps[@]}" wait:200 release wait:500
shot dragged
[[ $at_start =~ ^([0-9]+x[0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
want="+$((BASH_REMATCH[2] + 100))+$((BASH_REMATCH[3] - 150))"
moved() { shot dragged && [ "$(corner dragged)" = "$want" ]; }
e2e_check "a drag moves it by exactly the travel (want $want, at $(corner dragged))" \
    e2e_wait 5 "the panel at its new place" moved

# The panel's right-click menu, and its last command, Exit Application.
px=$((x + 120)) py=$((y - 150 + 10))
shot before-menu
pointer move:$px,$py wait:200 rpress wait:100 rrelease wait:800
menu() { shot menu && convert "$E2E_DIR/shots/before-menu.png" "$E2E_DIR/shots/menu.png" \
    -compose difference -composite -threshold 8% -format '%@' info:; }
has_menu() { m=$(menu) && [[ $m =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    [ "${BASH_REMATCH[1]}" -gt 80 ] && [ "${BASH_REMATCH[2]}" -gt 80 ]; }
if e2e_wait 10 "the menu" has_menu; then
    e2e_pass "the right-click menu opens ($m)"
    [[ $m =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
    mw=${BASH_REMATCH[1]} mh=${BASH_REMATCH[2]} mx=${BASH_REMATCH[3]} my=${BASH_REMATCH[4]}
    # It opens over the panel, and is drawn above it: where they overlap, the panel's glyphs
    # (its darkest pixels) are hidden. A menu that is a surface of its own may lie beneath.
    [[ $want =~ ^\+([0-9]+)\+([0-9]+)$ ]]
    left=$((mx > BASH_REMATCH[1] ? mx : BASH_REMATCH[1]))
    top=$((my > BASH_REMATCH[2] ? my : BASH_REMATCH[2]))
    right=$((mx + mw < BASH_REMATCH[1] + w ? mx + mw : BASH_REMATCH[1] + w))
    bottom=$((my + mh < BASH_REMATCH[2] + h ? my + mh : BASH_REMATCH[2] + h))
    for s in before-menu menu; do
        convert "$E2E_DIR/shots/$s.png" -crop "$((right - left))x$((bottom - top))+$left+$top" \
            +repage -colorspace Gray -depth 8 "gray:$E2E_DIR/shots/$s.overlap"
    done
    read -r glyphs hidden < <(python3 - "$E2E_DIR/shots/before-menu.overlap" \
        "$E2E_DIR/shots/menu.overlap" <<'PY'
import sys
before, after = (open(path, "rb").read() for path in sys.argv[1:3])
dark = [i for i, v in enumerate(before) if v < 80]
print(len(dark), sum(1 for i in dark if after[i] >= 80))
PY
    )
    above() { [ "$glyphs" -gt 20 ] && [ "$((hidden * 2))" -gt "$glyphs" ]; }
    e2e_check "it is drawn above the panel ($hidden of the panel's $glyphs glyph pixels hidden \
where they overlap, $((right - left))x$((bottom - top))+$left+$top)" above
    pointer move:$((mx + mw / 2)),$((my + mh - 14)) \
        wait:300 press wait:100 release
    gone() { ! kill -0 "$E2E_APP_PID" 2>/dev/null; }
    e2e_check "its Exit Application ends the gauge" e2e_wait 10 "the gauge to end" gone
else
    e2e_fail "the right-click menu opens" "$(menu)"
fi

e2e_log "times: all checked $(e2e_elapsed) s"
e2e_finish
