#!/bin/bash
# End-to-end tests of the terminal viewer inside GNU screen, as it comes (the
# system's /etc/screenrc and nothing else: alternate screen off, 300 ms key map
# timeout), with COLORTERM=truecolor inherited from the terminal around it. Screen
# runs in an 80x25 tmux pane on a private tmux server, which plays that terminal:
# the tests type and click through it and read what screen shows there.
#   - Esc acts once per press (screen holds a lone ESC back while the mouse is
#     reported; the viewer has it passed on, see console/posix/screen.cpp);
#   - the end leaves no picture: the banner on a clean screen at the cursor's row;
#   - the colours are those screen can show (it drops 24-bit ones).
# Skips (status 77) only when screen is not installed.
# Usage: screen_test.sh VIEWER FIXTURE
set -u
VIEWER=$1
FIXTURE=$2
command -v screen > /dev/null || { echo "SKIP: screen is not installed (tools/install-deps.sh installs it)"; exit 77; }

WORK=$(mktemp -d /tmp/tessera-screen.XXXXXX)
SOCKET=tessera-screen-$$
PANE=outer
failures=0

T() { tmux -L "$SOCKET" "$@"; }
cleanup() {
    T kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
    SCREENDIR="$WORK/screens" screen -S "tessera-$$" -X quit > /dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT

screen_text() { T capture-pane -p -t "$PANE"; }
line() { screen_text | sed -n "$1p"; }
fail() {
    echo "FAIL [$scenario]: $*"
    screen_text | sed 's/^/    | /'
    failures=$((failures + 1))
}

# Waits (bounded) until line $1 starts with $2.
expect_line() {
    local tries
    for tries in $(seq 1 200); do
        case "$(line "$1")" in "$2"*) return 0 ;; esac
        sleep 0.025
    done
    fail "line $1 should start with '$2' but is '$(line "$1")'"
    return 1
}

# Line 1 once it has stopped changing (reads 300 ms apart agree).
settled_line1() {
    local previous="" current tries
    for tries in $(seq 1 20); do
        current=$(line 1)
        [ "$current" = "$previous" ] && { echo "$current"; return; }
        previous=$current
        sleep 0.3
    done
    echo "still moving"
}

wait_for_file() {
    local tries
    for tries in $(seq 1 400); do
        [ -s "$1" ] && return 0
        sleep 0.025
    done
    fail "$1 never appeared"
    return 1
}

# A quick click at column $1, row $2 (1-based), as the terminal reports it to screen.
click() { T send-keys -t "$PANE" -H $(printf '\033[<0;%d;%dM\033[<0;%d;%dm' "$1" "$2" "$1" "$2" | od -An -tx1); }

BANNER1="Tessera 2.05+ - a text-art viewer by the Tessera developers"
BANNER2="Thanks for looking. Keep drawing text-mode art!"

"$FIXTURE" "$VIEWER" "$WORK/art.com" || exit 1
mkdir -m 700 "$WORK/screens"

T -f /dev/null new-session -d -x 80 -y 25 -s "$PANE" \
    "env -i PATH=/usr/bin:/bin HOME=$WORK SCREENDIR=$WORK/screens TERM=xterm-256color COLORTERM=truecolor \
     screen -S tessera-$$ env HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile"
T set -g status off
T set -s escape-time 0
for tries in $(seq 1 200); do
    case "$(line 1)" in '$'*) break ;; esac
    sleep 0.025
done

scenario="viewing in screen"
rm -f "$WORK/status"
T send-keys -t "$PANE" "clear; stty -g > $WORK/stty.before; echo 'before 1'; echo 'before 2'; $WORK/art.com; echo \$? > $WORK/status; stty -g > $WORK/stty.after" Enter
expect_line 1 "S1 R001"

# The colours that screen can show: the hotspot's row is yellow on blue, and its
# blue arrives as a background colour (a 24-bit one would be dropped by screen).
T capture-pane -p -e -t "$PANE" | sed -n 3p | grep -qE $'\e\\[([0-9;]*;)?(4[0-7]|48;5;[0-9]+)(;[0-9;]*)?m' ||
    fail "no background colour on the hotspot's row: $(T capture-pane -p -e -t "$PANE" | sed -n 3p | cat -v)"

# Esc acts once per press: from a section back to the menu, and only then out.
click 5 3
expect_line 1 "S2 R001"
T send-keys -t "$PANE" Escape
expect_line 1 "S1 R001"
case "$(settled_line1)" in "S1 R001"*) ;; *) fail "one Esc did more than go back to the menu" ;; esac
screen_text | grep -qE '0n|\$q' && fail "a status request or its answer shows on the screen"
T send-keys -t "$PANE" Escape

# The end: no picture left (screen has no alternate screen here), the banner at
# the row where the cursor was, and the terminal settings as before.
wait_for_file "$WORK/status" && wait_for_file "$WORK/stty.after"
[ "$(cat "$WORK/status")" = 154 ] || fail "exit status $(cat "$WORK/status"), wanted 154"
cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
screen_text | grep -q "S[0-9] R[0-9]" && fail "the picture is still on the screen"
[ "$(line 3)" = "$BANNER1" ] && [ "$(line 4)" = "$BANNER2" ] || fail "the banner is not on lines 3 and 4"

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "screen: Esc once per press, no picture left at the end, colours kept"
