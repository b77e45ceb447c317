#!/bin/sh
# Installs the Debian packages that building and testing need, when any is missing
# (g++-multilib: the check that the core builds for 16-bit real mode; g++ with
# -m16 also builds the DOS viewer).
# Runs apt-get only when something is missing (and then `apt-get update` first).
set -eu
# xvfb, kitty, xdotool and libgl1-mesa-dri: the end-to-end test with real key
# presses and releases (kitty under a virtual X server, rendering with Mesa).
# nasm and dosbox-debug: the DOS viewer's start code, and DOSBox with its debugger,
# through which the DOS tests read the screen (python3 runs their driver).
# g++-mingw-w64-x86-64, wine and wine64: the Windows viewer and its tests under Wine.
# screen: the end-to-end test of the terminal viewer inside GNU screen.
PACKAGES="cmake ninja-build g++ g++-multilib libgtest-dev tmux xvfb kitty xdotool libgl1-mesa-dri nasm dosbox-debug python3
          g++-mingw-w64-x86-64 wine wine64 screen"
# The web page: clang's wasm32 target and wasm-ld (clang-14, lld-14), wasm-opt
# (binaryen), node and npm (the page's assembly; the browser tests' driver, whose
# puppeteer-core the tests install from npm), the two browsers the tests drive and
# a monospace font for the page's glyphs. node and npm may come from outside Debian.
PACKAGES="$PACKAGES clang-14 lld-14 binaryen chromium firefox-esr fonts-dejavu-core"
# libclang-rt-14-dev: clang's libFuzzer and sanitizers, for make fuzz.
PACKAGES="$PACKAGES libclang-rt-14-dev"
command -v node > /dev/null 2>&1 || PACKAGES="$PACKAGES nodejs"
command -v npm > /dev/null 2>&1 || PACKAGES="$PACKAGES npm"
# Packages named on the command line instead (make bench asks for python3 and less).
[ $# -gt 0 ] && PACKAGES="$*"
missing=""
for package in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" != 0 ]; then
    echo "install-deps: need root to install:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends $missing
