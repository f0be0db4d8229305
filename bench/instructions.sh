#!/usr/bin/env bash
# The gauge's cost in instructions, which move by no more than a few in a thousand between runs
# where CPU times move by a third: the whole gauge, conky and a bare /proc/net/dev reader, all
# under valgrind --tool=callgrind, side by side on one X desktop (Xvfb, openbox, xcompmgr) in a
# network namespace of this script's own whose only link is a veth pair (no IPv6 on it). The
# counters are primed by traffic before anything starts, so the gauge's first reading is not
# zero and its rate step runs every second. Four phases, each a window of BENCH_WINDOW_S seconds
# whose counts are zeroed at its start and dumped at its end with callgrind_control:
#   quiet    no traffic
#   trickle  a datagram every 0.7 s, as on most idle hosts (ARP, mDNS, router solicitations)
#   steady   BENCH_STEADY_RATE down, half of it up
#   bursts   BENCH_RATE down, half up, 2 s on and 3 s off
# The traffic phases start BENCH_SETTLE_S before their window. Then the bare Xlib frame
# (bench_frame_floor xlib: a 48 x 30 XPutImage at 60 Hz) under callgrind on the same desktop.
#
# Prints per phase the instructions a second of each program and the gauge's against the bare
# reader's and conky's; then per event: an idle tick (the quiet phase's second: one sample, no
# drawing), the gauge's frames and sample ticks under bursts (their callbacks, from the timer's
# dispatch to the flush, from the dump's call graph by bench/callgrind_cost.py; "+loop" adds the
# share of a wake-up of everything else in the window: the event loop, X events), and the two
# bare references. E2E_KEEP=1 keeps the dumps (in the scratch directory) for callgrind_annotate.
#
# Usage (as root): bench/instructions.sh PATH_TO_NET_VANTREL [PATH_TO_BENCH_FRAME_FLOOR]
# Environment: BENCH_WINDOW_S (default 30), BENCH_SETTLE_S (default 8), BENCH_PHASES (default
# "quiet trickle steady bursts"), BENCH_RATE (default 3.5 MiB/s), BENCH_STEADY_RATE (default
# 2 MiB/s), BENCH_FLOOR_FRAMES (default 300). Installs valgrind and conky-std when missing.
# Run by hand; not a test.
# shellcheck disable=SC2317  # the helpers below run through e2e_wait and traps
set -u

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "$0: network namespaces need root" >&2
    exit 2
fi
"$BENCH_DIR/../scripts/install-deps.sh" valgrind conky-std >&2 || exit 2

FLOOR=${2:-$(dirname "${1:-.}")/../bench/bench_frame_floor}
# shellcheck source=SCRIPTDIR/../scripts/lib/desktop.sh
source "$BENCH_DIR/../scripts/lib/desktop.sh" "$1"
# shellcheck disable=SC2034  # read by the sourced helpers
E2E_NAME=instructions
e2e_require ip python3 conky valgrind callgrind_control cc
[ -x "$FLOOR" ] || e2e_abort "bench_frame_floor is built" "$FLOOR"

WINDOW_S=${BENCH_WINDOW_S:-30}
SETTLE_S=${BENCH_SETTLE_S:-8}
PHASES=${BENCH_PHASES:-quiet trickle steady bursts}
RATE=${BENCH_RATE:-3670016}
STEADY_RATE=${BENCH_STEADY_RATE:-2097152}
FLOOR_FRAMES=${BENCH_FLOOR_FRAMES:-300}
CALLGRIND=(valgrind --tool=callgrind --trace-children=no)

NS=vtinstr$$
PEER=vtipeer$$
NS_IF=vin0
# shellcheck disable=SC2034  # read by netns.sh
PEER_IF=vip0
NS_ADDR=169.254.78.2
# shellcheck disable=SC2034
PEER_ADDR=169.254.78.1
PORT=47300
# shellcheck source=SCRIPTDIR/../scripts/lib/netns.sh
source "$BENCH_DIR/../scripts/lib/netns.sh"

# traffic SECONDS DOWN_RATE [OPTIONS...]: both ends, the upload at half the download.
traffic()
{
    PORT=$((PORT + 1))
    netns_traffic "$PORT" "$1" "$2" "$(($2 / 2))" "${@:3}"
}

traffic_done() { netns_traffic_done 60; }

# trickle SECONDS: a 64-byte datagram from the far end every 0.7 s; stops by itself.
trickle()
{
    e2e_spawn TRICKLE_PID trickle ip netns exec "$PEER" python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    s.sendto(b"x" * 64, (sys.argv[1], 9))
    time.sleep(0.7)
' "$NS_ADDR" "$1"
}

