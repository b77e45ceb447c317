#!/bin/sh
# Installs the pinned puppeteer-core (package.json, package-lock.json) from npm into
# DIR/node_modules, unless that version is there already. puppeteer-core downloads
# no browser: the tests drive the system's chromium and firefox-esr.
# Usage: install_puppeteer.sh DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
wanted=$(node -p "require('$here/package.json').dependencies['puppeteer-core']")
have=$(node -p "require('$dir/node_modules/puppeteer-core/package.json').version" 2>/dev/null || true)
if [ "$have" = "$wanted" ]; then
    echo "puppeteer-core $have is installed in $dir"
    exit 0
fi
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$dir/"
cd "$dir"
npm ci --no-audit --no-fund
