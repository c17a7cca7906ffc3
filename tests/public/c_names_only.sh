#!/usr/bin/env bash
# c_names_only.sh LIBRARY PROGRAM: every symbol PROGRAM takes from LIBRARY (the names it leaves
# undefined that LIBRARY defines) is a C one, ov_*; and it takes some.
set -euo pipefail
lib=$1
prog=$2
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
undefined=$(nm -D --undefined-only "$prog" | awk '{print $2}' | sed 's/@.*//' | sort -u)
taken=$(comm -12 <(echo "$defined") <(echo "$undefined"))
[ -n "$taken" ] || { echo "FAIL: $prog takes nothing from $lib"; exit 1; }
others=$(grep -v '^ov_' <<<"$taken" || true)
if [ -n "$others" ]; then
    echo "FAIL: $prog takes names other than the C interface's from $lib:"
    echo "$others" | c++filt
    exit 1
fi
echo "$(wc -l <<<"$taken") names taken from $(basename "$lib"), all ov_*"
