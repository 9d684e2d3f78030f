#!/usr/bin/env bash
# What sorbel's commits promise, from outside: an import killed at a random moment leaves every
# old item and either all or none of its own; a second writer is turned away while a reader
# still works; a file size limit during an import is reported and changes nothing; a killed
# compact loses nothing; an interrupted create can be repeated. Arguments: the build directory and the source directory.
. "$(dirname "$0")/sorbel_lib.sh"
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

items() { # PREFIX COUNT: COUNT items PREFIX00001 ...
    seq -f "$1%05g" 1 "$2"
}

"$sorbel" create db >/dev/null || fail "create"
items old 5000 >old.txt
"$sorbel" import db old.txt >/dev/null || fail "first import"
expected=5000

# Imports FILE into the database NAME and kills the import at a random moment within 0.1 s.
killed_import() { # NAME FILE
    "$sorbel" import "$1" "$2" >/dev/null 2>&1 &
    local pid=$!
    sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
}

# Killed imports until one leaves a log behind (at most 40 tries).
hot_log() { # NAME FILE
    local try
    for try in $(seq 1 40); do
        killed_import "$1" "$2"
        [ -s "$1.JNL" ] && return 0
    done
    return 1
}

# Kills at random moments of imports of 20,000 items, bounded in time.
trials=0 all=0 none=0
deadline=$((SECONDS + 30))
while [ $trials -lt 40 ] && [ $SECONDS -lt $deadline ]; do
    trials=$((trials + 1))
    prefix=$(printf 't%02d' $trials)
    items "$prefix" 20000 >new.txt
    killed_import db new.txt
    "$sorbel" list db >list.txt 2>err.txt || { fail "list after kill $trials: $(cat err.txt)"; break; }
    old=$(grep -c '^old' list.txt)
    mine=$(grep -c "^$prefix" list.txt)
    total=$(wc -l <list.txt)
    [ "$old" -eq 5000 ] || fail "trial $trials: $old of 5000 old items"
    case $mine in
    0) none=$((none + 1)) ;;
    20000) all=$((all + 1)); expected=$((expected + 20000)) ;;
    *) fail "trial $trials: $mine of the 20000 new items" ;;
    esac
    [ "$total" -eq "$expected" ] || fail "trial $trials: $total items, expected $expected"
    "$sorbel" check db >/dev/null 2>&1 || fail "check after kill $trials"
    [ $failures -eq 0 ] || break
done
echo "$trials killed imports: $all complete, $none rolled back"

# Several processes meet one hot log at once: four readers read through it while a writer takes
# it into the files and adds three items; every listing is a complete commit.
items hot 20000 >hot.txt
hot_log db hot.txt
printf 'zz1\nzz2\nzz3\n' >zz.txt
for r in 1 2 3 4; do "$sorbel" list db >"meet$r.txt" 2>"meet$r.err" & done
"$sorbel" import db zz.txt >/dev/null 2>meetw.err || fail "the writer at a hot log: $(cat meetw.err)"
wait
for r in 1 2 3 4; do
    [ -s "meet$r.err" ] && fail "reader $r at a hot log: $(cat "meet$r.err")"
    old=$(grep -c '^old' "meet$r.txt")
    hot=$(grep -c '^hot' "meet$r.txt")
    zz=$(grep -c '^zz' "meet$r.txt")
    # Each import that ended before its kill added all 20,000.
    [ "$old" -eq 5000 ] && [ $((hot % 20000)) -eq 0 ] &&
        { [ "$zz" -eq 0 ] || [ "$zz" -eq 3 ]; } ||
        fail "reader $r at a hot log saw $old old, $hot hot and $zz new items"
done
"$sorbel" check db >/dev/null 2>&1 || fail "check after the hot log's readers"
expected=$(wc -l < <("$sorbel" list db))

