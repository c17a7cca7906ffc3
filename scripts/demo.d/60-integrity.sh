# Sourced by scripts/demo: file digests through the library's cache, and the device facts.
echo "== integrity: SHA-256 of files, beside sha256sum's lines"
printf 'abc' >"$work/abc.txt"
head -c 1000000 /dev/zero >"$work/zeros.bin"
: >"$work/empty.txt"
echo "  \$ ovrt sha256 --pid \$\$ abc.txt zeros.bin empty.txt -  < abc.txt"
"$ovrt" sha256 --pid $$ "$work/abc.txt" "$work/zeros.bin" "$work/empty.txt" - <"$work/abc.txt" |
    sed "s|$work/||; s/^/    /"
echo "  \$ sha256sum abc.txt zeros.bin empty.txt -  < abc.txt"
sha256sum "$work/abc.txt" "$work/zeros.bin" "$work/empty.txt" - <"$work/abc.txt" |
    sed "s|$work/||; s/^/    /"
echo "  \$ sha256sum abc.txt zeros.bin > sums; (zeros.bin changes); ovrt sha256 -c sums"
(cd "$work" && sha256sum abc.txt zeros.bin >sums && printf 'x' >>zeros.bin)
{ (cd "$work" && "$ovrt" sha256 -c sums) || echo "(exit status $?)"; } 2>&1 | sed 's/^/    /'
echo "  \$ ovrt sha256 missing.txt"
{ "$ovrt" sha256 "$work/missing.txt" || echo "(exit status $?)"; } 2>&1 | sed "s|$work/||; s/^/    /"
echo
echo "== integrity: the device (twice: the identifier is stable)"
{ "$ovrt" device || echo "(exit status $?)"; } 2>&1 | sed 's/^/  /'
{ "$ovrt" device --json || echo "(exit status $?)"; } 2>&1 | sed 's/^/  /'
echo
