#!/usr/bin/env bash
# Start-up of the program, run in a scratch directory: $1 is the build directory. The reports
# before the first window go to standard output; the rest is checked in a terminal (tmux).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build="$1"
prog="$(cd "$build" && pwd)/app/quorvale"
sorbel="$(cd "$build" && pwd)/tools/sorbel/sorbel"
for p in "$prog" "$sorbel"; do
    [ -x "$p" ] || { echo "program not built: $p"; exit 1; }
done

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

no_database="Error opening quorvale database
File not found
Did you run sorbel to create database?
No quorvale.DB in $scratch:
\`sorbel create\` run there makes quorvale.DB and quorvale.IDX."
damaged="The database is damaged: \`sorbel check\` tells where, and
\`sorbel rebuild\` makes a new index file from the data file."

# No database files at all: the lines name the folder and the tool, nothing is created.
run
expect_output "no database" "$no_database"
[ -e quorvale.DB ] || [ -e quorvale.IDX ] && fail "no database: files were created"

# Arguments are ignored, but for --help and --version first.
run -h --version extra
expect_output "with arguments" "$no_database"

# --help and --version: the usage on standard output, status 0, no terminal control, nothing
# on standard error; the same with a terminal type that cannot be used.
for arg in --help --version; do
    for term in "${TERM:-xterm}" dumb; do
        TERM=$term run "$arg"
        [ "$status" -eq 0 ] || fail "$arg (TERM=$term): exit status $status"
        head -n 1 out.txt | grep -Eq '^quorvale [0-9]+\.[0-9]+\.[0-9]+$' ||
            fail "$arg: the first line is not the program and its version: $(head -n 1 out.txt)"
        for part in quorvale.DB quorvale.IDX "sorbel create" F1; do
            grep -qF "$part" out.txt || fail "$arg: the usage does not mention $part"
        done
        LC_ALL=C grep -q $'\e' out.txt && fail "$arg: terminal control on standard output"
        [ -s err.txt ] && fail "$arg: standard error: $(cat err.txt)"
    done
done

# A data file without its index file.
data_file
run
expect_output "no index file" "Index file is garbled
Isam index file possibly corrupted
$damaged"
[ -e quorvale.IDX ] && fail "no index file: the index file was created"

# A damaged index file (wrong header checksum).
index_file item
put quorvale.IDX 24 '\000\000'
run
expect_output "garbled index" "Index file is garbled
Isam index file possibly corrupted
$damaged"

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
    [ "$(screen | sed -n 2,7p)" = "$no_database
quorvale ended: 1" ] || tfail "no database"
    data_file
    start "$scratch"
    wait_for "quorvale ended: 1"
    [ "$(screen | sed -n 2,6p)" = "Index file is garbled
Isam index file possibly corrupted
$damaged
quorvale ended: 1" ] || tfail "data file alone"

    index_file item
    cp quorvale.DB db.before
    cp quorvale.IDX idx.before
    start "$scratch"
    wait_for "Quorvale"
    wait_for " Add an item"
    # A second program meanwhile: the database is in use, and creating it is no remedy.
    run
    expect_output "database in use" "Error opening quorvale database
Database in use; cannot perform operation
Another program has the database open for changes: end it, then start quorvale again."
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

    # Files that may only be read (by an unprivileged user where the test runs as root, who
    # could write anyway): the box says so once with the reason, Add, Edit and Delete refuse at
    # once, Print works, and the files stay as they were.
    ro="$scratch/ro"
    mkdir "$ro"
    (cd "$ro" && "$sorbel" create >/dev/null && printf 'apple\nbanana\n' |
        "$sorbel" import quorvale - >/dev/null) || fail "read-only: sorbel could not make the database"
    cp "$ro/quorvale.DB" "$ro/quorvale.IDX" .
    chmod 444 "$ro/quorvale.DB" "$ro/quorvale.IDX"
    chmod 777 "$ro"
    chmod 755 "$scratch"
    prog_real="$prog"
    if qv_unprivileged_prog "$scratch"; then
        qv_start_read_only "$ro"
        for k in a e d; do
            keys $k
            wait_for "Read-only database"
            keys x
            wait_gone "Read-only database"
        done
        keys p
        poll "Print wrote no output.txt" grep -q banana "$ro/output.txt"
        keys q
        wait_exit 0
        cmp -s quorvale.DB "$ro/quorvale.DB" || fail "read-only: data file changed"
        cmp -s quorvale.IDX "$ro/quorvale.IDX" || fail "read-only: index file changed"

        # Files that may be written in a folder that may not: no commit could make its log, so
        # the database is read-only as well.
        chmod 666 "$ro/quorvale.DB" "$ro/quorvale.IDX"
        rm -f "$ro/output.txt"
        chmod 555 "$ro"
        qv_start_read_only "$ro" "Its folder may not be written (the folder's permission)"
        keys a
        wait_for "Read-only database"
        keys x
        wait_gone "Read-only database"
        keys q
        wait_exit 0
        cmp -s quorvale.DB "$ro/quorvale.DB" || fail "read-only folder: data file changed"
        cmp -s quorvale.IDX "$ro/quorvale.IDX" || fail "read-only folder: index file changed"
    fi
    prog="$prog_real"
    chmod 755 "$ro"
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
