#!/usr/bin/env bash
# The libraries built shared (BUILD_SHARED_LIBS=ON) in a scratch build of the source tree:
# versioned files with their soname, only the public calls exported (those the installed
# headers declare; none of the helpers beneath them), and a program of one's own and the
# guides' programs built against the installed prefix both ways and run on the shared
# libraries. The sanitizer build skips it: its own install test covers the same code static.
# Arguments: build dir, source dir.
set -u
build=${1:?build dir}
src=${2:?source dir}
if grep -q '^QV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "SKIPPED: the shared libraries are checked by the normal build's tests"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# shellcheck source=tests/install/consumers.sh
. "$src/tests/install/consumers.sh"

prefix=$scratch/prefix
if ! { cmake -S "$src" -B "$scratch/build" -G Ninja -DBUILD_SHARED_LIBS=ON -DQV_TESTS=OFF \
    -DQV_BENCH=OFF -DCMAKE_BUILD_TYPE= && cmake --build "$scratch/build" -j 4 &&
    cmake --install "$scratch/build" --prefix "$prefix"; } >"$scratch/build.log" 2>&1; then
    tail -n 40 "$scratch/build.log"
    echo "FAIL: the shared build or its installation"
    exit 1
fi

inc=$prefix/include/quorvale
lib=$(cd "$(pc_dir "$prefix")/.." && pwd)
for name in quorvale-window quorvale-isam; do
    so=$lib/lib$name.so
    [[ -f $so.1.0.0 && $(readlink "$so.1") == lib$name.so.1.0.0 && $(readlink "$so") == lib$name.so.1 ]] ||
        fail "$name: not installed as lib$name.so.1.0.0 with the links .so.1 and .so"
    [[ -e $lib/lib$name.a ]] && fail "$name: a static library beside the shared one"
    objdump -p "$so.1.0.0" | grep -qE "SONAME +lib$name\.so\.1$" || fail "$name: soname is not lib$name.so.1"
    nm -D --defined-only -C "$so.1.0.0" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' >"$scratch/$name.syms"
done

# Calls a program needs are exported; helpers beneath the public headers are not.
while read -r name symbol; do
    grep -qxF -- "$symbol" "$scratch/$name.syms" || fail "$name does not export $symbol"
done <<'TABLE'
quorvale-window w_open(int, int, int, int)
quorvale-window m_open(Menu*)
quorvale-window f_batch(Window*, Field*)
quorvale-window k_getkey()
quorvale-window win_errno
quorvale-window platform::set_display(platform::Display*)
quorvale-window vtable for platform::Display
quorvale-isam isam_open(char const*)
quorvale-isam isam_find(IsamDatabase*, IsamIndex*, void const* const*)
quorvale-isam isam_errno
quorvale-isam IsamDatabase::~IsamDatabase()
TABLE
while read -r name pattern; do
    grep -E -- "$pattern" "$scratch/$name.syms" | head -n 3 | while IFS= read -r s; do
        fail "$name exports the helper $s"
    done
done <<'TABLE'
quorvale-window ^(window_create|registry_add|win_seterror|put_text|set_cursor_shape\(int, int\)|fault_)
quorvale-window TerminalDisplay|WinApiScope|^std::
quorvale-isam ^(cbt_|pool_|bfile_|block_|fault_|commit_)
quorvale-isam ^(IsamDataFile|platform::FileGroup|platform::File|cbt_cursor)|^std::
TABLE
# Every function or variable exported outside a class is named in the installed headers.
sed -e 's://.*$::' $(find "$inc" -name '*.h') >"$scratch/headers"
for name in quorvale-window quorvale-isam; do
    grep -vE '::|^(vtable|typeinfo)' "$scratch/$name.syms" | sed 's/(.*//' | sort -u |
        while read -r s; do
            grep -qw -- "$s" "$scratch/headers" || fail "$name exports $s, which no installed header declares"
        done
done

build_and_run_consumers "$prefix" shared
ldd "$scratch/shared/cmake/consumer" | grep -q "libquorvale-window.so.1 => $lib" ||
    fail "the consumer does not run on the installed shared window library"

[[ $failures == 0 ]] || exit 1
echo "shared: versioned libraries exporting their public calls; consumers and guides run on them"
