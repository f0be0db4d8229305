#!/usr/bin/env bash
# Where a user's gauges meet, on a real X desktop, whatever the host's folders are like: each
# case ends with the gauge's window shown, and where the user's gauges can meet, a second start
# brings the first back and exits 0 instead of stacking another. The cases: the runtime folder
# not writable (/proc/sys as root, /usr as a user) or too long for a socket's path; the
# temporary folder missing with no runtime folder; no runtime folder, after which nothing of the
# gauge or of Qt is left in /tmp; files or folders of the gauge's names made in
# /tmp first by another user; USER unset for two users. Other users are numbers of this test's
# own, taken through setpriv: root only. And a client that holds more idle connections to the
# gauge's socket than a desktop session's usual limit of descriptors, or a gauge that runs out
# of them: a second start still brings the hidden gauge back, while the client holds them and
# after it has gone.
# Usage: e2e_single_instance.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317,SC2154  # helpers run through e2e_wait; e2e_spawn sets pids
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_require setpriv
[ "$(id -u)" = 0 ] || e2e_skip "needs root, to run the gauge as other users through setpriv"
e2e_expect_warning 'net-vantrel\.shell: no place for gauges to meet; ' \
    'QStandardPaths: (XDG_RUNTIME_DIR not set|(wrong permissions on |error creating )?runtime dir)'
e2e_start_desktop

# Users with no name on this machine, numbered apart from those of a test run beside this one.
user_a=$((61000 + ($$ % 1000) * 3))
user_b=$((user_a + 1))
squatter=$((user_a + 2))
# The scratch folder is private to root: the other users need to reach their homes in it.
chmod 755 "$E2E_DIR"
for user in "$user_a" "$user_b" "$squatter"; do
    install -d -o "$user" -g "$user" -m 700 "$E2E_DIR/home-$user"
done
# A temporary folder shared by all, as /tmp is.
shared_tmp=$E2E_DIR/tmp
install -d -m 1777 "$shared_tmp"

# What this test's users leave in the real /tmp (the gauge's folders, Qt's runtime folder),
# removed after each case that uses it and at the end.
own_tmp_entries()
{
    find /tmp -mindepth 1 -maxdepth 1 \( -user "$user_a" -o -user "$user_b" -o -user "$squatter" \) \
        2>/dev/null
}
remove_own_tmp_entries() { own_tmp_entries | xargs -r rm -rf --; }
trap 'remove_own_tmp_entries; e2e_cleanup' EXIT
remove_own_tmp_entries

