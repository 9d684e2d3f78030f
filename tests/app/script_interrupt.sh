#!/usr/bin/env bash
# Ctrl-C, Ctrl-Z and Ctrl-\ in the program on a real terminal (tmux, 80 x 25). Ctrl-C ends it
# with status 130 from the menu bar and from an entry window: the entry typed there is lost,
# the items saved before stay on disk and the files pass the check. Ctrl-\ is dropped. Ctrl-Z,
# under an interactive shell and a parent process that waits for the program, stops both with
# the shell's screen back; fg brings back the same screen, cursor and colours included, and the
# program goes on in the entry where it was.
#
#   script_interrupt.sh BUILD_DIR SOURCE_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
prog="$build/app/quorvale"
sorbel="$build/tools/sorbel/sorbel"
. "$here/tmux_lib.sh"

qv_scratch_database

add_help="ESC-quit   ENTER/F9-save add another   F10-save"
entry_line() { line 12; }

# Ctrl-C on the menu bar.
start "$scratch"
wait_for " Add an item"
keys C-c
wait_exit 130

# Ctrl-C in the entry window, with one item saved and another typed; Ctrl-\ typed in the
# middle of it never reaches the field.
start "$scratch"
wait_for " Add an item"
keys a
wait_for "$add_help"
text cherry
keys Enter
wait_disk "cherry "
text ap
keys 'C-\'
text ple
wait_for "apple"
[[ "$(entry_line)" == *"│                             apple       "* ]] ||
    tfail "Ctrl-\\ reached the field: $(entry_line)"
keys C-c
wait_exit 130
disk_is "cherry " || tfail "on disk after Ctrl-C: $(on_disk)"

# Ctrl-Z from an interactive shell, through a parent that waits for the program (as make does).
# A server just ended may still hold the socket: a few attempts, as start makes.
started=0
for attempt in 1 2 3; do
    qv_cleanup_tmux
    if tm start-server \; set-option -g status off \; \
        new-session -d -s qv -x 80 -y 25 -c "$scratch" \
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
keys a
wait_for "$add_help"
text kiwi
# The cursor after the fourth letter of the field: what is typed has all been shown.
cursor() { tm display-message -p -t qv '#{cursor_x},#{cursor_y},#{cursor_flag}'; }
cursor_is() { [ "$(cursor)" = "$1" ]; }
poll "waited for the cursor after kiwi (it is at $(cursor))" cursor_is "38,11,1"
# The screen with its colours, and the cursor.
shown() {
    tm capture-pane -p -e -t qv
    cursor
}
before=$(shown)
[[ "$before" == *kiwi* ]] || tfail "kiwi not shown"
keys C-z
wait_for "Stopped"
lacks_text "$add_help" || tfail "the terminal was not given back"
text fg
keys Enter
same_screen() { [ "$(shown)" = "$before" ]; }
poll "fg did not bring the screen back as it was" same_screen
# The program goes on in the entry: the item is saved with what is typed after.
text s
keys Enter
wait_disk "cherry kiwis "
keys Escape
wait_gone "$add_help"
keys q
wait_for "quorvale ended: 0"
