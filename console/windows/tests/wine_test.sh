#!/bin/bash
# End-to-end tests of the Windows console viewer under Wine. The driver (driver.cpp,
# a Windows program) runs in Wine's console in a tmux pane, once for each window size
# the scenarios ask for; it starts the containers on its console, writes key and
# mouse records, reads the screen buffers and the exit statuses, and logs what it
# found. This script makes the containers, types the keys that "typed" steps ask
# for into the pane, and checks the logs. One wineserver is kept alive for the whole
# run and stopped at the end; no Wine process may outlive the run.
# Usage: wine_test.sh VIEWER DRIVER FIXTURE SHARED_SCENARIOS WINDOWS_SCENARIOS PREFIX
#   PREFIX: the Wine prefix, made on the first run (some seconds) and kept
set -u
VIEWER=$1
DRIVER=$2
FIXTURE=$3
SHARED_SCENARIOS=$4
WINDOWS_SCENARIOS=$5
PREFIX=$6
for tool in wine wineserver wineboot tmux; do
    command -v $tool > /dev/null || { echo "FAIL: $tool is not installed (tools/install-deps.sh installs it)"; exit 1; }
done

export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY  # a console program needs no windows
WORK=$(mktemp -d /tmp/tessera-wine.XXXXXX)
SOCKET=tessera-wine-$$
failures=0

T() { tmux -L "$SOCKET" "$@"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every process started with this prefix, by process id.
wine_processes() {
    local process
    for process in /proc/[0-9]*; do
        { tr '\0' '\n' < "$process/environ"; } 2> /dev/null | grep -qxF "WINEPREFIX=$PREFIX" && echo "${process#/proc/}"
    done
}

cleanup() {
    T kill-server 2> /dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
    wineserver -k 2> /dev/null
    timeout 30 wineserver -w 2> /dev/null
    local left
    left=$(wine_processes)
    if [ -n "$left" ]; then
        echo "FAIL: Wine processes left behind: $left"
        kill $left 2> /dev/null
        exit 1
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# A path as Windows programs under Wine name it (drive Z: is the Linux root).
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

if [ ! -f "$PREFIX/system.reg" ]; then
    echo "making the Wine prefix $PREFIX (once)"
    mkdir -p "$PREFIX"
    wineboot -i > "$WORK/wineboot.log" 2>&1 || { cat "$WORK/wineboot.log"; fail "wineboot -i"; exit 1; }
fi
wineserver -p  # stays until `wineserver -k` in cleanup

# ---- The containers ----------------------------------------------------------------
"$FIXTURE" "$VIEWER" "$WORK/art.exe" || exit 1
cp "$VIEWER" "$WORK/bare.exe"
cp "$WORK/art.exe" "$WORK/a renamed copy.exe"
mkdir -p "$WORK/Kunst über 日本"
cp "$WORK/art.exe" "$WORK/Kunst über 日本/Bild ÄÖÜ.exe"
# A path longer in UTF-8 than the 255 bytes the viewer keeps of it (Wine starts no
# program from a path of 260 characters or more, so it stays shorter than that).
long="$WORK/long"
for part in 1 2 3 4 5; do long="$long/日本語のテキストアートの作品集$part"; done
mkdir -p "$long"
cp "$WORK/art.exe" "$long/art.exe"
[ "$(windows_path "$long/art.exe" | wc -c)" -gt 256 ] || fail "the long path has no more than 255 bytes"
[ "$(windows_path "$long/art.exe" | wc -m)" -lt 260 ] || fail "the long path has 260 characters or more"

# ---- Without a console: one line on standard error, status 1, nothing else ----------
timeout 60 wine "$WORK/art.exe" < /dev/null > "$WORK/out" 2> "$WORK/err"
status=$?
[ $status = 1 ] || fail "status $status without a console, wanted 1"
[ -s "$WORK/out" ] && fail "wrote to standard output without a console: $(cat "$WORK/out")"
grep -q "needs a console" "$WORK/err" || fail "no message on standard error without a console: $(cat "$WORK/err")"

# ---- The scenarios, once per window size -----------------------------------------------
# Types what the driver asks for (WORK/typed) into the pane, as a terminal sends it:
# Wine's console reads xterm's sequences (End is CSI F; tmux's own CSI 4~ it does not know).
type_keys() {
    local key
    [ -f "$WORK/typed" ] || return
    key=$(cat "$WORK/typed")
    case "$key" in
    Down) T send-keys -t "$PANE" Down ;;
    Up) T send-keys -t "$PANE" Up ;;
    End) T send-keys -t "$PANE" -H 1b 5b 46 ;;
    Home) T send-keys -t "$PANE" -H 1b 5b 48 ;;
    Esc) T send-keys -t "$PANE" Escape ;;
    *) echo "no way to type $key" ;;
    esac
    rm -f "$WORK/typed"
}

sizes=$( (echo 80x25; sed -n 's/^scenario .* in \([0-9]*x[0-9]*\).*/\1/p' "$SHARED_SCENARIOS" "$WINDOWS_SCENARIOS") | sort -u)
for size in $sizes; do
    PANE=wine-$size
    log="$WORK/log-$size"
    rm -f "$WORK/status"
    T -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" -s "$PANE" \
        "wine '$DRIVER' --log '$(windows_path "$log")' --typed '$(windows_path "$WORK")' \
            --container 'default=$(windows_path "$WORK/art.exe")' \
            --container 'bare=$(windows_path "$WORK/bare.exe")' \
            --container 'renamed=$(windows_path "$WORK/a renamed copy.exe")' \
            --container 'non-ascii=$(windows_path "$WORK/Kunst über 日本/Bild ÄÖÜ.exe")' \
            --container 'long-path=$(windows_path "$long/art.exe")' \
            '$(windows_path "$SHARED_SCENARIOS")' '$(windows_path "$WINDOWS_SCENARIOS")'; echo \$? > '$WORK/status'"
    T set -g status off
    T set -s escape-time 0
    for tries in $(seq 1 12000); do  # up to 5 minutes
        [ -s "$WORK/status" ] && break
        type_keys
        sleep 0.025
    done
    echo "---- in a ${size} window"
    cat "$log" 2> /dev/null
    status=$(cat "$WORK/status" 2> /dev/null)
    if [ "$status" != 0 ]; then
        fail "the driver in ${size} ended with '${status:-nothing: it was still running}'"
        T capture-pane -p -t "$PANE" 2> /dev/null | sed 's/^/    | /'
    fi
    grep -q '^PASS' "$log" 2> /dev/null || fail "no scenario passed in ${size}"
    T kill-session -t "$PANE" 2> /dev/null
done

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all Wine scenarios passed"
