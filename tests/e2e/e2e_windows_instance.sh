#!/usr/bin/env bash
# The Windows build as a user gets it, the unpacked zip, under Wine on a private X desktop: the
# gauge comes up again after it was ended hard (its process killed, taskkill /F), where Wine
# hands the new gauge the number of the one that ended; it comes up with TEMP and TMP naming a
# folder that is not there; and the end of the session ends it as "Exit" does, its lock gone.
# After each, the window shows and a second start brings the gauge back instead of stacking one.
#
# Usage: e2e_windows_instance.sh DIR
#   DIR: the unpacked zip (net-vantrel.exe beside its DLLs)
# shellcheck disable=SC2317  # the small helpers below run through e2e_wait
set -uo pipefail
dir=${1:-}
# shellcheck source=SCRIPTDIR/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh" "$dir/net-vantrel.exe"
E2E_CLASS='^net-vantrel\.exe$'
# Wine implements neither per-monitor DPI awareness v2 nor non-client DPI scaling; Qt says so.
e2e_expect_warning 'qt\.qpa\.windows: SetProcessDpiAwarenessContext\(.*\) failed: ' \
    'EnableNonClientDpiScaling\(\) failed for HWND .*\(Call not implemented\.\)'
e2e_require wine wineboot wineserver
e2e_start_desktop

# A Wine prefix of this test's own, made with the display set. Wine hands the program our
# environment too: no XDG_RUNTIME_DIR, which no Windows host has.
unset XDG_RUNTIME_DIR
export WINEPREFIX="$E2E_DIR/prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
trap 'wineserver -k >/dev/null 2>&1; e2e_cleanup' EXIT
{ wineboot -i && wineserver -w; } >>"$E2E_DIR/wine.log" 2>&1 || e2e_abort "a Wine prefix is made"

# A new Wine session, as a restart of the machine gives: what ran is gone, and the programs that
# start hand out the same process numbers as they did in the last one.
new_session()
{
    wineserver -k >/dev/null 2>&1
    wineserver -w
    wineserver -p30 </dev/null >>"$E2E_DIR/wine.log" 2>&1
}
wine_quiet() { wine "$@" </dev/null >>"$E2E_DIR/wine.log" 2>&1; }

# Lock files anywhere in the users' folders, where the gauge keeps its own, and the process
# number the one there is names.
locks() { find "$WINEPREFIX/drive_c/users" -name '*.lock' 2>/dev/null; }
lock_pid() { locks | head -n 1 | xargs -r head -n 1 | tr -d '\r'; }

# start_gauge LOG: true once the gauge shows its main window.
start_gauge()
{
    e2e_spawn E2E_APP_PID "$1" wine "$E2E_APP"
    e2e_wait 60 "the gauge's main window ($1)" e2e_app_mapped && e2e_alive "$E2E_APP_PID" &&
        E2E_WIN=$(e2e_main_window_now)
}

main_window_count()
{
    local w count=0
    for w in $(xdotool search --onlyvisible --class "$E2E_CLASS" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: no' &&
            [ "$(e2e_geometry "$w" | cut -d ' ' -f 3)" -ge 300 ] && count=$((count + 1))
    done
    echo "$count"
}

# second_start_brings_it_back LOG: a later start ends with status 0, and the one window there
# was is the one there is.
second_start_brings_it_back()
{
    local later
    e2e_spawn later "$1" wine "$E2E_APP"
    e2e_wait_exit "$later" 60 && [ "$E2E_EXIT_STATUS" = 0 ] && [ "$(main_window_count)" = 1 ] &&
        [ "$(e2e_main_window_now)" = "$E2E_WIN" ]
}

# check_comes_up NAME: the gauge starts and shows its window, and a second start brings it back.
# Where it does not come up, it is started again without what it left, for the next case.
check_comes_up()
{
    local log
    log=$(tr -c 'a-zA-Z0-9\n' - <<<"$1")
    if start_gauge "$log"; then
        e2e_pass "$1: the window shows"
        e2e_check "$1: a second start exits 0 and adds no window" \
            second_start_brings_it_back "$log-second"
        return 0
    fi
    e2e_fail "$1: the window shows"
    e2e_wait 20 "the gauge that did not come up to end" gone
    locks | xargs -r rm -f --
    start_gauge "$log-again" || e2e_abort "the gauge comes up again without its lock"
}

gone() { ! e2e_alive "$E2E_APP_PID"; }

# --- ended hard ------------------------------------------------------------------------------

# Killed, then Wine started again: the next gauge is given the number of the one that was killed.
new_session
start_gauge first || e2e_abort "the gauge comes up in a fresh session"
named=$(lock_pid)
kill -KILL "$E2E_APP_PID"
e2e_wait 20 "the gauge to end" gone || e2e_abort "the gauge ends when killed"
wait "$E2E_APP_PID" 2>/dev/null
e2e_check "killed: its lock is left behind, naming process ${named:-?}" [ -n "$named" ]
new_session
check_comes_up "killed, then Wine started again"
e2e_check "killed, then Wine started again: the new gauge has the number the lock named" \
    [ "$(lock_pid)" = "$named" ]

# Ended by taskkill /F, in the same session.
wine_quiet taskkill /F /IM net-vantrel.exe
e2e_wait 20 "the gauge to end" gone || e2e_abort "the gauge ends on taskkill /F"
wait "$E2E_APP_PID" 2>/dev/null
e2e_check "taskkill /F: its lock is left behind" [ -n "$(locks)" ]
check_comes_up "taskkill /F"

# --- the end of the session ----------------------------------------------------------------------

wine_quiet wineboot --end-session
if e2e_wait 30 "the gauge to end with the session" gone; then
    e2e_pass "the end of the session ends the gauge"
else
    e2e_fail "the end of the session ends the gauge"
fi
wait "$E2E_APP_PID" 2>/dev/null
e2e_check "the end of the session removes its lock" [ -z "$(locks)" ]
new_session
check_comes_up "the next session"
e2e_stop "$E2E_APP_PID"

# --- no temporary folder -----------------------------------------------------------------------

# The variables a Windows program starts with come from the user's registry, not from ours.
for variable in TEMP TMP; do
    wine_quiet reg add 'HKCU\Environment' /v "$variable" /d 'C:\users\Public\Missing' /f
done
check_comes_up "TEMP and TMP naming a folder that is not there"
e2e_stop "$E2E_APP_PID"

e2e_finish