# One writer at a time; a reader works beside it. The first import holds the database open for
# changes while it waits for its input.
printf 'x\n' >one.txt
{ sleep 2; printf 'late1\nlate2\n'; } | "$sorbel" import db - >late.out 2>&1 &
writer=$!
sleep 0.5
"$sorbel" import db one.txt >out.txt 2>err.txt && fail "a second writer was let in"
grep -q 'db.DB: in use: another process has the database open for changes' err.txt || fail "second writer: $(cat err.txt)"
"$sorbel" delete db old00001 >out.txt 2>err.txt && fail "a delete was let in beside a writer"
"$sorbel" list db >list.txt 2>err.txt || fail "list beside a writer: $(cat err.txt)"
[ "$(wc -l <list.txt)" -eq "$expected" ] || fail "the reader saw uncommitted items"
"$sorbel" check db >/dev/null 2>&1 || fail "check beside a writer"
wait $writer || fail "the first writer: $(cat late.out)"
expected=$((expected + 2))
[ "$(wc -l < <("$sorbel" list db))" -eq "$expected" ] || fail "items after the writers"

# A file size limit during an import: reported as such, nothing added, no signal death.
items big 30000 >big.txt
cp db.DB before.DB
cp db.IDX before.IDX
limit=$(($(stat -c %s db.IDX) / 1024 + 64)) # KiB: less than the import needs
(ulimit -f $limit; exec "$sorbel" import db big.txt) >out.txt 2>err.txt
status=$?
[ $status -eq 1 ] || fail "import past the file size limit exited with $status"
grep -q 'File too large' err.txt || fail "the size limit was not named: $(cat err.txt)"
cmp -s db.DB before.DB && cmp -s db.IDX before.IDX || fail "the refused import changed the files"
"$sorbel" check db >/dev/null 2>&1 || fail "check after the size limit"

# A compact killed at random moments: every item stays; a switch stopped half-way is refused by
# readers with the advice to run compact, which finishes it.
"$sorbel" list db >before.txt 2>&1 || fail "list before the killed compacts"
halfway=0
for k in $(seq 1 12); do
    "$sorbel" compact db >/dev/null 2>&1 &
    pid=$!
    sleep "0.$((RANDOM % 5))$((RANDOM % 10))"
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
    if "$sorbel" list db >list.txt 2>err.txt; then
        cmp -s list.txt before.txt || fail "killed compact $k changed the items"
    else
        halfway=$((halfway + 1))
        grep -q 'compaction was interrupted; run sorbel compact to finish it' err.txt ||
            fail "after killed compact $k: $(cat err.txt)"
    fi
done
"$sorbel" compact db >/dev/null 2>err.txt || fail "compact after the kills: $(cat err.txt)"
"$sorbel" list db | cmp -s - before.txt || fail "the items after the killed compacts"
"$sorbel" check db >/dev/null 2>&1 || fail "check after the killed compacts"
ls -a | grep -q 'compact' && fail "compact left files: $(ls -a | grep compact)"
echo "12 killed compacts: $halfway stopped in the switch"

# A create that stopped after naming the index file can be repeated; any other file is kept.
"$sorbel" create fresh >/dev/null || fail "create fresh"
rm fresh.DB
"$sorbel" create fresh >/dev/null 2>err.txt || fail "create over a lone new index: $(cat err.txt)"
printf 'keep' >other.IDX
"$sorbel" create other >/dev/null 2>&1 && fail "create replaced a foreign index file"
[ "$(cat other.IDX)" = keep ] || fail "the foreign index file was changed"
ls | grep -q '\.new$' && fail "create left temporary files: $(ls)"

# A log that a killed import left, its files then removed: a create beside it sets it aside and
# never plays it onto the new files (an empty database, byte for byte what the import began on).
"$sorbel" create stale >/dev/null || fail "create stale"
items s 20000 >stale.txt
if hot_log stale stale.txt; then
    rm stale.DB stale.IDX
    "$sorbel" create stale >/dev/null 2>err.txt || fail "create beside a stale log: $(cat err.txt)"
    grep -q 'set aside' err.txt || fail "create did not say it set the log aside: $(cat err.txt)"
    [ ! -e stale.JNL ] && [ -e stale.JNL.foreign ] || fail "the stale log was not set aside"
    [ "$(wc -l < <("$sorbel" list stale))" -eq 0 ] || fail "the stale log was played"
fi

finish "all commit checks passed"
