#!/bin/sh
# The terminal viewer under an address-space limit (ulimit -v): with too little
# room it writes "You'll need about N more memory to run this." and ends with 154
# before it opens anything; with enough it goes on (here to the runtime error 100
# of a viewer with no document behind it). The limits are walked upwards from where
# the program cannot even be loaded, since where that lies depends on the machine
# and the build (the statically linked one needs far less than the C library).
# Usage: low_memory_test.sh VIEWER
set -u
viewer=$1
command -v script >/dev/null || { echo "script (bsdutils) is needed for a terminal" >&2; exit 1; }
work=$(mktemp -d /tmp/tessera-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$viewer" "$work/VIEW"

last_shortfall=""
saw_message=0
limit=64
while [ $limit -le 16384 ]; do
    # script gives the viewer a terminal; nobody answers its queries, which it survives.
    script -qec "sh -c 'ulimit -v $limit; exec \"$work/VIEW\"' ; echo status=\$?" /dev/null </dev/null >"$work/out" 2>&1
    output=$(tr -d '\033\r' <"$work/out")
    case "$output" in
    *"You'll need about "*" more memory to run this."*status=154*)
        shortfall=$(printf '%s' "$output" | sed -n "s/.*You'll need about \([0-9]*\) more memory.*/\1/p")
        if [ -n "$last_shortfall" ] && [ "$shortfall" -ge "$last_shortfall" ]; then
            echo "FAIL: the shortfall did not shrink with more room ($last_shortfall, then $shortfall at $limit KiB)"
            exit 1
        fi
        last_shortfall=$shortfall
        saw_message=1
        ;;
    *"Runtime error 100 at "*status=100*)
        if [ $saw_message = 0 ]; then
            echo "FAIL: no limit below $limit KiB gave the low-memory message"
            exit 1
        fi
        echo "ok: the low-memory message up to a shortfall of $last_shortfall, then the viewer went on at $limit KiB"
        exit 0
        ;;
    *status=154*|*status=100*)
        echo "FAIL: unexpected output at $limit KiB: $output"
        exit 1
        ;;
    esac
    limit=$((limit + 64))
done
echo "FAIL: the viewer never got past the memory test"
exit 1
