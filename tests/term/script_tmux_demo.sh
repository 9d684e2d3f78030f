#!/usr/bin/env bash
# Drives examples/term_demo in a real terminal (tmux) and checks what the terminal shows:
# the centred charts, glyphs and colours, decoded keys and Alt keys, the notice on a small
# terminal (keys typed meanwhile dropped), and the terminal given back on Esc and on SIGTERM.
# Argument 1: the build directory.
set -u
build=${1:?build directory}
demo="$build/examples/term_demo"

. "$(dirname "$0")/../tmux_require.sh"
require_tmux
if [ ! -x "$demo" ]; then
    echo "FAIL: $demo not built"
    exit 1
fi

sock="qv-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; }
trap cleanup EXIT

term=tmux-256color
infocmp "$term" >/dev/null 2>&1 || term=screen
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Waits until the pane shows text (a fixed string), up to about 15 seconds: a loaded machine
# may take a while to start the demo or to let the shell print its exit status.
wait_for() {
    local target=$1 text=$2
    for _ in $(seq 300); do
        if tm capture-pane -p -t "$target" | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

start() {
    local name=$1 cols=$2 rows=$3
    # The shell stays to show what the demo left behind and its exit status.
    tm new-session -d -s "$name" -x "$cols" -y "$rows" \
        "env TERM=$term LANG=C.UTF-8 LC_ALL=C.UTF-8 '$demo'; echo \"rc=\$?\"; sleep 60"
}

# --- Charts, centring, glyphs and colours on a 100 x 30 terminal.
start demo 100 30
wait_for demo "Press keys" || fail "demo did not start: $(tm capture-pane -p -t demo)"
screen=$(tm capture-pane -p -t demo)
line=$(printf '%s\n' "$screen" | grep -F "Code page 437")
case "$line" in
"          Code page 437"*) ;;
*) fail "screen not centred: '$line'" ;;
esac
for glyph in "☺ ☻ ♥ ♦" "░ ▒ ▓" "╔══╗" "café naïve" "⌂" "α ß Γ π"; do
    printf '%s\n' "$screen" | grep -qF -- "$glyph" || fail "glyph '$glyph' not shown"
done
# Attribute row 1 is the PC's blue background: the terminal's colour 4, not 1 (red).
colours=$(tm capture-pane -p -e -t demo)
row_blue=$(printf '%s\n' "$colours" | sed -n 6p)
printf '%s' "$row_blue" | grep -q $'\e\\[[0-9;]*44m' || fail "no blue background in row 1"
row_red=$(printf '%s\n' "$colours" | sed -n 9p)
printf '%s' "$row_red" | grep -q $'\e\\[[0-9;]*41m' || fail "no red background in row 4"

# --- Keys: tmux key name, expected key code.
while read -r key code; do
    tm send-keys -t demo "$key"
    wait_for demo "Key: $code" || fail "key $key: expected $code, screen shows: $(tm capture-pane -p -t demo | grep Key:)"
done <<'KEYS'
Up 0x4800
Down 0x5000
Left 0x4B00
Right 0x4D00
Home 0x4700
End 0x4F00
PPage 0x4900
NPage 0x5100
IC 0x5200
DC 0x5300
F1 0x3B00
F5 0x3F00
F8 0x4200
F10 0x4400
BTab 0x0F00
C-Left 0x7300
C-Right 0x7400
Enter 0x000D
Tab 0x0009
BSpace 0x0008
C-a 0x0001
C-x 0x0018
KEYS
tm send-keys -t demo -l "é"
wait_for demo "Key: 0x0082" || fail "é did not arrive as 0x82"
tm send-keys -t demo -l "€"
tm send-keys -t demo -l "x"
wait_for demo "Key: 0x0078" || fail "x after € not seen"
count=$(tm capture-pane -p -t demo | grep -o 'count [0-9]*' | awk '{print $2}')
[ "$count" = "24" ] || fail "expected 24 keys (€ dropped), saw '$count'"

