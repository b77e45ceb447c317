#!/bin/sh
# The DOS viewer must end before the section table at offset 12000, and its MZ
# header must let DOS load the program alone: page counts that cover exactly the
# file (so that DOS never loads a container's document behind it), no relocations,
# minalloc = maxalloc (so that DOS leaves the rest of memory free for the line
# pool). The DOS demo container must carry this viewer in front.
# Usage: exe_check.sh VIEWER [CONTAINER]
viewer=$1
container=${2:-}
size=$(wc -c < "$viewer")
echo "build/tessera-dos.exe: $size bytes (a container leaves 12000)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$size" -le 12000 ] || fail "more than 12000 bytes"
# The header's 16-bit fields, in order: signature, bytes in the last page, pages,
# relocations, header paragraphs, minalloc, maxalloc, SS, SP, checksum, IP, CS.
set -- $(od -A n -t u2 -N 24 -v "$viewer")
[ "$1" = 23117 ] || fail "no MZ signature"
last=$2 pages=$3 relocations=$4 header=$5 minalloc=$6 maxalloc=$7
loaded=$(( last == 0 ? pages * 512 : (pages - 1) * 512 + last ))
[ "$loaded" = "$size" ] || fail "the page counts cover $loaded bytes, the file has $size"
[ "$relocations" = 0 ] || fail "$relocations relocations"
[ "$header" = 2 ] || fail "a header of $header paragraphs"
[ "$minalloc" = "$maxalloc" ] || fail "minalloc $minalloc differs from maxalloc $maxalloc: DOS would give the program all memory"
[ "$minalloc" -gt 0 ] || fail "no memory for variables and stack (minalloc 0)"
if [ -n "$container" ]; then
    cmp -s -n "$size" "$viewer" "$container" || fail "$container does not start with the DOS viewer"
fi
[ $failures = 0 ]
