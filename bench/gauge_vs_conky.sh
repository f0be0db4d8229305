#!/usr/bin/env bash
# The whole gauge against conky, the classic floating desktop readout, side by side on one X
# desktop (Xvfb, openbox, xcompmgr). Both run inside a network namespace of this script's own
# whose only link is a veth pair, so they see the same traffic and nothing else. Three phases:
# no traffic, steady traffic both ways, bursts (2 s on, 3 s off). For each program and phase it
# prints the CPU time used (utime + stime from /proc/PID/stat, and the scheduler's nanosecond
# count), RSS, PSS and anonymous memory at the end of the phase, and the gauge's ratio to conky;
# then the gauge's run time thread by thread (threads that ended during a phase are left out).
#
# Usage (as root): bench/gauge_vs_conky.sh PATH_TO_NET_VANTREL
# Environment: BENCH_PHASE_S (default 60) is each phase's length; BENCH_PHASES picks phases and
# their order (default "idle steady bursts"); BENCH_RATE (default 3.5 MiB/s)
# the download rate of the traffic phases, the upload running at half of it;
# BENCH_GAUGE_WRAPPER is put before the gauge's command, e.g. "valgrind --tool=callgrind
# --callgrind-out-file=/tmp/cg.out": each phase's counts are then dumped to a file of its own (the
# CPU figures of the gauge are the wrapper's).
# Installs conky-std with apt-get when conky is missing. Run by hand; not a test.
# shellcheck disable=SC2317  # the helpers below run through e2e_wait and traps
set -u

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "$0: network namespaces need root" >&2
    exit 2
fi
"$(dirname "${BASH_SOURCE[0]}")/../scripts/install-deps.sh" conky-std >&2 || exit 2

# shellcheck source=SCRIPTDIR/../scripts/lib/desktop.sh
source "$BENCH_DIR/../scripts/lib/desktop.sh" "$@"
# shellcheck disable=SC2034  # read by the sourced helpers
E2E_NAME=gauge_vs_conky
e2e_require ip python3 conky

PHASE_S=${BENCH_PHASE_S:-60}
PHASES=${BENCH_PHASES:-idle steady bursts}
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

traffic_done()
{
    local pid
    for pid in "${NETNS_TRAFFIC_PIDS[@]}"; do
        e2e_wait 40 "the traffic to stop by itself" bash -c "! kill -0 $pid 2>/dev/null" ||
            e2e_stop "$pid"
        wait "$pid" 2>/dev/null
    done
    NETNS_TRAFFIC_PIDS=()
}

# --- measuring -------------------------------------------------------------------------------

# cpu_ticks PID: utime + stime in clock ticks (after the command name, which may hold spaces).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# user_ticks PID: utime alone.
user_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 }'; }
# wakeups PID: voluntary context switches, about one per wake-up from the event loop's sleep.
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
# run_ns PID: nanoseconds on a CPU, as the scheduler counts them.
run_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
# memory PID: "RSS PSS ANON" in KiB.
memory()
{
    awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Anonymous:/ { a = $2 }
         END { print r, p, a }' "/proc/$1/smaps_rollup"
}

# callgrind_dump NAME: under callgrind, dumps the counts since the last dump.
callgrind_dump()
{
    [[ ${BENCH_GAUGE_WRAPPER:-} == *callgrind* ]] || return 0
    callgrind_control --dump="$1" "${PIDS[gauge]}" >/dev/null ||
        e2e_log "callgrind_control could not dump $1"
}

TICK=$(getconf CLK_TCK)
ROWS=()
THREAD_ROWS=()

