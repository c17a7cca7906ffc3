# Sourced by scripts/demo: file digests through the library's cache, and the device facts.
echo "== integrity: SHA-256 of files, beside sha256sum's lines"
printf 'abc' >"$work/abc.txt"
head -c 1000000 /dev/zero >"$work/zeros.bin"
: >"$work/empty.txt"
echo "  ovrt sha256:"
"$ovrt" sha256 --pid $$ "$work/abc.txt" "$work/zeros.bin" | sed "s|$work/||; s/^/    /"
echo "  sha256sum:"
sha256sum "$work/abc.txt" "$work/zeros.bin" | sed "s|$work/||; s/^/    /"
echo "  an empty file has no digest here (exit status $("$ovrt" sha256 "$work/empty.txt" 2>"$work/sha.err" && echo 0 || echo $?)):"
sed "s|$work/||; s/^/    /" "$work/sha.err"
echo
echo "== integrity: the device (twice: the identifier is stable)"
{ "$ovrt" device || echo "(exit status $?)"; } 2>&1 | sed 's/^/  /'
{ "$ovrt" device --json || echo "(exit status $?)"; } 2>&1 | sed 's/^/  /'
echo
