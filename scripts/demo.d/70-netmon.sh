# Sourced by scripts/demo: `ovrt netmon` inside a network namespace of its own, while a veth
# pair there gets an address and goes away again. The probe host is a local name, so nothing
# is looked up outside.
echo "== netmon: interface changes and reachability, in a private network namespace"
netmon_ns="ovdemo$$"
if [ "$(id -u)" -ne 0 ]; then
    echo "  (skipped: creating a network namespace needs root)"
elif ! ip netns add "$netmon_ns" 2>/dev/null; then
    echo "  (skipped: 'ip netns' is not available here)"
else
    # Waits until the watcher has printed N lines (at most 10 seconds).
    netmon_wait_lines() {
        for _ in $(seq 100); do
            [ "$(wc -l <"$work/netmon.out")" -ge "$1" ] && return 0
            sleep 0.1
        done
        return 1
    }
    : >"$work/netmon.out"
    echo "  \$ ovrt netmon --timestamps --count 4 --timeout 20      (OVRUNTIME_PROBE_HOST=localhost)"
    ip netns exec "$netmon_ns" env OVRUNTIME_PROBE_HOST=localhost \
        "$ovrt" netmon --timestamps --count 4 --timeout 20 >"$work/netmon.out" 2>&1 &
    netmon_pid=$!
    pids+=("$netmon_pid")
    netmon_wait_lines 1 || true
    echo "  \$ ip link add demo0 type veth peer name demo1; ip addr add 192.0.2.1/24 dev demo0"
    { ip -n "$netmon_ns" link add demo0 type veth peer name demo1 &&
        ip -n "$netmon_ns" link set demo0 up && ip -n "$netmon_ns" link set demo1 up &&
        ip -n "$netmon_ns" addr add 192.0.2.1/24 dev demo0; } || echo "  (could not make the pair)"
    netmon_wait_lines 3 || true
    echo "  \$ ip link del demo0"
    ip -n "$netmon_ns" link del demo0 || true
    wait "$netmon_pid" || echo "  (netmon exit status $?)"
    echo "   what netmon printed:"
    sed 's/^/    /' "$work/netmon.out"
    ip netns del "$netmon_ns" || true
fi
echo
