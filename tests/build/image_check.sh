#!/usr/bin/env bash
# image_check.sh READOBJ PDBUTIL|- IMAGE[:FUNCTION]...: each Windows image is built with ASLR and
# DEP (dynamic base and NX compatible in its DLL characteristics). With PDBUTIL (llvm-pdbutil),
# each also names its PDB in its debug directory by the bare file name NAME.pdb, that PDB lies
# beside it with the same GUID and age, and it holds the debug symbols of FUNCTION (a procedure
# record), so a debugger given the image finds and trusts its symbols.
set -euo pipefail
readobj=$1
pdbutil=$2
shift 2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The GUID as llvm-pdbutil prints it, from the 16 bytes llvm-readobj prints (the first three
# fields little-endian).
guid_of_bytes() {
    local b=($1)
    echo "{${b[3]}${b[2]}${b[1]}${b[0]}-${b[5]}${b[4]}-${b[7]}${b[6]}-${b[8]}${b[9]}-${b[*]:10:6}}" |
        tr -d ' '
}
check_pdb() {  # check_pdb IMAGE FUNCTION
    local image=$1 function=$2 dir name debug pdb summary
    dir=$(dirname "$image")
    name=$(basename "${image%.*}").pdb
    debug=$("$readobj" --coff-debug-directory "$image")
    pdb=$(sed -n 's/^ *PDBFileName: //p' <<<"$debug")
    [ "$pdb" = "$name" ] || { fail "$image names its PDB '$pdb', not $name"; return; }
    [ -f "$dir/$name" ] || { fail "no $name beside $image"; return; }
    local image_guid image_age
    image_guid=$(guid_of_bytes "$(sed -n 's/^ *PDBGUID: (\(.*\))$/\1/p' <<<"$debug")")
    image_age=$(sed -n 's/^ *PDBAge: //p' <<<"$debug")
    summary=$("$pdbutil" dump -summary "$dir/$name")
    local pdb_guid pdb_age
    pdb_guid=$(sed -n 's/^ *GUID: //p' <<<"$summary")
    pdb_age=$(sed -n 's/^ *Age: //p' <<<"$summary")
    echo "${image##*/}: PDB $name, image $image_guid age $image_age, PDB $pdb_guid age $pdb_age"
    [ -n "$image_guid" ] && [ "$image_guid" = "$pdb_guid" ] || fail "$name's GUID is not ${image##*/}'s"
    [ -n "$image_age" ] && [ "$image_age" = "$pdb_age" ] || fail "$name's age is not ${image##*/}'s"
    # (grep reads to the end: with -q it would stop early and fail the dump under pipefail)
    if [ -n "$function" ] &&
        ! "$pdbutil" dump -symbols "$dir/$name" | grep -E "S_[GL]PROC32 .*\`$function\`" >/dev/null; then
        fail "$name holds no procedure record of $function"
    fi
}
for arg in "$@"; do
    image=${arg%%:*}
    function=
    [ "$arg" != "$image" ] && function=${arg#*:}
    headers=$("$readobj" --file-headers "$image")
    for flag in DYNAMIC_BASE NX_COMPAT; do
        grep -q "IMAGE_DLL_CHARACTERISTICS_$flag" <<<"$headers" || fail "${image##*/} lacks $flag"
    done
    [ "$pdbutil" = - ] || check_pdb "$image" "$function"
done
[ $failures -eq 0 ]
