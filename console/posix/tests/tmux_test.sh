#!/bin/bash
# End-to-end tests of the terminal viewer in tmux: an 80x25 pane, status line off,
# escape-time 0, on a private tmux server. A container is built around the real
# build/tessera; the tests drive it with keys and raw SGR mouse reports and read
# the pane back. After every way of ending, the pane's modes and the terminal
# settings must be as before.
# Usage: tmux_test.sh VIEWER FIXTURE FAILING_READS
set -u
VIEWER=$1
FIXTURE=$2
FAILING_READS=$3

WORK=$(mktemp -d /tmp/tessera-tmux.XXXXXX)
SOCKET=tessera-e2e-$$
PANE=e2e
failures=0

T() { tmux -L "$SOCKET" "$@"; }
cleanup() {
    T kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"  # tmux leaves its socket behind
    rm -rf "$WORK"
}
trap cleanup EXIT

screen() { T capture-pane -p -t "$PANE"; }
line() { screen | sed -n "$1p"; }
modes() { T display -p -t "$PANE" '#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}'; }

fail() {
    echo "FAIL [$scenario]: $*"
    screen | sed 's/^/    | /'
    failures=$((failures + 1))
}

# Waits (bounded) until screen line $1 starts with $2.
expect_line() {
    local tries
    for tries in $(seq 1 200); do
        case "$(line "$1")" in "$2"*) return 0 ;; esac
        sleep 0.025
    done
    fail "line $1 should start with '$2' but is '$(line "$1")'"
    return 1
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

# Runs a command in a script (sh goes on after a child ended by SIGINT, where an
# interactive shell drops the rest of its line): two marker lines, the command,
# then its status and the terminal settings after it. The screen is cleared first.
start() {
    scenario=$1
    shift
    rm -f "$WORK/status" "$WORK/pid" "$WORK/stty.before" "$WORK/stty.after"
    {
        echo "stty -g > $WORK/stty.before"
        echo "echo 'before 1'"
        echo "echo 'before 2'"
        echo "$*"
        echo "echo \$? > $WORK/status"
        echo "stty -g > $WORK/stty.after"
    } > "$WORK/run.sh"
    T send-keys -t "$PANE" "clear; sh $WORK/run.sh" Enter
}

# The end of a run: its status, the pane's modes and settings as before, the
# screen from before the run on lines 1-2, and the given lines from line 3 on.
finish() {
    local status=$1
    shift
    wait_for_file "$WORK/status" || return
    wait_for_file "$WORK/stty.after" || return
    [ "$(cat "$WORK/status")" = "$status" ] || fail "exit status $(cat "$WORK/status"), wanted $status"
    [ "$(modes)" = "0 1 0 0" ] || fail "pane modes '$(modes)' after the end, wanted '0 1 0 0'"
    cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed: $(cat "$WORK/stty.before") -> $(cat "$WORK/stty.after")"
    [ "$(line 1)" = "before 1" ] && [ "$(line 2)" = "before 2" ] || fail "the screen from before the run is not back"
    local row=3 expected
    for expected in "$@"; do
        case "$(line $row)" in "$expected"*) ;; *) fail "line $row is '$(line $row)', wanted '$expected'" ;; esac
        row=$((row + 1))
    done
}

# A quick click at column $1, row $2 (1-based), then wait for $3 on line 1: the
# press and the release in one write, so that the viewer reads them together.
# $4: 0 the left button (default), 2 the right.
click() {
    local button=${4:-0}
    T send-keys -t "$PANE" -H $(printf '\033[<%d;%d;%dM\033[<%d;%d;%dm' "$button" "$1" "$2" "$button" "$1" "$2" | od -An -tx1)
    expect_line 1 "$3"
}

key() {  # a key, then the top line it must lead to
    T send-keys -t "$PANE" "$1"
    expect_line 1 "$2"
}

BANNER1="Tessera 2.05+ - a text-art viewer by the Tessera developers"
BANNER2="Thanks for looking. Keep drawing text-mode art!"

"$FIXTURE" "$VIEWER" "$WORK/art.com" || exit 1
cp "$VIEWER" "$WORK/bare"

