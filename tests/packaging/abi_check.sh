#!/usr/bin/env bash
# abi_check.sh SOURCE BUILD WORK: the built library against the interface recorded in the tree.
#   - every exported symbol carries the version node OVRUNTIME_1 (src/exports.map);
#   - abidiff of abi/libovruntime.abi (the baseline) with the library's ABI now, both as
#     scripts/abi-dump writes them: an incompatible change (a symbol gone, a type or signature
#     changed incompatibly) fails; a compatible one (a symbol added) passes with its report.
# After a deliberate change, scripts/abi-baseline renews the baseline and the symbols file.
# Exit 77 (skipped) for a library without debug information, which abidw cannot read.
set -euo pipefail
src=$1
build=$2
work=$3
lib=$build/lib/libovruntime.so
mkdir -p "$work"

# The version node itself is listed as an absolute symbol of its own name.
unversioned=$(nm -D --defined-only --with-symbol-versions "$lib" | awk '{print $NF}' |
    grep -v -e '@@OVRUNTIME_1$' -e '^OVRUNTIME_1$' || true)
if [ -n "$unversioned" ]; then
    echo "FAIL: exports without the version node OVRUNTIME_1:"
    head -20 <<<"$unversioned"
    exit 1
fi
echo "every export of $lib is under OVRUNTIME_1"

if ! readelf -S "$lib" | grep -q '\.debug_info'; then
    echo "SKIPPED: $lib has no debug information for abidw"
    exit 77
fi
"$src/scripts/abi-dump" "$lib" "$build" "$work/current.abi"

# The comparison must be able to fail: the library's ABI without its first exported function
# (symbol and declaration) is an incompatible change.
sym=$(grep -o -m1 "<elf-symbol name='_Z[^']*' [^>]*type='func-type'" "$work/current.abi" |
    sed "s/<elf-symbol name='\([^']*\)'.*/\1/")
perl -0pe "s{\s*<elf-symbol name='\Q$sym\E'[^>]*/>}{}; s{\s*<function-decl [^>]*elf-symbol-id='\Q$sym\E'[^>]*>.*?</function-decl>}{}s" \
    "$work/current.abi" >"$work/without-one.abi"
probe=0
abidiff "$work/current.abi" "$work/without-one.abi" >/dev/null 2>&1 || probe=$?
if [ $((probe & 8)) -eq 0 ]; then
    echo "FAIL: abidiff does not report removing $sym as incompatible (status $probe)"
    exit 1
fi
rc=0
abidiff "$src/abi/libovruntime.abi" "$work/current.abi" >"$work/report.txt" 2>&1 || rc=$?
if [ $((rc & 3)) -ne 0 ]; then
    echo "FAIL: abidiff could not compare (status $rc):"
    cat "$work/report.txt"
    exit 1
fi
if [ $((rc & 8)) -ne 0 ]; then
    echo "FAIL: the interface changed incompatibly against abi/libovruntime.abi; if that is"
    echo "meant, run scripts/abi-baseline and commit the renewed files with the change:"
    cat "$work/report.txt"
    exit 1
fi
if [ $((rc & 4)) -ne 0 ]; then
    echo "compatible changes against the baseline (scripts/abi-baseline records them):"
    cat "$work/report.txt"
fi
echo "ABI compatible with abi/libovruntime.abi"
