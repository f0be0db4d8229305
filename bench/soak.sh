#!/usr/bin/env bash
# A long run of the gauge and of the Windows sampler, looking for leaks and stray processes.
# The gauge runs on an X desktop with an XEmbed tray, inside a network namespace of this script's
# own with bursty traffic (2 s on, 3 s off), while the tray menu switches the theme and hides and
# shows the window every few seconds. Beside it, for the same time, soak_powershell runs the
# sampler with the PowerShell source against a stand-in `powershell` that mostly answers, but
# sometimes prints garbage, hangs or prints a megabyte. For both processes it reports RSS and open
# file descriptors after the first minute and at the end, child processes left, and how each ended.
#
# Usage (as root): bench/soak.sh PATH_TO_NET_VANTREL PATH_TO_SOAK_POWERSHELL
# The gauge must be the built or installed one, not a copy elsewhere: its tray icon is found
# beside it.
# Environment: SOAK_S (default 600) is the length of the run; SOAK_STEP_S (default 3) the pause
# between two menu commands. Run by hand; not a test.
# shellcheck disable=SC2317  # the helpers below run through e2e_wait and traps
set -u

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "$0: network namespaces need root" >&2
    exit 2
fi
HARNESS=${2:-}
if [ ! -x "$HARNESS" ]; then
    echo "usage: $0 PATH_TO_NET_VANTREL PATH_TO_SOAK_POWERSHELL" >&2
    exit 2
fi

# shellcheck source=SCRIPTDIR/../scripts/lib/desktop.sh
source "$BENCH_DIR/../scripts/lib/desktop.sh" "$1"
# shellcheck disable=SC2034  # read by the sourced helpers
E2E_NAME=soak
e2e_require ip python3 trayer

SOAK_S=${SOAK_S:-600}
STEP_S=${SOAK_STEP_S:-3}
RATE=4194304

# --- the namespace ---------------------------------------------------------------------------

NS=vtsoak$$
PEER=vtspeer$$
NS_IF=vsn0
PEER_IF=vsp0
NS_ADDR=169.254.78.2
PEER_ADDR=169.254.78.1
PORT=47200
# shellcheck source=SCRIPTDIR/../scripts/lib/netns.sh
source "$BENCH_DIR/../scripts/lib/netns.sh"

# --- the stand-in powershell -----------------------------------------------------------------

# Every stand-in carries this in its environment, so one left running can be found.
SOAK_TAG=soak-$$-$RANDOM
write_powershell()
{
    mkdir -p "$E2E_DIR/bin"
    cat >"$E2E_DIR/bin/powershell" <<'EOF'
#!/bin/bash
# A misbehaving PowerShell: mostly a right answer, sometimes garbage, a hang or a megabyte.
case $((RANDOM % 10)) in
0) exec sleep 30 ;;                                     # hangs past the sampler's timeout
1) exec head -c 300 /dev/urandom ;;                     # binary garbage
2) printf '[{"ReceivedBytes": 12, "SentBytes": "x"}' ;; # broken JSON
3) exec head -c 1100000 /dev/zero ;;                    # over the output cap
4)  # a megabyte of blanks, then an answer: just under the cap
    head -c 1000000 /dev/zero | tr '\0' ' '
    printf '{"ReceivedBytes": 1, "SentBytes": 2}\n'
    ;;
*)
    now=$(date +%s%N)
    printf '[\n  {"ReceivedBytes": %d, "SentBytes": %d},\n  {"ReceivedBytes": 5, "SentBytes": 7}\n]\n' \
        $((now / 1000)) $((now / 3000))
    ;;
esac
EOF
    chmod +x "$E2E_DIR/bin/powershell"
}

# Pids of stand-ins still running (whatever they exec'd into).
stand_ins()
{
    grep -lsa "SOAK_TAG=$SOAK_TAG" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 |
        while read -r p; do [ "$p" != "$HARNESS_PID" ] && e2e_alive "$p" && echo "$p"; done
}

# --- measuring -------------------------------------------------------------------------------

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
fd_count() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
children() { awk -v p="$1" '$4 == p { n++ } END { print n + 0 }' /proc/[0-9]*/stat 2>/dev/null; }

# sample LABEL: one line per process into samples.log, and the values in globals.
sample()
{
    local label=$1
    G_RSS[$label]=$(rss_kib "$E2E_APP_PID")
    G_FDS[$label]=$(fd_count "$E2E_APP_PID")
    H_RSS[$label]=$(rss_kib "$HARNESS_PID")
    H_FDS[$label]=$(fd_count "$HARNESS_PID")
    printf '%s gauge rss_kB=%s fds=%s children=%s | harness rss_kB=%s fds=%s children=%s\n' \
        "$label" "${G_RSS[$label]}" "${G_FDS[$label]}" "$(children "$E2E_APP_PID")" \
        "${H_RSS[$label]}" "${H_FDS[$label]}" "$(children "$HARNESS_PID")" |
        tee -a "$E2E_DIR/samples.log"
}
declare -A G_RSS G_FDS H_RSS H_FDS

