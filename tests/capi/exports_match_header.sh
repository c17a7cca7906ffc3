#!/usr/bin/env bash
# exports_match_header.sh HEADER DEF LIBRARY elf|pe [OBJDUMP]: every function ovruntime.h
# and the family headers beside it (ovruntime/c/*.h) declare is listed in the .def file and exported by the built library under its plain name,
# and the .def lists nothing the header does not declare.
set -euo pipefail
header=$1
def=$2
lib=$3
kind=$4
objdump=${5:-objdump}

declared=$(grep -ho 'OV_CALL ov_[a-z0-9_]*(' "$header" "$(dirname "$header")"/c/*.h | sed 's/^OV_CALL //; s/($//' | sort -u)
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^ *\(ov_[a-z0-9_]*\) *$/\1/p' | sort -u)
# shellcheck source=../build/export_names.sh
. "$(dirname "$0")/../build/export_names.sh"
case $kind in
    elf | pe) exported=$(export_names "$kind" "$lib" "$objdump") ;;
    *) echo "usage: exports_match_header.sh HEADER DEF LIBRARY elf|pe [OBJDUMP]" >&2; exit 2 ;;
esac
exported=$(grep '^ov_' <<<"$exported" | sort -u)

status=0
if [ "$declared" != "$listed" ]; then
    echo "FAIL: the .def file and the header differ:"
    diff <(echo "$declared") <(echo "$listed") || true
    status=1
fi
if [ "$declared" != "$exported" ]; then
    echo "FAIL: $lib exports other C names than the header declares:"
    diff <(echo "$declared") <(echo "$exported") || true
    status=1
fi
[ $status -eq 0 ] && echo "C interface: $(wc -l <<<"$declared") functions, declared, listed and exported"
exit $status
