# shellcheck shell=bash disable=SC2034  # variables here are read by the scripts that source it
# A private X desktop for the gauge, sourced by the end-to-end tests, the benchmarks and the
# screenshots: Xvfb on a free display with two monitors (LEFT 1920x1080+0+0, RIGHT
# 1280x1024+1920+0), openbox, xcompmgr, a full-screen backdrop of a known colour, an XEmbed tray
# on demand, and helpers to start, wait, look and click. Every process started here is stopped by
# its pid on exit, pass or fail. The tests count their results with tests/e2e/check.sh on top.
#
# Usage:  source scripts/lib/desktop.sh PATH_TO_NET_VANTREL; e2e_start_desktop; e2e_start_app
# Environment: E2E_KEEP=1 keeps the scratch directory. VANTREL_PROBE is tests/e2e/x_probe.cpp
# built (CTest sets it; otherwise the one of build-test/ is taken), which answers what the
# helpers ask the X server in lines read with `read`.

E2E_APP=${1:-}
VANTREL_PROBE=${VANTREL_PROBE:-$(dirname "${BASH_SOURCE[0]}")/../../build-test/tests/vantrel_probe}
# The script that was started, whatever sourced this file on its way.
E2E_NAME=$(basename "${BASH_SOURCE[-1]:-$0}" .sh)
E2E_SKIP=77

# The backdrop, a mid steel blue: far from both the light and the dark panel.
E2E_BACKDROP="60 110 140"
E2E_SCREEN_W=3200
E2E_SCREEN_H=1080
E2E_RIGHT="1920 0 1280 1024" # x y w h of the second monitor

E2E_PIDS=()
E2E_DIR=""
# The gauge's WM_CLASS, as a pattern: under Wine a Windows program's windows are named after its
# .exe.
E2E_CLASS=${E2E_CLASS:-'^net-vantrel$'}

# Qt's warnings start with "Qt warning: " (critical and fatal ones likewise), so that a test can
# tell them from the gauge's other lines; those look as they always do. Under Wine, QT_*
# variables are spelled WINEQT_*, and Qt writes to standard error only when told to.
export QT_MESSAGE_PATTERN='%{if-warning}Qt warning: %{endif}%{if-critical}Qt critical: %{endif}%{if-fatal}Qt fatal: %{endif}%{if-category}%{category}: %{endif}%{message}'
export WINEQT_MESSAGE_PATTERN=$QT_MESSAGE_PATTERN WINEQT_FORCE_STDERR_LOGGING=1
# The logs and pids of every run of the gauge (a command of e2e_spawn that names $E2E_APP).
E2E_GAUGE_LOGS=()
E2E_GAUGE_PIDS=()
# Extended regular expressions for the warnings a test expects of the gauge: e2e_expect_warning.
E2E_EXPECTED_WARNINGS=()

e2e_log() { printf '%s: %s\n' "$E2E_NAME" "$*"; }

e2e_skip()
{
    e2e_log "SKIP: $*"
    exit "$E2E_SKIP"
}

# Results: each check passes or fails, counted for the closing line; tests/e2e/check.sh ends a
# test on them. A script that is no test counts nothing, but gives up the same way.
E2E_PASSED=0
E2E_FAILED=0

e2e_pass()
{
    E2E_PASSED=$((E2E_PASSED + 1))
    e2e_log "PASS: $1"
}

# e2e_fail WHAT [DETAIL]
e2e_fail()
{
    E2E_FAILED=$((E2E_FAILED + 1))
    e2e_log "FAIL: $1${2:+ ($2)}"
}

e2e_summary() { e2e_log "$E2E_PASSED passed, $E2E_FAILED failed"; }

# Gives up after a step the rest depends on failed: says what, shows the logs, exits with 1.
e2e_abort()
{
    e2e_fail "$1" "${2:-}"
    e2e_dump_logs
    e2e_summary
    exit 1
}

