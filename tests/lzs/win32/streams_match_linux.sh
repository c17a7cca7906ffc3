#!/usr/bin/env bash
# The Windows tool and the Linux tool write the same LZS stream for the same input, and each
# reads the other's: a file written by one build is read by the other.
set -euo pipefail
if [ -z "${OVRT_TOOL:-}" ] || [ -z "${OVRT_HOST_TOOL:-}" ] || [ ! -x "$OVRT_HOST_TOOL" ]; then
    echo "needs both tools (configure with -DOVRT_HOST_TOOL=LINUX_BUILD/bin/ovrt)"
    exit 77
fi
# Text with repeats and every byte value, so both literals and matches of every length appear.
{
    for i in $(seq 1 40); do printf 'line %d of the sample, line %d again\n' "$i" "$((i % 7))"; done
    printf "$(printf '\\x%02x' $(seq 0 255))"
} | head -c 3000 >plain

"$OVRT_HOST_TOOL" lzs compress -o linux.lzs plain
${OVRT_RUN} "$OVRT_TOOL" lzs compress -o windows.lzs plain
cmp linux.lzs windows.lzs

${OVRT_RUN} "$OVRT_TOOL" lzs decompress -o from-linux linux.lzs
"$OVRT_HOST_TOOL" lzs decompress -o from-windows windows.lzs
cmp plain from-linux
cmp plain from-windows
echo "lzs: $(stat -c %s linux.lzs)-byte streams identical, each read by the other build"
