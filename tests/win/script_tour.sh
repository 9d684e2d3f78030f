#!/usr/bin/env bash
# Drives examples/window_tour in a real terminal (tmux, 80 x 25) and checks what it shows:
# overlapping windows with joined borders, the menu bar with its help line, pull-down menus
# that move, raise and close windows, Right in a pull-down opening the next one, Tab and a
# digit bringing windows to the front, q quitting with status 0 and the terminal given back.
# Every check waits, within a bound, for what it expects to read.
#
#   script_tour.sh BUILD_DIR SOURCE_DIR
set -u

build=${1:?build directory}
prog="$build/examples/window_tour"

. "$(dirname "$0")/../tmux_require.sh"
require_tmux
if [ ! -x "$prog" ]; then
    echo "FAIL: $prog is not built"
    exit 1
fi

qv_session=tour
. "$(dirname "$0")/../tmux_screen.sh"
cleanup() { tm kill-server >/dev/null 2>&1; }
trap cleanup EXIT

start_session "'$prog'; echo \"tour-rc=\$?\"; sleep 30"

wait_for "1 Single line"
wait_for " Windows   Move   Quit"
wait_for " Windows: bring one to the front, open or close one"
# Window 3's double top line crosses window 2's double right side: the lines join.
wait_for "╒3 Double top══╩═══"
# Window 4, front-most, is framed with asterisks; its title sits at the start of the side.
[[ "$(line 13)" == "░░░░░░░░░*4 Asterisks*"* ]] || fail "window 4 not where it opened"

# The Move menu (its hot letter on the bar) stays open: two steps right and one down, by the
# commands' hot letters.
tm send-keys -t tour m
wait_for "│ Left   │"
wait_for " Move the front window one column left"
tm send-keys -t tour r r d
wait_for "░░░░░░░░░░░*4 Asterisks*"
[[ "$(line 14)" == "░░░░░░░░░░░*4 Asterisks*"* ]] || fail "window 4 did not move"
# Esc goes back to the bar, whose help line comes back.
tm send-keys -t tour Escape
wait_gone "│ Left   │"
wait_for " Move the front window   (Enter opens"

# Tab, a hot key, brings the back-most window (1) to the front: its text is whole again.
tm send-keys -t tour Tab
wait_for "│ in front hides what lies     │"
wait_for "└────────the Move menu moves me┘"

# Windows / Close closes it; the windows beneath come back.
tm send-keys -t tour w
wait_for "│ Single line │"
tm send-keys -t tour c
wait_gone "1 Single line"
wait_for "║ Borders come from a table of   ║"

# The digit 3 brings window 3 to the front, over window 4.
tm send-keys -t tour 3
wait_for "*│ lies beneath it.                 │"

# Down opens the Windows menu again; Right there opens the Move menu beside it; Esc returns
# to the bar.
tm send-keys -t tour Down
wait_for "│ Single line │"
tm send-keys -t tour Right
wait_for "│ Left   │"
wait_gone "│ Single line │"
tm send-keys -t tour Escape
wait_gone "│ Left   │"

# q quits with status 0 and gives the terminal back.
# The shell behind it prints the status: tmux may leave a finished pane's status unread.
tm send-keys -t tour q
wait_for "tour-rc=0"
if screen | grep -qF "Asterisks"; then
    fail "the terminal still shows the windows"
fi
echo "window tour: ok"
