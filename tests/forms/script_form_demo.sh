#!/usr/bin/env bash
# Drives examples/form_demo in a real terminal (tmux, 80 x 25): the form's fields drawn with
# their labels and masks, typing that skips the mask's literals, an amount that fills from the
# right up to its point, a yes/no slot that refuses other letters, the contents printed on
# standard output once the form ends and the terminal is given back, and a name with accented
# letters.
#
#   script_form_demo.sh BUILD_DIR SOURCE_DIR
set -u

build=${1:?build directory}
prog="$build/examples/form_demo"

. "$(dirname "$0")/../tmux_require.sh"
require_tmux
if [ ! -x "$prog" ]; then
    echo "FAIL: $prog is not built"
    exit 1
fi

qv_session=form
. "$(dirname "$0")/../tmux_screen.sh"
status_file=$(mktemp)
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -f "$status_file"
}
trap cleanup EXIT

start_session "\"$prog\"; echo \$? > \"$status_file\""

wait_for "Form demo"
wait_for "│  Telephone: (   )    -                           │"
wait_for "│  Amount:           .                             │"
wait_for "│  Member:    N                                    │"

# The name, then Enter to the telephone number: ten digits fill the slots around the literals
# and the last one moves on to the amount.
tm send-keys -t form "Ada Lovelace" Enter
wait_for "│  Name:      Ada Lovelace                         │"
tm send-keys -t form 5551234567
wait_for "│  Telephone: (555) 123-4567                       │"

# The amount starts right-aligned before the point; '.' jumps to the decimals, and the last
# decimal moves on to the yes/no slot.
tm send-keys -t form 42
wait_for "│  Amount:         42.                             │"
tm send-keys -t form .50
wait_for "│  Amount:         42.50                           │"

# 'x' is refused by the yes/no slot; 'y' fills it and ends the form.
tm send-keys -t form x
sleep 0.2
tm send-keys -t form y
wait_for "Left with: a character (0x0079)"
out=$(tm capture-pane -p -S -100 -t form) # with the lines that scrolled away
for want in "Name: [Ada Lovelace]" "Telephone: [(555) 123-4567]" "Amount: [42.50]" \
    "Member: [y]"; do
    grep -qxF -- "$want" <<<"$out" || fail "output lacks: $want"
done
if grep -qF "Form demo" <<<"$out"; then
    fail "the terminal still shows the form"
fi
# The exit status, as the wrapper shell wrote it (tmux's own pane status can lag behind).
for i in $(seq 1 100); do
    [ -s "$status_file" ] && break
    sleep 0.1
done
[ "$(cat "$status_file" 2>/dev/null)" = "0" ] || fail "did not end with status 0"
# The name takes the accented letters of code page 437, as the program's entry field does.
tm kill-server >/dev/null 2>&1
start_session "\"$prog\""
wait_for "Form demo"
tm send-keys -t form -l "Zoë Ängström"
wait_for "│  Name:      Zoë Ängström                         │"
tm send-keys -t form Escape

echo "form demo: ok"
