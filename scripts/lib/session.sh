# shellcheck shell=bash disable=SC2034,SC2153  # variables shared with the scripts around it
# A headless desktop session of a test's own, for the end-to-end tests that start a real desktop
# (GNOME Shell, KWin with Plasma, sway): a scratch folder with a HOME and an XDG_RUNTIME_DIR,
# private session and system buses that activate nothing, and every process started as the
# session's user with its environment and nothing of the caller's. As root that user is an
# unprivileged one made for the test and removed after it (sway refuses root; XWayland refuses
# clients of another user); otherwise it is the caller.
#
# Desktops double-fork (wlroots starts Xwayland so; so do the shells behind sway's exec lines),
# and pid 1 of a container may reap nothing: sourcing this file first re-executes the test as a
# child subreaper, so that whatever is orphaned becomes the test's own child, reaped by its shell.
# On exit, pass or fail, every process started here is stopped by its pid, newest first, and then
# any other process still below the test, each by its pid and named in the log.
#
# Usage, after tests/e2e/check.sh (which brings scripts/lib/desktop.sh):
#   source scripts/lib/session.sh "$@"
#   e2e_session_start; e2e_session_bus; e2e_spawn_user PIDVAR NAME COMMAND...
# Environment: E2E_KEEP=1 keeps the scratch folder; E2E_TEST_USER names the user to run as when
# root (made and removed unless it is there already).

if [ -z "${E2E_SUBREAPER:-}" ]; then
    command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed (scripts/install-deps.sh)"
    export E2E_SUBREAPER=1
    # prctl(PR_SET_CHILD_SUBREAPER) is kept across exec.
    exec python3 -c 'import ctypes, os, sys
if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:
    sys.exit("prctl(PR_SET_CHILD_SUBREAPER) failed")
os.execv("/bin/bash", ["bash"] + sys.argv[1:])' "${BASH_SOURCE[-1]}" "$@"
fi
# e2e_require_desktop TOOL...: skips, saying how to get it, when a part of the desktops is missing.
e2e_require_desktop()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            e2e_skip "$tool is not installed (scripts/install-deps.sh --desktops installs it)"
    done
}

# A desktop that crashes on its way out leaves no core file behind.
ulimit -c 0

# A name of this test's own: tests running at once (here or in another checkout) neither share
# the user nor remove it from under each other.
E2E_TEST_USER=${E2E_TEST_USER:-vantrel-e2e-$$}
# The user this test made, which it removes.
E2E_USER_MADE=""
E2E_UID=""
E2E_GID=""
E2E_RUN=""
E2E_HOME=""
# NAME=VALUE pairs for every process of the session, added to as its parts come up.
E2E_USER_ENV=()
# pid -> the signal that ends it best, where TERM is not (default TERM).
declare -A E2E_SIGNAL=()
E2E_T0=$(date +%s%N)

# Seconds since the test started, to two places.
e2e_elapsed() { awk -v a="$E2E_T0" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }'; }

e2e_session_user()
{
    if [ "$(id -u)" -ne 0 ]; then
        E2E_UID=$(id -u) E2E_GID=$(id -g)
        return 0
    fi
    local try stale
    # Users left by tests that were killed (a timeout) before they could remove theirs: the
    # number in the name is the test's pid. One still in use is not removed.
    for stale in $(getent passwd | sed -n 's/^\(vantrel-e2e-[0-9]*\):.*/\1/p'); do
        kill -0 "${stale##*-}" 2>/dev/null || userdel "$stale" >/dev/null 2>&1 || true
    done
    # Another test making a user at the same time holds the password files for a moment.
    for try in 1 2 3 4 5; do
        id -u "$E2E_TEST_USER" >/dev/null 2>&1 && break
        if useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$E2E_TEST_USER" 2>>"$E2E_DIR/useradd.log"; then
            E2E_USER_MADE=$E2E_TEST_USER
            break
        fi
        sleep 0.5
    done
    id -u "$E2E_TEST_USER" >/dev/null 2>&1 || e2e_abort "the test user $E2E_TEST_USER is made"
    E2E_UID=$(id -u "$E2E_TEST_USER") E2E_GID=$(id -g "$E2E_TEST_USER")
}

