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

# Starts the server with one 80 x 25 session named qv_session running the shell command, the
# pane kept after it ends; a server that cannot start at once (a busy machine) gets two more
# tries, calling cleanup between them. Fails the script when none starts.
start_session() {
    local attempt
    for attempt in 1 2 3; do
        if tm start-server \; set-option -g status off \; set-option -g remain-on-exit on \; \
            new-session -d -s "$qv_session" -x 80 -y 25 "$1"; then
            return 0
        fi
        cleanup
        sleep 0.5
    done
    fail "tmux did not start"
}
