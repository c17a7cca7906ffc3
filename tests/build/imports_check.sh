#!/usr/bin/env bash
# imports_check.sh OBJDUMP FILE...: every DLL that FILE imports is one of Windows' own (or the
# library itself, for the programs that use it), so nothing of the compiler's runtime (libgcc,
# libstdc++, winpthread) has to travel with the DLL.
set -euo pipefail
objdump=$1
shift
system='kernel32 advapi32 user32 shell32 ws2_32 mswsock iphlpapi bcrypt msvcrt ntdll ole32
    oleaut32 shlwapi userenv version psapi dnsapi rpcrt4 secur32 crypt32'
failures=0
for f in "$@"; do
    dlls=$("$objdump" -p "$f" | sed -n 's/^\tDLL Name: //p')
    [ -n "$dlls" ] || { echo "FAIL: no import table read from $f"; failures=$((failures + 1)); }
    for d in $dlls; do
        base=$(tr 'A-Z' 'a-z' <<<"${d%.*}")
        if [ "$base" = ovruntime ] && [ "${f##*/}" != ovruntime.dll ]; then continue; fi
        if ! grep -qw "$base" <<<"$system"; then
            echo "FAIL: ${f##*/} imports $d, which is not a DLL of the system"
            failures=$((failures + 1))
        fi
    done
    echo "imports of ${f##*/}:" $dlls
done
[ $failures -eq 0 ]
