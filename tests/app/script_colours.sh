#!/usr/bin/env bash
# The program's colours as a real terminal (tmux, 80 x 25) shows them: every kind of screen
# part, read back cell by cell from the terminal's own attributes and turned into PC
# attribute bytes: the shaded background, the menu bar with its title, highlight, hot letters
# and help line, the choice list and its bar, the entry window with its field and border
# messages, the delete question and an error box in yellow on red.
#
#   script_colours.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/tmux_lib.sh"
qv_programs "${1:-}"

qv_scratch_database
printf 'apple\nbanana\ncherry\n' | "$sorbel" import quorvale - >/dev/null ||
    { echo "FAIL: sorbel import"; exit 1; }

# The screen as "col,row attr" lines for the given cells ("col,row" words): the terminal's
# colours (SGR codes, carried from cell to cell and row to row as capture-pane writes them)
# mapped back to PC colours; a bright background colour (or blink) is bit 7.
attrs_at() {
    tm capture-pane -p -e -N -t qv | perl -CS -e '
        my @pc = (0, 4, 2, 6, 1, 5, 3, 7);    # terminal colour -> PC colour
        my %want = map { $_ => 1 } @ARGV;
        my ($fg, $bg, $bold, $blink) = (7, 0, 0, 0);
        my $row = 0;
        while (my $line = <STDIN>) {
            chomp $line;
            my $col = 0;
            while (length $line) {
                if ($line =~ s/^\e\[([0-9;]*)m//) {
                    my @p = map { $_ eq "" ? 0 : $_ } split /;/, $1;
                    @p = (0) unless @p;
                    while (@p) {
                        my $c = shift @p;
                        if ($c == 0) { ($fg, $bg, $bold, $blink) = (7, 0, 0, 0) }
                        elsif ($c == 1) { $bold = 1 }
                        elsif ($c == 22) { $bold = 0 }
                        elsif ($c == 5) { $blink = 1 }
                        elsif ($c == 25) { $blink = 0 }
                        elsif ($c >= 30 && $c <= 37) { $fg = $pc[$c - 30] }
                        elsif ($c == 39) { $fg = 7 }
                        elsif ($c >= 40 && $c <= 47) { $bg = $pc[$c - 40] }
                        elsif ($c == 49) { $bg = 0 }
                        elsif ($c >= 90 && $c <= 97) { $fg = $pc[$c - 90] | 8 }
                        elsif ($c >= 100 && $c <= 107) { $bg = $pc[$c - 100] | 8 }
                        elsif (($c == 38 || $c == 48) && @p >= 2 && $p[0] == 5) {
                            shift @p;
                            my $n = shift @p;
                            my $v = $pc[$n & 7] | ($n >= 8 ? 8 : 0);
                            if ($c == 38) { $fg = $v } else { $bg = $v }
                        }
                    }
                    next;
                }
                $line =~ s/^(\e[^m]*m|.)//s;
                my $a = (($bg & 7) << 4) | ($fg & 7) | (($bold || $fg & 8) ? 8 : 0);
                $a |= 0x80 if $blink || $bg & 8;
                printf "%d,%d %02X\n", $col, $row, $a if $want{"$col,$row"};
                $col++;
            }
            $row++;
        }' "$@"
}

# Checks that each "col,row" cell shows attribute want (two hex digits).
expect_attr() {
    local want="$1" what="$2" cell got
    shift 2
    for cell in "$@"; do
        got=$(attrs_at "$cell" | awk '{print $2}')
        [ "$got" = "$want" ] || tfail "$what at $cell: attribute ${got:-none}, want $want"
    done
}

start "$scratch"
wait_for " Add an item"
# Background, the bar's shadow (01h on the 01h background), its border and title, the
# highlighted item, hot letters, plain item text, the help line across the bottom row.
expect_attr 01 "background" 0,0 79,3 60,1
expect_attr 01 "menu shadow" 59,1 59,3 23,3
expect_attr 1F "menu border" 21,0 58,2
expect_attr B0 "menu title" 35,0 44,0
expect_attr F1 "highlighted item" 22,1 23,1 26,1
expect_attr 1E "hot letter" 29,1 36,1 45,1 53,1
expect_attr 1F "item text" 30,1 57,1
expect_attr 1F "help line" 0,24 79,24

# The choice list: border, the bar across the whole line, a plain line.
keys d
wait_for "│apple        │"
expect_attr 1F "list border" 32,4 46,20
expect_attr F1 "list bar" 33,5 45,5
expect_attr 1F "list line" 33,6 45,6 33,19
keys Down Enter
wait_for "DELETE record: <banana>? (Y/N)"
expect_attr 1F "delete question" 3,11 4,12 74,12 75,13
keys n
wait_gone "DELETE record"

# The entry window in edit mode: border, field, upper and lower border messages.
keys e
wait_for "│apple        │"
keys Enter
wait_for "F5-save/jump"
expect_attr 1F "entry border" 4,9 75,13
expect_attr 1F "entry interior" 5,10 33,11 46,11 74,12
expect_attr 71 "entry field" 34,11 45,11
expect_attr B0 "upper message" 37,9 42,9
expect_attr B0 "lower message" 8,13 71,13

# F8 on the first item: the plain error box, yellow on red inside its usual border.
keys F8
wait_for "At beginning of database..."
expect_attr 1F "error box border" 3,11 75,16
expect_attr 4E "error box" 4,12 74,12 4,15 40,13 74,15
expect_attr 01 "error box shadow" 76,12 76,17 4,17
keys x
wait_for "F5-save/jump"
keys Escape
wait_gone "F5-save/jump"
keys q
wait_exit 0

echo "application colours: ok"
