#!/bin/sh
# The viewer page must end before the section table at offset 12000, and be a page
# the packer knows for one.
page=$1
size=$(wc -c < "$page")
echo "build/tessera.html: $size bytes (a container leaves 12000)"
[ "$size" -le 12000 ] || { echo "FAIL: more than 12000 bytes"; exit 1; }
head -c 15 "$page" | grep -qi '^<!doctype html' || { echo "FAIL: does not begin with <!doctype html"; exit 1; }
