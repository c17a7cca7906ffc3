#!/usr/bin/env bash
# two_way_wire.sh LINUX_TOOL WINE_RUN WINDOWS_TOOL: the runtime service's wire between the two
# builds, both ways. A Linux `service` with the Windows side registering and finding, then a
# Windows service with the Linux tool doing the same; each side also finds what the other
# registered. Wine's sockets are the host's, so both meet on 127.0.0.1.
set -euo pipefail
linux=$1
winerun=$2
windows=$3
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# start NAME COMMAND...: runs `COMMAND service --port 0` and sets $port from its first line.
start() {
    local name=$1
    shift
    # Made before the service starts: its own redirection may come after the first look, and a
    # look at a missing file would end the script (set -e) without a word.
    : >"$work/$name.out"
    "$@" service --port 0 >"$work/$name.out" 2>"$work/$name.err" &
    pids+=($!)
    local prefix="runtime service listening on 127.0.0.1:"
    for _ in $(seq 1 300); do
        local line
        line=$(head -n1 "$work/$name.out" 2>/dev/null | tr -d '\r')
        if [ "${line#"$prefix"}" != "$line" ]; then
            port=${line#"$prefix"}
            return 0
        fi
        sleep 0.1
    done
    fail "$name service did not start: $(cat "$work/$name.err")"
}

# expect WANT COMMAND...: runs COMMAND and compares its output (carriage returns dropped).
expect() {
    local want=$1
    shift
    local got
    got=$("$@" 2>"$work/cmd.err" | tr -d '\r') || fail "$* exited $?: $(cat "$work/cmd.err")"
    [ "$got" = "$want" ] || fail "$*: got '$got', want '$want'"
    echo "ok: $* -> $got"
}

echo "== Linux service, Windows client"
start linux "$linux"
expect "registered type 5 at port 40000" "$winerun" "$windows" register 5 40000 --service-port "$port"
expect "40000" "$winerun" "$windows" find 5 --service-port "$port"
expect "40000" "$linux" find 5 --service-port "$port"
expect "registered type 7 at port 40007" "$linux" register 7 40007 --service-port "$port"
expect "40007" "$winerun" "$windows" find 7 --service-port "$port"

echo "== Windows service, Linux client"
start windows "$winerun" "$windows"
expect "registered type 6 at port 40001" "$linux" register 6 40001 --service-port "$port"
expect "40001" "$linux" find 6 --service-port "$port"
expect "40001" "$winerun" "$windows" find 6 --service-port "$port"
expect "registered type 8 at port 40008" "$winerun" "$windows" register 8 40008 --service-port "$port"
expect "40008" "$linux" find 8 --service-port "$port"
echo "two-way wire: passed"
