# Sourced by scripts/demo: one file through an LZS stream and back.
echo "== lzs: a file through one LZS stream and back"
head -c 4096 /usr/share/common-licenses/GPL-3 >"$work/lzs.plain" 2>/dev/null ||
    seq 1 900 | head -c 4096 >"$work/lzs.plain"
echo "  \$ ovrt lzs compress -o lzs.packed lzs.plain; ovrt lzs decompress lzs.packed -o lzs.back"
if "$ovrt" lzs compress -o "$work/lzs.packed" "$work/lzs.plain" &&
    "$ovrt" lzs decompress "$work/lzs.packed" -o "$work/lzs.back"; then
    echo "    plain $(wc -c <"$work/lzs.plain") bytes, stream $(wc -c <"$work/lzs.packed") bytes," \
        "back $(wc -c <"$work/lzs.back") bytes"
    if cmp -s "$work/lzs.plain" "$work/lzs.back"; then
        echo "    the result is identical to the original"
    else
        echo "    the result DIFFERS from the original"
    fi
fi
echo "  \$ ovrt lzs compress -o lzs.packed lzs.plain      (again: an existing file is kept without -f)"
"$ovrt" lzs compress -o "$work/lzs.packed" "$work/lzs.plain" 2>&1 | sed "s|$work/||; s/^/    /" || true
echo "  \$ printf 'aaaaaaaaaa' | ovrt lzs compress | od -An -tx1"
printf 'aaaaaaaaaa' | "$ovrt" lzs compress | od -An -tx1 | sed 's/^/   /'
echo "  \$ printf '\\x20\\xe0\\x00\\x00' | ovrt lzs decompress     (a byte after the end marker)"
printf '\x20\xe0\x00\x00' | "$ovrt" lzs decompress 2>&1 | sed 's/^/    /' || true
echo "  \$ head -c 4000 /dev/urandom | ovrt lzs compress >/dev/null     (random bytes do not shrink)"
head -c 4000 /dev/urandom | "$ovrt" lzs compress 2>&1 >/dev/null | sed 's/^/    /' || true
echo
