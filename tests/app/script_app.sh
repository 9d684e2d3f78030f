#!/usr/bin/env bash
# The program end to end in a real terminal (tmux, 80 x 25): adding items, editing with F9 past
# the last item and F8 before the first, deleting with the question answered n and Y, printing,
# the three ways to quit, a terminal made too small while the list is open, and the database
# after SIGTERM and SIGKILL. After every change the files on disk are checked with sorbel while
# the program still runs: each change is written out before the next key is taken.
#
#   script_app.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/tmux_lib.sh"
qv_programs "${1:-}"

qv_scratch_database

menu_bar='░░░░░░░░░░░░░░░░░░░░░│ Add   Edit   Delete   Print   Quit │░░░░░░░░░░░░░░░░░░░░░'
add_help="ESC-quit   ENTER/F9-save add another   F10-save"
edit_help="ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save"

start "$scratch"
wait_line 2 "$menu_bar"
wait_for " Add an item"
keys Right
wait_for " Edit an item"
keys Left

# Add: Enter and F9 save and offer a blank entry; F10 on a blank entry stores nothing.
keys a
wait_for "$add_help"
text cherry
wait_for "cherry"
keys Enter
wait_disk "cherry "
wait_gone "cherry"
text apple
keys F9
wait_disk "apple cherry "
text banana
keys Enter
wait_disk "apple banana cherry "
keys F10
wait_gone "$add_help"
wait_for " Add an item"

# Edit: the list, End to the last item; F9 past it tells so and offers it again.
keys e
wait_for "│apple        │"
wait_for "│cherry       │"
keys End Enter
wait_for "$edit_help"
wait_for "cherry"
keys F9
wait_for "At end of database..."
# The terminal made too small while a box is open: the notice, then the whole screen again.
tm resize-window -t qv -x 70 -y 20
wait_for "Make it at least 80 x 25."
tm resize-window -t qv -x 80 -y 25
wait_for "At end of database..."
wait_line 2 "$menu_bar"
keys x
wait_gone "At end of database..."
wait_for "$edit_help"
wait_for "cherry"
keys Escape
wait_gone "$edit_help"

# Edit the first item: F8 before it, then change it to zebra and save with F10.
keys e
wait_for "│apple        │"
keys Enter
wait_for "$edit_help"
keys F8
wait_for "At beginning of database..."
keys x
wait_gone "At beginning of database..."
wait_for "apple"
text zebra
keys F10
wait_disk "banana cherry zebra "
wait_gone "$edit_help"

# Delete: the question answered n keeps the item, Y deletes it.
keys d
wait_for "│zebra        │"
keys End Enter
wait_for "DELETE record: <zebra>? (Y/N)"
keys n
wait_gone "DELETE record"
# The next list is built from the database: zebra is still there.
keys d
wait_for "│zebra        │"
keys z Enter
wait_for "DELETE record: <zebra>? (Y/N)"
keys Y
wait_disk "banana cherry "

# The terminal made too small while the list is open: the notice, then the whole screen again.
keys d
wait_for "│banana       │"
tm resize-window -t qv -x 60 -y 20
wait_for "Make it at least 80 x 25."
tm resize-window -t qv -x 80 -y 25
wait_for "│banana       │"
wait_line 2 "$menu_bar"
keys Escape
wait_gone "│banana       │"

# Print: output.txt with the two items, CR LF line ends and a form feed.
keys p
page_size=$((2 + 28 * (73 + 4) + 1)) # CR LF, 28 rows of 73 columns and two line ends, FF
size_is() { [ -f output.txt ] && [ "$(wc -c <output.txt)" -eq "$1" ]; }
poll "output.txt was not written" size_is "$page_size"
# Column by column: banana heads the first column, cherry comes two lines below it.
row() { sed -n "${1}p" output.txt | od -An -c | tr -s ' ' | tr -d '\n'; }
[[ "$(row 2)" == *"b a n a n a"*"\r \n" ]] || tfail "output.txt line 2: $(row 2)"
[[ "$(row 4)" == *"c h e r r y"*"\r \n" ]] || tfail "output.txt line 4: $(row 4)"
[ "$(tail -c 1 output.txt | od -An -tx1 | tr -d ' ')" = "0c" ] || tfail "no form feed at the end"

# Quit through the item: End on the bar, Enter.
keys End Enter
wait_exit 0

# q and Q end the menu directly.
for k in q Q; do
    start "$scratch"
    wait_for " Add an item"
    keys "$k"
    wait_exit 0
done

# SIGTERM: the database is closed and the terminal given back.
start "$scratch"
wait_for " Add an item"
keys a
wait_for "$add_help"
text fig
keys Enter
wait_gone "fig"
kill -TERM "$(qv_pid)"
wait_exit 143
wait_disk "banana cherry fig "

# SIGHUP likewise.
start "$scratch"
wait_for " Add an item"
kill -HUP "$(qv_pid)"
wait_exit 129
wait_disk "banana cherry fig "

# SIGKILL right after the screen shows a change: the change is on disk already.
start "$scratch"
wait_for " Add an item"
keys a
wait_for "$add_help"
text grape
keys Enter
wait_gone "grape"
pid=$(qv_pid)
kill -KILL "$pid"
gone() { ! kill -0 "$pid" 2>/dev/null; }
poll "the program did not end" gone
wait_disk "banana cherry fig grape "

# A read-only database in a read-only directory (run as an unprivileged user where the test
# runs as root, who could write anyway): the start says so, adding refuses at once, printing
# shows its box, the files stay.
ro="$scratch/ro"
mkdir "$ro"
cp quorvale.DB quorvale.IDX "$ro/"
chmod 444 "$ro/quorvale.DB" "$ro/quorvale.IDX"
chmod 555 "$ro"
chmod 755 "$scratch"
# The shell that records the process id writes into the scratch directory, as root.
if qv_unprivileged_prog "$scratch"; then
    qv_start_read_only "$ro"
    keys a
    wait_for "Read-only database"
    keys x
    wait_gone "Read-only database"
    lacks_text "$add_help" || tfail "read-only: the entry window opened"
    keys p
    wait_for "Error creating text"
    wait_for "file 'output.txt'"
    keys x
    keys q
    wait_exit 0
    cmp -s quorvale.DB "$ro/quorvale.DB" || tfail "read-only data file changed"
    cmp -s quorvale.IDX "$ro/quorvale.IDX" || tfail "read-only index file changed"
    [ -e "$ro/output.txt" ] && tfail "output.txt written in a read-only directory"
fi
chmod 755 "$ro"

echo "application end to end: ok"
