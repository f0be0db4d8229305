#!/usr/bin/env bash
# The whole gauge against conky, the classic floating desktop readout, side by side on one X
# desktop (Xvfb, openbox, xcompmgr). Both run inside a network namespace of this script's own
# whose only link is a veth pair, so they see the same traffic and nothing else. The counters are
# primed by traffic before either starts, so the gauge's rate step runs from its first tick as on
# any host that has sent a byte. Four phases: no traffic, steady traffic both ways, the fade
# after traffic stops (the displayed rates fall by a factor a second, so the digits change every
# second: BENCH_FADE_TRAFFIC_S of steady traffic, then PHASE_S measured from its end), bursts
# (2 s on, 3 s off). Right after each phase, on the
# same desktop, bench_frame_floor's bare Xlib client measures what the least frame costs at that
# moment (BENCH_FLOOR_FRAMES frames at 60 Hz), so every phase has a floor of its own.
#
# For each program and phase it prints the CPU time used: the scheduler's count summed over every
# thread (run_ms) and utime + stime from /proc/PID/stat; wake-ups (the main thread's voluntary
# context switches); RSS, PSS and anonymous memory at the end of the phase, and the gauge's and
# conky's anonymous memory mapping by mapping (which libraries, the heap). Then a summary per
# phase: the gauge against conky, the gauge's CPU per wake-up against the floor's per frame, and
# the X server's and the compositor's time per gauge wake-up (they serve conky too, which wakes
# once a second) against theirs per floor frame. Last, the gauge's run time thread by thread.
#
# Usage (as root): bench/gauge_vs_conky.sh PATH_TO_NET_VANTREL [PATH_TO_BENCH_FRAME_FLOOR]
# (the floor by default from the gauge's build tree: app/../bench/bench_frame_floor)
# Environment: BENCH_PHASE_S (default 60) is each phase's length; BENCH_PHASES picks phases and
# their order (default "idle steady fade bursts"); BENCH_RATE (default 3.5 MiB/s)
# the download rate of the traffic phases, the upload running at half of it; BENCH_FLOOR_FRAMES
# (default 600, 0 for none) the floor's frames;
# BENCH_GAUGE_WRAPPER is put before the gauge's command, e.g. "valgrind --tool=callgrind
# --callgrind-out-file=/tmp/cg.out": each phase's counts are then dumped to a file of its own and
# their total printed per phase and per wake-up (the CPU figures of the gauge are the wrapper's).
# Installs conky-std with apt-get when conky is missing. Run by hand; not a test.
# shellcheck disable=SC2317  # the helpers below run through e2e_wait and traps
set -u

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "$0: network namespaces need root" >&2
    exit 2
fi
"$(dirname "${BASH_SOURCE[0]}")/../scripts/install-deps.sh" conky-std >&2 || exit 2

FLOOR=${2:-$(dirname "${1:-.}")/../bench/bench_frame_floor}
FLOOR_FRAMES=${BENCH_FLOOR_FRAMES:-600}
# shellcheck source=SCRIPTDIR/../scripts/lib/desktop.sh
source "$BENCH_DIR/../scripts/lib/desktop.sh" "$1"
# shellcheck disable=SC2034  # read by the sourced helpers
E2E_NAME=gauge_vs_conky
e2e_require ip python3 conky
[ "${BENCH_FLOOR_FRAMES:-600}" = 0 ] || [ -x "$FLOOR" ] ||
    e2e_abort "bench_frame_floor is built" "$FLOOR"

PHASE_S=${BENCH_PHASE_S:-60}
PHASES=${BENCH_PHASES:-idle steady fade bursts}
FADE_TRAFFIC_S=${BENCH_FADE_TRAFFIC_S:-10}
RATE=${BENCH_RATE:-3670016}
SETTLE_S=5

# --- the namespace ---------------------------------------------------------------------------

# The programs run in NS; the far end of the veth pair sits in PEER. Link-local addresses only.
NS=vtbench$$
PEER=vtpeer$$
NS_IF=vbn0
PEER_IF=vbp0
NS_ADDR=169.254.77.2
PEER_ADDR=169.254.77.1
PORT=47100
# shellcheck source=SCRIPTDIR/../scripts/lib/netns.sh
source "$BENCH_DIR/../scripts/lib/netns.sh"