# dump_file WHO NAME: the file of WHO's dump called NAME, once callgrind has written it whole.
dump_file()
{
    local file
    for file in "${OUT[$1]}".*; do
        grep -qs "^desc: Trigger: .*$2\$" "$file" && grep -qs '^totals:' "$file" &&
            echo "$file" && return 0
    done
    return 1
}

# dump_of WHO NAME: dumps WHO's counts as NAME and prints the dump's file.
dump_of()
{
    callgrind_control --dump="$2" "${PIDS[$1]}" >/dev/null 2>&1 ||
        e2e_log "callgrind_control could not dump $2"
    e2e_wait 30 "the $2 dump of $1" dump_file "$1" "$2" >/dev/null || return 1
    dump_file "$1" "$2"
}

total_of() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }

declare -A OUT PIDS IR
# under_callgrind NAME COMMAND...: COMMAND in the namespace, its counts in files of its own; its
# pid in PIDS[NAME] (ip netns exec execs valgrind, which stays the process).
under_callgrind()
{
    local name=$1 spawned
    shift
    OUT[$name]="$E2E_DIR/$name.cg"
    e2e_spawn spawned "$name" ip netns exec "$NS" "${CALLGRIND[@]}" \
        --callgrind-out-file="${OUT[$name]}" "$@"
    PIDS[$name]=$spawned
}

# shellcheck source=SCRIPTDIR/conky_config.sh
source "$BENCH_DIR/conky_config.sh"

e2e_start_desktop
trap netns_cleanup EXIT
netns_make || e2e_abort "the benchmark's network namespace is set up"
cc -O2 -o "$E2E_DIR/bare_proc_reader" "$BENCH_DIR/bare_proc_reader.c" ||
    e2e_abort "the bare /proc reader builds"

# Counters off zero before anything reads them.
traffic 20 1048576 --bytes 262144
traffic_done

xdotool mousemove 2500 500
under_callgrind gauge "$E2E_APP"
E2E_APP_PID=${PIDS[gauge]} # what e2e_app_mapped waits on
e2e_wait 180 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the gauge maps its window"
e2e_alive "$E2E_APP_PID" || e2e_abort "the gauge runs under callgrind"
conky_config >"$E2E_DIR/conky.conf"
under_callgrind conky conky -c "$E2E_DIR/conky.conf"
conky_mapped() { xdotool search --onlyvisible --name '^conky-bench$'; }
e2e_wait 120 "conky's window to map" conky_mapped || e2e_abort "conky maps its window"
# Long enough for every phase; it stops by itself.
under_callgrind bare "$E2E_DIR/bare_proc_reader" 3600
for who in gauge conky bare; do
    e2e_wait 30 "callgrind to answer in $who" callgrind_control "${PIDS[$who]}" ||
        e2e_abort "callgrind_control reaches $who"
done
# The gauge's first readings set its baseline; the primed counters stand still since.
sleep 10

declare -A DUMP
for name in $PHASES; do
    case $name in
    quiet) ;;
    trickle) trickle "$((WINDOW_S + SETTLE_S + 2))" ;;
    steady) traffic "$((WINDOW_S + SETTLE_S + 2))" "$STEADY_RATE" ;;
    bursts) traffic "$((WINDOW_S + SETTLE_S + 2))" "$RATE" --bursts 2 3 ;;
    *) e2e_abort "a known phase: $name" ;;
    esac
    [ "$name" = quiet ] || sleep "$SETTLE_S"
    e2e_log "$name: ${WINDOW_S}s"
    for who in gauge conky bare; do
        callgrind_control --zero "${PIDS[$who]}" >/dev/null 2>&1 || e2e_abort "callgrind zeroes $who"
    done
    sleep "$WINDOW_S"
    for who in gauge conky bare; do
        e2e_alive "${PIDS[$who]}" || e2e_abort "$who keeps running through the $name phase"
        DUMP[$name.$who]=$(dump_of "$who" "$name") || e2e_abort "$who's $name dump"
        IR[$name.$who]=$(total_of "${DUMP[$name.$who]}")
    done
    case $name in
    trickle) e2e_wait 30 "the trickle to stop" bash -c "! kill -0 $TRICKLE_PID 2>/dev/null" ;;
    steady | bursts) traffic_done ;;
    esac
    # The readouts fade back to zero before the next phase.
    [ "$name" = quiet ] || sleep 5
done

