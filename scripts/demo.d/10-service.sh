# Sourced by scripts/demo before the parts that run a service; shows nothing itself.
# start_service FILE: starts `ovrt service` on a free port with its output in FILE and waits for
# the port it listens on; sets service_pid, and service_port (empty when it did not start).
start_service() {
    "$ovrt" service --port 0 --events >"$1" 2>&1 &
    service_pid=$!
    pids+=("$service_pid")
    service_port=
    for _ in $(seq 100); do
        service_port=$(sed -n 's/^runtime service listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$1")
        [ -n "$service_port" ] && break
        sleep 0.05
    done
}