# --- the tray menu ---------------------------------------------------------------------------

# menu KEYS...: opens the icon's menu, presses the keys, waits for it to close.
menu()
{
    local icon ix iy iw ih
    read -r icon ix iy iw ih <<<"$(e2e_tray_icon)" || return 1
    [ -n "$icon" ] || return 1
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
    e2e_wait 10 "the tray menu to open" e2e_menu_open || return 1
    xdotool key "$@"
    e2e_wait 10 "the menu to close" e2e_menu_closed
}

# One round: dark, hide, show, light, hide, show, system (the host says light).
COMMANDS=("Down Down Down Return" "Down Return" "Down Return" "Down Down Return" "Down Return"
    "Down Return" "Down Down Down Down Return")

# --- the run ---------------------------------------------------------------------------------

e2e_start_desktop
trap netns_cleanup EXIT
netns_make || e2e_abort "the soak's network namespace is set up"
write_powershell

xdotool mousemove 2500 500
e2e_spawn E2E_APP_PID app ip netns exec "$NS" "$E2E_APP"
e2e_wait 30 "the gauge's main window to map" e2e_app_mapped || e2e_abort "the gauge maps its window"
e2e_start_tray
e2e_wait 60 "the icon to be embedded in the tray" e2e_tray_icon || e2e_abort "the icon is in the tray"

e2e_spawn HARNESS_PID harness env "PATH=$E2E_DIR/bin:$PATH" "SOAK_TAG=$SOAK_TAG" \
    "$HARNESS" "$((SOAK_S + 10))"
netns_traffic "$PORT" "$SOAK_S" "$RATE" "$((RATE / 2))" --bursts 2 3

start=$(e2e_now_ms)
end=$((start + SOAK_S * 1000))
next_sample=$((start + 60000))
first_sampled=0
commands=0
failed=0
crashed=""
e2e_log "soaking for ${SOAK_S}s, a menu command every ${STEP_S}s"
while [ "$(e2e_now_ms)" -lt "$end" ]; do
    if ! e2e_alive "$E2E_APP_PID"; then
        crashed="the gauge ended after $((($(e2e_now_ms) - start) / 1000))s"
        break
    fi
    # shellcheck disable=SC2086
    if menu ${COMMANDS[commands % ${#COMMANDS[@]}]}; then
        commands=$((commands + 1))
    else
        failed=$((failed + 1))
        xdotool key Escape
    fi
    if [ "$(e2e_now_ms)" -ge "$next_sample" ]; then
        label=$(((next_sample - start) / 60000))min
        sample "$label"
        [ "$first_sampled" = 1 ] || first_label=$label
        first_sampled=1
        next_sample=$((next_sample + 60000))
    fi
    sleep "$STEP_S"
done
[ "$first_sampled" = 1 ] || {
    sample 1min
    first_label=1min
}
# The window shown again, whatever the last command was, then the last figures.
e2e_mapped "$(e2e_main_window_now 2>/dev/null || echo 0)" || menu Down Return
sample end
gauge_children=$(children "$E2E_APP_PID")

# The gauge leaves through its menu; the harness ends by itself.
if [ -z "$crashed" ]; then
    menu Up Return
    if e2e_wait_exit "$E2E_APP_PID" 15; then
        gauge_exit=$E2E_EXIT_STATUS
    else
        gauge_exit="did not exit"
        e2e_stop "$E2E_APP_PID"
    fi
else
    gauge_exit=$crashed
fi
if e2e_wait_exit "$HARNESS_PID" 30; then
    harness_exit=$E2E_EXIT_STATUS
else
    harness_exit="did not exit"
    e2e_stop "$HARNESS_PID"
fi
left=$(stand_ins | wc -l)

echo
echo "soak of ${SOAK_S}s: $commands menu commands ($failed failed)"
grep -E '^(start|end) ' "$E2E_DIR/harness.log" | sed 's/^/harness: /'
printf '%-8s %12s %12s %9s %9s %9s %8s  %s\n' process "rss_kB@$first_label" rss_kB@end \
    rss_diff "fds@$first_label" fds@end children exit
printf '%-8s %12s %12s %9s %9s %9s %8s  %s\n' gauge "${G_RSS[$first_label]}" "${G_RSS[end]}" \
    $((G_RSS[end] - G_RSS[$first_label])) "${G_FDS[$first_label]}" "${G_FDS[end]}" \
    "$gauge_children" "$gauge_exit"
printf '%-8s %12s %12s %9s %9s %9s %8s  %s\n' harness "${H_RSS[$first_label]}" "${H_RSS[end]}" \
    $((H_RSS[end] - H_RSS[$first_label])) "${H_FDS[$first_label]}" "${H_FDS[end]}" "$left" \
    "$harness_exit"
echo "children: the gauge's at the end; for the harness, stand-ins still running after it ended."
