#!/usr/bin/env bash
# `cmake --install` of the build into a scratch prefix: the public headers under
# include/quorvale (each compiling on its own, no internal one among them), the libraries, the
# CMake package and pkg-config files, the programs and their manual pages; then a program of
# one's own and the guides' programs built out of tree against the prefix both ways, and run.
# Arguments: build dir, source dir.
set -u
build=${1:?build dir}
src=${2:?source dir}
# shellcheck source=tests/install/common.sh
. "$src/tests/install/common.sh"

# The programs are built with the build's compiler; a sanitized build's libraries need the
# sanitizers in every program linking them.
QV_CXX=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
if grep -q '^QV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    QV_EXTRA_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer"
fi

prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

# The headers that a program reaches: the chief ones and what they include, nothing more.
inc=$prefix/include/quorvale
expected="forms/forms.h isam/format.h isam/isam.h menus/menus.h storage/le.h term/display.h
term/keyboard.h term/keycodes.h win/errors.h win/screen.h win/settings.h win/win.h win/window.h"
installed=$(cd "$inc" && find . -type f | sed 's:^\./::' | sort | tr '\n' ' ')
[[ $(echo $expected) == "$(echo $installed)" ]] ||
    fail "installed headers: [$installed], expected [$(echo $expected)]"
for h in $installed; do
    echo "#include \"$h\"" |
        "$QV_CXX" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$inc" -x c++ - \
            >"$scratch/header.log" 2>&1 ||
        fail "$h does not compile alone: $(head -n 5 "$scratch/header.log")"
done

pages=$(cd "$src" && ls man/*.1 | sed 's:^man/:share/man/man1/:')
for f in bin/quorvale bin/sorbel share/man/man1/quorvale.1 $pages; do
    [[ -f $prefix/$f ]] || fail "not installed: $f"
done
"$prefix/bin/quorvale" --version >/dev/null 2>&1 || fail "the installed quorvale --version"
[[ -n $(find "$prefix" -name quorvaleConfig.cmake) ]] || fail "no quorvaleConfig.cmake"
[[ -n $(find "$prefix" -name 'libquorvale-window.*') &&
    -n $(find "$prefix" -name 'libquorvale-isam.*') ]] ||
    fail "the libraries are not installed"
[[ $(PKG_CONFIG_PATH=$(pc_dir "$prefix") pkg-config --modversion quorvale-isam) == 1.0.0 ]] ||
    fail "pkg-config does not give quorvale-isam 1.0.0"

build_and_run_consumers "$prefix" installed

finish "install: headers, libraries, programs, manual pages, consumers and guides fine"