e2e_log "the bare Xlib frame: $FLOOR_FRAMES frames"
"${CALLGRIND[@]}" --callgrind-out-file="$E2E_DIR/xlib.cg" "$FLOOR" "$FLOOR_FRAMES" xlib \
    >"$E2E_DIR/xlib.log" 2>&1 || e2e_log "the bare Xlib frame failed: $(tail -n 3 "$E2E_DIR/xlib.log")"
xlib_dump=$(grep -ls '^desc: Trigger: .*xlib$' "$E2E_DIR"/xlib.cg*)
XLIB_FRAME=$(awk -v ir="$( [ -n "$xlib_dump" ] && total_of "$xlib_dump")" -v f="$FLOOR_FRAMES" \
    'BEGIN { printf "%.0f", ir / f }')

# The gauge's own callbacks in a dump: "IR CALLS" of its frames, its sample ticks and layouts.
FRAME_RE='^std::_Function_handler<void \(\), VantrelWidget::VantrelWidget\('
TICK_RE='^std::_Function_handler<void \(\), VantrelWidgetState::startSampling\(\)'
LAYOUT_RE='^PanelLayout::forRates\('
callbacks() { python3 "$BENCH_DIR/callgrind_cost.py" "$1" frame="$FRAME_RE" tick="$TICK_RE" layout="$LAYOUT_RE"; }

echo
printf '%-8s %10s %10s %10s %8s %8s %7s %7s %7s\n' phase gauge/s conky/s bare/s x_bare x_conky \
    ticks frames layouts
declare -A EVENT
for name in $PHASES; do
    read -r ftotal fcalls < <(callbacks "${DUMP[$name.gauge]}" | awk '$1 == "frame" { print $2, $3 }')
    read -r ttotal tcalls < <(callbacks "${DUMP[$name.gauge]}" | awk '$1 == "tick" { print $2, $3 }')
    read -r _ lcalls < <(callbacks "${DUMP[$name.gauge]}" | awk '$1 == "layout" { print $2, $3 }')
    awk -v n="$name" -v g="${IR[$name.gauge]}" -v c="${IR[$name.conky]}" -v b="${IR[$name.bare]}" \
        -v s="$WINDOW_S" -v t="$tcalls" -v f="$fcalls" -v l="$lcalls" 'BEGIN {
        printf "%-8s %10.0f %10.0f %10.0f %8.2f %8.2f %7d %7d %7d\n", n, g / s, c / s, b / s,
            g / b, g / c, t, f, l }'
    EVENT[$name]=$(awk -v g="${IR[$name.gauge]}" -v ft="$ftotal" -v f="$fcalls" -v tt="$ttotal" \
        -v t="$tcalls" 'BEGIN {
        loop = (f + t > 0) ? (g - ft - tt) / (f + t) : 0
        printf "%.0f %.0f %.0f %.0f %.0f", (f > 0) ? ft / f : 0, (f > 0) ? ft / f + loop : 0,
            (t > 0) ? tt / t : 0, (t > 0) ? tt / t + loop : 0, loop }')
done
echo
printf '%-44s %10s %10s\n' "per event (instructions)" callback +loop
if [ -n "${IR[quiet.gauge]:-}" ]; then
    printf '%-44s %10s %10.0f\n' "idle tick, real counters (quiet, a second)" - \
        "$(awk -v g="${IR[quiet.gauge]}" -v s="$WINDOW_S" 'BEGIN { print g / s }')"
fi
for name in $PHASES; do
    [ "$name" = quiet ] && continue
    read -r fcb floop tcb tloop _ <<<"${EVENT[$name]}"
    printf '%-44s %10s %10s\n' "frame, $name" "$fcb" "$floop" "sample tick, $name" "$tcb" "$tloop"
done
printf '%-44s %10s %10.0f\n' "bare /proc reader, a tick" - \
    "$(awk -v b="${IR[quiet.bare]:-${IR[${PHASES%% *}.bare]}}" -v s="$WINDOW_S" 'BEGIN { print b / s }')"
printf '%-44s %10s %10s\n' "bare Xlib frame (48 x 30 XPutImage)" - "$XLIB_FRAME"
echo "Each phase ${WINDOW_S}s under callgrind; x_bare and x_conky: the gauge's instructions over"
echo "theirs. ticks, frames, layouts: the gauge's sample ticks, animation frames and text layouts"
echo "(a readout's digits changed) in the window. callback: from the timer's dispatch to the"
echo "flush; +loop: with an even share of everything else in the window (event loop, X events)."
if [ "${E2E_KEEP:-0}" = 1 ]; then
    echo "Dumps kept in $E2E_DIR (callgrind_annotate --inclusive=yes FILE)"
fi