# traffic SECONDS [--bursts ON OFF]: starts both ends; the far end sends RATE, this end RATE / 2.
traffic()
{
    PORT=$((PORT + 1))
    netns_traffic "$PORT" "$1" "$RATE" "$((RATE / 2))" "${@:2}"
}

traffic_done() { netns_traffic_done 40; }

# --- measuring -------------------------------------------------------------------------------

# cpu_ticks PID: utime + stime in clock ticks (after the command name, which may hold spaces),
# every thread's, those that ended included.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# user_ticks PID: utime alone.
user_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 }'; }
# wakeups PID: the main thread's voluntary context switches, about one per wake-up from the
# event loop's sleep.
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
# thread_ns PID: "TID NANOSECONDS" per thread, as the scheduler counts time on a CPU.
thread_ns()
{
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(awk '{ print $1 }' "$task/schedstat" 2>/dev/null)"
    done
}
# ns_since "BEFORE" "AFTER": nanoseconds run since BEFORE (both thread_ns lists), over every
# thread alive at the end; a thread started since counts from nothing.
ns_since()
{
    awk 'NR == FNR { a[$1] = $2; next } $2 != "" { s += $2 - a[$1] } END { printf "%d", s }' \
        <(echo "$1") <(echo "$2")
}
# memory PID: "RSS PSS ANON" in KiB.
memory()
{
    awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Anonymous:/ { a = $2 }
         END { print r, p, a }' "/proc/$1/smaps_rollup"
}

# anon_by_mapping PID: the anonymous memory in KiB of the twenty mappings with the most, most
# first, as "NAME=KIB", then the rest together: a library's by its file name (its private data
# and relocations), [heap], [stack], and [anon] for the mappings without a name (large
# allocations, thread arenas and stacks).
anon_by_mapping()
{
    awk '/^[0-9a-f]+-[0-9a-f]+ / { n = ($6 == "") ? "[anon]" : $6; sub(/.*\//, "", n) }
         /^Anonymous:/ && $2 > 0 { a[n] += $2 }
         END { for (n in a) print a[n], n }' "/proc/$1/smaps" |
        sort -rn | awk 'NR <= 20 { printf "%s%s=%s", (NR > 1) ? " " : "", $2, $1; next }
                        { rest += $1; n++ } END { if (n) printf " and %d more=%d", n, rest }'
}

# callgrind_dump NAME: under callgrind, dumps the counts since the last dump and sets
# CALLGRIND_IR to their total instructions.
CALLGRIND_IR=""
callgrind_dump()
{
    CALLGRIND_IR=""
    [[ ${BENCH_GAUGE_WRAPPER:-} =~ --callgrind-out-file=([^ ]+) ]] || return 0
    callgrind_control --dump="$1" "${PIDS[gauge]}" >/dev/null ||
        e2e_log "callgrind_control could not dump $1"
    local file
    # shellcheck disable=SC2012  # the newest of callgrind's own names
    file=$(ls -t "${BASH_REMATCH[1]}"* 2>/dev/null | head -n 1)
    [ -n "$file" ] && grep -q "^desc: Trigger: .*$1" "$file" &&
        CALLGRIND_IR=$(awk '/^(summary|totals):/ { print $2; exit }' "$file")
}

# server_ns: the X server's and the compositor's nanoseconds on a CPU so far.
server_ns()
{
    echo $(($(awk '{ print $1 }' "/proc/${PIDS[Xvfb]}/schedstat") +
        $(awk '{ print $1 }' "/proc/${PIDS[xcompmgr]}/schedstat")))
}

# floor NAME: bench_frame_floor's bare Xlib client on this desktop; sets FLOOR_US (its CPU per
# frame) and FLOOR_SERVER_US (the X server's and the compositor's per frame).
FLOOR_US="-"
FLOOR_SERVER_US="-"
floor()
{
    FLOOR_US="-" FLOOR_SERVER_US="-"
    [ "$FLOOR_FRAMES" -gt 0 ] || return 0
    local s0 out
    s0=$(server_ns)
    out=$("$FLOOR" "$FLOOR_FRAMES" xlib 2>>"$E2E_DIR/floor.log")
    FLOOR_SERVER_US=$(awk -v n="$(($(server_ns) - s0))" -v f="$FLOOR_FRAMES" \
        'BEGIN { printf "%.1f", n / 1e3 / (f + 50) }') # its 50 warm-up frames included
    FLOOR_US=$(awk '$1 == "xlib" { print $2 }' <<<"$out")
    [ -n "$FLOOR_US" ] || { FLOOR_US="-" && e2e_log "the floor measured nothing: $out"; }
    e2e_log "$1 floor: $out; X server and compositor ${FLOOR_SERVER_US} us/frame"
}

