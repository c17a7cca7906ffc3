#!/usr/bin/env bash
# headers_without_boost.sh ALLOWED CXX [FLAGS...] -- UNIT...: preprocesses each header unit
# (tests/build/CMakeLists.txt writes one per public header) and fails when anything it includes,
# directly or through another header, comes from Boost, unless the unit's name is in ALLOWED
# (a space-separated list of headers whose move behind an implementation object is pending).
set -uo pipefail
allowed=" $1 "
shift
compiler=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    compiler+=("$1")
    shift
done
shift
failures=0
clean=0
for unit in "$@"; do
    name=$(basename "$unit" .cpp)
    deps=$("${compiler[@]}" -M "$unit" 2>&1) || {
        echo "FAIL: $name.h does not preprocess: $deps" | head -5
        failures=$((failures + 1))
        continue
    }
    if grep -q '/boost/' <<<"$deps"; then
        if [[ $allowed != *" $name "* ]]; then
            echo "FAIL: $name.h reaches Boost: $(tr ' \\' '\n\n' <<<"$deps" | grep -m3 '/boost/' | tr '\n' ' ')"
            failures=$((failures + 1))
        fi
    else
        clean=$((clean + 1))
        [[ $allowed == *" $name "* ]] && echo "note: $name.h no longer reaches Boost; take it off the list"
    fi
done
echo "public headers without Boost: $clean of $#"
[ $failures -eq 0 ]
