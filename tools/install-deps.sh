#!/bin/sh
# Installs the Debian packages that building and testing need, when any is missing.
# Runs apt-get only when something is missing (and then `apt-get update` first).
set -eu
PACKAGES="cmake ninja-build g++ g++-multilib libgtest-dev tmux"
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