# The scratch folder (logs of every process, screenshots) with the session's HOME and runtime
# folder, the user, and the exit trap.
e2e_session_start()
{
    if [ -z "$E2E_APP" ]; then
        echo "usage: $0 PATH_TO_NET_VANTREL" >&2
        exit 2
    fi
    [ -x "$E2E_APP" ] || e2e_abort "the gauge is executable" "$E2E_APP"
    [ -x "$VANTREL_PROBE" ] ||
        e2e_abort "the probe is built" "no $VANTREL_PROBE: build it with scripts/build.sh test"
    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-$E2E_NAME.XXXXXX") || e2e_abort "scratch folder"
    trap e2e_session_cleanup EXIT
    trap 'e2e_log "interrupted"; e2e_summary; exit 143' INT TERM
    # The session's user reads its configuration here and runs the gauge from where it was built.
    chmod 755 "$E2E_DIR"
    e2e_session_user
    E2E_RUN=$E2E_DIR/run
    E2E_HOME=$E2E_DIR/home
    mkdir -m 700 "$E2E_RUN" "$E2E_HOME"
    mkdir -p "$E2E_HOME/.config" "$E2E_HOME/.local/share" "$E2E_HOME/.cache" "$E2E_DIR/shots"
    chown -R "$E2E_UID:$E2E_GID" "$E2E_RUN" "$E2E_HOME" "$E2E_DIR/shots"
}

# The whole environment of a process of the session, NUL-separated.
e2e_user_env()
{
    printf '%s\0' PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$E2E_HOME" \
        USER="$E2E_TEST_USER" LOGNAME="$E2E_TEST_USER" LANG=C.UTF-8 XDG_RUNTIME_DIR="$E2E_RUN" \
        XDG_CONFIG_HOME="$E2E_HOME/.config" XDG_DATA_HOME="$E2E_HOME/.local/share" \
        XDG_CACHE_HOME="$E2E_HOME/.cache" NO_AT_BRIDGE=1 QT_MESSAGE_PATTERN="$QT_MESSAGE_PATTERN" \
        "${E2E_USER_ENV[@]}"
}

# Puts in the array named $1 the command prefix that runs a program as the session's user in
# the session's environment; setpriv and env exec, so the program keeps the pid it starts with.
e2e_user_prefix()
{
    local -n e2e_prefix_out=$1
    local -a env
    mapfile -d '' env < <(e2e_user_env)
    e2e_prefix_out=()
    [ "$(id -u)" -eq 0 ] &&
        e2e_prefix_out=(setpriv --reuid="$E2E_UID" --regid="$E2E_GID" --init-groups)
    e2e_prefix_out+=(env -i "${env[@]}")
}

# e2e_as_user COMMAND...: runs COMMAND in the session, in the foreground.
e2e_as_user()
{
    local -a prefix
    e2e_user_prefix prefix
    "${prefix[@]}" "$@"
}

# e2e_spawn_user VAR NAME COMMAND...: starts COMMAND in the session in the background, its
# output in NAME.log, its pid in VAR and in the list stopped on exit.
e2e_spawn_user()
{
    local var=$1 name=$2
    shift 2
    local -a prefix
    e2e_user_prefix prefix
    e2e_spawn "$var" "$name" "${prefix[@]}" "$@"
}

# --- processes -----------------------------------------------------------------------------

# e2e_descendants [SKIP]: every process below the test's shell, one pid a line, but the shell
# asking and the subshell SKIP with what runs below them.
e2e_descendants()
{
    local self=$BASHPID skip=${1:-} p stat ppid
    local -A children=()
    for p in /proc/[0-9]*; do
        stat=$(cat "$p/stat" 2>/dev/null) || continue
        # The name, in brackets, may hold spaces: the parent is the second field after it.
        read -r _ ppid _ <<<"${stat##*) }"
        children[$ppid]+=" ${p#/proc/}"
    done
    local -a queue=("$$")
    local current child
    while [ ${#queue[@]} -gt 0 ]; do
        current=${queue[0]}
        queue=("${queue[@]:1}")
        for child in ${children[$current]:-}; do
            [ "$child" = "$self" ] || [ "$child" = "$skip" ] && continue
            echo "$child"
            queue+=("$child")
        done
    done
}

# Processes still running below the test, but the subshell asking.
e2e_session_processes()
{
    local me=$BASHPID p
    for p in $(e2e_descendants "$me"); do
        e2e_alive "$p" && echo "$p"
    done
}

e2e_session_cleanup()
{
    local i p round
    trap - EXIT INT TERM
    local t0 name
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        p=${E2E_PIDS[i]}
        t0=$(e2e_now_ms) name=$(cat "/proc/$p/comm" 2>/dev/null)
        e2e_stop "$p" "${E2E_SIGNAL[$p]:-TERM}"
        [ $(($(e2e_now_ms) - t0)) -lt 1000 ] ||
            e2e_log "stopping pid $p ($name) took $(($(e2e_now_ms) - t0)) ms"
    done
    # What the desktop started on its own (Xwayland, helpers), each by its pid.
    for round in 1 2 3; do
        local left
        left=$(e2e_session_processes)
        [ -n "$left" ] || break
        for p in $left; do
            e2e_log "left over: pid $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-80)"
            e2e_stop "$p"
        done
    done
    e2e_remove_user
    e2e_remove_scratch
}

# The user this test made goes, with what it left at the top of the shared temporary folders
# (an X server's lock file, a folder of the gauge's own).
e2e_remove_user()
{
    [ -n "$E2E_USER_MADE" ] || return 0
    find /tmp /dev/shm -mindepth 1 -maxdepth 1 -user "$E2E_UID" -exec rm -rf -- {} + 2>/dev/null
    userdel "$E2E_USER_MADE" 2>>"$E2E_DIR/useradd.log" ||
        e2e_log "the test user $E2E_USER_MADE stays: $(tail -n 1 "$E2E_DIR/useradd.log")"
    E2E_USER_MADE=""
}

# "N processes, PSS M MiB": what the session's processes take together now.
e2e_session_memory()
{
    local p pss=0 n=0 v
    for p in $(e2e_session_processes); do
        v=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null)
        [ -n "$v" ] || continue
        pss=$((pss + v))
        n=$((n + 1))
    done
    echo "$n processes, PSS $((pss / 1024)) MiB"
}

# The gauge's own: "peak RSS N MiB, PSS M MiB".
e2e_process_memory()
{
    echo "peak RSS $(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$1/status") MiB," \
        "PSS $(awk '/^Pss:/ { print int($2 / 1024) }' "/proc/$1/smaps_rollup") MiB"
}