# ---- Without any terminal: one line on standard error, status 1, nothing else ----
scenario="no terminal"
setsid sh -c "exec '$WORK/art.com' < /dev/null > '$WORK/out' 2> '$WORK/err'"
status=$?
[ $status = 1 ] || fail "status $status without a terminal, wanted 1"
[ -s "$WORK/out" ] && fail "wrote to standard output without a terminal"
[ "$(wc -l < "$WORK/err")" = 1 ] || fail "wanted one line on standard error, got: $(cat "$WORK/err")"

T -f /dev/null new-session -d -x 80 -y 25 -s "$PANE" \
    "env -i PATH=/usr/bin:/bin HOME=$WORK HISTFILE=/dev/null TERM=xterm-256color PS1='$ ' bash --norc --noprofile"
T set -g status off
T set -s escape-time 0
T send-keys -t "$PANE" "ulimit -c 0" Enter  # the fatal-signal scenario must leave no core file

# ---- A terminal that cannot show a picture (TERM dumb or unset): as without any
# ---- terminal, one line on standard error, status 1, nothing written or changed ----
for term in "TERM=dumb" "-u TERM"; do
    start "$term" "env $term $WORK/art.com 2> $WORK/err"
    finish 1 '$'
    [ "$(wc -l < "$WORK/err")" = 1 ] || fail "wanted one line on standard error, got: $(cat "$WORK/err")"
done

# ---- Viewing, and the normal end (standard output redirected: it gets nothing) ----
start "view" "$WORK/art.com > $WORK/stdout"
expect_line 1 "S1 R001 menu line" && expect_line 25 "S1 R025"
[ "$(modes)" = "1 0 1 1" ] || fail "pane modes '$(modes)' while viewing, wanted '1 0 1 1'"
key Down "S1 R002"
key PageDown "S1 R003"
key End "S1 R016" && expect_line 25 "S1 R040"
key Home "S1 R001"
click 5 3 "S2 R001"
key Down "S2 R002"
key Escape "S1 R001"       # back to the menu
key Escape "before 1"      # and out
finish 154 "$BANNER1" "$BANNER2" '$'
[ -s "$WORK/stdout" ] && fail "standard output got: $(cat "$WORK/stdout")"

# ---- Quick clicks, each read at once with its release: every one is followed ----
start "quick clicks" "$WORK/art.com"
expect_line 1 "S1 R001"
for round in 1 2 3 4 5; do
    click 5 3 "S2 R001" || break       # the left button opens the hotspot's section
    click 5 3 "S1 R001" 2 || break     # the right button goes back to the menu
done
T send-keys -t "$PANE" Escape
finish 154 "$BANNER1" "$BANNER2"

# ---- The mouse off the picture: below or right of it in a larger window, the
# ---- whole picture while a small window shows the notice: nothing happens ----
mouse() { T send-keys -t "$PANE" -H $(printf "$1" | od -An -tx1); }
# The top line once it has stopped changing (reads 300 ms apart agree).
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
start "larger window" "$WORK/art.com"
expect_line 1 "S1 R001"
T resize-window -t "$PANE" -x 132 -y 43
mouse '\033[<35;40;30M'                 # resting below the picture
case "$(settled_line1)" in "S1 R001"*) ;; *) fail "the pointer below the picture scrolled to '$(line 1)'" ;; esac
mouse '\033[<35;100;25M'                # right of the bottom line
case "$(settled_line1)" in "S1 R001"*) ;; *) fail "the pointer right of the picture scrolled to '$(line 1)'" ;; esac
mouse '\033[<2;40;30M\033[<2;40;30m'     # a right click below the picture does not quit
mouse '\033[<0;100;3M\033[<0;100;3m'     # a left click right of a hotspot's row
mouse '\033[<64;40;30M\033[<65;40;30M\033[<65;40;30M'   # the wheel below it
key Down "S1 R002"                      # the viewer is still there and took nothing else
mouse '\033[<35;40;25M'                 # back on the bottom line: that scrolls
expect_line 1 "S1 R016"
mouse '\033[<35;40;12M'
key Home "S1 R001"
T resize-window -t "$PANE" -x 80 -y 24
for tries in $(seq 1 200); do screen | grep -q "Please make this window at least 80x25" && break; sleep 0.025; done
screen | grep -q "Please make this window at least 80x25" || fail "no notice in an 80x24 window"
mouse '\033[<0;5;3M\033[<0;5;3m'         # a blind click where the hotspot of section 2 is
mouse '\033[<35;40;24M'                 # and the pointer on the bottom line
T send-keys -t "$PANE" Down              # keys still work
sleep 0.5
mouse '\033[<35;40;12M'                 # the middle again before the picture comes back
T resize-window -t "$PANE" -x 80 -y 25
expect_line 1 "S1 R002"
case "$(settled_line1)" in "S1 R002"*) ;; *) fail "moved to '$(line 1)' behind the notice" ;; esac
T send-keys -t "$PANE" Escape
finish 154 "$BANNER1" "$BANNER2"