# run_as USER VAR=VALUE... -- COMMAND...: runs COMMAND in place of this shell (in a subshell of
# its own, or in the background) as USER, a number or root, in a bare environment: the desktop's
# display and platform, a home of its own, and the variables given.
run_as()
{
    local user=$1
    shift
    local -a vars=()
    while [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    shift
    local -a as_user=()
    [ "$user" = root ] || as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
    mkdir -p "$E2E_DIR/home-$user"
    exec "${as_user[@]}" env -i PATH="$PATH" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
        HOME="$E2E_DIR/home-$user" QT_MESSAGE_PATTERN="$QT_MESSAGE_PATTERN" "${vars[@]}" "$@"
}

# The gauge's main windows (managed, and wide unlike a tray icon), of process PID if given.
main_windows()
{
    local w
    local -a of=()
    [ -n "${1:-}" ] && of=(--all --pid "$1")
    for w in $(xdotool search --onlyvisible "${of[@]}" --class "$E2E_CLASS" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: no' &&
            [ "$(e2e_geometry "$w" | cut -d ' ' -f 3)" -ge 300 ] && echo "$w"
    done
}
shows_window() { [ -n "$(main_windows "$1")" ]; }
window_or_gone() { shows_window "$1" || ! e2e_alive "$1"; }

# A case's name as the name of its log.
slug() { tr -c 'a-zA-Z0-9\n' - <<<"$1"; }
app_log() { echo "$E2E_DIR/$(slug "$1").log"; }

started=""
# start LOG USER VAR=VALUE...: starts the gauge as USER with the variables given and sets
# started to its pid; true once its main window shows.
start()
{
    local log=$1 user=$2
    shift 2
    e2e_spawn started "$(slug "$log")" run_as "$user" "$@" -- "$E2E_APP"
    e2e_wait 30 "the gauge's window ($log)" window_or_gone "$started" && shows_window "$started"
}

# second_start LOG USER VAR=VALUE...: a later start by the same user with the same environment
# ends with status 0 and adds no window.
second_start()
{
    local log=$1 user=$2 before later
    shift 2
    before=$(main_windows | sort)
    e2e_spawn later "$(slug "$log")" run_as "$user" "$@" -- "$E2E_APP"
    e2e_wait_exit "$later" 30 && [ "$E2E_EXIT_STATUS" = 0 ] && [ "$(main_windows | sort)" = "$before" ]
}

stop_all()
{
    local pid
    for pid in "$@"; do
        e2e_stop "$pid"
    done
}

# --- the cases -------------------------------------------------------------------------------

# check_case NAME USER VAR=VALUE...: the gauge shows its window, and a second start brings it back.
check_case()
{
    local name=$1 first
    shift
    if start "$name" "$@"; then
        e2e_pass "$name: the window shows"
        first=$started
        e2e_check "$name: a second start brings the first back and exits 0" \
            second_start "$name-second" "$@"
        e2e_check "$name: the first one still runs" e2e_alive "$first"
        stop_all "$first"
    else
        e2e_fail "$name: the window shows" "$(tail -n 3 "$(app_log "$name")" | tr '\n' ' ')"
        stop_all "$started"
    fi
}

check_case "runtime folder /proc/sys, as root" root XDG_RUNTIME_DIR=/proc/sys TMPDIR="$shared_tmp"
check_case "runtime folder /usr, as a user" "$user_a" XDG_RUNTIME_DIR=/usr TMPDIR="$shared_tmp"

# A folder of the user's own as it should be, only its path too long for a socket's.
long_runtime=$E2E_DIR/runtime-$(printf 'a%.0s' {1..40})/$(printf 'b%.0s' {1..40})/$(printf 'c%.0s' {1..40})
install -d -m 700 -o "$user_a" -g "$user_a" "$long_runtime"
check_case "runtime folder too long for a socket" "$user_a" XDG_RUNTIME_DIR="$long_runtime" \
    TMPDIR="$shared_tmp"

check_case "temporary folder missing, no runtime folder" "$user_a" TMPDIR="$E2E_DIR/missing"
remove_own_tmp_entries

# Without a runtime folder the gauge meets in a folder of its own in /tmp, which goes with the
# gauge that made it; and Qt, which looks for a runtime folder as it starts, makes none of its
# own (runtime-<user>) there. A second start, which brings the first back, leaves nothing either.
name="no runtime folder, nothing left in /tmp"
user_entries() { find /tmp -mindepth 1 -maxdepth 1 -user "$user_b" -printf '%f ' 2>/dev/null; }
if start "$name" "$user_b"; then
    first=$started
    entries=$(user_entries)
    e2e_check "$name: while it runs, its socket is in /tmp/net-vantrel-$user_b, alone (${entries:-nothing})" \
        test "$entries" = "net-vantrel-$user_b " -a -S "/tmp/net-vantrel-$user_b/net-vantrel.socket"
    e2e_check "$name: a second start brings the first back and exits 0" \
        second_start "$name-second" "$user_b"
    kill -TERM "$first"
    if e2e_wait_exit "$first" 20 && [ "$E2E_EXIT_STATUS" = 0 ]; then
        e2e_pass "$name: the gauge ends with status 0"
    else
        e2e_fail "$name: the gauge ends with status 0" "status ${E2E_EXIT_STATUS:-none}"
        stop_all "$first"
    fi
    left=$(user_entries)
    e2e_check "$name: once it ended, nothing of the user's is in /tmp${left:+ (left: $left)}" \
        test -z "$left"
else
    e2e_fail "$name: the window shows" "$(tail -n 3 "$(app_log "$name")" | tr '\n' ' ')"
    stop_all "$started"
fi
remove_own_tmp_entries

# Another user was first with the names of the gauge's socket and lock in /tmp: those named
# after the user's name, and the folder named after the user's number. The gauge starts alone,
# says why, and leaves them be.
squatted_names=("net-vantrel-vantrel-a" "net-vantrel-vantrel-a.lock" "net-vantrel-$user_a")
squat()
{
    local kind=$1 name
    for name in "${squatted_names[@]}"; do
        if [ "$kind" = folder ]; then
            (run_as "$squatter" -- mkdir -m 777 "/tmp/$name")
        else
            (run_as "$squatter" -- sh -c "umask 0; echo 1 > '/tmp/$name'")
        fi
    done
}
squatted_as_made()
{
    local name
    for name in "${squatted_names[@]}"; do
        [ "$(stat -c %u "/tmp/$name" 2>/dev/null)" = "$squatter" ] || return 1
        if [ "$1" = folder ]; then
            [ -d "/tmp/$name" ] && [ -z "$(ls -A "/tmp/$name")" ] || return 1
        else
            [ "$(cat "/tmp/$name")" = 1 ] || return 1
        fi
    done
}
for kind in file folder; do
    name="a $kind of each name made first by another user"
    squat "$kind"
    if start "$name" "$user_a" USER=vantrel-a; then
        e2e_pass "$name: the window shows"
    else
        e2e_fail "$name: the window shows" "$(tail -n 3 "$(app_log "$name")" | tr '\n' ' ')"
    fi
    e2e_check "$name: the log says it starts without a place to meet" \
        grep -q 'no place for gauges to meet' "$(app_log "$name")"
    e2e_check "$name: the other user's ${kind}s are left as they were" squatted_as_made "$kind"
    stop_all "$started"
    remove_own_tmp_entries
done

# Two users with no USER: each has a gauge of their own.
name="USER unset for two users"
if start "$name (first user)" "$user_a" TMPDIR="$shared_tmp"; then
    first=$started
    if start "$name (second user)" "$user_b" TMPDIR="$shared_tmp"; then
        e2e_pass "$name: both windows show"
    else
        e2e_fail "$name: both windows show" "the second user's gauge shows none"
    fi
    e2e_check "$name: a second start of the second user brings theirs back" \
        second_start "$name-second" "$user_b" TMPDIR="$shared_tmp"
    stop_all "$first" "$started"
else
    e2e_fail "$name: the first user's window shows"
    stop_all "$started"
fi

# --- idle connections and too few descriptors --------------------------------------------------

e2e_require python3
# flood SOCKET COUNT OUT: a client that opens COUNT connections to SOCKET one after another
# (each waiting its turn while the gauge's queue is full), says nothing on any, writes how many
# it opened to OUT and holds them until it is stopped.
flood()
{
    exec python3 - "$@" <<'EOF'
import os, resource, socket, sys, time
path, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held, opened = [], 0
for _ in range(count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        opened += 1
    except OSError:
        pass
    held.append(s)
with open(out + ".part", "w") as f:
    f.write(f"{opened}\n")
os.rename(out + ".part", out)
while True:
    time.sleep(60)
EOF
}

# hide_gauge WINDOW: "Show/Hide Widget" from the panel's menu, as a user hides it.
hide_gauge()
{
    local wx wy
    read -r wx wy _ _ <<<"$(e2e_geometry "$1")"
    xdotool mousemove $((wx + 8)) $((wy + 17)) click 3
    e2e_wait 10 "the menu to open" e2e_menu_open &&
        xdotool key Down Return &&
        e2e_wait 10 "the gauge to be hidden" e2e_unmapped "$1"
}

# later_start LOG: a later start of the gauge with the descriptors' runtime folder ends with
# status 0.
later_start()
{
    local later
    e2e_spawn later "$(slug "$1")" run_as root XDG_RUNTIME_DIR="$fd_runtime" -- "$E2E_APP"
    e2e_wait_exit "$later" 30 && [ "$E2E_EXIT_STATUS" = 0 ]
}

# brought_back NAME WINDOW: a second start exits 0 and the hidden gauge shows again, alone.
brought_back()
{
    local name=$1 window=$2
    e2e_check "$name: a second start exits 0" later_start "$name-second"
    e2e_check "$name: the hidden gauge is shown again" \
        e2e_wait 10 "the gauge to show again" e2e_mapped "$window"
    e2e_check "$name: one gauge window" [ "$(main_windows | wc -l)" -eq 1 ]
}

descriptors() { find "/proc/$1/fd" -mindepth 1 -printf '%f\n' | wc -l; }
# limit_leaving PID FREE: the limit of descriptors that leaves process PID FREE more.
limit_leaving()
{
    find "/proc/$1/fd" -mindepth 1 -printf '%f\n' | awk -v free="$2" '
        { open[$1] = 1 }
        END { for (n = 0; free > 0; n++) if (!(n in open)) free--; print n }'
}

# flood_case NAME COUNT: hides the gauge, holds COUNT idle connections to its socket, and
# brings it back with a second start, while they are held and after the client has gone.
flood_case()
{
    local name=$1 count=$2 client opened
    opened=$E2E_DIR/$(slug "$name").opened
    hide_gauge "$fd_window" || e2e_fail "$name: the gauge can be hidden"
    e2e_spawn client "$(slug "$name")-client" flood "$fd_runtime/net-vantrel.socket" "$count" \
        "$opened"
    e2e_wait 120 "the client's $count connections" test -s "$opened" ||
        e2e_fail "$name: the client opens its connections"
    e2e_log "$name: the client opened $(cat "$opened" 2>/dev/null) of $count connections;" \
        "the gauge has $(descriptors "$fd_gauge") descriptors open"
    brought_back "$name, while the client holds them" "$fd_window"
    hide_gauge "$fd_window" || e2e_fail "$name: the gauge can be hidden again"
    e2e_stop "$client"
    brought_back "$name, after the client has gone" "$fd_window"
    e2e_check "$name: the gauge still runs" e2e_alive "$fd_gauge"
}

fd_runtime=$E2E_DIR/runtime-descriptors
install -d -m 700 "$fd_runtime"
# The usual soft limit of a desktop session.
e2e_spawn fd_gauge descriptors run_as root XDG_RUNTIME_DIR="$fd_runtime" \
    QT_LOGGING_RULES=net-vantrel.shell.debug=true -- prlimit --nofile=1024: "$E2E_APP"
if e2e_wait 30 "the gauge's window (descriptors)" window_or_gone "$fd_gauge" &&
    shows_window "$fd_gauge"; then
    fd_window=$(main_windows "$fd_gauge" | head -n 1)
    flood_case "1100 idle connections under a limit of 1024 descriptors" 1100
    # Now the gauge itself runs out: a few descriptors left to it, fewer than the connections
    # it keeps open.
    prlimit --pid "$fd_gauge" --nofile="$(limit_leaving "$fd_gauge" 4)":
    e2e_log "the gauge's descriptors: $(descriptors "$fd_gauge") open, the limit now" \
        "$(prlimit --pid "$fd_gauge" --nofile --noheadings --output SOFT)"
    flood_case "out of descriptors" 200
    prlimit --pid "$fd_gauge" --nofile=1024:
else
    e2e_fail "descriptors: the window shows" "$(tail -n 3 "$(app_log descriptors)" | tr '\n' ' ')"
fi
stop_all "$fd_gauge"

e2e_finish
