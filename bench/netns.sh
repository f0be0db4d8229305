# A pair of network namespaces of the caller's own joined by a veth pair on link-local
# addresses. The caller sets NS, PEER, NS_IF, PEER_IF, NS_ADDR and PEER_ADDR, then calls
# make_namespaces; bench_netns_cleanup stops what e2e_spawn started and deletes both namespaces.
NETNS_MADE=0

bench_netns_cleanup()
{
    # The programs first (by pid, newest first), then their namespaces.
    e2e_cleanup
    if [ "$NETNS_MADE" = 1 ]; then
        ip netns del "$NS" 2>/dev/null
        ip netns del "$PEER" 2>/dev/null
    fi
}

make_namespaces()
{
    NETNS_MADE=1
    ip netns add "$NS" && ip netns add "$PEER" || return 1
    local n
    for n in "$NS" "$PEER"; do
        # No IPv6 chatter on the link: only the programs' own traffic.
        ip netns exec "$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
            net.ipv6.conf.default.disable_ipv6=1 || return 1
        ip -n "$n" link set lo up || return 1
    done
    ip -n "$NS" link add "$NS_IF" type veth peer name "$PEER_IF" netns "$PEER" &&
        ip -n "$NS" addr add "$NS_ADDR/30" dev "$NS_IF" &&
        ip -n "$PEER" addr add "$PEER_ADDR/30" dev "$PEER_IF" &&
        ip -n "$NS" link set "$NS_IF" up &&
        ip -n "$PEER" link set "$PEER_IF" up
}
