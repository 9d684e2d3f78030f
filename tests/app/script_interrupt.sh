#!/usr/bin/env bash
# Ctrl-C, Ctrl-Z and Ctrl-\ in the program on a real terminal (tmux, 80 x 25). Ctrl-C ends it
# with status 130 from the menu bar, the entry window in both modes, the choice lists and the
# delete question: an entry typed there is lost, the items saved before stay on disk and the
# files pass the check. Ctrl-\ is dropped. Ctrl-Z, under an interactive shell and a parent
# process that waits for the program, stops both with the shell's screen back; fg brings back
# the same screen, cursor and colours included, and the program goes on in the entry or the
# list where it was.
#
#   script_interrupt.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/tmux_lib.sh"
qv_programs "${1:-}"

qv_scratch_database

add_help="ESC-quit   ENTER/F9-save add another   F10-save"
edit_help="ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save"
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

# Ctrl-C in each other place, the edit window with a change typed but not saved among them, a
# message box and the help window: status 130 and the items on disk as they were.
printf 'apple\nbanana\n' | "$sorbel" import quorvale - >/dev/null || tfail "sorbel import"
places=("e" "d" "d Down Enter" "e Down Enter" "e Enter F8" "F1")
shows=("│banana       │" "│banana       │" "DELETE record: <banana>? (Y/N)" "$edit_help"
    "At beginning of database..." " Keys: menu bar ")
for i in "${!places[@]}"; do
    start "$scratch"
    wait_for " Add an item"
    keys ${places[$i]}
    wait_for "${shows[$i]}"
    if [ "${shows[$i]}" = "$edit_help" ]; then
        text zz
        wait_for "zznana"
    fi
    keys C-c
    wait_exit 130
    disk_is "apple banana cherry " || tfail "after Ctrl-C with ${shows[$i]}: $(on_disk)"
done

# Ctrl-Z from an interactive shell, through a parent that waits for the program (as make does):
# both stop with the shell's screen back; fg brings back the screen as it was, cursor and
# colours included: in an entry, the choice list, at the delete question and over help.
start_under_shell "$scratch"
stops() { screen | grep -c Stopped; }
stopped_more() { [ "$(stops)" -gt "$1" ]; }
suspend_and_resume() {
    local before n
    before=$(settled)
    n=$(stops)
    keys C-z
    poll "Ctrl-Z stopped nothing" stopped_more "$n"
    lacks_text "$1" || tfail "the terminal was not given back"
    text fg
    keys Enter
    wait_shown "fg did not bring the screen back as it was" "$before"
}
keys a
wait_for "$add_help"
text kiwi
# The cursor after the fourth letter of the field: what is typed has all been shown.
poll "waited for the cursor after kiwi (it is at $(cursor))" cursor_is "38,11,1"
suspend_and_resume "$add_help"
# The program goes on in the entry: the item is saved with what is typed after.
text s
keys Enter
wait_disk "apple banana cherry kiwis "
keys Escape
wait_gone "$add_help"

keys e
wait_for "│kiwis        │"
keys Down Down
wait_bar cherry
suspend_and_resume "│kiwis        │"
# The list goes on with its bar where it was.
keys Enter
wait_for "$edit_help"
wait_for "cherry"
keys Escape
wait_gone "$edit_help"

# At the delete question: after fg it is still asked, and n keeps the item.
keys d
wait_for "│kiwis        │"
keys End Enter
wait_for "DELETE record: <kiwis>? (Y/N)"
suspend_and_resume "DELETE record"
keys n
wait_gone "DELETE record"
disk_is "apple banana cherry kiwis " || tfail "after the question: $(on_disk)"

# Over the help window: after fg it is still there, and a key closes it.
menu=$(settled)
keys F1
wait_for " Keys: menu bar "
suspend_and_resume " Keys: menu bar "
keys x
wait_shown "the help window did not close after fg" "$menu"
keys q
wait_for "quorvale ended: 0"
