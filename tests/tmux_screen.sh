# Sourced by the scripts that drive one example program in a real terminal through tmux, after
# they set qv_session (the tmux session's name). Gives tm (tmux on a server of this script's
# own), fail, and waits that poll the screen with a bounded timeout (QV_WAIT seconds, default
# 20: a loaded machine may be slow to start the program), never a fixed sleep.

qv_wait=${QV_WAIT:-20}
qv_sock="qv-$qv_session-$$"
tm() { tmux -L "$qv_sock" -f /dev/null "$@"; }

# The screen as text.
screen() { tm capture-pane -p -t "$qv_session"; }

# Prints the message and the screen, and ends the script with a failure.
fail() {
    echo "FAIL: $*"
    echo "--- screen ---"
    screen
    exit 1
}

# Waits until the screen contains the text (fixed string).
wait_for() {
    local i
    for i in $(seq 1 $((qv_wait * 10))); do
        if screen | grep -qF -- "$1"; then
            return 0
        fi
        sleep 0.1
    done
    fail "waited for: $1"
}

# Waits until the text is gone from the screen.
wait_gone() {
    local i
    for i in $(seq 1 $((qv_wait * 10))); do
        if ! screen | grep -qF -- "$1"; then
            return 0
        fi
        sleep 0.1
    done
    fail "waited for this to go: $1"
}

# Line n (from 1) of the screen.
line() { screen | sed -n "${1}p"; }
