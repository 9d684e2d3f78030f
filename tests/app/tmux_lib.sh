# Helpers for driving the program in a real terminal through tmux; sourced by the app scripts.
# Every wait polls the screen or the pane's state with a bounded timeout (QV_WAIT seconds,
# default 20), never a fixed sleep.
#
# Needs: $prog (the program); qv_scratch_database also $sorbel (the database tool): qv_programs
# sets both.

. "$(dirname "${BASH_SOURCE[0]}")/../tmux_require.sh"

# Sets build (the build directory $1, made absolute), prog and sorbel (the programs built there).
qv_programs() {
    build=$(cd "${1:?build directory}" && pwd) || {
        rm -rf "$qv_tmp"
        exit 1
    }
    prog="$build/app/quorvale"
    sorbel="$build/tools/sorbel/sorbel"
}

qv_sock="qv-app-$$"
qv_wait=${QV_WAIT:-20}
tm() { tmux -L "$qv_sock" -f /dev/null "$@"; }
qv_tmp=$(mktemp -d)
qv_cleanup_tmux() { tm kill-server >/dev/null 2>&1; }
# Ends the tmux server and removes the helpers' own files; for the scripts' exit traps.
qv_cleanup() {
    qv_cleanup_tmux
    rm -rf "$qv_tmp"
}

# Skips the script without tmux (fails it under QV_REQUIRE_TMUX=1) and fails unless $prog and
# $sorbel are built; then makes a scratch directory holding an empty database (removed at exit)
# and changes into it: $scratch.
qv_scratch_database() {
    local p
    require_tmux
    for p in "$prog" "$sorbel"; do
        [ -x "$p" ] || { echo "FAIL: $p is not built"; exit 1; }
    done
    scratch=$(cd "$(mktemp -d)" && pwd)
    trap 'qv_cleanup; rm -rf "$scratch"' EXIT
    cd "$scratch" || exit 1
    "$sorbel" create >/dev/null || { echo "FAIL: sorbel create"; exit 1; }
}

screen() { tm capture-pane -p -t qv; }

tfail() {
    echo "FAIL: $*"
    echo "--- screen ---"
    screen
    exit 1
}

# Starts the program in a fresh 80 x 25 terminal (or $2 x $3) in directory $1, from a shell
# that prints a line first and, when the program has ended, its exit status; the shell then
# stays, so that the terminal can be looked at as the program left it. qv_pid tells the
# program's process id.
start() {
    local dir="$1" cols="${2:-80}" rows="${3:-25}" attempt
    qv_cleanup_tmux
    rm -f "$qv_tmp/pid"
    for attempt in 1 2 3; do
        if tm start-server \; set-option -g status off \; \
            new-session -d -s qv -x "$cols" -y "$rows" -c "$dir" \
            "printf 'before quorvale\n'; sh -c 'echo \$\$ >\"\$1\"; exec \"\$0\"' '$prog' '$qv_tmp/pid';
             echo \"quorvale ended: \$?\"; exec sleep 600"; then
            poll "the program did not start" test -s "$qv_tmp/pid"
            return 0
        fi
        qv_cleanup_tmux
        sleep 0.5
    done
    tfail "tmux did not start"
}

