#!/usr/bin/env bash
# The mouse in the program on a real terminal (tmux, 80 x 25), the terminal sending its reports
# in the SGR form: the program asks for them and stops asking when it gives the terminal back
# (at the end and while suspended); a click on a menu bar item runs it; in the choice list the
# wheel moves the bar three lines, a click moves it to the line clicked and a click on the
# highlighted line chooses it; a click in the item's field moves the cursor to that slot, and a
# click elsewhere in or around the entry window does nothing; a click answers a message box as
# a key and keeps the item at the delete question. The items on disk are checked after each
# change. The same under other common terminal descriptions; a terminal without mouse
# reporting is never asked.
#
#   script_mouse.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/tmux_lib.sh"
qv_programs "${1:-}"

qv_scratch_database
printf '%s\n' apple banana cherry date elder fig grape kiwi lemon |
    "$sorbel" import quorvale - >/dev/null || tfail "sorbel import"

add_help="ESC-quit   ENTER/F9-save add another   F10-save"
edit_help="ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save"
# The menu bar's items on row 1: the column of each one's first letter.
bar_add=23 bar_edit=29 bar_delete=36 bar_print=45 bar_quit=53
# The entry window's field: row 11, its first slot in column 34.
field_row=11 field_col=34
# The choice list: its first line on row 5, its text from column 33.
list_row=5 list_col=33
entry_text() { line $((field_row + 1)) | perl -CS -ne "print substr(\$_, $field_col, 12)"; }
entry_is() { [ "$(entry_text)" = "$1" ]; }
wait_entry() { poll "waited for the entry to show '$1' (it shows '$(entry_text)')" entry_is "$1"; }

start "$scratch"
wait_for " Add an item"
poll "the program did not ask for mouse reports" mouse_asked

# Add from the bar; in the field a click moves to the slot clicked (typing then replaces the
# letter there); a click outside the field, on the bar's Quit or the window's border, does
# nothing, and the entry is kept.
click $bar_add 1
wait_for "$add_help"
text mango
wait_entry "mango       "
click $field_col $field_row
text t
wait_entry "tango       "
poll "the cursor did not follow the typing (it is at $(cursor))" \
    cursor_is "$((field_col + 1)),$field_row,1"
click $bar_quit 1
click 4 $field_row
click $((field_col - 3)) $field_row
text o
wait_entry "tongo       "
lacks_text "quorvale ended" || tfail "a click outside the field ended the program"
keys Enter
wait_disk "apple banana cherry date elder fig grape kiwi lemon tongo "
keys Escape
wait_gone "$add_help"

# Edit from the bar: the wheel moves the bar three lines down and up, a click moves it to the
# line clicked (the list stays), a click on the highlighted line chooses that item.
click $bar_edit 1
wait_bar apple
wheel down $list_col $((list_row + 2))
wait_bar date
wheel down $list_col $((list_row + 2))
wait_bar grape
wheel up $list_col $((list_row + 2))
wait_bar date
click $((list_col + 4)) $((list_row + 1))
wait_bar banana
lacks_text "$edit_help" || tfail "a click off the bar chose its line"
click $((list_col + 4)) $((list_row + 3))
wait_bar date
# Other clicks in the list move and choose nothing: on an empty line, on the border, on the
# bar's Quit, off the list, and a right click on another item.
for where in "$((list_col + 2)) $((list_row + 12))" "$((list_col - 1)) $((list_row + 2))" \
    "$bar_quit 1" "70 20" "$((list_col + 2)) $((list_row + 1)) 2"; do
    click $where
done
# Up and Down after them: the bar is where the clicks left it once they have all been read.
keys Up Down
wait_bar date
lacks_text "$edit_help" || tfail "a click off the items chose one"
lacks_text "quorvale ended" || tfail "a click in the list ended the program"
click $((list_col + 10)) $((list_row + 3))
wait_for "$edit_help"
wait_entry "date        "
# In edit mode too a click moves to the slot; F10 saves the change.
click $((field_col + 1)) $field_row
text r
wait_entry "drte        "
keys F10
wait_disk "apple banana cherry drte elder fig grape kiwi lemon tongo "
wait_gone "$edit_help"

# A click in a message box counts as a key: the box goes and the edit goes on.
keys e
wait_bar apple
keys Enter
wait_for "$edit_help"
keys F8
wait_for "At beginning of database..."
click 40 13
wait_gone "At beginning of database..."
wait_for "$edit_help"
wait_entry "apple       "
keys Escape
wait_gone "$edit_help"

# Delete from the bar; a click at the question keeps the item, as any key but Y does.
click $bar_delete 1
wait_bar apple
click $list_col $((list_row + 5))
wait_bar fig
click $list_col $((list_row + 5))
wait_for "DELETE record: <fig>? (Y/N)"
click 40 12
wait_gone "DELETE record"
disk_is "apple banana cherry drte elder fig grape kiwi lemon tongo " ||
    tfail "after a click at the delete question: $(on_disk)"

# Print and Quit from the bar; the terminal no longer reports the mouse afterwards.
click $bar_print 1
poll "output.txt was not written" grep -q tongo output.txt
press $bar_quit 1
wait_exit 0
mouse_asked && tfail "mouse reports still asked for after the end"

# Suspended, the program asks the terminal to stop reporting; brought back, it asks again.
start_under_shell "$scratch"
poll "the program did not ask for mouse reports" mouse_asked
keys C-z
wait_for "Stopped"
mouse_asked && tfail "mouse reports still asked for while suspended"
text fg
keys Enter
wait_for " Add an item"
poll "mouse reports not asked for again after fg" mouse_asked
press $bar_quit 1
wait_for "quorvale ended: 0"

# Under other common terminal descriptions (some without a screen of their own to give back:
# only the end is checked) the mouse is asked for and works, and so do F1 and Ctrl-C.
real_prog="$prog"
prog="$qv_tmp/as-term.sh"
for term in xterm xterm-256color tmux-256color rxvt linux putty; do
    printf '#!/bin/sh\nTERM=%s exec "%s"\n' "$term" "$real_prog" >"$prog"
    chmod 755 "$prog"
    start "$scratch"
    wait_for " Add an item"
    poll "TERM=$term: the program did not ask for mouse reports" mouse_asked
    click $bar_edit 1
    wait_for "│banana       │"
    click $list_col $((list_row + 1))
    click $list_col $((list_row + 1))
    wait_for "$edit_help"
    wait_entry "banana      "
    keys F1
    wait_for " Keys: Edit "
    keys C-c
    wait_for "quorvale ended: 130"
done

# A terminal whose description has no mouse is never asked (nor has it a screen of its own
# to give back: only the end is checked).
prog="$qv_tmp/vt100.sh"
printf '#!/bin/sh\nTERM=vt100 exec "%s"\n' "$real_prog" >"$prog"
chmod 755 "$prog"
start "$scratch"
wait_for " Add an item"
mouse_asked && tfail "mouse reports asked for from a terminal without them"
keys q
wait_for "quorvale ended: 0"

echo "mouse: ok"
