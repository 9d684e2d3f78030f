# Sourced by the scripts that run the sorbel binary from outside. Needs $1, the build directory.
# Sets $sorbel, makes a scratch directory (removed at exit) and changes into it, and counts
# failures in $failures for finish.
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

# finish MESSAGE: exits 1 after any failure, else prints MESSAGE.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failures"
        exit 1
    fi
    echo "$1"
}
