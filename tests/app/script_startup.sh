#!/usr/bin/env bash
# Start-up of the program, run in a scratch directory: $1 is the build directory. The reports
# before the first window go to standard output; the rest is checked in a terminal (tmux).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build="$1"
prog="$(cd "$build" && pwd)/app/quorvale"
[ -x "$prog" ] || { echo "program not built: $prog"; exit 1; }

scratch=$(cd "$(mktemp -d)" && pwd)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the program with the given arguments; leaves its output in out.txt, err.txt and the
# exit status in $status.
run() {
    "$prog" "$@" >out.txt 2>err.txt </dev/null
    status=$?
}

# Writes bytes given as printf escapes at a byte offset of a file.
put() {
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

data_file() {
    rm -f quorvale.DB
    put quorvale.DB 0 '\005\000\001\000item\000'
}

# An index file of 512-byte blocks: header, and one leaf holding the directory entry of an index
# named $1 over the field "item", number 1.
index_file() {
    local name="$1" key len
    rm -f quorvale.IDX
    head -c 1024 /dev/zero >quorvale.IDX
    key="\\000$name\\000item\\000"
    len=$((${#name} + 7))
    local ks=$((512 - len))
    put quorvale.IDX 0 '\000\002\001\000\000\000\001\000\000\000\001\000\000\000\001\000\000\000\000\000\000\000\001\000\001\002'
    put quorvale.IDX 512 '\377\377\377\377\000\000\000\000\000\000\000\000\001\000'
    put quorvale.IDX 526 "$(printf '\\%03o\\%03o' $((ks % 256)) $((ks / 256)))"
    put quorvale.IDX 528 "$(printf '\\%03o\\%03o\\%03o\\000\\001\\000\\000\\000' $((ks % 256)) $((ks / 256)) "$len")"
    put quorvale.IDX $((512 + ks)) "$key"
}

expect_output() {
    local what="$1" want="$2"
    if [ "$(cat out.txt)" != "$want" ]; then
        fail "$what: standard output was:"
        cat out.txt
    fi
    # Nothing drawn: the output holds exactly the lines, no terminal control.
    if [ "$(wc -c <out.txt)" -ne $((${#want} + 1)) ]; then
        fail "$what: unexpected bytes on standard output"
    fi
    if [ "$status" -eq 0 ]; then
        fail "$what: exit status 0"
    fi
}

# No database files at all: the three lines, nothing created.
run
expect_output "no database" "Error opening quorvale database
File not found
Did you run sorbel to create database?"
[ -e quorvale.DB ] || [ -e quorvale.IDX ] && fail "no database: files were created"

# Arguments are ignored.
run -h --version extra
expect_output "with arguments" "Error opening quorvale database
File not found
Did you run sorbel to create database?"

# A data file without its index file.
data_file
run
expect_output "no index file" "Index file is garbled
Isam index file possibly corrupted"
[ -e quorvale.IDX ] && fail "no index file: the index file was created"

# A damaged index file (wrong header checksum).
index_file item
put quorvale.IDX 24 '\000\000'
run
expect_output "garbled index" "Index file is garbled
Isam index file possibly corrupted"

# In a real terminal: a complete database starts the menu and Q ends it with status 0, the
# files as they were; a database without the index "item" shows its box first and goes on.
. "$here/tmux_lib.sh"
. "$here/../tmux_require.sh"
trap 'qv_cleanup; rm -rf "$scratch"' EXIT
skipped=0
if tmux_available; then
    # In a terminal too, the failures before the first window are plain lines and status 1.
    rm -f quorvale.DB quorvale.IDX
    start "$scratch"
    wait_for "quorvale ended: 1"
    [ "$(screen | sed -n 2,5p)" = "Error opening quorvale database
File not found
Did you run sorbel to create database?
quorvale ended: 1" ] || tfail "no database"
    data_file
    start "$scratch"
    wait_for "quorvale ended: 1"
    [ "$(screen | sed -n 2,4p)" = "Index file is garbled
Isam index file possibly corrupted
quorvale ended: 1" ] || tfail "data file alone"

    index_file item
    cp quorvale.DB db.before
    cp quorvale.IDX idx.before
    start "$scratch"
    wait_for "Quorvale"
    wait_for " Add an item"
    keys Q
    wait_exit 0
    cmp -s quorvale.DB db.before || fail "complete database: data file changed"
    cmp -s quorvale.IDX idx.before || fail "complete database: index file changed"

    # A terminal too small at start: the notice until it is large enough, then the menu.
    start "$scratch" 70 20
    wait_for "Make it at least 80 x 25."
    tm resize-window -t qv -x 80 -y 25
    wait_for " Add an item"
    wait_for "Quorvale"
    keys q
    # The shell's own lines were laid out for the small terminal: only the end is checked.
    wait_for "quorvale ended: 0"
    lacks_text "Quorvale" || tfail "small terminal: the program's screen stayed"

    index_file other
    start "$scratch"
    wait_for "Error opening item index"
    wait_for "Unknown index name"
    wait_for "Press any key..."
    keys x
    wait_gone "Error opening item index"
    wait_for " Add an item"
    # Every command but Add reports the missing index.
    for k in e d p; do
        keys $k
        wait_for "Invalid index handle"
        keys x
        wait_gone "Invalid index handle"
    done
    keys q
    wait_exit 0
else
    skipped=1
fi

if [ "$failures" -eq 0 ]; then
    echo "all start-up reports as expected"
    # The plain-output checks passed, but the terminal's were not run: report the script as
    # skipped rather than passed.
    [ "$skipped" = 1 ] && exit "$QV_SKIP_STATUS"
    exit 0
fi
exit 1
