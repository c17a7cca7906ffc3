#!/usr/bin/env bash
# run_with_service.sh SERVICE_TOOL COMMAND...: starts `SERVICE_TOOL service --port 0` (a Linux
# ovrt; Wine's sockets are the host's, so a Windows program meets it on 127.0.0.1 too), then runs
# COMMAND with the service's port in OVRUNTIME_SERVICE_PORT, an object namespace of its own and a
# reachability probe that needs no outside network. Exits with COMMAND's status; 77 (skipped)
# when no tool was given.
set -euo pipefail
tool=$1
shift
if [ -z "$tool" ]; then
    echo "SKIPPED: no Linux ovrt to run the runtime service (configure with -DOVRT_HOST_TOOL)"
    exit 77
fi
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Made before the service starts: the loop below may look before the service's shell has opened
# them, and a failed look would end this script (set -e) without a word.
: >"$work/out"
: >"$work/err"
"$tool" service --port 0 >"$work/out" 2>"$work/err" &
pid=$!
prefix="runtime service listening on 127.0.0.1:"
port=
for _ in $(seq 1 600); do
    line=$(head -n1 "$work/out" 2>/dev/null | tr -d '\r')
    if [ "${line#"$prefix"}" != "$line" ]; then
        port=${line#"$prefix"}
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { echo "FAILED: the service did not start: $(cat "$work/err")" >&2; exit 1; }

export OVRUNTIME_SERVICE_PORT=$port
export OVRUNTIME_NAMESPACE="capi-$$-$RANDOM"
export OVRUNTIME_PROBE_HOST=localhost
status=0
"$@" || status=$?
[ $status -eq 0 ] || echo "FAILED: $* exited with status $status" >&2
exit $status
