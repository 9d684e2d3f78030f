#!/usr/bin/env bash
# Help on F1 in the program on a real terminal (tmux, 80 x 25), in each place: the menu bar,
# the choice list, the entry window in edit and in add mode, and the delete question. The help
# window shows the keys of the place; the next key closes it and does nothing else there, even
# one that would act (q, Enter, Esc, Y), and the screen, colours and cursor included, is exactly
# the one before; the place then goes on from where it was.
#
#   script_help.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/tmux_lib.sh"
qv_programs "${1:-}"

qv_scratch_database
printf 'apple\nbanana\ncherry\n' | "$sorbel" import quorvale - >/dev/null || tfail "sorbel import"

add_help="ESC-quit   ENTER/F9-save add another   F10-save"
edit_help="ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save"

# F1 over the screen: the help window titled $1 with the line $2; then the key $3 closes it and
# the screen is the one before.
help_round() {
    local before
    before=$(settled)
    keys F1
    wait_for "$1"
    wait_for "$2"
    keys "$3"
    wait_shown "$1: the screen after the help window is not the one before" "$before"
}

start "$scratch"
wait_for " Add an item"

# The menu bar, the highlight moved to Edit first; q closes the help and quits nothing.
keys Right
wait_for " Edit an item"
help_round " Keys: menu bar " "Q or q                   quit" q

# The choice list, the bar on the second line; Enter closes the help and chooses nothing.
keys Enter
wait_for "│apple        │"
keys Down
wait_bar banana
help_round " Keys: list " "Enter               choose" Enter
wait_bar banana

# The entry window in edit mode with a change typed; Esc closes the help and keeps the edit.
keys Enter
wait_for "$edit_help"
text m
wait_for "manana"
help_round " Keys: Edit " "F5    save and go back to the list" Escape
keys F10
wait_disk "apple cherry manana "
wait_gone "$edit_help"

# The entry window in add mode with an item typed.
keys a
wait_for "$add_help"
text fig
wait_for "fig"
help_round " Keys: Add " "Enter or F9   save it and offer a blank entry" Escape
keys Enter
wait_disk "apple cherry fig manana "
keys Escape
wait_gone "$add_help"

# The delete question; Y closes the help and deletes nothing, the question is asked again.
keys d
wait_for "│cherry       │"
keys Down Enter
wait_for "DELETE record: <cherry>? (Y/N)"
help_round " Keys: Delete " "Y or y          delete the chosen item" Y
disk_is "apple cherry fig manana " || tfail "Y closing the help deleted: $(on_disk)"
keys n
wait_gone "DELETE record"
disk_is "apple cherry fig manana " || tfail "after n: $(on_disk)"

# A click closes the help too, and does nothing else: not even on the bar's Quit under it.
help_round " Keys: menu bar " "Q or q                   quit" F1
before=$(settled)
keys F1
wait_for " Keys: menu bar "
click 53 1
wait_shown "a click did not close the help window as a key" "$before"
keys q
wait_exit 0

echo "help: ok"