# --- D-Bus ---------------------------------------------------------------------------------

# e2e_bus_config TYPE SOCKET: a bus open to its one user that activates nothing, so that every
# process of the session is one the test started.
e2e_bus_config()
{
    cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <keep_umask/>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
}

e2e_busctl() { e2e_as_user busctl --user --no-pager "$@"; }
e2e_has_name() { e2e_busctl status "$1" >/dev/null 2>&1; }

# e2e_private_bus KIND SOCKET VARIABLE: a dbus-daemon of the session's user with KIND's
# configuration listening on SOCKET, whose address the user's processes get in VARIABLE.
e2e_private_bus()
{
    local pid
    e2e_bus_config "$1" "$2" >"$E2E_DIR/$1-bus.conf"
    e2e_spawn_user pid "$1-bus" dbus-daemon --nofork --nopidfile \
        --config-file="$E2E_DIR/$1-bus.conf"
    E2E_USER_ENV+=("$3=unix:path=$2")
    e2e_wait 10 "the $1 bus" test -S "$2" || e2e_abort "the private $1 bus starts"
}

# The session bus, for the desktop, its tray and the gauge.
e2e_session_bus()
{
    e2e_private_bus session "$E2E_RUN/bus" DBUS_SESSION_BUS_ADDRESS
    e2e_wait 10 "the session bus to answer" e2e_busctl list || e2e_abort "the session bus answers"
}

# A bus in the place of the system bus, for a desktop that will not start without one.
e2e_system_bus() { e2e_private_bus system "$E2E_RUN/system_bus_socket" DBUS_SYSTEM_BUS_ADDRESS; }

# --- looking -------------------------------------------------------------------------------

# The display of the session's Xwayland: its first argument. (Display numbers are not fixed:
# other X servers on the machine may hold :0.)
e2e_xwayland_display()
{
    local p
    for p in $(e2e_session_processes); do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = Xwayland ] || continue
        tr '\0' '\n' <"/proc/$p/cmdline" | sed -n '2p' | grep '^:' && return 0
    done
    return 1
}

# e2e_json JSON KEY...: each KEY's value of a JSON object (or of a JSON list's first object), a
# line each (true or false, a list's items separated by spaces); e2e_json_length JSON: how many
# items a JSON list holds; e2e_json_index JSON TEXT: where TEXT first stands in a JSON list of
# texts (-1 where it does not).
e2e_json() { "$VANTREL_PROBE" json "$@"; }
e2e_json_length() { "$VANTREL_PROBE" json-length "$1"; }
e2e_json_index() { "$VANTREL_PROBE" json-index "$1" "$2"; }

