#!/usr/bin/env bash
# The progress line of a long import, on a real terminal through tmux: it shows the share done of
# the input's size, moving, and ends at 100 % on a line of its own before the result; with
# standard error not a terminal there is none. Arguments: the build directory and the source
# directory.
. "$(dirname "$0")/../tmux_require.sh"
require_tmux
. "$(dirname "$0")/sorbel_lib.sh"

sock="qv-sorbel-progress-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# In scrambled order, so that the import runs for seconds; the sanitizer build is some thirty
# times slower, and takes fewer.
count=700000
grep -q '^QV_SANITIZE:BOOL=ON' "$1/CMakeCache.txt" 2>/dev/null && count=80000
awk -v n=$count 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "%08x\n", int(rand() * 4294967295) }' >big.txt
"$sorbel" create >/dev/null || fail "create"
# Beside it, at the same time, the same import with standard error not a terminal.
"$sorbel" create other >/dev/null
"$sorbel" import other big.txt >out.txt 2>err.txt &
quiet=$!
tmux -L "$sock" -f /dev/null new-session -d -x 100 -y 10 \
    "cd '$dir' && '$sorbel' import big.txt; echo \"status=\$?\"; sleep 60"
seen_share=0
deadline=$((SECONDS + 280)) # the sanitizer build takes a minute or more
while [ $SECONDS -lt $deadline ]; do
    screen=$(tmux -L "$sock" capture-pane -p 2>/dev/null)
    grep -Eq 'sorbel: importing big.txt: [1-9][0-9]? %' <<<"$screen" && seen_share=1
    grep -q '^status=' <<<"$screen" && break
    sleep 0.1
done
grep -q '^status=0$' <<<"$screen" || fail "the import on a terminal: $screen"
[ $seen_share -eq 1 ] || fail "no share done was shown while the import ran"
grep -A1 '^sorbel: importing big.txt: 100 %$' <<<"$screen" | grep -q "^added $count items$" ||
    fail "the line does not end at 100 % before the result: $screen"

# Not a terminal: no progress line at all.
wait $quiet || fail "the import beside no terminal"
[ -s err.txt ] && fail "progress on a standard error that is no terminal: $(head -c 200 err.txt)"

finish "the progress line checks passed"
