#!/usr/bin/env bash
# exits_within.sh SECONDS WINE_RUN PROGRAM [ARGS...]: runs a Windows program under Wine and exits
# with its status; fails when the program is still running SECONDS after it started (a bound far
# above its run on a loaded machine), which is when the DLL's unload waits for something that
# never comes.
#
# Wine 8 now and then hangs a process in ExitProcess itself, while it ends the other threads and
# before it unloads any DLL, and now and then (about one run in a hundred under heavy load) dies
# of a segfault there: a thread it ends while that thread makes its first call to the server
# faults in Wine's own signal handler. Neither is what is looked for, so Wine's module trace
# tells them apart: a run killed, or dead of a signal, before any DLL_PROCESS_DETACH is tried
# again (up to 5 runs in all); one that hangs or crashes during or after the unloads fails.
set -uo pipefail
limit=$1
shift
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
for attempt in 1 2 3 4 5; do
    WINEDEBUG=+module timeout --kill-after=10 "$limit" "$@" 2>"$trace"
    status=$?
    grep -v ':module:' "$trace" >&2
    case $status in
        124 | 137) what="hung" ;;
        139) what="died of a segfault" ;;
        *) exit "$status" ;;
    esac
    if grep -q 'PROCESS_DETACH' "$trace"; then
        echo "FAILED: $what in or after the DLLs' unload:" >&2
        grep 'PROCESS_DETACH' "$trace" | tail -n 4 >&2
        exit 1
    fi
    echo "run $attempt $what in Wine's ExitProcess before any DLL was unloaded; again" >&2
done
echo "FAILED: every run hung or crashed before the DLLs' unload" >&2
exit 1
