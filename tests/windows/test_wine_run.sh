#!/usr/bin/env bash
# The Windows tests' runner ends with its program, with the program's output and status, while
# the Wine session that the program found missing goes on: the session's background processes,
# started then, do not hold the runner's output open.
# Usage: test_wine_run.sh RUNNER WINE
set -euo pipefail
runner=$1 wine=$2
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY
cleanup()
{
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
check()
{
    if [ "$1" = "$2" ]; then
        echo "PASS: $3"
    else
        echo "FAIL: $3: '$1', expected '$2'"
        failed=1
    fi
}
# Whether a process of the prefix whose command line has this in it runs.
runs_in_prefix()
{
    local pid
    for pid in $(pgrep -f "$1"); do
        if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo yes
            return
        fi
    done
    echo no
}

# A prefix whose session has ended, as one does 30 s after its last program; then a Wine server
# of its own is running, which lingers 60 s, but none of the session's background processes: the
# program run is the first, and starts them.
wineboot -i </dev/null >/dev/null 2>&1
wineserver -k
for _ in $(seq 600); do
    [ "$(runs_in_prefix wineserver)" = no ] && break
    sleep 0.1
done
wineserver -p60 </dev/null >/dev/null 2>&1
check "$(runs_in_prefix 'services\.exe')" no "no background processes before the run"

# Ends as the program ends: its output and errors (which Wine's background processes inherit)
# were read to the end while they run.
said=$(bash "$runner" "$wine" cmd /c echo hello 2>&1 | tr -d '\r')
check "$(runs_in_prefix 'services\.exe')" yes "the output ended with the program, not the session"
check "$said" hello "the program's output"

status=0
bash "$runner" "$wine" cmd /c exit 3 || status=$?
check "$status" 3 "the program's status"
exit "$failed"
