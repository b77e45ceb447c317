#!/bin/sh
# build/tessera must end before the section table at offset 12000 and need the C
# library alone.
viewer=$1
size=$(wc -c < "$viewer")
echo "build/tessera: $size bytes (a container leaves 12000)"
[ "$size" -le 12000 ] || { echo "FAIL: more than 12000 bytes"; exit 1; }
needed=$(readelf -d "$viewer" 2>/dev/null | grep NEEDED)
echo "$needed"
echo "$needed" | grep -q 'libc\.so' || { echo "FAIL: not dynamically linked against the C library"; exit 1; }
if echo "$needed" | grep -v 'libc\.so' | grep -q .; then
    echo "FAIL: needs more than the C library"
    exit 1
fi
