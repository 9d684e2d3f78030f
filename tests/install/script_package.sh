#!/usr/bin/env bash
# The build of `make package` in a scratch folder: the libraries shared (BUILD_SHARED_LIBS=ON),
# as versioned files with their soname, exporting only the public calls (those the installed
# headers declare; none of the helpers beneath them), with a program of one's own and the
# guides' programs built against the installed prefix both ways and run on them; then the
# Debian package that cpack makes of it: its contents, and the same programs built against it
# unpacked into a scratch root, where its own programs run. The sanitizer build skips it: its
# own install test covers the same code, static.
# Arguments: build dir, source dir.
set -u
build=${1:?build dir}
src=${2:?source dir}
if grep -q '^QV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "SKIPPED: the shared libraries are checked by the normal build's tests"
    exit 77
fi
# shellcheck source=tests/install/common.sh
. "$src/tests/install/common.sh"

prefix=$scratch/prefix
if ! { cmake -S "$src" -B "$scratch/build" -G Ninja -DBUILD_SHARED_LIBS=ON -DQV_TESTS=OFF \
    -DQV_BENCH=OFF -DCMAKE_BUILD_TYPE=Release && cmake --build "$scratch/build" -j 4 &&
    cmake --install "$scratch/build" --prefix "$prefix"; } >"$scratch/build.log" 2>&1; then
    tail -n 40 "$scratch/build.log"
    echo "FAIL: the shared build or its installation"
    exit 1
fi

inc=$prefix/include/quorvale
lib=$(cd "$(pc_dir "$prefix")/.." && pwd)
for name in quorvale-window quorvale-isam; do
    so=$lib/lib$name.so
    [[ -f $so.1.0.0 && $(readlink "$so.1") == lib$name.so.1.0.0 &&
        $(readlink "$so") == lib$name.so.1 ]] ||
        fail "$name: not installed as lib$name.so.1.0.0 with the links .so.1 and .so"
    [[ -e $lib/lib$name.a ]] && fail "$name: a static library beside the shared one"
    objdump -p "$so.1.0.0" | grep -qE "SONAME +lib$name\.so\.1$" ||
        fail "$name: soname is not lib$name.so.1"
    nm -D --defined-only -C "$so.1.0.0" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' \
        >"$scratch/$name.syms"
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
    while IFS= read -r s; do
        fail "$name exports the helper $s"
    done < <(grep -E -- "$pattern" "$scratch/$name.syms" | head -n 3)
done <<'TABLE'
quorvale-window ^(window_create|registry_add|win_seterror|put_text|fault_)
quorvale-window ^set_cursor_shape\(int, int\)
quorvale-window TerminalDisplay|WinApiScope|^std::
quorvale-isam ^(cbt_|pool_|bfile_|block_|fault_|commit_)
quorvale-isam ^(IsamDataFile|platform::FileGroup|platform::File|cbt_cursor)|^std::
TABLE
# Every function or variable exported outside a class is named in the installed headers.
sed -e 's://.*$::' $(find "$inc" -name '*.h') >"$scratch/headers"
for name in quorvale-window quorvale-isam; do
    while read -r s; do
        grep -qw -- "$s" "$scratch/headers" ||
            fail "$name exports $s, which no installed header names"
    done < <(grep -vE '::|^(vtable|typeinfo)' "$scratch/$name.syms" | sed 's/(.*//' | sort -u)
done

build_and_run_consumers "$prefix" shared
ldd "$scratch/shared/cmake/consumer" | grep -q "libquorvale-window.so.1 => $lib" ||
    fail "the consumer does not run on the installed shared window library"

# The Debian package.
if ! command -v cpack >/dev/null 2>&1 || ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "SKIPPED: cpack or dpkg-deb not found, the package not checked"
else
    if ! (cd "$scratch/build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1; then
        tail -n 20 "$scratch/cpack.log"
        fail "cpack -G DEB"
    fi
    deb=$(find "$scratch/build" -maxdepth 1 -name 'quorvale_*.deb' | head -n 1)
    if [[ -z $deb ]]; then
        fail "no quorvale_*.deb made"
    else
        # Its files (folders left out) are those of the installation, under /usr.
        dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's:^\./::' | grep -v '/$' | sort \
            >"$scratch/contents"
        (cd "$prefix" && find . ! -type d | sed 's:^\./:usr/:' | sort) >"$scratch/installed"
        cmp -s "$scratch/contents" "$scratch/installed" ||
            fail "the package's files are not those of the installation:" \
                "$(diff "$scratch/contents" "$scratch/installed")"
        for f in usr/bin/quorvale usr/bin/sorbel usr/share/man/man1/quorvale.1 \
            usr/include/quorvale/win/win.h; do
            grep -qxF "$f" "$scratch/contents" || fail "the package lacks $f"
        done
        dpkg-deb -f "$deb" Depends | grep -q libncursesw ||
            fail "the package does not depend on ncursesw"
        root=$scratch/root
        dpkg-deb -x "$deb" "$root"
        "$root/usr/bin/quorvale" --version >/dev/null 2>&1 ||
            fail "the packaged quorvale does not run"
        build_and_run_consumers "$root/usr" package
    fi
fi

finish "package: shared libraries exporting their public calls; consumers and guides run on" \
    "them, installed and packaged"