TICK=$(getconf CLK_TCK)
ROWS=()
SUMMARY_ROWS=()
THREAD_ROWS=()
MAP_ROWS=()

# What the last phase measured, per program.
declare -A CPU RUN MEM USER WAKE

# phase NAME: measures every program over PHASE_S seconds from now.
phase()
{
    local name=$1 who pid
    local -A t0 n0 u0 w0 n1
    callgrind_dump "before-$name"
    for who in gauge conky Xvfb xcompmgr; do
        pid=${PIDS[$who]}
        t0[$who]=$(cpu_ticks "$pid")
        u0[$who]=$(user_ticks "$pid")
        w0[$who]=$(wakeups "$pid")
        n0[$who]=$(thread_ns "$pid")
    done
    sleep "$PHASE_S"
    callgrind_dump "$name"
    for who in gauge conky Xvfb xcompmgr; do
        pid=${PIDS[$who]}
        e2e_alive "$pid" || e2e_abort "$who keeps running through the $name phase"
        CPU[$who]=$(($(cpu_ticks "$pid") - t0[$who]))
        USER[$who]=$(($(user_ticks "$pid") - u0[$who]))
        WAKE[$who]=$(($(wakeups "$pid") - w0[$who]))
        n1[$who]=$(thread_ns "$pid")
        RUN[$who]=$(ns_since "${n0[$who]}" "${n1[$who]}")
        MEM[$who]=$(memory "$pid")
        [ "$who" = gauge ] || [ "$who" = conky ] &&
            MAP_ROWS+=("$name $who: $(anon_by_mapping "$pid")")
    done
    # Where the gauge's time went, thread by thread.
    local split
    split=$(awk 'NR == FNR { a[$1] = $2; next } $2 != "" {
                     c = "?"; f = "/proc/'"${PIDS[gauge]}"'/task/" $1 "/comm"
                     getline c < f; printf " %s=%.1fms", c, ($2 - a[$1]) / 1e6 }' \
        <(echo "${n0[gauge]}") <(echo "${n1[gauge]}"))
    THREAD_ROWS+=("$name gauge threads:$split")
    e2e_log "$name phase measured"
}

# report NAME: the last phase's rows, with the floor measured since.
report()
{
    local name=$1 who
    for who in gauge conky Xvfb xcompmgr; do
        # shellcheck disable=SC2086
        ROWS+=("$(printf '%-8s %-9s %8.2f %6.2f %8.1f %6.2f%% %7s %8s %8s %8s' "$name" "$who" \
            "$(awk -v t="${CPU[$who]}" -v h="$TICK" 'BEGIN { print t / h }')" \
            "$(awk -v t="${USER[$who]}" -v h="$TICK" 'BEGIN { print t / h }')" \
            "$(awk -v n="${RUN[$who]}" 'BEGIN { print n / 1e6 }')" \
            "$(awk -v n="${RUN[$who]}" -v s="$PHASE_S" 'BEGIN { print n / 1e7 / s }')" \
            "${WAKE[$who]}" ${MEM[$who]})")
    done
    local gpss ganon cpss canon
    read -r _ gpss ganon <<<"${MEM[gauge]}"
    read -r _ cpss canon <<<"${MEM[conky]}"
    SUMMARY_ROWS+=("$(awk -v name="$name" -v g="${RUN[gauge]}" -v c="${RUN[conky]}" \
        -v w="${WAKE[gauge]}" -v s="$PHASE_S" -v floor="$FLOOR_US" \
        -v x="$((RUN[Xvfb] + RUN[xcompmgr]))" -v xfloor="$FLOOR_SERVER_US" \
        -v ga="$ganon" -v ca="$canon" -v gp="$gpss" -v cp="$cpss" -v ir="$CALLGRIND_IR" 'BEGIN {
            per = (w > 0) ? g / 1e3 / w : 0
            against = (floor + 0 > 0) ? sprintf("%.2f", per / floor) : "-"
            printf "%-8s %9.1f %9.1f %6.2f %8.0f %8.1f %8s %7s %8.1f %8s %5.2f %5.2f", name,
                g / 1e6, c / 1e6, (c > 0) ? g / c : 0, w * 60 / s, per, floor, against,
                (w > 0) ? x / 1e3 / w : 0, xfloor, ga / ca, gp / cp
            if (ir != "") printf "  callgrind %d Ir, %d a wake-up", ir, (w > 0) ? ir / w : 0
            printf "\n" }')")
}

