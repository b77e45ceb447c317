#!/bin/sh
# The portable core must also build for 16-bit real-mode DOS (386+): compile it
# that way and refuse what a real-mode program cannot carry: static constructors,
# exception and unwinding support, atomics libraries, the heap, stack protectors.
# Usage: real_mode_check.sh COMPILER SOURCE_DIR
set -eu
compiler=$1
top=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for source in viewer/startup.cpp viewer/loader.cpp viewer/event_loop.cpp console/mouse.cpp; do
    object="$out/$(basename "$source" .cpp).o"
    "$compiler" -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti \
        -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-pic -fno-stack-protector -Os \
        -Wall -Wextra -Werror -I"$top" -I"$top/system/dos" -c "$top/$source" -o "$object"
    bad=$(nm -u "$object" | grep -E '__cxa|_Unwind|__atomic|__gxx|_Znw|_Zdl|malloc|free$|__stack_chk' || true)
    if [ -n "$bad" ]; then
        echo "$source needs what real mode cannot give:"; echo "$bad"; status=1
    fi
    if objdump -h "$object" | grep -qE '\.(init_array|ctors)'; then
        echo "$source has static constructors"; status=1
    fi
done
[ $status = 0 ] && echo "the core builds for real mode"
exit $status
