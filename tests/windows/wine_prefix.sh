#!/usr/bin/env bash
# The Wine prefix a run of the Windows build's tests shares: made fresh before them, and removed
# after them with everything still running in it.
# Usage: wine_prefix.sh make|remove DIR
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
case $action in
make)
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    # Without a display, as the tests run; no Mono or Gecko either, which would ask to be
    # installed.
    export WINEDLLOVERRIDES='mscoree,mshtml='
    env -u DISPLAY wineboot -i
    wineserver -w
    # One Wine session for the whole run, its background processes (services, explorer and the
    # like) started here with nowhere to write: started by a test, they would keep that test's
    # output open, and the test running, until the session ends. It ends 30 s after its last
    # program, or at remove.
    wineserver -p30 </dev/null >/dev/null 2>&1
    env -u DISPLAY wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
remove)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "usage: $0 make|remove DIR" >&2
    exit 2
    ;;
esac
