#!/usr/bin/env bash
# End-to-end run of sorbel rebuild on damaged databases in a scratch directory: exit statuses,
# what the command says, and that the result passes sorbel check with the items expected.
# Arguments: the build directory and the source directory.
. "$(dirname "$0")/sorbel_lib.sh"

# expect_list TEXT: sorbel list prints exactly TEXT.
expect_list() {
    "$sorbel" list >list.txt 2>&1
    printf '%s' "$1" | cmp -s - list.txt || { echo "FAILED: list"; cat list.txt; failures=$((failures + 1)); }
}

expect 0 'rebuild \[NAME\]' '' -- "$sorbel" --help
expect 2 '' "'--free-unreadable' belongs to 'rebuild'" -- "$sorbel" check --free-unreadable
expect 1 '' '^sorbel: quorvale.DB: missing \(No such file or directory\)$' -- "$sorbel" rebuild

"$sorbel" create >/dev/null
printf 'pear\nApple\nfig\nbanana\n' | "$sorbel" import - >/dev/null
"$sorbel" delete fig >/dev/null
cp quorvale.DB sound.DB

# A sound database: same items, the old index kept, the data file untouched.
expect 0 '^rebuilt quorvale.IDX: 3 records, 1 free slot \(4 bytes\)$' '' -- "$sorbel" rebuild
cp out.txt last.txt
expect 0 'kept as quorvale.IDX.old$' '' -- cat last.txt
expect_list $'Apple\nbanana\npear\n'
cmp -s quorvale.DB sound.DB || { echo "FAILED: the data file changed"; failures=$((failures + 1)); }

# A truncated index file: check fails, rebuild mends it.
head -c 700 quorvale.IDX >cut.IDX && mv cut.IDX quorvale.IDX
expect 1 'not a multiple of the block size' '' -- "$sorbel" check
cp out.txt last.txt
expect 0 'problems found$' '' -- cat last.txt
expect 0 '^rebuilt quorvale.IDX: 3 records' '' -- "$sorbel" rebuild
cp out.txt last.txt
expect 0 'kept as quorvale.IDX.old.2$' '' -- cat last.txt
expect 0 '^quorvale: no problems \(3 records' '' -- "$sorbel" check
expect_list $'Apple\nbanana\npear\n'

# No index file at all.
rm quorvale.IDX
expect 0 'there is no old index file' '' -- "$sorbel" rebuild
expect 0 '^quorvale: no problems \(3 records' '' -- "$sorbel" check

# A data file cut in the middle of its last record (banana at 30, 9 bytes): reported, nothing
# changes without the option; with it the rest becomes free space.
head -c 34 quorvale.DB >cut.DB && mv cut.DB quorvale.DB
cp quorvale.DB cut.DB
cp quorvale.IDX cut.IDX
expect 1 'unreadable: quorvale.DB bytes 30 to 33: a slot of 7 bytes that runs past the end' \
    'nothing changed' -- "$sorbel" rebuild
cmp -s quorvale.DB cut.DB && cmp -s quorvale.IDX cut.IDX || { echo "FAILED: a refused rebuild changed the files"; failures=$((failures + 1)); }
expect 0 'turned 4 unreadable bytes of quorvale.DB into free space' '' -- "$sorbel" rebuild --free-unreadable
expect 0 '^quorvale: no problems \(2 records' '' -- "$sorbel" check
expect_list $'Apple\npear\n'

# Indexes given on the command line, and a definition that does not fit.
expect 0 'indexes "item", "first": given on the command line' '' -- \
    "$sorbel" rebuild --index item=item --index first=item:0,1
expect 0 '^quorvale: no problems \(2 records, 4 index entries, 1 free slot\)$' '' -- "$sorbel" check
expect 1 '' "'price' names no field" -- "$sorbel" rebuild --index item=price
expect 0 '^quorvale: no problems' '' -- "$sorbel" check

ls -a | grep -q 'rebuild' && { echo "FAILED: work files left behind"; ls -a; failures=$((failures + 1)); }

finish "all sorbel rebuild checks passed"
