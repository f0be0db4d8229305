#!/usr/bin/env bash
# The gauge on KDE Plasma 5.27 natively, as a layer-shell surface of KWin (kde_session.sh's
# headless desktop): KWin lists it out of the taskbar and the pager, 440x100 and centred on the
# output, and in KWin's own screenshot it is drawn above a focused window and a newer one.
# Then, with KWin's fake input: a click on the panel leaves it where it was, a drag moves it by
# exactly the pointer's travel, a click outside the panel reaches the window beneath, and the
# panel's right-click menu opens and its last command ends the gauge.
# Usage: e2e_kde_layer.sh PATH_TO_NET_VANTREL [PATH_TO_VIRTUAL_POINTER]
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets the pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/session.sh" "$@"
# shellcheck source=SCRIPTDIR/../../scripts/lib/sni.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sni.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

plugin=$(dirname "$E2E_APP")/plugins/wayland-shell-integration/libvantrel_layer_shell.so
[ -f "$plugin" ] || e2e_skip "the gauge was built without its layer-shell plugin:" \
    "${VANTREL_LAYER_SHELL_MISSING:-see scripts/wayland-parts.sh}"
pointer_tool=${2:-}
# KWin grants its fake input to a program whose desktop entry asks for it.
kde_before_kwin()
{
    [ -n "$pointer_tool" ] || return 0
    mkdir -p "$E2E_DIR/data/applications"
    cat >"$E2E_DIR/data/applications/e2e-virtual-pointer.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=e2e virtual pointer
Exec=$(readlink -f "$pointer_tool")
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY
    chmod -R a+rX "$E2E_DIR/data"
    E2E_USER_ENV+=(XDG_DATA_HOME="$E2E_DIR/data")
}
# shellcheck source=SCRIPTDIR/kde_session.sh
source "$here/kde_session.sh"

shot() { e2e_as_user python3 "$here/kwin_shot.py" "$E2E_DIR/shots/$1.png" 2>>"$E2E_DIR/shot.log"; }
mkdir -p "$E2E_DIR/shots" && chmod 777 "$E2E_DIR/shots"
# Every window KWin has, with what the checks read.
all_windows()
{
    kwin_eval "workspace.clientList().map(c => { const g = c.frameGeometry;
        return { name: String(c.resourceName), cls: String(c.resourceClass), caption: String(c.caption),
                 x: g.x, y: g.y, w: g.width, h: g.height, skipTaskbar: c.skipTaskbar,
                 skipPager: c.skipPager, layer: c.layer, x11: c.windowId > 0,
                 stacking: c.stackingOrder, desktopWindow: c.desktopWindow, dock: c.dock }; })"
}
e2e_spawn_user cover_pid cover xmessage -name vantrel-cover -geometry 1000x600+140+100 -bg '#2040c0' \
    "a window"
covered() { [[ "$(all_windows)" == *vantrel-cover* ]]; }
e2e_wait 10 "the window beneath" covered || e2e_abort "a window maps"
e2e_wait 10 "KWin's picture" shot before || e2e_abort "KWin takes a screenshot"

