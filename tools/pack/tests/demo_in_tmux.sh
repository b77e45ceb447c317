#!/bin/sh
# The demo container in a real terminal: tmux, 80x25. The menu shows up; each
# hotspot, read from the container's own section table, opens the page that it
# names when clicked; Esc comes back to the menu; Esc on the menu ends the viewer
# with status 154.
# Usage: demo_in_tmux.sh DEMO-CONTAINER
set -eu

demo=$1
[ -x "$demo" ] || { echo "no demo container at $demo" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tessera-demo-tmux-XXXXXX)
socket=tessera-demo-$$
cat > "$scratch/tmux.conf" <<'CONF'
set -g status off
set -s escape-time 0
set -g remain-on-exit on
CONF
t() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
    t kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"  # tmux leaves its socket behind
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $1" >&2
    echo "--- the pane:" >&2
    t capture-pane -p -t demo >&2 || true
    exit 1
}

# Waits until the pane shows the text (a hang guard, not a time limit on the viewer).
wait_for() {
    tries=0
    until t capture-pane -p -t demo | grep -qF -- "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "the pane never showed \"$1\""
        sleep 0.05
    done
}

shows() { t capture-pane -p -t demo | grep -qF -- "$1"; }

# Field $2 (1 StartRow low, 2 high, 3 X1, 4 X2, 5 Y) of section table entry $1.
entry_field() {
    od -A n -t u1 -j $((12000 + 3 + 5 * ($1 - 1))) -N 5 "$demo" | awk -v field="$2" '{ print $field }'
}

# Sends bytes to the viewer as the terminal would: printf format and arguments.
send_bytes() {
    t send-keys -t demo -H $(printf "$@" | od -A n -t x1)
}

# Moves the pointer to a cell (column and row from 1) and clicks the left button,
# holding it down for a moment as a hand does.
click() {
    send_bytes '\033[<35;%d;%dM' "$1" "$2"   # motion with no button
    send_bytes '\033[<0;%d;%dM' "$1" "$2"    # left button down
    sleep 0.1
    send_bytes '\033[<0;%d;%dm' "$1" "$2"    # and up
}

menu_text="Click an item to open it"
# The exit status is taken by a shell around the viewer: tmux does not always
# report a dead pane's status.
t new-session -d -s demo -x 80 -y 25 "\"$demo\"; echo \$? > \"$scratch/status\""
wait_for "$menu_text"
wait_for "text-mode art that shows itself"

# Section, then a text that only that page shows.
for page in "2|Every character code, 00h to FFh" \
            "3|Each cell shows its attribute" \
            "4|On the way out the terminal is put back" \
            "5|About Tessera"; do
    section=${page%%|*}
    text=${page#*|}
    column=$(entry_field "$section" 3)
    row=$(entry_field "$section" 5)
    [ "$row" -ge 1 ] && [ "$row" -le 25 ] || fail "section $section has no hotspot on the first screen (row $row)"
    click "$column" "$row"
    wait_for "$text"
    shows "$menu_text" && fail "section $section: the menu still shows"
    t send-keys -t demo Escape
    wait_for "$menu_text"
    shows "$text" && fail "section $section: the page still shows after Esc"
done

t send-keys -t demo Escape
tries=0
until [ -s "$scratch/status" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || fail "Esc on the menu did not end the viewer"
    sleep 0.05
done
status=$(cat "$scratch/status")
[ "$status" = 154 ] || fail "the viewer ended with status $status, not 154"
echo "the demo's menu leads to each page and back; Esc on the menu ends it with 154"