# --- Alt: a letter gives its Alt code; Alt with a key that has none (Enter, é) is dropped,
# never Esc (which would end the demo) and the key.
tm send-keys -t demo M-x
wait_for demo "Key: 0x2D00" || fail "Alt-x: $(tm capture-pane -p -t demo | grep Key:)"
tm send-keys -t demo M-Enter
tm send-keys -t demo M-é
tm send-keys -t demo y
wait_for demo "Key: 0x0079" || fail "y after Alt-Enter not seen: $(tm capture-pane -p -t demo)"
count=$(tm capture-pane -p -t demo | grep -o 'count [0-9]*' | awk '{print $2}')
[ "$count" = "26" ] || fail "expected 26 keys (Alt-Enter and Alt-é dropped), saw '$count'"

# --- A small terminal gets a notice; large enough again, the screen comes back.
tm resize-window -t demo -x 60 -y 20
wait_for demo "at least 80 x 25" || fail "no size notice: $(tm capture-pane -p -t demo)"
tm send-keys -t demo a b Escape # not acted on: Esc would end the demo
sleep 0.3
tm resize-window -t demo -x 80 -y 25
wait_for demo "Code page 437" || fail "screen did not come back after resize"
line=$(tm capture-pane -p -t demo | grep -F "Code page 437")
case "$line" in
"Code page 437"*) ;;
*) fail "80 x 25 not at the top left: '$line'" ;;
esac
# The attribute chart's heading fits in the 80 columns.
tm capture-pane -p -t demo | grep -qF "(background down, foreground across)" ||
    fail "attribute chart's heading cut: $(tm capture-pane -p -t demo | sed -n 1,2p)"

# --- Esc ends the demo; the terminal's own screen is back.
tm send-keys -t demo Escape
wait_for demo "term_demo: 27 keys" || fail "demo did not end on Esc: $(tm capture-pane -p -t demo)"
wait_for demo "rc=0" || fail "exit status"
tm capture-pane -p -t demo | grep -qF "Code page 437" && fail "alternate screen not left"
[ "$(tm display-message -p -t demo '#{cursor_flag}')" = "1" ] || fail "cursor left hidden"

# --- Cursor shapes as the terminal outside tmux gets them: the normal cursor is an underline
# (style 4), Ins switches to the block (style 2) and back. The client has room for 80 x 25.
if command -v script >/dev/null 2>&1; then
    log=$(mktemp)
    start shapes 80 25
    wait_for shapes "Press keys" || fail "shapes demo did not start"
    TERM=xterm-256color script -qfc "stty rows 30 cols 100; tmux -L $sock attach -t shapes" "$log" >/dev/null 2>&1 </dev/null &
    last_style() { grep -ao $'\e\\[[0-9] q' "$log" | tail -1 | tr -dc 0-9; }
    wait_style() {
        for _ in $(seq 100); do
            [ "$(last_style)" = "$1" ] && return 0
            sleep 0.05
        done
        return 1
    }
    wait_style 4 || fail "normal cursor is not an underline (last style '$(last_style)')"
    tm send-keys -t shapes IC
    wait_style 2 || fail "insert cursor is not a block (last style '$(last_style)')"
    tm send-keys -t shapes IC
    wait_style 4 || fail "cursor did not go back to the underline (last style '$(last_style)')"
    tm send-keys -t shapes q
    wait_for shapes "rc=0" || fail "shapes demo did not end"
    tm detach-client -s shapes >/dev/null 2>&1
    rm -f "$log"
fi

# --- SIGTERM ends the demo in order: terminal given back, exit status 128 + 15.
start term 90 28
wait_for term "Press keys" || fail "second demo did not start"
shell=$(tm display-message -p -t term '#{pane_pid}')
pid=$(pgrep -P "$shell" -f term_demo | head -1)
if [ -z "$pid" ]; then
    fail "demo process not found"
else
    kill -TERM "$pid"
fi
wait_for term "rc=143" || fail "SIGTERM exit status: $(tm capture-pane -p -t term | grep rc=)"
tm capture-pane -p -t term | grep -qF "Code page 437" && fail "alternate screen not left on SIGTERM"
[ "$(tm display-message -p -t term '#{cursor_flag}')" = "1" ] || fail "cursor left hidden on SIGTERM"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS"
