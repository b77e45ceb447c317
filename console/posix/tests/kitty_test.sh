#!/bin/bash
# End-to-end test of the terminal viewer in kitty under Xvfb, with real key presses
# and releases (xdotool keydown/keyup reach kitty as X key events, and kitty reports
# them with its keyboard protocol): a tap moves one row; holding Down scrolls on and
# on and stops when it is let go. Also the colours: without COLORTERM, kitty's
# answer to the viewer's question makes them exact 24-bit ones. The screen is read
# with kitty's remote control.
# Skips (status 77) only when Xvfb, kitty or xdotool is not installed.
# Usage: kitty_test.sh VIEWER FIXTURE
set -u
VIEWER=$1
FIXTURE=$2
for tool in Xvfb kitty xdotool; do
    command -v $tool > /dev/null || { echo "SKIP: $tool is not installed (tools/install-deps.sh installs it)"; exit 77; }
done

WORK=$(mktemp -d /tmp/tessera-kitty.XXXXXX)
DISPLAY_NUMBER=157
while [ -e /tmp/.X11-unix/X$DISPLAY_NUMBER ] || [ -e /tmp/.X$DISPLAY_NUMBER-lock ]; do
    DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
export DISPLAY=:$DISPLAY_NUMBER
SOCKET=unix:$WORK/kitty.socket
XVFB_PID=
KITTY_PID=
failures=0

cleanup() {
    [ -n "$KITTY_PID" ] && kill "$KITTY_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    screen | head -3 | sed 's/^/    | /'
    failures=$((failures + 1))
}
screen() { kitty @ --to "$SOCKET" get-text 2>/dev/null; }
top_row() { screen | head -1 | sed -n 's/^S1 R\([0-9]*\).*/\1/p' | sed 's/^0*//'; }

# Waits (bounded) until the top row's number satisfies the test "$1" (with $row).
wait_top() {
    local tries
    for tries in $(seq 1 400); do
        row=$(top_row)
        [ -n "$row" ] && eval "$1" && return 0
        sleep 0.025
    done
    fail "the top row never satisfied '$1' (it is ${row:-unreadable})"
    return 1
}

# The top row once it has stopped moving: the same in reads 300 ms apart.
settled_top() {
    local previous=-1 tries
    for tries in $(seq 1 30); do
        row=$(top_row)
        [ "$row" = "$previous" ] && { echo "$row"; return; }
        previous=$row
        sleep 0.3
    done
    echo "moving"
}

"$FIXTURE" "$VIEWER" "$WORK/long.com" long || exit 1
# Without COLORTERM (kitty sets it): the colour mode comes from asking the terminal.
cat > "$WORK/run.sh" <<SCRIPT
env -u COLORTERM $WORK/long.com
echo \$? > $WORK/status
SCRIPT

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset > "$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for tries in $(seq 1 200); do
    xdotool getmouselocation > /dev/null 2>&1 && break
    sleep 0.05
done
kitty --config NONE -o allow_remote_control=yes -o remember_window_size=no \
    -o initial_window_width=80c -o initial_window_height=25c --listen-on "$SOCKET" \
    --class tessera-kitty -T tessera-kitty sh "$WORK/run.sh" > "$WORK/kitty.log" 2>&1 &
KITTY_PID=$!
window=$(timeout 20 xdotool search --sync --class tessera-kitty | head -1)
[ -n "$window" ] || { echo "FAIL: kitty did not open a window"; cat "$WORK/kitty.log"; exit 1; }
xdotool windowfocus --sync "$window"

wait_top '[ "$row" = 1 ]' || exit 1

# kitty read back the 24-bit colour the viewer set: the picture is in exact colours.
kitty @ --to "$SOCKET" get-text --ansi 2>/dev/null | head -1 | grep -qE '[34]8[:;]2[:;]' ||
    fail "no 24-bit colours: $(kitty @ --to "$SOCKET" get-text --ansi 2>/dev/null | head -1 | cat -v)"

# A tap moves exactly one row.
xdotool key Down
wait_top '[ "$row" -ge 2 ]'
[ "$(settled_top)" = 2 ] || fail "a tap of Down moved to row $(top_row), wanted 2"

# Held, Down scrolls on and on; let go, it stops.
xdotool keydown Down
wait_top '[ "$row" -ge 40 ]'
xdotool keyup Down
released=$(top_row)
stopped=$(settled_top)
if [ "$stopped" = moving ]; then
    fail "the viewer still scrolls after Down was let go"
elif [ "$stopped" -gt $((released + 2)) ]; then
    fail "scrolled on from row $released to $stopped after Down was let go"
fi
sleep 0.5
[ "$(top_row)" = "$stopped" ] || fail "moved again after stopping at row $stopped"

xdotool key Escape
for tries in $(seq 1 200); do
    [ -s "$WORK/status" ] && break
    sleep 0.025
done
[ "$(cat "$WORK/status" 2>/dev/null)" = 154 ] || fail "exit status '$(cat "$WORK/status" 2>/dev/null)', wanted 154"

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "kitty: a tap moved one row, holding scrolled, letting go stopped"
