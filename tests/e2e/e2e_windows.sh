#!/usr/bin/env bash
# The Windows build as a user gets it, the unpacked zip, under Wine on a private X desktop, in
# one run of the gauge: the program file (a GUI program with its version); the window as Wine
# hands it to the window manager; the host's dark preference read from the registry and followed
# live; PowerShell first as Wine's own, which answers nothing, then played by the stand-in, whose
# counters grow at a known rate that the readouts must reach, with its arguments as it parsed
# them; hung queries killed with what they started; the tray menu in Wine's own tray window; and
# Exit Application.
#
# Usage: e2e_windows.sh DIR STANDIN REFERENCE
#   DIR: the unpacked zip (net-vantrel.exe beside its DLLs); STANDIN: the stand-in powershell.exe
#   (tests/support/standin_powershell.c); REFERENCE: panel_reference.exe (e2e/panel_reference.cpp)
# Environment: VANTREL_SHOTS_DIR=DIR keeps screenshots of the run there.
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
set -uo pipefail
dir=${1:-}
standin=${2:-}
reference_exe=${3:-}
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$dir/net-vantrel.exe"
E2E_CLASS='^net-vantrel\.exe$'
# Wine implements neither per-monitor DPI awareness v2 nor non-client DPI scaling; Qt says so.
e2e_expect_warning 'qt\.qpa\.windows: SetProcessDpiAwarenessContext\(.*\) failed: ' \
    'EnableNonClientDpiScaling\(\) failed for HWND .*\(Call not implemented\.\)'
e2e_require wine wineboot wineserver python3 compare
# What the build makes is never missing: a test that did not run must not look like one that
# passed.
[ -f "$standin" ] || e2e_abort "the stand-in powershell.exe is built" "usage: $0 DIR STANDIN REFERENCE"
[ -f "$reference_exe" ] || e2e_abort "panel_reference.exe is built" "usage: $0 DIR STANDIN REFERENCE"
shots=${VANTREL_SHOTS_DIR:-}

# --- the program file ------------------------------------------------------------------------

pe_check='
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
# The optional header follows the 24-byte file header; its Subsystem field is at 68.
subsystem = struct.unpack_from("<H", data, pe + 24 + 68)[0]
wanted = [s.encode("utf-16-le") for s in ("ProductName", "Net Vantrel", "FileVersion", sys.argv[2])]
sys.exit(0 if subsystem == 2 and all(w in data for w in wanted) else 1)'
version=$(basename "$dir" | sed -n 's/^net-vantrel-\(.*\)-win64$/\1/p')
e2e_check "a GUI program (no console) carrying its version ${version:-?}" \
    python3 -c "$pe_check" "$dir/net-vantrel.exe" "$version"

e2e_start_desktop

# A Wine prefix and session of this test's own, made with the display set: a Wine program
# started without one leaves the session's desktop without a display driver. The session's
# background processes write to a log, not to the test's output, which they would keep open.
export WINEPREFIX="$E2E_DIR/prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wine_cleanup()
{
    wineserver -k >/dev/null 2>&1
    e2e_cleanup
}
trap wine_cleanup EXIT
wineboot -i >>"$E2E_DIR/wine.log" 2>&1 || e2e_abort "a Wine prefix is made"
wineserver -w
wineserver -p30 </dev/null >>"$E2E_DIR/wine.log" 2>&1
wine cmd /c exit </dev/null >>"$E2E_DIR/wine.log" 2>&1

winpath() { printf 'Z:%s' "${1//\//\\}"; }
theme_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
apps_use_light_theme()
{
    wine reg add "$theme_key" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f \
        </dev/null >>"$E2E_DIR/wine.log" 2>&1
}
apps_use_light_theme 1 || e2e_abort "the registry takes AppsUseLightTheme"

# The stand-in's folder comes first on Windows' PATH, but is empty for now: PowerShell is Wine's
# own, which prints nothing.
standin_dir=$E2E_DIR/standin record=$E2E_DIR/record
mkdir -p "$standin_dir" "$record"
# 1.2 MiB/s down, 1.2 KiB/s up: "1.2 MB/s" and "1.2 KB/s" while within 4 % of it.
down_rate=1258291 up_rate=1229
echo "rate $down_rate $up_rate" >"$record/mode"

xdotool mousemove 2500 500
e2e_spawn E2E_APP_PID app env WINEPATH="$(winpath "$standin_dir")" \
    STANDIN_DIR="$(winpath "$record")" WINEQT_LOGGING_RULES='net-vantrel.sampling.debug=true' \
    WINEQT_FORCE_STDERR_LOGGING=1 wine "$E2E_APP"