# --- the programs ----------------------------------------------------------------------------

# shellcheck source=SCRIPTDIR/conky_config.sh
source "$BENCH_DIR/conky_config.sh"

declare -A PIDS
e2e_start_desktop
trap netns_cleanup EXIT
PIDS[Xvfb]=${E2E_PIDS[0]}
PIDS[xcompmgr]=${E2E_PIDS[2]} # Xvfb, openbox, xcompmgr, backdrop
netns_make || e2e_abort "the benchmark's network namespace is set up"
# A new namespace's counters stand at zero, where the rate step stops at its first branch.
traffic 20 --bytes 262144
traffic_done

xdotool mousemove 2500 500
# Both under `ip netns exec`, which execs the program: the pid is the program's own.
# shellcheck disable=SC2086  # the wrapper is a command with its arguments
e2e_spawn E2E_APP_PID app ip netns exec "$NS" ${BENCH_GAUGE_WRAPPER:-} "$E2E_APP"
e2e_wait 120 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the gauge maps its window"
PIDS[gauge]=$E2E_APP_PID
conky_config >"$E2E_DIR/conky.conf"
conky_pid=""
e2e_spawn conky_pid conky ip netns exec "$NS" conky -c "$E2E_DIR/conky.conf"
PIDS[conky]=$conky_pid
conky_mapped() { xdotool search --onlyvisible --name '^conky-bench$'; }
e2e_wait 30 "conky's window to map" conky_mapped || e2e_abort "conky maps its window"
for who in gauge conky; do
    [ "$(cat "/proc/${PIDS[$who]}/comm")" != ip ] || e2e_abort "the $who pid is its own"
done
sleep "$SETTLE_S"
[ -n "${BENCH_SHOT:-}" ] && e2e_shot "$BENCH_SHOT"

for name in $PHASES; do
    case $name in
    idle)
        e2e_log "no traffic, ${PHASE_S}s"
        phase idle
        ;;
    steady)
        e2e_log "steady traffic, ${PHASE_S}s"
        traffic "$PHASE_S"
        phase steady
        traffic_done
        ;;
    fade)
        e2e_log "${FADE_TRAFFIC_S}s of steady traffic, then the fade, ${PHASE_S}s"
        traffic "$FADE_TRAFFIC_S"
        traffic_done
        phase fade
        ;;
    bursts)
        e2e_log "bursts 2 s on, 3 s off, ${PHASE_S}s"
        traffic "$PHASE_S" --bursts 2 3
        phase bursts
        traffic_done
        ;;
    *) e2e_abort "a known phase: $name" ;;
    esac
    floor "$name"
    report "$name"
done

echo
printf '%-8s %-9s %8s %6s %8s %7s %7s %8s %8s %8s\n' phase program cpu_s user_s run_ms core \
    wakeups rss_kB pss_kB anon_kB
for row in "${ROWS[@]}"; do echo "$row"; done
echo
printf '%-8s %9s %9s %6s %8s %8s %8s %7s %8s %8s %5s %5s\n' phase gauge_ms conky_ms ratio \
    wake/min us/wake floor_us x_floor srv_us srv_flr anon pss
for row in "${SUMMARY_ROWS[@]}"; do echo "$row"; done
echo
for row in "${THREAD_ROWS[@]}"; do echo "$row"; done
echo
echo "Anonymous memory by mapping at the end of each phase (KiB):"
for row in "${MAP_ROWS[@]}"; do echo "$row"; done
echo "Over ${PHASE_S}s a phase. cpu_s: utime+stime, user_s: utime (1/$TICK s ticks); run_ms and"
echo "core: every thread's time on a CPU (schedstat); wakeups: the main thread's voluntary context"
echo "switches; memory (KiB) at the end of the phase. Summary: gauge_ms and conky_ms are run_ms,"
echo "ratio gauge/conky; us/wake the gauge's run time per wake-up, floor_us the bare Xlib client's"
echo "CPU per frame measured right after the phase (its traffic ended), x_floor their ratio; srv_us the X server's and"
echo "the compositor's run time per gauge wake-up (conky's frames included), srv_flr theirs per"
echo "floor frame; anon and pss: the gauge's over conky's."
