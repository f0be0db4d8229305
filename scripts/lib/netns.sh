# shellcheck shell=bash
# A pair of network namespaces of the caller's own joined by a veth pair on link-local addresses,
# and bounded TCP traffic between them (traffic.py beside this file). Needs root.
#
# Sourced, after scripts/lib/desktop.sh: set NS, PEER, NS_IF, PEER_IF, NS_ADDR and PEER_ADDR,
# then netns_make; netns_traffic starts traffic; `trap netns_cleanup EXIT` stops what e2e_spawn
# started and deletes both namespaces.
# Run, for programs that are not shell scripts (the kernel counter test):
#   netns.sh up NS PEER NS_IF PEER_IF NS_ADDR PEER_ADDR   status 2 when no namespace can be made
#   netns.sh link NS PEER NS_IF PEER_IF NS_ADDR PEER_ADDR another veth pair between the two
#   netns.sh down NS PEER

NETNS_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NETNS_MADE=0
NETNS_TRAFFIC_PIDS=()

# netns_step COMMAND...: runs one step of the set-up, saying which one failed.
netns_step()
{
    "$@" && return 0
    echo "netns: failed: $*" >&2
    return 1
}

# Makes both namespaces and the link; 2 when not even the first namespace can be made here.
netns_make()
{
    NETNS_MADE=1
    netns_step ip netns add "$NS" || return 2
    netns_step ip netns add "$PEER" || return 1
    local n
    for n in "$NS" "$PEER"; do
        # No IPv6 chatter on the link: only the programs' own traffic. Kernels without IPv6
        # have nothing to silence.
        if [ -d /proc/sys/net/ipv6 ]; then
            netns_step ip netns exec "$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
                net.ipv6.conf.default.disable_ipv6=1 || return 1
        fi
        netns_step ip -n "$n" link set lo up || return 1
    done
    netns_link "$NS_IF" "$PEER_IF" "$NS_ADDR" "$PEER_ADDR"
}

# netns_link NS_IF PEER_IF NS_ADDR PEER_ADDR: one more veth pair between the two namespaces,
# NS_IF in NS and PEER_IF in PEER, each with its address on a /30 of its own, both up.
netns_link()
{
    netns_step ip -n "$NS" link add "$1" type veth peer name "$2" netns "$PEER" &&
        netns_step ip -n "$NS" addr add "$3/30" dev "$1" &&
        netns_step ip -n "$PEER" addr add "$4/30" dev "$2" &&
        netns_step ip -n "$NS" link set "$1" up &&
        netns_step ip -n "$PEER" link set "$2" up
}

# Deletes both namespaces (and with them the veth pair), if they were made.
netns_delete()
{
    [ "$NETNS_MADE" = 1 ] || return 0
    ip netns del "$NS" 2>/dev/null
    ip netns del "$PEER" 2>/dev/null
    return 0
}

# The programs first (by pid, newest first, through desktop.sh), then their namespaces.
netns_cleanup()
{
    e2e_cleanup
    netns_delete
}

# netns_traffic PORT SECONDS DOWN_RATE UP_RATE [TRAFFIC_OPTIONS...]: one connection for SECONDS,
# the far end in PEER sending DOWN_RATE bytes/s to NS, and NS sending UP_RATE back; further
# options go to both ends (--bursts ON OFF). The two pids are added to NETNS_TRAFFIC_PIDS; both
# ends stop by themselves.
netns_traffic()
{
    local port=$1 seconds=$2 down=$3 up=$4 server client
    shift 4
    e2e_spawn server traffic ip netns exec "$PEER" python3 "$NETNS_LIB_DIR/traffic.py" serve \
        "$PEER_ADDR" "$port" "$down" "$seconds" "$@"
    e2e_spawn client traffic ip netns exec "$NS" python3 "$NETNS_LIB_DIR/traffic.py" connect \
        "$PEER_ADDR" "$port" "$up" "$seconds" "$@"
    NETNS_TRAFFIC_PIDS+=("$server" "$client")
}

# netns_traffic_done SECONDS: waits up to SECONDS for the traffic started so far to stop by
# itself, and stops what has not.
netns_traffic_done()
{
    local pid
    for pid in "${NETNS_TRAFFIC_PIDS[@]}"; do
        e2e_wait "$1" "the traffic to stop by itself" bash -c "! kill -0 $pid 2>/dev/null" ||
            e2e_stop "$pid"
        wait "$pid" 2>/dev/null
    done
    NETNS_TRAFFIC_PIDS=()
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case ${1:-} in
    up)
        [ $# -eq 7 ] || {
            echo "usage: $0 up NS PEER NS_IF PEER_IF NS_ADDR PEER_ADDR" >&2
            exit 64
        }
        NS=$2 PEER=$3 NS_IF=$4 PEER_IF=$5 NS_ADDR=$6 PEER_ADDR=$7
        netns_make
        ;;
    link)
        [ $# -eq 7 ] || {
            echo "usage: $0 link NS PEER NS_IF PEER_IF NS_ADDR PEER_ADDR" >&2
            exit 64
        }
        NS=$2 PEER=$3
        netns_link "$4" "$5" "$6" "$7"
        ;;
    down)
        [ $# -eq 3 ] || {
            echo "usage: $0 down NS PEER" >&2
            exit 64
        }
        NS=$2 PEER=$3 NETNS_MADE=1
        netns_delete
        ;;
    *)
        echo "usage: $0 up|link NS PEER NS_IF PEER_IF NS_ADDR PEER_ADDR | down NS PEER" >&2
        exit 64
        ;;
    esac
fi