e2e_dump_logs()
{
    local f
    [ -n "$E2E_DIR" ] || return 0
    for f in "$E2E_DIR"/*.log; do
        [ -s "$f" ] || continue
        e2e_log "--- $(basename "$f") (last lines)"
        tail -n 15 "$f" | sed 's/^/    /'
    done
}

# --- processes -------------------------------------------------------------------------------

# e2e_spawn VAR NAME COMMAND...: starts COMMAND in the background with its output in
# NAME.log, records its pid for the exit trap and stores it in VAR.
e2e_spawn()
{
    local var=$1 name=$2
    shift 2
    "$@" >>"$E2E_DIR/$name.log" 2>&1 &
    local pid=$! arg
    E2E_PIDS+=("$pid")
    printf -v "$var" '%s' "$pid"
    for arg in "$@"; do
        if [ -n "$E2E_APP" ] && [ "$arg" = "$E2E_APP" ]; then
            E2E_GAUGE_LOGS+=("$name")
            E2E_GAUGE_PIDS+=("$pid")
            break
        fi
    done
}

# True while the process runs (a zombie counts as ended).
e2e_alive()
{
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# e2e_stop PID [SIGNAL]: SIGNAL (TERM), a bounded wait, then KILL; reaps it.
e2e_stop()
{
    local pid=$1 signal=${2:-TERM} i
    e2e_alive "$pid" || {
        wait "$pid" 2>/dev/null
        return 0
    }
    kill "-$signal" "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        e2e_alive "$pid" || break
        sleep 0.1
    done
    e2e_alive "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

e2e_cleanup()
{
    local i
    trap - EXIT INT TERM
    # Newest first, so clients go before the window manager and the X server.
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        e2e_stop "${E2E_PIDS[i]}"
    done
    e2e_remove_scratch
}

# Removes the scratch directory, unless E2E_KEEP=1 asks to keep it.
e2e_remove_scratch()
{
    if [ -n "$E2E_DIR" ] && [ -d "$E2E_DIR" ]; then
        if [ "${E2E_KEEP:-0}" = 1 ]; then
            e2e_log "scratch files kept in $E2E_DIR"
        else
            rm -rf "$E2E_DIR"
        fi
    fi
}

# --- the gauge's warnings --------------------------------------------------------------------

# e2e_expect_warning ERE...: warnings of the gauge this test expects, each matched anywhere in
# the line ("net-vantrel.shell: the session bus at .* does not answer").
e2e_expect_warning() { E2E_EXPECTED_WARNINGS+=("$@"); }

# e2e_warnings_in NAME: the warning lines of NAME.log, as "NAME: LINE".
e2e_warnings_in()
{
    [ -f "$E2E_DIR/$1.log" ] || return 0
    tr -d '\r' <"$E2E_DIR/$1.log" | { grep -E '^Qt (warning|critical|fatal): ' || true; } |
        sed "s|^|$1: |"
}

# Every warning line of the gauge's logs so far, those of logs emptied on the way first.
e2e_gauge_warnings()
{
    local name
    local -A seen=()
    [ -f "$E2E_DIR/gauge-warnings" ] && cat "$E2E_DIR/gauge-warnings"
    for name in "${E2E_GAUGE_LOGS[@]}"; do
        [ -z "${seen[$name]:-}" ] || continue
        seen[$name]=1
        e2e_warnings_in "$name"
    done
}

# The lines of standard input that no expected warning matches.
e2e_unexpected_warnings()
{
    if [ ${#E2E_EXPECTED_WARNINGS[@]} -eq 0 ]; then
        cat
    else
        local IFS='|'
        grep -vE "(${E2E_EXPECTED_WARNINGS[*]})" || true
    fi
}

# e2e_clear_log NAME: empties the gauge's NAME.log, for a test that reads it afresh, and keeps
# the warnings in it for the end of the test.
e2e_clear_log()
{
    e2e_warnings_in "$1" >>"$E2E_DIR/gauge-warnings"
    : >"$E2E_DIR/$1.log"
}

# --- waiting ---------------------------------------------------------------------------------

# Milliseconds on a monotonic-enough clock, for deadlines.
e2e_now_ms() { echo $(($(date +%s%N) / 1000000)); }

# e2e_wait SECONDS WHAT COMMAND...: polls COMMAND every 0.1 s until it succeeds; on timeout says
# what it waited for and returns 1. Bounded by the deadline whatever the command costs.
e2e_wait()
{
    local seconds=$1 what=$2
    shift 2
    local deadline=$(($(e2e_now_ms) + seconds * 1000))
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        [ "$(e2e_now_ms)" -lt "$deadline" ] || break
        sleep 0.1
    done
    e2e_log "TIMEOUT after ${seconds}s waiting for: $what"
    [ -d "$E2E_DIR" ] || e2e_log "the scratch directory $E2E_DIR is gone: was it removed?"
    return 1
}

# e2e_stays TENTHS COMMAND...: true while COMMAND holds, checked every tenth of a second for
# that many tenths.
e2e_stays()
{
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 || return 1
        sleep 0.1
    done
}

# e2e_wait_exit PID SECONDS: waits for a process started by e2e_spawn to end and puts its exit
# status in E2E_EXIT_STATUS. (Not in a subshell: only this shell can reap it.)
E2E_EXIT_STATUS=""
e2e_wait_exit()
{
    local pid=$1 seconds=$2
    local deadline=$(($(e2e_now_ms) + seconds * 1000))
    E2E_EXIT_STATUS=""
    while [ "$(e2e_now_ms)" -lt "$deadline" ]; do
        if ! e2e_alive "$pid"; then
            wait "$pid"
            E2E_EXIT_STATUS=$?
            return 0
        fi
        sleep 0.1
    done
    e2e_log "TIMEOUT after ${seconds}s waiting for process $pid to end"
    return 1
}

# --- the desktop -----------------------------------------------------------------------------

e2e_require()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || e2e_skip "$tool is not installed"
    done
}

# A window manager that keeps the backdrop at the bottom and leaves the backdrop and the click
# target without frames, where they are put.
e2e_openbox_config()
{
    local rules='<application name="vantrel-backdrop"><decor>no</decor><focus>no</focus><layer>below</layer><position force="yes"><x>0</x><y>0</y></position></application><application title="vantrel-clicks"><decor>no</decor><focus>no</focus></application>'
    if [ -r /etc/xdg/openbox/rc.xml ]; then
        sed -e "s#</applications>#${rules}</applications>#" \
            -e 's#<keepBorder>yes</keepBorder>#<keepBorder>no</keepBorder>#' \
            /etc/xdg/openbox/rc.xml
    else
        printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
        printf '<theme><keepBorder>no</keepBorder></theme><applications>%s</applications>' "$rules"
        printf '</openbox_config>\n'
    fi
}

# e2e_probe COMMAND ARGS...: tests/e2e/x_probe.cpp's answer.
e2e_probe() { "$VANTREL_PROBE" "$@"; }

e2e_has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
e2e_has_compositor() { xdotool search --name '^xcompmgr$'; }
e2e_backdrop_shown()
{
    local px
    px=$(e2e_root_pixel 2600 1060) && e2e_near "$px" "$E2E_BACKDROP" 1
}

E2E_WM_PID=""
E2E_COMPOSITOR_PID=""

# xcompmgr, which the desktop starts and a test may stop and start again.
e2e_start_compositor()
{
    e2e_spawn E2E_COMPOSITOR_PID xcompmgr xcompmgr
    e2e_wait 20 "xcompmgr to start" e2e_has_compositor || e2e_abort "xcompmgr starts"
}
e2e_stop_compositor()
{
    e2e_stop "$E2E_COMPOSITOR_PID"
    e2e_wait 20 "xcompmgr to end" eval '! e2e_has_compositor' || e2e_abort "xcompmgr ends"
}

# Starts the whole desktop; aborts the test when any part of it does not come up.
e2e_start_desktop()
{
    if [ -z "$E2E_APP" ]; then
        echo "usage: $0 PATH_TO_NET_VANTREL" >&2
        exit 2
    fi
    [ -x "$E2E_APP" ] || e2e_abort "the gauge is executable" "$E2E_APP"
    e2e_require Xvfb openbox xcompmgr xdotool xprop xwininfo xrandr xmessage import convert awk
    [ -x "$VANTREL_PROBE" ] ||
        e2e_abort "the X probe is built" "no $VANTREL_PROBE: build it with scripts/build.sh test"

    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e.XXXXXX") || e2e_abort "scratch directory"
    trap e2e_cleanup EXIT
    trap 'e2e_log "interrupted"; e2e_summary; exit 143' INT TERM

    # No session bus: the tray is the XEmbed one and the host's colour scheme reads as light.
    # Nothing from the caller's desktop either: no theme plug-in, style or scaling of its own.
    unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
        QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
        QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING
    # What an X session gives; a -platform argument would still win over it, were it read.
    export QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR="$E2E_DIR/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"

    local pid
    e2e_spawn pid xvfb Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN_W}x${E2E_SCREEN_H}x24" \
        -nolisten tcp -noreset 3>"$E2E_DIR/display"
    e2e_wait 20 "Xvfb to report its display" test -s "$E2E_DIR/display" ||
        e2e_abort "Xvfb starts"
    DISPLAY=:$(head -n 1 "$E2E_DIR/display")
    export DISPLAY
    e2e_wait 10 "the X server at $DISPLAY" xprop -root _NET_SUPPORTING_WM_CHECK ||
        e2e_abort "the X server answers"

    if ! xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen >/dev/null 2>&1 ||
        ! xrandr --setmonitor RIGHT 1280/338x1024/270+1920+0 none >/dev/null 2>&1; then
        e2e_abort "two monitors set with xrandr"
    fi

    e2e_openbox_config >"$E2E_DIR/rc.xml"
    e2e_spawn E2E_WM_PID openbox openbox --sm-disable --config-file "$E2E_DIR/rc.xml"
    e2e_wait 20 "openbox to manage the screen" e2e_has_wm || e2e_abort "openbox starts"
    e2e_start_compositor

    # The backdrop: an empty message box in one colour. One pixel larger than the screen, or
    # openbox takes it for an old-style full-screen window and raises it above all once clicked.
    local colour
    # shellcheck disable=SC2086
    colour=$(printf '#%02X%02X%02X' $E2E_BACKDROP)
    e2e_spawn pid backdrop xmessage -name vantrel-backdrop -bg "$colour" -fg "$colour" \
        -xrm '*borderWidth: 0' -xrm '*displayCaret: false' \
        -geometry "$((E2E_SCREEN_W + 1))x$((E2E_SCREEN_H + 1))+0+0" -buttons '' ''
    e2e_wait 30 "the backdrop to cover the screen" e2e_backdrop_shown ||
        e2e_abort "backdrop shown"
}

# --- looking ---------------------------------------------------------------------------------

# e2e_shot FILE [WxH+X+Y]: a screenshot of the composited screen, or of a part of it.
e2e_shot()
{
    if [ -n "${2:-}" ]; then
        import -window root -crop "$2" +repage "$1" 2>>"$E2E_DIR/import.log"
    else
        import -window root "$1" 2>>"$E2E_DIR/import.log"
    fi
}

# e2e_pixel FILE X Y: prints "R G B" of a pixel of an image.
e2e_pixel()
{
    local at="p{$2,$3}"
    convert "$1" -format "%[fx:round(255*$at.r)] %[fx:round(255*$at.g)] %[fx:round(255*$at.b)]" \
        info: 2>>"$E2E_DIR/import.log"
}

# e2e_root_pixel X Y: prints "R G B" of one pixel of the screen as it is now.
e2e_root_pixel() { e2e_probe pixel "$1" "$2"; }

# e2e_near "A B ..." "A B ..." TOLERANCE: true when both lists of numbers have the same length
# and differ by at most the tolerance in every place.
e2e_near()
{
    local -a a b
    read -r -a a <<<"$1"
    read -r -a b <<<"$2"
    local i d
    [ "${#a[@]}" -gt 0 ] && [ "${#a[@]}" -eq "${#b[@]}" ] || return 1
    for i in "${!a[@]}"; do
        d=$((a[i] - b[i]))
        [ "${d#-}" -le "$3" ] || return 1
    done
}

# e2e_luma "R G B": the brightness of a colour, 0 to 255.
e2e_luma() { awk '{ printf "%d\n", 0.299 * $1 + 0.587 * $2 + 0.114 * $3 }' <<<"$1"; }

# e2e_over "R G B" ALPHA "R G B": a colour at ALPHA (0-255) over an opaque one.
e2e_over()
{
    local -a c u
    read -r -a c <<<"$1"
    read -r -a u <<<"$3"
    local alpha=$2 i out=()
    for i in 0 1 2; do
        out+=($(((c[i] * alpha + u[i] * (255 - alpha) + 127) / 255)))
    done
    echo "${out[*]}"
}

# e2e_geometry WID: prints "X Y W H" of a window in root coordinates.
e2e_geometry() { e2e_probe geometry "$1" 2>/dev/null; }

# e2e_centred X Y W H: where the start-up rule puts the 440 x 100 window in that rectangle.
e2e_centred() { echo "$(($1 + ($3 - 440) / 2)) $(($2 + ($4 - 100) / 2))"; }

# e2e_centred_in X Y W H: "X Y 440 100", the window centred in that part of the screen within the
# window manager's work area (the whole screen where it reports none).
e2e_centred_in()
{
    local wax way waw wah
    read -r wax way waw wah < <(e2e_probe work-area 2>/dev/null) ||
        wax=0 way=0 waw=$E2E_SCREEN_W wah=$E2E_SCREEN_H
    local ax=$(($1 > wax ? $1 : wax)) ay=$(($2 > way ? $2 : way))
    local ar=$(($1 + $3 < wax + waw ? $1 + $3 : wax + waw))
    local ab=$(($2 + $4 < way + wah ? $2 + $4 : way + wah))
    echo "$(e2e_centred "$ax" "$ay" $((ar - ax)) $((ab - ay))) 440 100"
}

e2e_mapped() { [ "$(e2e_probe map-state "$1" 2>/dev/null)" = IsViewable ]; }
# The ICCCM state the window manager keeps: Normal, Iconic (minimised) or Withdrawn.
e2e_wm_state() { e2e_probe wm-state "$1" 2>/dev/null; }
e2e_iconic() { [ "$(e2e_wm_state "$1")" = Iconic ]; }
e2e_unmapped() { [ "$(e2e_probe map-state "$1" 2>/dev/null)" = IsUnMapped ]; }

# e2e_shape_size WID: "W H" of the window's shape, where it has one at its top-left.
e2e_shape_size()
{
    local x y w h
    read -r x y w h < <(e2e_probe shape "$1" 2>/dev/null) || return 0
    [ "$x $y" = "0 0" ] && echo "$w $h"
    return 0
}

# e2e_net_wm_state WID: the window's _NET_WM_STATE atoms, comma separated.
e2e_net_wm_state() { e2e_probe net-wm-state "$1" 2>/dev/null; }

# The gauge's window as it should be whenever it is shown: mapped, in the normal state, kept
# above the others and out of the taskbar.
e2e_shown_on_top()
{
    e2e_mapped "$1" && [ "$(e2e_wm_state "$1")" = Normal ] &&
        e2e_has_states "$1" _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR
}

# e2e_has_states WID STATE...: true when _NET_WM_STATE holds every STATE.
e2e_has_states()
{
    local states s
    states=",$(e2e_net_wm_state "$1" | tr -d ' '),"
    shift
    for s in "$@"; do
        [[ $states == *",$s,"* ]] || return 1
    done
}

# The gauge's mapped main window (managed, and wide unlike its tray icon), if there is one.
# E2E_MAIN_MIN_W: the least width in device pixels that counts as wide (lower for a gauge
# drawn at a scale below one).
E2E_MAIN_MIN_W=${E2E_MAIN_MIN_W:-300}
e2e_main_window_now()
{
    local w width
    for w in $(xdotool search --onlyvisible --class "$E2E_CLASS" 2>/dev/null); do
        read -r _ _ width _ < <(e2e_geometry "$w") || continue
        if [ "$(e2e_probe override-redirect "$w" 2>/dev/null)" = no ] &&
            [ "$width" -ge "$E2E_MAIN_MIN_W" ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# Mapped override-redirect top-level windows of the gauge: its open pop-up menus. (The tray
# icon is one too, but it lives inside the tray.)
e2e_menu_windows()
{
    local w
    for w in $(xdotool search --onlyvisible --class "$E2E_CLASS" 2>/dev/null); do
        e2e_probe top-level "$w" 2>/dev/null &&
            [ "$(e2e_probe override-redirect "$w" 2>/dev/null)" = yes ] && echo "$w"
    done
}
e2e_menu_open() { [ -n "$(e2e_menu_windows)" ]; }
e2e_menu_closed() { [ -z "$(e2e_menu_windows)" ]; }

# --- the gauge -------------------------------------------------------------------------------

E2E_APP_PID=""
E2E_WIN=""

# Done waiting once the window is there or the gauge has died.
e2e_app_mapped() { e2e_main_window_now || ! e2e_alive "$E2E_APP_PID"; }

# e2e_start_app [ARGS...]: starts the gauge and waits for its main window.
# shellcheck disable=SC2120  # the arguments are the gauge's, often none
e2e_start_app()
{
    e2e_spawn E2E_APP_PID app "$E2E_APP" "$@"
    e2e_wait 30 "the gauge's main window to map" e2e_app_mapped ||
        e2e_abort "the gauge maps its main window"
    e2e_alive "$E2E_APP_PID" || e2e_abort "the gauge starts and keeps running"
    E2E_WIN=$(e2e_main_window_now)
}

# --- the tray --------------------------------------------------------------------------------

E2E_TRAY_PID=""

# An XEmbed tray at the bottom of the screen, kept out of the work area.
e2e_start_tray()
{
    e2e_spawn E2E_TRAY_PID trayer trayer --edge bottom --align right --widthtype pixel \
        --width 200 --heighttype pixel --height 30 --SetDockType true --SetPartialStrut true
}

# The tray's panel window, once trayer shows it.
e2e_tray_panel() { e2e_probe find-tray-panel 2>/dev/null; }

# Prints "ID X Y W H" of the gauge's icon embedded somewhere inside the tray's panel window.
e2e_tray_icon()
{
    local panel
    panel=$(e2e_tray_panel)
    [ -n "$panel" ] || return 1
    e2e_probe find-class "$panel" net-vantrel 2>/dev/null
}
e2e_no_tray_icon() { ! e2e_tray_icon; }
