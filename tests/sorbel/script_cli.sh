#!/usr/bin/env bash
# End-to-end run of the sorbel binary in a scratch directory: exit statuses, standard output and
# standard error of each command. Arguments: the build directory and the source directory.
. "$(dirname "$0")/sorbel_lib.sh"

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

finish "all sorbel command-line checks passed"
