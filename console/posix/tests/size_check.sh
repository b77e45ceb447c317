#!/bin/sh
# build/tessera must end before the section table at offset 12000, and need
# nothing but the C library: on x86-64 Linux nothing at all (our own system calls,
# linked statically and compressed: no interpreter, no dynamic section).
viewer=$1
size=$(wc -c < "$viewer")
echo "build/tessera: $size bytes (a container leaves 12000)"
[ "$size" -le 12000 ] || { echo "FAIL: more than 12000 bytes"; exit 1; }
segments=$(readelf -lW "$viewer" 2>/dev/null)
if echo "$segments" | grep -q INTERP; then
    needed=$(readelf -d "$viewer" 2>/dev/null | grep NEEDED)
    echo "$needed"
    echo "$needed" | grep -q 'libc\.so' || { echo "FAIL: not dynamically linked against the C library"; exit 1; }
    if echo "$needed" | grep -v 'libc\.so' | grep -q .; then
        echo "FAIL: needs more than the C library"
        exit 1
    fi
elif echo "$segments" | grep -q DYNAMIC; then
    echo "FAIL: a dynamic section without an interpreter"
    exit 1
else
    echo "statically linked: no interpreter, no libraries"
fi
case "$(uname -s) $(uname -m)" in
"Linux x86_64")
    echo "$segments" | grep -q INTERP && { echo "FAIL: x86-64 Linux should get the static build"; exit 1; } ;;
esac
exit 0
