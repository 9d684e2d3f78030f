#!/usr/bin/env bash
# The program on a terminal one line short of its screen (80 x 24, where most terminals open):
# add, edit, the lists (the mouse too), the delete question, a message box, help, print and
# quit all work, with the help line on the last line; every screen, colours and cursor
# included, is the one of an 80 x 25 terminal with its spare background row (row 23) left out,
# and the 80 x 25 screens are as they always were. On a smaller terminal the notice, which Esc
# and q leave with status 1 and the sizes on standard error, and Ctrl-C as an interrupt.
#
#   script_short.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/tmux_lib.sh"
qv_programs "${1:-}"

qv_scratch_database

top='░░░░░░░░░░░░░░░░░░░░░┌───────────── Quorvale ─────────────┐░░░░░░░░░░░░░░░░░░░░░'
menu_bar='░░░░░░░░░░░░░░░░░░░░░│ Add   Edit   Delete   Print   Quit │░░░░░░░░░░░░░░░░░░░░░'
bottom='░░░░░░░░░░░░░░░░░░░░░└────────────────────────────────────┘░░░░░░░░░░░░░░░░░░░░░'
shade=$(printf '░%.0s' $(seq 80))
add_help="ESC-quit   ENTER/F9-save add another   F10-save"
edit_help="ESC-quit   F5-save/jump   F8-save/prev   F9-save/next   F10-save"
help_on_last() { [[ "$(line "$rows")" == "$1"* ]]; }
# On 80 x 24, line 23 shows screen row 22, the background row above the spare one: as plain as
# line 4.
background_above_help() { [ "$rows" = 25 ] || { [ "$(line 23)" = "$(line 4)" ] && [[ "$(line 4)" == ░* ]]; }; }

# Keeps the screen, colours and cursor included, as $qv_tmp/<rows>.<name>.
keep() { settled >"$qv_tmp/$rows.$1"; }

# The whole program on an 80 x $1 terminal, on a new database; each screen on the way kept.
walk() {
    rows=$1
    rm -f quorvale.DB quorvale.IDX output.txt
    "$sorbel" create >/dev/null || tfail "sorbel create"
    start "$scratch" 80 "$rows"
    wait_line 2 "$menu_bar"
    poll "the help line is not on the last line" help_on_last " Add an item"
    lacks_text "Make it at least" || tfail "80 x $rows: the notice"
    background_above_help || tfail "80 x $rows: line 23 is not background"
    keep menu

    keys F1
    wait_for " Keys: menu bar "
    keep menu-help
    keys x
    wait_gone " Keys: menu bar "

    # Add.
    keys a
    wait_for "$add_help"
    text banana
    wait_for "banana"
    keep add
    keys Enter
    wait_disk "banana "
    text apple
    keys F10
    wait_disk "apple banana "
    wait_gone "$add_help"

    # Edit: the list, its whole frame and its shadow, the help line below them; then the second
    # item changed, with the box at the end of the database on the way.
    keys e
    wait_for "│apple        │"
    line 5 | grep -qF '┌─────────────┐' || tfail "the list's top border is not on line 5"
    line 21 | grep -qF '└─────────────┘' || tfail "the list's bottom border is not on line 21"
    background_above_help || tfail "the list: line 23 is not background"
    # The mouse on the same cells as at 80 x 25: a click on the second line moves the bar there.
    click 36 6
    wait_bar banana
    keep list
    keys Enter
    wait_for "$edit_help"
    wait_for "banana"
    keep edit
    keys F9
    wait_for "At end of database..."
    keep box
    keys x
    wait_gone "At end of database..."
    text c
    wait_for "canana"
    keys F10
    wait_disk "apple canana "
    wait_gone "$edit_help"

    # The delete question.
    keys d
    wait_for "│canana       │"
    keys Down Enter
    wait_for "DELETE record: <canana>? (Y/N)"
    keep question
    keys Y
    wait_disk "apple "
    wait_gone "DELETE record"

    # Print.
    keys p
    poll "output.txt was not written" test -s output.txt
    grep -q apple output.txt || tfail "output.txt lacks the item"

    # Quit through the item; the help line follows the highlight.
    keys End
    poll "the help line did not follow" help_on_last " Exit program"
    keep quit
    keys Enter
    wait_exit 0
}

walk 25
# The 80 x 25 menu screen as it always was.
want_menu=$(
    printf '%s\n' "$top" "$menu_bar" "$bottom"
    for _ in $(seq 4 24); do echo "$shade"; done
    echo " Add an item"
)
plain() { sed 's/\x1b\[[0-9;]*m//g; s/ *$//' "$1" | sed -n 1,25p; }
[ "$(plain "$qv_tmp/25.menu")" = "$want_menu" ] || tfail "the 80 x 25 menu screen is not as it was"
walk 24
for name in menu menu-help add list edit box question quit; do
    sed 24d "$qv_tmp/25.$name" | cmp -s - "$qv_tmp/24.$name" || {
        diff <(sed 24d "$qv_tmp/25.$name" | cat -v) <(cat -v "$qv_tmp/24.$name") | head -20
        tfail "80 x 24 $name: not the 80 x 25 screen without its row 23"
    }
done

# Smaller still: the notice says how to leave; Esc and q end with status 1, the reason on
# standard error, Ctrl-C as an interrupt (130), and the database is closed (it opens again at
# once).
real_prog="$prog"
prog="$qv_tmp/with-stderr.sh"
printf '#!/bin/sh\nexec "%s" 2>"%s"\n' "$real_prog" "$qv_tmp/stderr" >"$prog"
chmod 755 "$prog"
for size in "80 23" "79 24"; do
    for k in Escape q; do
        start "$scratch" $size
        wait_for "Make it at least 80 x 25."
        wait_for "80 x 24 will do"
        wait_for "Esc, q or Ctrl-C ends the program."
        keys "$k"
        wait_exit 1
        want="The terminal is ${size% *} x ${size#* }; the screen needs 80 x 25 (80 x 24 with one blank row left out)."
        [ "$(cat "$qv_tmp/stderr")" = "$want" ] || tfail "$size $k: stderr: $(cat "$qv_tmp/stderr")"
    done
    start "$scratch" $size
    wait_for "Esc, q or Ctrl-C ends the program."
    keys C-c
    wait_exit 130
done
disk_is "apple " || tfail "the database after the notice: $(on_disk)"
prog="$real_prog"
start "$scratch" 80 24
wait_for " Add an item"
keys q
wait_exit 0

echo "80 x 24 terminal: ok"