# e2e_check_gauge_window JSON WHERE: the gauge's window as the compositor itself reports it
# ({x, y, w, h, above, skipTaskbar, undecorated, x11, workArea: [x, y, w, h]}) is 440x100 through
# XWayland, kept above, out of the taskbar, undecorated and centred on the work area (WHERE says
# where the desktop's own panel leaves it).
e2e_check_gauge_window()
{
    local x y w h x11 above skip undecorated want
    local -a area
    {
        read -r x && read -r y && read -r w && read -r h && read -r x11 && read -r above &&
            read -r skip && read -r undecorated && read -r -a area
    } < <("$VANTREL_PROBE" json "$1" x y w h x11 above skipTaskbar undecorated workArea)
    e2e_check "it is 440x100 (${w}x$h)" [ "${w}x$h" = 440x100 ]
    e2e_check "it comes through XWayland" [ "$x11" = true ]
    e2e_check "it is kept above" [ "$above" = true ]
    e2e_check "it is out of the taskbar" [ "$skip" = true ]
    e2e_check "it has no decoration" [ "$undecorated" = true ]
    if [ "${#area[@]}" -eq 4 ]; then
        want=$(e2e_centred "${area[@]}" | tr ' ' ,)
    else
        want="a work area of four numbers, not ${area[*]}"
    fi
    e2e_check "it is centred on the work area $2 (want $want, at $x,$y)" [ "$x,$y" = "$want" ]
}


# --- what every desktop is asked -------------------------------------------------------------
# The desktop's test defines how to look: shot NAME (a screenshot in $E2E_DIR/shots/NAME.png),
# windows (the gauge's windows as e2e_check_gauge_window reads them), shown and gone, and for
# the stacking, stacking (the windows' names, bottom first, as a JSON list) and raise_cover
# (makes the window vantrel-cover the active, raised one).

# The panel's body left of its first dot, in the desktop's own screenshot; the rest of the
# window is transparent.
e2e_panel_luma()
{
    local window
    window=$(windows)
    shot "$1" && e2e_luma "$(e2e_pixel "$E2E_DIR/shots/$1.png" \
        $(($(e2e_json "$window" x) + 12)) $(($(e2e_json "$window" y) + 17)))"
}
e2e_panel_dark() { [ "$(e2e_panel_luma now)" -lt 64 ]; }
e2e_panel_light() { [ "$(e2e_panel_luma now)" -gt 160 ]; }

# Kept above in deed: a newer window, made the active one, stays below the gauge.
e2e_check_stays_above()
{
    local cover_pid
    e2e_spawn_user cover_pid cover xmessage -name vantrel-cover -geometry 800x400+240+200 "a window"
    covered() { [[ "$(stacking)" == *vantrel-cover* ]]; }
    e2e_wait 10 "the other window" covered || e2e_fail "another window maps"
    raise_cover >/dev/null
    above_cover()
    {
        local order gauge cover
        order=$(stacking)
        gauge=$(e2e_json_index "$order" net-vantrel) && cover=$(e2e_json_index "$order" vantrel-cover) &&
            [ "$cover" -ge 0 ] && [ "$gauge" -gt "$cover" ]
    }
    e2e_check "it stays above a newer window made the active one ($(stacking))" \
        e2e_wait 5 "the gauge above the other window" above_cover
    e2e_stop "$cover_pid"
}

# From a dark panel: each theme command of the item's menu, clicked through dbusmenu, then
# Show/Hide Widget twice, which leaves the window where it was, above and out of the taskbar.
e2e_check_menu_commands()
{
    local label colour at window
    at=$(e2e_json "$(windows)" x y | paste -sd ' ')
    # No settings portal in these sessions: the host has no preference, which reads as light.
    while IFS='|' read -r label colour; do
        e2e_menu_click "$label" || e2e_fail "$label is clicked through dbusmenu"
        e2e_check "$label turns the panel $colour" \
            e2e_wait 10 "the panel to turn $colour" "e2e_panel_$colour"
    done <<'EOF'
Light Theme|light
Dark Theme|dark
System Theme|light
EOF
    e2e_menu_click "Show/Hide Widget"
    e2e_check "Show/Hide Widget hides the window" e2e_wait 10 "the window to go" gone
    e2e_menu_click "Show/Hide Widget"
    e2e_check "Show/Hide Widget shows it again" e2e_wait 10 "the window to come back" shown
    window=$(windows)
    e2e_check "shown again where it was, kept above, out of the taskbar" \
        [ "$(e2e_json "$window" x y above skipTaskbar | paste -sd ' ')" = "$at true true" ]
}

# e2e_finish_desktop MEMORY READY: the memory the gauge and the desktop take, "Exit
# Application" through the item's menu, and the end of the test.
e2e_finish_desktop()
{
    e2e_log "memory: the gauge $(e2e_process_memory "$E2E_APP_PID"); the desktop $1;" \
        "with the gauge $(e2e_session_memory)"
    e2e_sni_exit
    e2e_log "times: desktop ready $2 s, all checked $(e2e_elapsed) s"
    e2e_finish
}
