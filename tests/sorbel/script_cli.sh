#!/usr/bin/env bash
# End-to-end run of the sorbel binary in a scratch directory: exit statuses, standard output and
# standard error of each command. Arguments: the build directory and the source directory.
set -u
sorbel="$1/tools/sorbel/sorbel"
[ -x "$sorbel" ] || { echo "no sorbel binary at $sorbel"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0

# expect STATUS STDOUT-PATTERN STDERR-PATTERN -- command...
# Patterns are grep -E expressions; an empty pattern requires empty output.
expect() {
    local status=$1 out_pat=$2 err_pat=$3
    shift 4
    "$@" >out.txt 2>err.txt
    local got=$?
    local ok=1
    [ "$got" -eq "$status" ] || ok=0
    if [ -z "$out_pat" ]; then [ ! -s out.txt ] || ok=0; else grep -Eq -- "$out_pat" out.txt || ok=0; fi
    if [ -z "$err_pat" ]; then [ ! -s err.txt ] || ok=0; else grep -Eq -- "$err_pat" err.txt || ok=0; fi
    if [ $ok -eq 0 ]; then
        echo "FAILED: $* (status $got, expected $status)"
        echo "--- stdout:"; cat out.txt
        echo "--- stderr:"; cat err.txt
        failures=$((failures + 1))
    fi
}

expect 0 '^Usage: sorbel' '' -- "$sorbel" --help
expect 1 '' "unknown command 'bogus'" -- "$sorbel" bogus
expect 1 '' 'cannot open database' -- "$sorbel" list

# The default command creates quorvale.DB and quorvale.IDX, and never overwrites them.
expect 0 '^created quorvale.DB and quorvale.IDX$' '' -- "$sorbel"
expect 1 '' 'quorvale.DB: file exists' -- "$sorbel" create
expect 0 '^created shop.DB and shop.IDX$' '' -- "$sorbel" create shop

printf 'pear\nApple\n\xc3\x84rger\n' >items.txt
expect 0 '^added 3 items$' '' -- "$sorbel" import items.txt
printf 'plum\n' | "$sorbel" import - >/dev/null 2>&1 || { echo "FAILED: import from standard input"; failures=$((failures + 1)); }
"$sorbel" list >list.txt 2>&1
printf 'Apple\npear\nplum\n\xc3\x84rger\n' | cmp -s - list.txt || { echo "FAILED: list"; cat list.txt; failures=$((failures + 1)); }

printf 'good\nmuch too long item\n' >bad.txt
expect 1 '' 'bad.txt:2: 18 characters' -- "$sorbel" import bad.txt
expect 0 "^deleted 'pear'$" '' -- "$sorbel" delete PEAR
expect 1 '' "no item 'pear'" -- "$sorbel" delete pear
expect 0 '^quorvale: no problems \(3 records, 3 index entries, 2 free-space keys\)$' '' -- "$sorbel" check
expect 0 '^records +3$' '' -- "$sorbel" stats
expect 0 '^shop: no problems \(0 records, 0 index entries, 0 free-space keys\)$' '' -- "$sorbel" check shop

# Damage: the checker names the problem and fails.
printf 'X' | dd of=quorvale.DB bs=1 seek=19 conv=notrunc 2>/dev/null
expect 1 "key 'Apple' does not match its record at 16 \('AXple'\)" '^sorbel: quorvale: 1 problem found$' -- "$sorbel" check

if [ $failures -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all sorbel command-line checks passed"