e2e_wait 60 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the gauge maps its window"
e2e_alive "$E2E_APP_PID" || e2e_abort "the gauge keeps running"
E2E_WIN=$(e2e_main_window_now)

# --- the window ------------------------------------------------------------------------------

read -r wx wy ww wh <<<"$(e2e_geometry "$E2E_WIN")"
e2e_check "440 x 100 ($wx,$wy)" [ "$ww $wh" = "440 100" ]
# Wine sees Xvfb as one display of the whole screen (it reads XRandR's outputs, not the
# monitors set on them), so that is where it is centred.
e2e_check "centred on the display Wine sees" \
    [ "$wx $wy" = "$(e2e_centred 0 0 "$E2E_SCREEN_W" "$E2E_SCREEN_H")" ]
e2e_check "kept above and out of the taskbar and pager" \
    e2e_has_states "$E2E_WIN" _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER
e2e_check "managed by the window manager, without a frame" \
    bash -c "xwininfo -id $E2E_WIN | grep -q 'Override Redirect State: no' &&
        xprop -id $E2E_WIN _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0'"
e2e_check "the program's icon on the window" \
    bash -c "xprop -id $E2E_WIN _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL) = '"
shape=$(e2e_shape_size "$E2E_WIN")
e2e_check "shaped to the panel at its top-left ($shape)" [ -n "$shape" ]

light_panel=$(e2e_over "255 255 255" 204 "$E2E_BACKDROP")
dark_panel=$(e2e_over "10 14 26" 230 "$E2E_BACKDROP")
panel_pixel() { e2e_root_pixel $((wx + 8)) $((wy + 17)); }
panel_is() { e2e_near "$(panel_pixel)" "$1" 2; }
if e2e_wait 10 "a light, translucent panel" panel_is "$light_panel"; then
    e2e_pass "light panel blended over the backdrop ($light_panel)"
else
    e2e_fail "light panel blended over the backdrop" "$(panel_pixel)"
fi
e2e_check "the backdrop shows beside the panel" \
    e2e_near "$(e2e_root_pixel $((wx + 400)) $((wy + 80)))" "$E2E_BACKDROP" 1

# --- the readouts ----------------------------------------------------------------------------

# reference NAME DOWN UP THEME: the panel at those rates, drawn by the program's own painter with
# the same Windows fonts; sets ref_box to the readouts' box in it.
ref_box=""
reference()
{
    ref_box=$(env WINEPATH="$(winpath "$dir")" WINEQT_PLUGIN_PATH="$(winpath "$dir")" \
        wine "$reference_exe" "$2" "$3" "$4" "$E2E_BACKDROP" "$(winpath "$E2E_DIR/$1.png")" \
        </dev/null 2>>"$E2E_DIR/wine.log" | tr -d '\r')
    [[ $ref_box =~ ^[0-9]+x[0-9]+\+[0-9]+\+[0-9]+$ ]] && [ -s "$E2E_DIR/$1.png" ]
}
# readouts_are NAME: the readouts on the screen are those of the reference NAME, to within a
# few pixels of rounding.
readouts_are()
{
    local w h x y differing
    IFS='x+' read -r w h x y <<<"$2"
    e2e_shot "$E2E_DIR/readouts.png" "${w}x$h+$((wx + x))+$((wy + y))" || return 1
    convert "$E2E_DIR/$1.png" -crop "$2" +repage "$E2E_DIR/$1-readouts.png" || return 1
    differing=$(compare -metric AE -fuzz 3% "$E2E_DIR/readouts.png" "$E2E_DIR/$1-readouts.png" \
        null: 2>&1)
    [ "${differing%%[^0-9]*}" -le 4 ] 2>/dev/null
}
reference idle 0 0 light || e2e_abort "the reference panel is drawn"
idle_box=$ref_box
reference busy $down_rate $up_rate light || e2e_abort "the reference panel is drawn"
busy_box=$ref_box

# Wine's powershell.exe prints nothing: no reading, so the rates stay at zero.
empty_answers() { grep -c 'no reading from powershell: empty answer' "$E2E_DIR/app.log"; }
two_empty_answers() { [ "$(empty_answers)" -ge 2 ]; }
if e2e_wait 20 "reads answered by Wine's own powershell.exe" two_empty_answers; then
    e2e_pass "Wine's own powershell.exe is run, and answers nothing ($(empty_answers) reads)"
else
    e2e_fail "Wine's own powershell.exe is run, and answers nothing"