# Started as a user's autostart would: no platform chosen for it.
e2e_spawn_user E2E_APP_PID app "$E2E_APP"
gauge() { all_windows | python3 -c 'import json, sys
found = [w for w in json.load(sys.stdin) if w["cls"] == "net-vantrel"]
print(json.dumps(found[0]) if len(found) == 1 else "")
sys.exit(0 if len(found) == 1 else 1)'; }
e2e_wait 30 "the gauge in KWin" gauge || e2e_abort "the gauge maps its surface"
window=$(gauge)
e2e_log "the gauge in KWin: $window"
w() { e2e_json "$window" "$@"; }
e2e_check "it is a Wayland surface, not one of XWayland" [ "$(w x11)" = false ]
# KWin's layers: 2 is that of ordinary windows, 3 the panels', 4 the one above them.
e2e_check "it is in KWin's layer above ordinary windows and panels (layer $(w layer))" \
    [ "$(w layer)" = 4 ]
e2e_check "it is out of the taskbar and the pager" \
    [ "$(w skipTaskbar skipPager | paste -sd ,)" = true,true ]
e2e_check "it is 440x100 ($(w w h | paste -sd x))" [ "$(w w h | paste -sd x)" = 440x100 ]
e2e_check "it is centred on the output (want 420,350, at $(w x y | paste -sd ,))" \
    [ "$(w x y | paste -sd ,)" = 420,350 ]

# In KWin's own picture: the panel over the focused window.
drawn()
{
    shot "$1" || return 1
    convert "$E2E_DIR/shots/before.png" "$E2E_DIR/shots/$1.png" -compose difference -composite \
        -crop 440x100+420+350 +repage -threshold 8% -format '%@' info: 2>/dev/null
}
has_panel() { box=$(drawn "$1") && [[ $box =~ ^([0-9]+)x([0-9]+)\+0\+0$ ]] &&
    [ "${BASH_REMATCH[1]}" -gt 100 ]; }
e2e_check "KWin draws the strip above the focused window" \
    e2e_wait 20 "the strip in KWin's picture" has_panel first
e2e_log "drawn at $box from the window's corner; panel body luma" \
    "$(e2e_luma "$(e2e_pixel "$E2E_DIR/shots/first.png" 432 367)"), the cover's" \
    "$(e2e_luma "$(e2e_pixel "$E2E_DIR/shots/before.png" 432 367)")"

# A newer window, made the active one, maps over the same place: the strip stays above it (beneath
# it, nearly all of the panel's pixels would change to the red of that window).
e2e_spawn_user cover2_pid cover2 xmessage -name vantrel-cover2 -geometry 900x500+190+150 \
    -bg '#c02040' "another window"
covered2() { [[ "$(all_windows)" == *vantrel-cover2* ]]; }
e2e_wait 10 "the newer window" covered2 || e2e_fail "another window maps"
kwin_eval "workspace.clientList().filter(c => String(c.resourceName) === 'vantrel-cover2').map(c => { workspace.activeClient = c; return 1; })" >/dev/null
above() { all_windows | python3 -c 'import json, sys
ws = {w["name"] if w["cls"] != "net-vantrel" else "gauge": w for w in json.load(sys.stdin)}
sys.exit(0 if ws["gauge"]["stacking"] > ws["vantrel-cover2"]["stacking"] else 1)'; }
e2e_check "KWin stacks it above the newer, active window" e2e_wait 5 "the gauge above" above
sleep 1 # a frame for the new window; what is checked is the picture after
shot second
changed=$(convert "$E2E_DIR/shots/first.png" "$E2E_DIR/shots/second.png" -compose difference \
    -composite -crop "${box%%+*}+420+350" +repage -threshold 8% -format '%[fx:mean]' info:)
e2e_log "share of the panel's pixels changed by the newer window: $changed"
e2e_check "and draws it above (the panel's pixels as they were)" \
    awk -v m="$changed" 'BEGIN { exit !(m < 0.2) }'

# --- the pointer -----------------------------------------------------------------------------

if [ -z "$pointer_tool" ]; then
    e2e_log "SKIP: the pointer's checks: no virtual pointer client was built (it comes with the plugin)"
    e2e_finish
fi
pointer() { e2e_as_user "$pointer_tool" 1280 800 "$@"; }
at() { e2e_json "$(gauge)" x y | paste -sd ,; }
pointer move:440,360 wait:200 press wait:100 release wait:500 ||
    e2e_fail "KWin takes the fake pointer's steps"
e2e_check "a click on the panel leaves it where it was (at $(at))" [ "$(at)" = 420,350 ]
steps=()
for i in $(seq 1 10); do steps+=("move:$((440 + 10 * i)),$((360 - 15 * i))" wait:30); done
pointer move:440,360 wait:200 press wait:100 "${steps[@]}" wait:200 release wait:500
moved() { [ "$(at)" = 520,200 ]; }
e2e_check "a drag moves it by exactly the travel (want 520,200, at $(at))" \
    e2e_wait 5 "the gauge at its new place" moved

# Outside the panel, inside the gauge's window: the window beneath takes the click. The newer
# window moves down out of the way and is activated by a click of its own, so that the older one
# is beneath the gauge's window and has to take the focus.
kwin_eval "workspace.clientList().filter(c => String(c.resourceName) === 'vantrel-cover2').map(c => {
    c.frameGeometry = { x: 190, y: 400, width: 900, height: 300 }; return 1; })" >/dev/null
active() { kwin_eval "workspace.activeClient ? String(workspace.activeClient.resourceName) : ''" |
    tr -d '"'; }
active_is() { [ "$(active)" = "$1" ]; }
pointer move:600,600 wait:200 press wait:100 release wait:300
e2e_check "a click on the newer window activates it" \
    e2e_wait 5 "the newer window active" active_is vantrel-cover2
pointer move:900,290 wait:200 press wait:100 release wait:300
e2e_check "a click outside the panel reaches the window beneath" \
    e2e_wait 5 "the older window active" active_is vantrel-cover

# The panel's right-click menu, and its last command, Exit Application.
shot before-menu
pointer move:640,210 wait:200 rpress wait:100 rrelease wait:800
# Where the picture changed near the press, where the menu opens (as WxH+X+Y of the whole).
menu() { shot menu && convert "$E2E_DIR/shots/before-menu.png" "$E2E_DIR/shots/menu.png" \
    -compose difference -composite -crop 400x300+630+200 +repage -threshold 8% -format '%@' info:; }
has_menu() { m=$(menu) && [[ $m =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    [ "${BASH_REMATCH[1]}" -gt 80 ] && [ "${BASH_REMATCH[2]}" -gt 80 ]; }
if e2e_wait 10 "the menu" has_menu; then
    [[ $m =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
    e2e_pass "the right-click menu opens (${BASH_REMATCH[1]}x${BASH_REMATCH[2]} at $((BASH_REMATCH[3] + 630)),$((BASH_REMATCH[4] + 200)))"
    pointer move:$((BASH_REMATCH[3] + 630 + BASH_REMATCH[1] / 2)),$((BASH_REMATCH[4] + 200 + BASH_REMATCH[2] - 14)) \
        wait:300 press wait:100 release
    gone() { ! kill -0 "$E2E_APP_PID" 2>/dev/null; }
    e2e_check "its Exit Application ends the gauge" e2e_wait 10 "the gauge to end" gone
else
    e2e_fail "the right-click menu opens" "$(menu)"
fi

e2e_log "times: desktop ready ${desktop_ready} s, all checked $(e2e_elapsed) s"
e2e_finish
