#!/bin/sh
# build/tessera-win.exe must end before the section table at offset 12000, be an
# x86-64 console program and import from kernel32 alone (no C runtime).
viewer=$1
size=$(wc -c < "$viewer")
echo "build/tessera-win.exe: $size bytes (a container leaves 12000)"
[ "$size" -le 12000 ] || { echo "FAIL: more than 12000 bytes"; exit 1; }
headers=$(x86_64-w64-mingw32-objdump -p "$viewer") || { echo "FAIL: not a PE file objdump can read"; exit 1; }
echo "$headers" | grep -q "^Magic.*020b" || { echo "FAIL: not a PE32+ (x86-64) executable"; exit 1; }
echo "$headers" | grep -q "^Subsystem.*Windows CUI" || { echo "FAIL: not a console program"; exit 1; }
dlls=$(echo "$headers" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
echo "imports from: $dlls"
[ "$dlls" = "kernel32.dll" ] || { echo "FAIL: imports from more than kernel32.dll"; exit 1; }
