#!/usr/bin/env bash
# The gauge's memory with each kind of tray, on the benchmark's desktop (Xvfb, openbox,
# xcompmgr): no tray and no session bus (as bench/gauge_vs_conky.sh runs it); an XEmbed tray
# (trayer) that has taken the icon in; a StatusNotifierItem host (tests/support's watcher with a
# host, on a session bus of its own) that has read the item's IconPixmap, read again
# BENCH_ICON_READS times as hosts do when they are restarted. For each program given (builds to
# compare) and each case: RSS, PSS and anonymous memory BENCH_SETTLE_S seconds after the last
# step, and the anonymous memory mapping by mapping.
#
# Usage: bench/tray_memory.sh PATH_TO_FAKE_WATCHER PATH_TO_NET_VANTREL...
# Environment: BENCH_CASES (default "none xembed sni"), BENCH_SETTLE_S (default 5),
# BENCH_ICON_READS (default 3). Run by hand; not a test.
# shellcheck disable=SC2317  # the helpers below run through e2e_wait and traps
set -u

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WATCHER=${1:?the fake watcher program (tests/vantrel_fake_watcher of a build)}
shift
[ $# -gt 0 ] || {
    echo "usage: $0 PATH_TO_FAKE_WATCHER PATH_TO_NET_VANTREL..." >&2
    exit 2
}
PROGRAMS=("$@")
CASES=${BENCH_CASES:-none xembed sni}
SETTLE_S=${BENCH_SETTLE_S:-5}
ICON_READS=${BENCH_ICON_READS:-3}

# shellcheck source=SCRIPTDIR/../scripts/lib/desktop.sh
source "$BENCH_DIR/../scripts/lib/desktop.sh" "${PROGRAMS[0]}"
# shellcheck disable=SC2034  # read by the sourced helpers
E2E_NAME=tray_memory
e2e_require trayer dbus-daemon busctl
e2e_start_desktop
trap e2e_cleanup EXIT
xdotool mousemove 2500 500

memory()
{
    awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Anonymous:/ { a = $2 }
         END { printf "rss %d pss %d anon %d", r, p, a }' "/proc/$1/smaps_rollup"
}

anon_by_mapping()
{
    awk '/^[0-9a-f]+-[0-9a-f]+ / { n = ($6 == "") ? "[anon]" : $6; sub(/.*\//, "", n) }
         /^Anonymous:/ && $2 > 0 { a[n] += $2 }
         END { for (n in a) print a[n], n }' "/proc/$1/smaps" |
        sort -rn | head -n 12 | awk '{ printf "%s%s=%s", (NR > 1) ? " " : "", $2, $1 }'
}

ROWS=()
RUN=0
for program in "${PROGRAMS[@]}"; do
    for case in $CASES; do
        RUN=$((RUN + 1))
        unset DBUS_SESSION_BUS_ADDRESS
        tray_pid="" bus_pid="" watcher_pid=""
        case $case in
        none) ;;
        xembed) e2e_spawn tray_pid "trayer-$RUN" trayer --edge bottom --align right \
            --widthtype pixel --width 200 --heighttype pixel --height 30 --SetDockType true ;;
        sni)
            e2e_spawn bus_pid "bus-$RUN" dbus-daemon --session --nofork --print-address=3 \
                3>"$E2E_DIR/bus-$RUN-address"
            e2e_wait 10 "the session bus" test -s "$E2E_DIR/bus-$RUN-address" ||
                e2e_abort "a session bus starts"
            DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus-$RUN-address")
            export DBUS_SESSION_BUS_ADDRESS
            e2e_spawn watcher_pid "watcher-$RUN" "$WATCHER"
            e2e_wait 10 "the watcher" grep -q '^ready' "$E2E_DIR/watcher-$RUN.log" ||
                e2e_abort "the fake watcher starts"
            ;;
        *) e2e_abort "a known case: $case" ;;
        esac
        gauge_pid=""
        e2e_spawn gauge_pid "gauge-$RUN" "$program"
        E2E_APP_PID=$gauge_pid
        e2e_wait 30 "the gauge's window" e2e_app_mapped || e2e_abort "the gauge maps its window"
        case $case in
        xembed)
            e2e_wait 30 "the icon in the tray" e2e_tray_icon || e2e_abort "the icon is embedded"
            ;;
        sni)
            registered() { sed -n 's/^registered //p' "$E2E_DIR/watcher-$RUN.log" | grep -q .; }
            e2e_wait 30 "the item registered" registered || e2e_abort "the item registers"
            name=$(sed -n 's/^registered //p' "$E2E_DIR/watcher-$RUN.log" | tail -n 1)
            name=${name%%/*}
            for ((i = 0; i < ICON_READS; i++)); do
                busctl --address="$DBUS_SESSION_BUS_ADDRESS" get-property "$name" \
                    /StatusNotifierItem org.kde.StatusNotifierItem IconPixmap >/dev/null ||
                    e2e_abort "IconPixmap is read"
            done
            ;;
        esac
        sleep "$SETTLE_S"
        ROWS+=("$(printf '%-7s %s %s' "$case" "$(memory "$gauge_pid")" "$program")")
        ROWS+=("        $(anon_by_mapping "$gauge_pid")")
        e2e_stop "$gauge_pid"
        for pid in $watcher_pid $bus_pid $tray_pid; do e2e_stop "$pid"; done
    done
done

echo
for row in "${ROWS[@]}"; do echo "$row"; done
echo "Memory in KiB, ${SETTLE_S}s after the icon was taken in (and IconPixmap read $ICON_READS times"
echo "for sni); the second line of each: anonymous memory by mapping, the largest first."