fi
e2e_check "its reads give rates of zero" readouts_are idle "$idle_box"
# The gauge's own lines (Qt's about Wine's DPI calls are not): that one debug line, no more.
e2e_check "and nothing is reported for them" \
    bash -c "! grep '^net-vantrel' '$E2E_DIR/app.log' | grep -vq 'no reading from powershell: empty answer'"
[ -n "$shots" ] && e2e_shot "$shots/windows-idle.png" "440x100+$wx+$wy"

# Now the stand-in, first on PATH.
cp "$standin" "$standin_dir/powershell.exe"
calls() { grep -c . "$record/pids" 2>/dev/null || echo 0; }
if e2e_wait 40 "the readouts to reach the stand-in's rates" readouts_are busy "$busy_box"; then
    e2e_pass "the readouts reach the stand-in's 1.2 MB/s down and 1.2 KB/s up ($(calls) reads)"
else
    e2e_fail "the readouts reach the stand-in's rates" "$(calls) reads"
fi
[ -n "$shots" ] && e2e_shot "$shots/windows-readouts.png" "440x100+$wx+$wy"
expected=$(printf '%s\0' -NoProfile -Command "Get-NetAdapterStatistics |
Where-Object { \$_.ReceivedBytes -gt 0 } |
Select-Object ReceivedBytes, SentBytes |
ConvertTo-Json
" | od -An -c)
e2e_check "powershell.exe gets exactly its three arguments, as it parses its command line" \
    [ "$(od -An -c <"$record/arguments")" = "$expected" ]

# Hung queries, each with a process of its own. Once the stand-in answers again, every hung one
# is gone within the 5 s timeout (and some slack for Wine), what they started included, which
# Windows would leave running but for the query's job object.
echo hang >"$record/mode"
grandchildren() { grep -c . "$record/grandchildren" 2>/dev/null || echo 0; }
# Matched by this test's Windows path of the stand-in in their command lines.
standin_pattern=$(winpath "$standin_dir/powershell.exe" | sed 's/[\\.]/\\&/g')
standins_running() { pgrep -fc "^$standin_pattern"; }
grandchildren_running() { pgrep -fc "^$standin_pattern --grandchild"; }
three_grandchildren() { [ "$(grandchildren)" -ge 3 ]; }
e2e_wait 30 "hung queries with processes of their own" three_grandchildren ||
    e2e_fail "hung queries start processes of their own"
hung=$(standins_running) hung_grandchildren=$(grandchildren_running)
echo "rate $down_rate $up_rate" >"$record/mode"
none_hung() { [ "$(grandchildren_running)" -eq 0 ] && [ "$(standins_running)" -le 1 ]; }
if [ "$hung_grandchildren" -ge 1 ] && e2e_wait 20 "every hung query and its process to end" none_hung; then
    e2e_pass "hung queries are killed with what they started ($hung ran, $hung_grandchildren started by them)"
else
    e2e_fail "hung queries are killed with what they started" \
        "$hung_grandchildren at first, $(grandchildren_running) still running"
fi

# --- the host's preference, live -------------------------------------------------------------

apps_use_light_theme 0
if e2e_wait 10 "the panel to turn dark after reg add ... /d 0" panel_is "$dark_panel"; then
    e2e_pass "dark once the registry says so ($dark_panel)"
else
    e2e_fail "dark once the registry says so" "$(panel_pixel)"
fi
[ -n "$shots" ] && e2e_shot "$shots/windows-dark.png" "440x100+$wx+$wy"
apps_use_light_theme 1
if e2e_wait 10 "the panel to turn light again" panel_is "$light_panel"; then
    e2e_pass "light again once the registry says so"
else
    e2e_fail "light again once the registry says so" "$(panel_pixel)"
fi

# --- the tray, in Wine's own tray window (no XEmbed tray here) --------------------------------

wine_tray() { xwininfo -root -tree | awk '/"Wine System Tray"/ { print $1; exit }'; }
has_wine_tray() { [ -n "$(wine_tray)" ]; }
e2e_wait 20 "Wine's tray window" has_wine_tray || e2e_abort "Wine shows a tray window"
tray=$(wine_tray)
# Hovering over the icon shows its tooltip, in a window of Wine's explorer (the text, "Net
# Vantrel", is only pixels there; the tray menu test checks it is the icon's).
tooltip_shown()
{
    local w g
    for w in $(xdotool search --onlyvisible --class '^explorer\.exe$' 2>/dev/null); do
        [ "$((w))" = "$((tray))" ] && continue
        g=$(e2e_geometry "$w") || continue
        # shellcheck disable=SC2086
        set -- $g
        [ "$3" -ge 30 ] && [ "$3" -le 300 ] && [ "$4" -ge 10 ] && [ "$4" -le 40 ] && return 0
    done
    return 1
}
read -r tx ty _ _ <<<"$(e2e_geometry "$tray")"
xdotool windowactivate --sync "$tray" >/dev/null 2>&1
xdotool mousemove $((tx + 10)) $((ty + 10)) sleep 0.5 mousemove $((tx + 11)) $((ty + 10))
if e2e_wait 10 "the icon's tooltip" tooltip_shown; then
    e2e_pass "hovering over the tray icon shows its tooltip"
    [ -n "$shots" ] && e2e_shot "$shots/windows-tray-tooltip.png" "300x80+0+0"
else
    e2e_fail "hovering over the tray icon shows its tooltip"
fi
menu_window() { e2e_menu_windows | head -n 1; }
# Opens the menu from the tray icon. A managed window like any other, the tray window may be
# covered, and a right click soon after a menu closed can be lost: a hand would click again.
open_menu()
{
    local try tx ty
    for try in 1 2 3 4 5; do
        [ -n "$(menu_window)" ] && return 0
        xdotool windowactivate --sync "$tray" >/dev/null 2>&1
        read -r tx ty _ _ <<<"$(e2e_geometry "$tray")"
        xdotool mousemove $((tx + 10)) $((ty + 10)) sleep 0.3 mousedown 3 sleep 0.1 mouseup 3
        e2e_wait 3 "the tray menu (click $try)" e2e_menu_open && return 0
    done
    return 1
}
# pick ENTRY: clicks an entry (1 Show/Hide, 2 Light, 3 Dark, 4 System, 5 Exit): keys reach the
# menu only while the tray window keeps the focus. Rows are found in the menu's own picture.
pick()
{
    local mx my mw mh y
    open_menu || return 1
    read -r mx my mw mh <<<"$(e2e_geometry "$(menu_window)")"
    [ -n "$shots" ] && [ "$1" = 3 ] && e2e_shot "$shots/windows-menu.png" "${mw}x$mh+$mx+$my"
    y=$(entry_row "$1" "$mx" "$my" "$mw" "$mh") || return 1
    xdotool mousemove $((mx + mw / 2)) $((my + y)) sleep 0.3 click 1
    e2e_wait 5 "the menu to close" e2e_menu_closed
}
# entry_row N X Y W H: the middle of the menu's Nth entry, from its top, found in its picture:
# one entry above the first separator, three between the two, one below the second.
rows_script='
import sys
w, h, n = (int(a) for a in sys.argv[1:4])
data = sys.stdin.buffer.read()
counts = {}
for v in data:
    counts[v] = counts.get(v, 0) + 1
background = max(counts, key=counts.get)
def longest_line(y):
    best = run = 0
    for v in data[y * w:(y + 1) * w]:
        run = run + 1 if abs(v - background) > 16 else 0
        best = max(best, run)
    return best
separators = []
for y in range(2, h - 2):
    if longest_line(y) >= w // 2:
        if separators and y - separators[-1][-1] <= 1:
            separators[-1].append(y)
        else:
            separators.append([y])
if len(separators) != 2:
    sys.exit(1)
s1, s2 = (sum(s) / len(s) for s in separators)
middles = [(1 + s1) / 2] + [s1 + (s2 - s1) * (2 * i + 1) / 6 for i in range(3)] + [(s2 + h - 1) / 2]
print(int(middles[n - 1]))'
entry_row()
{
    e2e_shot "$E2E_DIR/menu.png" "${4}x$5+$2+$3" || return 1
    convert "$E2E_DIR/menu.png" -colorspace gray -depth 8 gray:- |
        python3 -c "$rows_script" "$4" "$5" "$1"
}
if pick 1 && e2e_wait 5 "the strip to hide" e2e_unmapped "$E2E_WIN"; then
    e2e_pass "Show/Hide hides the strip"
else
    e2e_fail "Show/Hide hides the strip"
fi
if pick 1 && e2e_wait 5 "the strip to show" e2e_mapped "$E2E_WIN"; then
    e2e_pass "Show/Hide shows it again"
else
    e2e_fail "Show/Hide shows it again"
fi
if pick 3 && e2e_wait 5 "the dark theme" panel_is "$dark_panel"; then
    e2e_pass "Dark Theme from the tray menu"
else
    e2e_fail "Dark Theme from the tray menu" "$(panel_pixel)"
fi
if pick 5 && e2e_wait_exit "$E2E_APP_PID" 20 && [ "$E2E_EXIT_STATUS" = 0 ]; then
    e2e_pass "Exit Application ends the gauge with status 0"
else
    e2e_fail "Exit Application ends the gauge with status 0" "status ${E2E_EXIT_STATUS:-none}"
fi

e2e_finish
