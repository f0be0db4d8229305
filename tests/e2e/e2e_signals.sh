#!/usr/bin/env bash
# The gauge on a real X desktop ended by SIGTERM, SIGINT and SIGHUP as "Exit" ends it: exit
# status 0, its socket and lock gone from the runtime folder, and the next start comes up as the
# first did. A signal ignored when it was started (nohup) stays ignored.
# Usage: e2e_signals.sh PATH_TO_NET_VANTREL
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$@"
e2e_start_desktop

runtime_listing() { find "$XDG_RUNTIME_DIR" -mindepth 1 -printf '%P %y\n' | sort; }
empty_runtime=$(runtime_listing)
made_something() { [ "$(runtime_listing)" != "$empty_runtime" ]; }

# start_gauge LOG [SIGNAL]: starts the gauge with SIGNAL ignored, as nohup does, and every other
# one at its default (a shell's background job would ignore SIGINT); true once its window shows
# and its socket and lock are in the runtime folder.
start_gauge()
{
    local ignored=()
    [ -n "${2:-}" ] && ignored=(--ignore-signal="$2")
    e2e_spawn E2E_APP_PID "$1" env --default-signal "${ignored[@]}" "$E2E_APP"
    e2e_wait 30 "the gauge's main window to map" e2e_app_mapped && e2e_alive "$E2E_APP_PID" &&
        e2e_wait 10 "its socket and lock in the runtime folder" made_something
}

for signal in TERM INT HUP; do
    if ! start_gauge "app-$signal"; then
        e2e_fail "SIG$signal: the gauge comes up before it" "$(runtime_listing | tr '\n' ' ')"
        e2e_stop "$E2E_APP_PID" KILL
        continue
    fi
    kill "-$signal" "$E2E_APP_PID"
    if e2e_wait_exit "$E2E_APP_PID" 20 && [ "$E2E_EXIT_STATUS" = 0 ]; then
        e2e_pass "SIG$signal: the gauge exits with status 0"
    else
        e2e_fail "SIG$signal: the gauge exits with status 0" "status ${E2E_EXIT_STATUS:-none}"
        e2e_stop "$E2E_APP_PID" KILL
    fi
    if [ "$(runtime_listing)" = "$empty_runtime" ]; then
        e2e_pass "SIG$signal: its socket and lock are gone"
    else
        e2e_fail "SIG$signal: its socket and lock are gone" "left: $(runtime_listing | tr '\n' ' ')"
    fi
done

# Each start after the first came after a signal; one more after the last.
if start_gauge app-next; then
    e2e_pass "the next start shows the window"
else
    e2e_fail "the next start shows the window"
fi
e2e_stop "$E2E_APP_PID"

# Under nohup, SIGHUP is no request to end.
if start_gauge app-nohup HUP; then
    kill -HUP "$E2E_APP_PID"
    sleep 1
    e2e_check "SIGHUP ignored from the start: the gauge keeps running" e2e_alive "$E2E_APP_PID"
    kill -TERM "$E2E_APP_PID"
    if e2e_wait_exit "$E2E_APP_PID" 20 && [ "$E2E_EXIT_STATUS" = 0 ]; then
        e2e_pass "and SIGTERM still ends it with status 0"
    else
        e2e_fail "and SIGTERM still ends it with status 0" "status ${E2E_EXIT_STATUS:-none}"
    fi
else
    e2e_fail "SIGHUP ignored from the start: the gauge comes up"
fi

e2e_finish
