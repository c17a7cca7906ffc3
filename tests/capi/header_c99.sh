#!/usr/bin/env bash
# header_c99.sh INCLUDE_DIR COMPILER...: ovruntime.h alone (twice) in a C99 unit, warnings as
# errors, with each compiler that is installed; a missing compiler fails the check.
set -euo pipefail
include=$1
shift
unit=$(mktemp --suffix=.c)
trap 'rm -f "$unit"' EXIT
printf '#include "ovruntime/ovruntime.h"\n#include "ovruntime/ovruntime.h"\nint ov_header_check_unit;\n' >"$unit"
for cc in "$@"; do
    command -v "$cc" >/dev/null || { echo "FAILED: $cc is not installed" >&2; exit 1; }
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only -I"$include" "$unit"
    echo "ok: $cc -std=c99 -pedantic"
done
