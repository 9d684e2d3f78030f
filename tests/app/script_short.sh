#!/usr/bin/env bash
# The program on a terminal one line short of its screen (80 x 24, where most terminals open):
# every screen in full with the spare row left out, the help line on the last line; and on a
# smaller terminal the notice, which Esc and q leave with status 1 and the sizes on standard
# error.
#
#   script_short.sh BUILD_DIR SOURCE_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
prog="$build/app/quorvale"
sorbel="$build/tools/sorbel/sorbel"
. "$here/tmux_lib.sh"

qv_scratch_database

menu_bar='░░░░░░░░░░░░░░░░░░░░░│ Add   Edit   Delete   Print   Quit │░░░░░░░░░░░░░░░░░░░░░'
shade='░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░'
add_help="ESC-quit   ENTER/F9-save add another   F10-save"
help_on_last() { [[ "$(line 24)" == "$1"* ]]; }
# Line 23 shows screen row 22, the background row above the spare one: as plain as line 4.
background_above_help() { [ "$(line 23)" = "$(line 4)" ] && [[ "$(line 4)" == ░* ]]; }

start "$scratch" 80 24
wait_line 2 "$menu_bar"
poll "the help line is not on the last line" help_on_last " Add an item"
lacks_text "Make it at least" || tfail "80 x 24: the notice"
background_above_help || tfail "80 x 24: line 23 is not background"

# Add.
keys a
wait_for "$add_help"
text banana
keys Enter
wait_disk "banana "
text apple
keys F10
wait_disk "apple banana "
wait_gone "$add_help"

# The list (Edit): its whole frame and its shadow, the help line below them.
keys e
wait_for "│apple        │"
line 5 | grep -qF '┌─────────────┐' || tfail "the list's top border is not on line 5"
line 21 | grep -qF '└─────────────┘' || tfail "the list's bottom border is not on line 21"
background_above_help || tfail "the list: line 23 is not background"
keys Escape
wait_gone "│apple        │"

# The delete question.
keys d
wait_for "│banana       │"
keys Down Enter
wait_for "DELETE record: <banana>? (Y/N)"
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
keys Enter
wait_exit 0

# Smaller still: the notice says how to leave; Esc and q end with status 1, the reason on
# standard error, the database closed (it opens again at once).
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
done
disk_is "apple " || tfail "the database after the notice: $(on_disk)"
prog="$real_prog"
start "$scratch" 80 24
wait_for " Add an item"
keys q
wait_exit 0

echo "80 x 24 terminal: ok"
