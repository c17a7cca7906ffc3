#!/usr/bin/env bash
# exits_within.sh SECONDS COMMAND...: runs COMMAND and exits with its status; when COMMAND is
# still running after SECONDS (a bound far above its run on a loaded machine) it is killed and
# the test fails with a line saying so.
set -uo pipefail
limit=$1
shift
timeout --kill-after=10 "$limit" "$@"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAILED: still running ${limit}s after it started, killed: $*" >&2
    exit 1
fi
exit "$status"