# ---- Keys are taken while the viewer is busy: a reload whose reads hang ----
start "busy loading" "TESSERA_STALL_READS=$WORK/stall $FAILING_READS $WORK/art.com"
expect_line 1 "S1 R001"
touch "$WORK/stall"
T send-keys -t "$PANE" r              # reload: its first read hangs while the file is there
wait_for_file "$WORK/stall.stalled"
T send-keys -t "$PANE" Down           # a tap while the viewer is stuck in that read
wait_for_file "$WORK/stall.tty"       # the terminal was read meanwhile
rm -f "$WORK/stall"
expect_line 1 "S1 R002"
# Exactly one row: screen row 2 shows the menu's hotspot row 3 only when Top is 2.
click 5 2 "S2 R001"
T send-keys -t "$PANE" Escape
expect_line 1 "S1 R002"
T send-keys -t "$PANE" Escape
finish 154 "$BANNER1" "$BANNER2"
rm -f "$WORK/stall.stalled" "$WORK/stall.tty"

# ---- A renamed container in another directory still finds itself ----
mkdir -p "$WORK/some dir"
cp "$WORK/art.com" "$WORK/some dir/ELSEWHERE"
start "renamed" "'$WORK/some dir/ELSEWHERE'"
expect_line 1 "S1 R001"
T send-keys -t "$PANE" Escape
finish 154 "$BANNER1" "$BANNER2"

# ---- A path that cannot be opened (the start closed it) or that is longer than
# ---- the 255 characters the viewer keeps: it finds itself through the system ----
start "container gone" "$FIXTURE --exec-unreachable $WORK/art.com"
expect_line 1 "S1 R001"
T send-keys -t "$PANE" Escape
finish 154 "$BANNER1" "$BANNER2"
deep="$WORK"
while [ ${#deep} -lt 300 ]; do deep="$deep/a-directory-of-forty-characters-or-so"; done
mkdir -p "$deep" && cp "$WORK/art.com" "$deep/art.com"
start "long path" "$deep/art.com"
expect_line 1 "S1 R001"
T send-keys -t "$PANE" Escape
finish 154 "$BANNER1" "$BANNER2"

# ---- Start-up failures: the report, nothing else changed ----
start "short file" "$WORK/bare"
finish 100 "Runtime error 100 at "

# ---- A file error while the loop loads a section: the terminal first, then the report ----
start "read error" "TESSERA_FAIL_READS=$WORK/fail $FAILING_READS $WORK/art.com"
expect_line 1 "S1 R001"
touch "$WORK/fail"
T send-keys -t "$PANE" r  # reload: its reads fail
finish 161 "Runtime error 161 at "
rm -f "$WORK/fail"

# ---- Signals: the terminal is given back, then the signal ends the program ----
for signal in TERM INT QUIT HUP SEGV PIPE USR1 ALRM; do
    start "SIG$signal" "sh -c 'echo \$\$ > $WORK/pid; exec $WORK/art.com'"
    expect_line 1 "S1 R001" || continue
    wait_for_file "$WORK/pid" && kill -s "$signal" "$(cat "$WORK/pid")"
    finish $((128 + $(kill -l "$signal")))
done

# ---- A stop request is refused: the viewer keeps the terminal and goes on ----
start "SIGTSTP" "sh -c 'echo \$\$ > $WORK/pid; exec $WORK/art.com'"
if expect_line 1 "S1 R001" && wait_for_file "$WORK/pid"; then
    kill -s TSTP "$(cat "$WORK/pid")"
    key Down "S1 R002"
    [ "$(modes)" = "1 0 1 1" ] || fail "pane modes '$(modes)' after the stop request, wanted '1 0 1 1'"
    T send-keys -t "$PANE" Escape
    finish 154
fi

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all tmux scenarios passed"
