# Helpers for driving the program in a real terminal through tmux; sourced by the app scripts.
# Every wait polls the screen or the pane's state with a bounded timeout (QV_WAIT seconds,
# default 20), never a fixed sleep.
#
# Needs: $prog (the program), and a function fail_hook (may be empty) run before a failure.

qv_sock="qv-app-$$"
qv_wait=${QV_WAIT:-20}
tm() { tmux -L "$qv_sock" -f /dev/null "$@"; }
qv_cleanup_tmux() { tm kill-server >/dev/null 2>&1; }

have_tmux() { command -v tmux >/dev/null 2>&1; }

screen() { tm capture-pane -p -t qv; }

tfail() {
    echo "FAIL: $*"
    echo "--- screen ---"
    screen
    exit 1
}

# Starts the program in a fresh 80 x 25 terminal (or $2 x $3) in directory $1. The pane stays
# after the program ends so that its exit status can be read.
start() {
    local dir="$1" cols="${2:-80}" rows="${3:-25}" attempt
    qv_cleanup_tmux
    for attempt in 1 2 3; do
        if tm start-server \; set-option -g status off \; set-option -g remain-on-exit on \; \
            new-session -d -s qv -x "$cols" -y "$rows" -c "$dir" \
            "printf 'before quorvale\n'; exec '$prog'"; then
            return 0
        fi
        qv_cleanup_tmux
        sleep 0.5
    done
    tfail "tmux did not start"
}

# Polls until the command succeeds, at most qv_wait seconds; fails with the message.
poll() {
    local what="$1" i
    shift
    for i in $(seq 1 $((qv_wait * 20))); do
        if "$@"; then
            return 0
        fi
        sleep 0.05
    done
    tfail "$what"
}

has_text() { screen | grep -qF -- "$1"; }
lacks_text() { ! screen | grep -qF -- "$1"; }
wait_for() { poll "waited for: $1" has_text "$1"; }
wait_gone() { poll "waited for this to go: $1" lacks_text "$1"; }

# Line n (from 1) of the screen.
line() { screen | sed -n "${1}p"; }
line_is() { [ "$(line "$1")" = "$2" ]; }
wait_line() { poll "waited for line $1 to be: $2" line_is "$1" "$2"; }

keys() { tm send-keys -t qv "$@"; }
# Types text literally.
text() { tm send-keys -t qv -l "$1"; }

pane_dead() { [ "$(tm list-panes -t qv -F '#{pane_dead}' 2>/dev/null)" = "1" ]; }
# Waits for the program to end and checks its exit status and that the terminal shows what it
# showed before the program started.
wait_exit() {
    local want="$1" got
    poll "the program did not end" pane_dead
    got=$(tm list-panes -t qv -F '#{pane_dead_status}')
    [ "$got" = "$want" ] || tfail "exit status $got, not $want"
    [ "$(line 1)" = "before quorvale" ] || tfail "the terminal was not given back"
    lacks_text "Quorvale" || tfail "the terminal still shows the program"
}
