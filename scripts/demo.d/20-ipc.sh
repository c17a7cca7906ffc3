# Sourced by scripts/demo: the IPC handshake against a running server, as the runtime client
# does it, as an identity the server does not accept, and against a port where nobody listens.
echo "== ipc: identify to a server (accepted, refused, no answer)"
start_service "$work/ipc.service"
ipc_service=$service_pid
ipc_port=$service_port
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