# Starts an interactive shell (prompt "shell$ ", job control on) in a fresh 80 x 25 terminal in
# directory $1 and runs the program from it through a parent that waits for it (as make does)
# and then prints "quorvale ended: " and its status. Waits for the main menu.
start_under_shell() {
    local attempt started=0
    # A server just ended may still hold the socket: a few attempts, as start makes.
    for attempt in 1 2 3; do
        qv_cleanup_tmux
        if tm start-server \; set-option -g status off \; \
            new-session -d -s qv -x 80 -y 25 -c "$1" \
            "env PS1='shell\$ ' bash --norc --noprofile -i"; then
            started=1
            break
        fi
        sleep 0.5
    done
    [ $started -eq 1 ] || tfail "tmux did not start"
    wait_for 'shell$'
    text "sh -c '\"\$0\"; echo \"\$1 \$?\"' '$prog' 'quorvale ended:'"
    keys Enter
    wait_for " Add an item"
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

# The mouse as the terminal reports it to a program that asked (xterm's SGR form), written to
# the program as bytes in one piece. Columns and rows count screen cells from 0, as the program
# does; the report counts from 1. A click is a press of the left button and its release.
mouse_report() { tm send-keys -t qv -H $(printf '\033[<%s' "$1" | od -An -tx1); }
# For a click that ends the program, press alone: a terminal told to stop reporting sends no
# release, but tmux would pass on what is sent here, and the shell would get it. $3, where
# given, is the button's code in the report (0 left, 1 middle, 2 right).
press() { mouse_report "${3:-0};$(($1 + 1));$(($2 + 1))M"; }
click() {
    press "$@"
    mouse_report "${3:-0};$(($1 + 1));$(($2 + 1))m"
}
# One step of the wheel, up or down ($1), over the cell ($2, $3).
wheel() {
    local b=64
    [ "$1" = down ] && b=65
    mouse_report "$b;$(($2 + 1));$(($3 + 1))M"
}
# Whether the program has asked the terminal for mouse reports in the SGR form.
mouse_asked() { [ "$(tm display-message -p -t qv '#{mouse_any_flag}#{mouse_sgr_flag}')" = 11 ]; }

# The cursor as "column,row,shown"; the screen with its colours and attributes, and the cursor
# where it shows (a hidden cursor's place is not seen).
cursor() { tm display-message -p -t qv '#{cursor_x},#{cursor_y},#{cursor_flag}'; }
cursor_is() { [ "$(cursor)" = "$1" ]; }
shown() {
    local c
    tm capture-pane -p -e -t qv
    c=$(cursor)
    [[ "$c" == *,0 ]] && c=hidden
    echo "$c"
}
shown_is() { [ "$(shown)" = "$1" ]; }
# The screen as shown once the program has drawn all it meant to: the same twice, a moment
# apart (a screen taken in the middle of drawing would differ from the one kept after).
settled() {
    local a b i
    b=$(shown)
    for i in $(seq 1 $((qv_wait * 10))); do
        sleep 0.1
        a=$b
        b=$(shown)
        [ "$a" = "$b" ] && break
    done
    printf '%s\n' "$b"
}
# Waits for the screen, colours and cursor included, to be exactly $2 (from shown); fails with $1
# and the lines that differ (escapes shown as text).
wait_shown() {
    local i
    for i in $(seq 1 $((qv_wait * 20))); do
        shown_is "$2" && return 0
        sleep 0.05
    done
    diff <(printf '%s\n' "$2" | cat -v) <(shown | cat -v) | head -20
    tfail "$1"
}

# The item under the bar of the open choice list: the text of the one line of the list (lines 6
# to 20) drawn in the bar's colours, blue on bright white.
bar_item() {
    tm capture-pane -p -e -t qv | sed -n 6,20p |
        perl -ne 'print "$1\n" if /\e\[34m\e\[107m([^\e│]*?) *(\e|│)/'
}
bar_is() { [ "$(bar_item)" = "$1" ]; }
wait_bar() { poll "waited for the bar on $1 (it is on: $(bar_item))" bar_is "$1"; }

# The items on disk, one line, in index order; the files must pass the check.
on_disk() {
    "$sorbel" check >/dev/null 2>&1 || return 1
    "$sorbel" list | tr '\n' ' '
}
disk_is() { [ "$(on_disk)" = "$1" ]; }
wait_disk() { poll "waited for the items on disk to be: $1 (they are: $(on_disk))" disk_is "$1"; }

# For checks of file permissions, which root passes whatever they say: where the script runs as
# root, points prog at a wrapper in directory $1 that runs the program as the unprivileged user
# 65534 (setpriv). False, with a line saying why, when that cannot be arranged.
qv_unprivileged_prog() {
    [ "$(id -u)" != 0 ] && return 0
    if ! command -v setpriv >/dev/null 2>&1; then
        echo "permission checks skipped: running as root without setpriv"
        return 1
    fi
    local real="$prog"
    prog="$1/as-nobody.sh"
    printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "%s"\n' \
        "$real" >"$prog"
    chmod 755 "$prog"
}

# Starts the program in directory $1, whose database may not be written: waits for the box that
# says so at start-up with the reason $2 (by default the data file's permission), dismisses it
# and waits for the main menu.
qv_start_read_only() {
    local reason="quorvale.DB may not be written (the file's permission)"
    [ $# -ge 2 ] && reason="$2"
    start "$1"
    wait_for "Read-only database"
    wait_for "$reason"
    keys x
    wait_gone "Read-only database"
    wait_for " Add an item"
}

# The program's process id.
qv_pid() { cat "$qv_tmp/pid"; }
ended() { has_text "quorvale ended: "; }
# Waits for the program to end and checks its exit status and that the terminal shows what it
# showed before the program started, and nothing of the program's screen.
wait_exit() {
    local want="$1"
    poll "the program did not end" ended
    line_is 1 "before quorvale" || tfail "the terminal was not given back"
    line_is 2 "quorvale ended: $want" || tfail "exit status not $want"
    lacks_text "Quorvale" || tfail "the terminal still shows the program"
}
