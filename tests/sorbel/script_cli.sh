#!/usr/bin/env bash
# End-to-end run of the sorbel binary in a scratch directory: exit statuses, standard output and
# standard error of each command. Arguments: the build directory and the source directory.
. "$(dirname "$0")/sorbel_lib.sh"

# Conventions: help on standard output with 0, misuse on standard error with 2; sorbel alone is
# misuse and creates nothing.
expect 0 '^Usage: sorbel' '' -- "$sorbel" --help
expect 0 '^sorbel \(Quorvale\) [0-9]+\.[0-9]+' '' -- "$sorbel" --version
expect 0 '^Usage: sorbel list \[NAME\]$' '' -- "$sorbel" list --help
grep -q 'import' out.txt && { echo "FAILED: list --help shows other commands"; failures=$((failures + 1)); }
expect 0 '^Usage: sorbel compact \[NAME\]$' '' -- "$sorbel" help compact
expect 2 '' "unknown command 'bogus'" -- "$sorbel" bogus
expect 2 '' '^Usage: sorbel COMMAND' -- "$sorbel"
[ -e quorvale.DB ] && { echo "FAILED: sorbel alone made a database"; failures=$((failures + 1)); }
expect 1 '' '^sorbel: quorvale.DB: missing \(No such file or directory\)$' -- "$sorbel" list
expect 1 '' '^sorbel: quorvale.DB: missing \(No such file or directory\)$' -- "$sorbel" check

# create makes quorvale.DB and quorvale.IDX, and never overwrites them.
expect 0 '^created quorvale.DB and quorvale.IDX$' '' -- "$sorbel" create
expect 1 '' 'quorvale.DB: file exists' -- "$sorbel" create
expect 0 '^created shop.DB and shop.IDX$' '' -- "$sorbel" create shop

printf 'pear\nApple\n\xc3\x84rger\n' >items.txt
expect 0 '^added 3 items$' '' -- "$sorbel" import items.txt
printf 'plum\n' | "$sorbel" import - >/dev/null 2>&1 || { echo "FAILED: import from standard input"; failures=$((failures + 1)); }
"$sorbel" list >list.txt 2>&1
printf 'Apple\npear\nplum\n\xc3\x84rger\n' | cmp -s - list.txt || { echo "FAILED: list"; cat list.txt; failures=$((failures + 1)); }

printf 'good\nmuch too long item\n' >bad.txt
expect 1 '' 'bad.txt:2: 18 characters' -- "$sorbel" import bad.txt
expect 1 '' '^sorbel: nosuch.txt: missing \(No such file or directory\)$' -- "$sorbel" import nosuch.txt

# A binary file is refused at once, with one message; many bad lines end in a count.
head -c 4096 "$sorbel" >binary.dat
expect 1 '' '^sorbel: binary.dat:1: not a text file \(a NUL byte' -- "$sorbel" import binary.dat
[ "$(wc -l <err.txt)" -eq 1 ] || { echo "FAILED: binary import said more"; cat err.txt; failures=$((failures + 1)); }
seq -f 'much too long line %g' 1 500 >many.txt
expect 1 '' '^sorbel: many.txt: 490 more lines refused$' -- "$sorbel" import many.txt
[ "$(wc -l <err.txt)" -eq 12 ] || { echo "FAILED: bad lines flooded"; cat err.txt; failures=$((failures + 1)); }
expect 0 "^deleted 'pear'$" '' -- "$sorbel" delete PEAR
expect 1 '' "no item 'pear'" -- "$sorbel" delete pear
expect 0 '^quorvale: no problems \(3 records, 3 index entries, 1 free slot\)$' '' -- "$sorbel" check
expect 0 '^free slots +1 \(' '' -- "$sorbel" stats
expect 0 '^shop: no problems \(0 records, 0 index entries, 0 free slots\)$' '' -- "$sorbel" check shop

# Export in each format and import it back into an empty database: the same items.
for f in text csv json; do
    "$sorbel" export --format $f >"items.$f" || { echo "FAILED: export $f"; failures=$((failures + 1)); }
    rm -f copy.DB copy.IDX
    "$sorbel" create copy >/dev/null
    expect 0 '^added 3 items$' '' -- "$sorbel" import copy "items.$f" --format $f
    "$sorbel" export copy --format $f | cmp -s - "items.$f" || { echo "FAILED: $f round trip"; failures=$((failures + 1)); }
done
printf 'item\r\n"Apple"\r\n"pear\r\n' >broken.csv
expect 1 '' '^sorbel: broken.csv:3: not valid input \(csv: a quoted field that never ends\); nothing was added$' -- "$sorbel" import copy broken.csv

# compact gives a freed slot back (Apple's 8 bytes) and keeps the other items.
"$sorbel" delete copy apple >/dev/null
expect 0 '^copy.DB: 32 bytes before, 24 after$' '' -- "$sorbel" compact copy
expect 0 '^copy: no problems \(2 records, 2 index entries, 0 free slots\)$' '' -- "$sorbel" check copy
[ "$("$sorbel" list copy | tr '\n' ' ')" = "plum $(printf '\xc3\x84rger') " ] || { echo "FAILED: items after compact"; failures=$((failures + 1)); }
ls -a | grep -q 'compact' && { echo "FAILED: compact left work files"; ls -a; failures=$((failures + 1)); }

# Damage: the checker names the problem and fails.
printf 'X' | dd of=quorvale.DB bs=1 seek=19 conv=notrunc 2>/dev/null
expect 1 "key 'Apple' does not match its record at 16 \('AXple'\)" '' -- "$sorbel" check
grep -q '^quorvale: 1 problem found$' out.txt || { echo "FAILED: check's count"; failures=$((failures + 1)); }

finish "all sorbel command-line checks passed"
