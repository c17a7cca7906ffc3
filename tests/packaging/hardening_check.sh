#!/usr/bin/env bash
# hardening_check.sh ELF...: each binary (as packaged, stripped) is hardened as the build asks:
# full RELRO (a GNU_RELRO segment and BIND_NOW, so the whole GOT is read-only after start-up),
# position independent (a shared object; for a program, ELF type DYN flagged PIE), a stack
# protector (it calls __stack_chk_fail) and fortified libc calls (it calls at least one
# __*_chk function). Prints one line per binary; exits 1 naming what is missing.
set -euo pipefail
failed=0
for elf in "$@"; do
    missing=()
    header=$(readelf -h "$elf")
    segments=$(readelf -lW "$elf")
    dynamic=$(readelf -dW "$elf")
    imports=$(readelf --dyn-syms -W "$elf" | awk '$7 == "UND" { print $8 }')
    grep -q 'GNU_RELRO' <<<"$segments" || missing+=(RELRO)
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || missing+=(BIND_NOW)
    grep -Eq 'Type: +DYN' <<<"$header" || missing+=(PIE)
    if grep -q 'INTERP' <<<"$segments"; then
        grep -Eq '\(FLAGS_1\).*PIE' <<<"$dynamic" || missing+=(PIE-flag)
    fi
    grep -q '^__stack_chk_fail' <<<"$imports" || missing+=(stack-protector)
    chk=$(grep -E '^__[a-z0-9_]+_chk(@|$)' <<<"$imports" | grep -v '^__stack_chk' | sed 's/@.*//' |
        sort -u | paste -sd ' ' -) || true
    [ -n "$chk" ] || missing+=(fortify)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$elf: not hardened: ${missing[*]}"
        failed=1
    else
        echo "$(basename "$elf"): RELRO, BIND_NOW, PIE, __stack_chk_fail, $chk"
    fi
done
exit $failed
