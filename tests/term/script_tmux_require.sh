#!/usr/bin/env bash
# The guard of the terminal scripts: without tmux a script is skipped with the status ctest
# takes for skipped, under QV_REQUIRE_TMUX=1 it fails, and with tmux it goes on. Arguments: the
# build directory and the source directory.
set -u
guard="${2:?source directory}/tests/tmux_require.sh"
bash_bin=$(command -v bash)
empty=$(mktemp -d)
fake=$(mktemp -d)
trap 'rm -rf "$empty" "$fake"' EXIT
printf '#!/bin/sh\nexit 0\n' >"$fake/tmux"
chmod +x "$fake/tmux"
failures=0

# expect STATUS OUTPUT-PATTERN PATH REQUIRE
expect() {
    local out got
    out=$(PATH=$3 QV_REQUIRE_TMUX=$4 "$bash_bin" -c '. "$1"; require_tmux; echo "went on"' _ "$guard")
    got=$?
    if [ "$got" -ne "$1" ] || ! [[ "$out" =~ $2 ]]; then
        echo "FAILED: PATH=$3 QV_REQUIRE_TMUX=$4: status $got, expected $1; output: $out"
        failures=$((failures + 1))
    fi
}

expect 77 '^SKIPPED: tmux not found' "$empty" ''
expect 77 '^SKIPPED: tmux not found' "$empty" 0
expect 1 '^FAIL: tmux not found' "$empty" 1
expect 0 '^went on$' "$fake" 1
expect 0 '^went on$' "$fake" ''

# The status must be the one tests/CMakeLists.txt declares as skipped.
grep -q 'SKIP_RETURN_CODE 77' "$2/tests/CMakeLists.txt" || {
    echo "FAILED: tests/CMakeLists.txt does not take 77 as skipped"
    failures=$((failures + 1))
}

[ "$failures" -eq 0 ] || exit 1
echo "the tmux guard skips, fails and goes on as expected"
