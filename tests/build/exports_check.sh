#!/usr/bin/env bash
# exports_check.sh elf|pe LIBRARY [OBJDUMP]: reads the library's export table and fails on any
# name that is not the interface: entities of the std, __gnu_cxx, boost and ov namespaces
# (standard-library instances, Boost's visible symbols, the library's internals), and members
# or type data of the private Core classes. The interface itself must be there.
set -euo pipefail
kind=$1
lib=$2
objdump=${3:-objdump}

# shellcheck source=export_names.sh
. "$(dirname "$0")/export_names.sh"
case $kind in
    elf | pe) names=$(export_names "$kind" "$lib" "$objdump") ;;
    *) echo "usage: exports_check.sh elf|pe LIBRARY [OBJDUMP]" >&2; exit 2 ;;
esac

count=$(grep -c . <<<"$names" || true)
for required in safe_strlcpyA _ZN7ILogger10InitializeEPKctm _ZN4CLZS8CompressEPKhjPhRj; do
    grep -qx "$required" <<<"$names" || {
        echo "FAIL: $lib does not export $required ($count exports read)"
        exit 1
    }
done

# Itanium mangling: an optional special-name prefix (type info, vtable, guard variable, local
# entity), an optional nested-name N with qualifiers, then the first scope.
internal='^_Z(TI|TS|TV|TT|TH|TW|GVZ|GV|Z)?N?[rVK]*(St|5boost|9__gnu_cxx|2ov)'
bad=$(grep -E "$internal" <<<"$names" | c++filt || true)
# A class named *Core* as a scope of the exported name (its members), or as the entity whose
# type information or vtable is exported; parameter lists are not looked at.
core=$(c++filt <<<"$names" |
    sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for) (.*)$/\2::/' |
    sed -E 's/\(.*$//' | grep -E '(^|::|[ <])[A-Za-z0-9_]*Core[A-Za-z0-9_]*::' || true)

if [ -n "$bad$core" ]; then
    echo "FAIL: $lib exports names that are not the interface:"
    printf '%s\n' "$bad" "$core" | grep . | sort -u | head -50
    exit 1
fi
echo "exports: $count names in $lib, all the interface"