# phase NAME: measures every program over PHASE_S seconds from now.
phase()
{
    local name=$1 who pid
    local -A t0 n0 u0 w0
    callgrind_dump "before-$name"
    local -A th0
    local task
    for task in /proc/"${PIDS[gauge]}"/task/*; do
        th0[$task]=$(awk '{ print $1 }' "$task/schedstat")
    done
    for who in gauge conky Xvfb xcompmgr; do
        pid=${PIDS[$who]}
        t0[$who]=$(cpu_ticks "$pid")
        u0[$who]=$(user_ticks "$pid")
        w0[$who]=$(wakeups "$pid")
        n0[$who]=$(run_ns "$pid")
    done
    sleep "$PHASE_S"
    callgrind_dump "$name"
    local -A cpu ns mem user wake
    for who in gauge conky Xvfb xcompmgr; do
        pid=${PIDS[$who]}
        e2e_alive "$pid" || e2e_abort "$who keeps running through the $name phase"
        cpu[$who]=$(($(cpu_ticks "$pid") - t0[$who]))
        user[$who]=$(($(user_ticks "$pid") - u0[$who]))
        wake[$who]=$(($(wakeups "$pid") - w0[$who]))
        ns[$who]=$(($(run_ns "$pid") - n0[$who]))
        mem[$who]=$(memory "$pid")
    done
    local ratio ratio_ns
    ratio=$(awk -v g="${cpu[gauge]}" -v c="${cpu[conky]}" \
        'BEGIN { if (c > 0) printf "%.2f", g / c; else print (g > 0 ? "inf" : "-") }')
    ratio_ns=$(awk -v g="${ns[gauge]}" -v c="${ns[conky]}" \
        'BEGIN { if (c > 0) printf "%.2f", g / c; else print "-" }')
    for who in gauge conky Xvfb xcompmgr; do
        local r="" rn=""
        [ "$who" = gauge ] && r=$ratio rn=$ratio_ns
        # shellcheck disable=SC2086
        ROWS+=("$(printf '%-8s %-9s %8.2f %6.2f %8.1f %6.2f%% %7s %8s %8s %8s %6s %6s' "$name" \
            "$who" "$(awk -v t="${cpu[$who]}" -v h="$TICK" 'BEGIN { print t / h }')" \
            "$(awk -v t="${user[$who]}" -v h="$TICK" 'BEGIN { print t / h }')" \
            "$(awk -v n="${ns[$who]}" 'BEGIN { print n / 1e6 }')" \
            "$(awk -v n="${ns[$who]}" -v s="$PHASE_S" 'BEGIN { print n / 1e7 / s }')" \
            "${wake[$who]}" ${mem[$who]} "$r" "$rn")")
    done
    # Where the gauge's time went, thread by thread.
    local split=""
    for task in "${!th0[@]}"; do
        [ -r "$task/schedstat" ] || continue
        split+=" $(cat "$task/comm")=$(awk -v a="${th0[$task]}" '{ printf "%.1f", ($1 - a) / 1e6 }' \
            "$task/schedstat")ms"
    done
    THREAD_ROWS+=("$name gauge threads:$split")
    e2e_log "$name phase measured"
}

# --- the programs ----------------------------------------------------------------------------

conky_config()
{
    cat <<EOF
conky.config = {
    out_to_x = true, out_to_console = false, background = false,
    own_window = true, own_window_type = 'normal', own_window_title = 'conky-bench',
    own_window_argb_visual = true, own_window_argb_value = 204, own_window_transparent = false,
    own_window_colour = 'ffffff',
    own_window_hints = 'undecorated,above,skip_taskbar,skip_pager',
    double_buffer = true, update_interval = 1, total_run_times = 0,
    net_avg_samples = 1, no_buffers = true,
    use_xft = true, font = 'DejaVu Sans:bold:pixelsize=16', default_color = '202020',
    draw_shades = false, draw_outline = false, draw_borders = false,
    alignment = 'top_left', gap_x = 2200, gap_y = 100, minimum_width = 260, minimum_height = 34,
};
conky.text = [[\${downspeed $NS_IF}  |  \${upspeed $NS_IF}   KIVOZANT]];
EOF
}

declare -A PIDS
e2e_start_desktop
trap netns_cleanup EXIT
PIDS[Xvfb]=${E2E_PIDS[0]}
PIDS[xcompmgr]=${E2E_PIDS[2]} # Xvfb, openbox, xcompmgr, backdrop
netns_make || e2e_abort "the benchmark's network namespace is set up"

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
    bursts)
        e2e_log "bursts 2 s on, 3 s off, ${PHASE_S}s"
        traffic "$PHASE_S" --bursts 2 3
        phase bursts
        traffic_done
        ;;
    *) e2e_abort "a known phase: $name" ;;
    esac
done

echo
printf '%-8s %-9s %8s %6s %8s %7s %7s %8s %8s %8s %6s %6s\n' phase program cpu_s user_s \
    run_ms core wakeups rss_kB pss_kB anon_kB ratio r_ns
for row in "${ROWS[@]}"; do echo "$row"; done
for row in "${THREAD_ROWS[@]}"; do echo "$row"; done
echo "cpu_s: utime+stime, user_s: utime (1/$TICK s ticks); run_ms and core: /proc/PID/schedstat"
echo "over ${PHASE_S}s; wakeups: voluntary context switches; memory at the end of the phase;"
echo "ratio: gauge/conky of cpu_s, r_ns: of run_ms; Xvfb and xcompmgr serve both programs."
read -r _ _ ganon <<<"$(memory "${PIDS[gauge]}")"
read -r _ _ canon <<<"$(memory "${PIDS[conky]}")"
awk -v g="$ganon" -v c="$canon" 'BEGIN { printf "anonymous memory gauge/conky: %.2f\n", g / c }'
