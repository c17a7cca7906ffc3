# Sourced by scripts/demo: the shared VPN state, one process watching, another publishing.
echo "== VPN state: a watcher follows what another process publishes"
"$ovrt" vpnstate watch --count 1 --timeout 10 >"$work/vpnstate.watch" &
vpn_watcher=$!
pids+=("$vpn_watcher")
sleep 0.3
echo "  publish f0=3 f4=7:"
for _ in 1 2 3 4 5; do
    "$ovrt" vpnstate publish f0=3 f4=7 | sed 's/^/    /'
    # A pulse that comes before the watcher waits is not seen; publish again then.
    for _ in $(seq 20); do [ -s "$work/vpnstate.watch" ] && break 2; sleep 0.05; done
done
wait "$vpn_watcher" || true
echo "  the watcher's line:"
sed 's/^/    /' "$work/vpnstate.watch"
echo "  show (the watcher has gone, and with its last user the region: zeros again):"
"$ovrt" vpnstate show | sed 's/^/    /'
echo
