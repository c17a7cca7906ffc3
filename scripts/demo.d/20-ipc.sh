# Sourced by scripts/demo: the IPC handshake against a running server, as the runtime client
# does it, as an identity the server does not accept, and against a port where nobody listens.
echo "== ipc: identify to a server (accepted, refused, no answer)"
"$ovrt" service --port 0 --events >"$work/ipc.service" 2>&1 &
ipc_service=$!
pids+=("$ipc_service")
ipc_port=
for _ in $(seq 100); do
    ipc_port=$(sed -n 's/^runtime service listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/ipc.service")
    [ -n "$ipc_port" ] && break
    sleep 0.05
done
if [ -z "$ipc_port" ]; then
    echo "  the server did not start:"
    sed 's/^/    /' "$work/ipc.service"
else
    echo "  \$ ovrt ping 2 --port $ipc_port"
    { "$ovrt" ping 2 --port "$ipc_port" || echo "(exit status $?)"; } 2>&1 | sed 's/^/    /'
    echo "  \$ ovrt ping 2 --port $ipc_port --as 5 --json"
    { "$ovrt" ping 2 --port "$ipc_port" --as 5 --json || echo "(exit status $?)"; } 2>&1 | sed 's/^/    /'
    kill -TERM "$ipc_service"
    wait "$ipc_service" || true
    # The server is gone: its port has nobody listening, so the identification goes unanswered.
    echo "  \$ ovrt ping 2 --port $ipc_port --timeout 1      (after the server stopped)"
    { "$ovrt" ping 2 --port "$ipc_port" --timeout 1 || echo "(exit status $?)"; } 2>&1 | sed 's/^/    /'
fi
echo
