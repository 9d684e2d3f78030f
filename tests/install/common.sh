# Sourced by the install scripts: a scratch folder removed at exit, failures counted by fail,
# and the builds of the programs of examples/consumer and docs out of tree against an installed
# prefix, with find_package and with pkg-config, which are then run.
# Expects: src (source dir). Optional: QV_CXX (the compiler, c++ unless given) and
# QV_EXTRA_FLAGS (compiler and linker flags for every program, e.g. the sanitizers').

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Ends the script: status 1 after any failure, else the summary and 0.
finish() { # summary...
    [[ $failures == 0 ]] || exit 1
    echo "$*"
    exit 0
}

# The folder of the prefix that holds the pkg-config files.
pc_dir() {
    dirname "$(find "$1" -name quorvale-window.pc | head -n 1)"
}

# Makes the database NAME in dir with the prefix's sorbel.
make_database() { # prefix dir name
    mkdir -p "$2" && (cd "$2" && "$1/bin/sorbel" create "$3" >/dev/null) ||
        fail "sorbel create $3 with the installed sorbel"
}

# Runs a program in dir and checks its status 0 and one line of its output.
expect_run() { # what dir expected-line command...
    local what=$1 dir=$2 want=$3
    shift 3
    local out
    if ! out=$(cd "$dir" && "$@" 2>&1); then
        fail "$what: ended with a failure: $out"
    elif ! grep -qxF -- "$want" <<<"$out"; then
        fail "$what: no line [$want] in: $out"
    fi
}

# The consumer with find_package (CMake) and with pkg-config; then the guides' programs.
build_and_run_consumers() { # prefix label
    local prefix=$1 label=$2 flags=${QV_EXTRA_FLAGS:-} cxx=${QV_CXX:-c++}
    local b=$scratch/$label
    mkdir -p "$b"
    if cmake -S "$src/examples/consumer" -B "$b/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        >"$b/cmake.log" 2>&1 &&
        cmake --build "$b/cmake" >>"$b/cmake.log" 2>&1; then
        make_database "$prefix" "$b/run-cmake" words
        expect_run "$label consumer (find_package)" "$b/run-cmake" "kiwi mango" \
            "$b/cmake/consumer" --batch words
    else
        fail "$label consumer (find_package) does not build: $(tail -n 20 "$b/cmake.log")"
    fi

    local pc
    pc=$(pc_dir "$prefix")
    # shellcheck disable=SC2046,SC2086
    if "$cxx" -std=c++20 $flags "$src/examples/consumer/consumer.cpp" -o "$b/consumer-pc" \
        $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs quorvale-window quorvale-isam) \
        >"$b/pc.log" 2>&1; then
        make_database "$prefix" "$b/run-pc" words
        expect_run "$label consumer (pkg-config)" "$b/run-pc" "kiwi mango" \
            env LD_LIBRARY_PATH="$pc/.." "$b/consumer-pc" --batch words
    else
        fail "$label consumer (pkg-config) does not build: $(tail -n 20 "$b/pc.log")"
    fi

    if cmake -S "$src/docs" -B "$b/docs" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        >"$b/docs.log" 2>&1 &&
        cmake --build "$b/docs" >>"$b/docs.log" 2>&1; then
        make_database "$prefix" "$b/run-docs" notes
        expect_run "$label first_isam" "$b/run-docs" "now: banana apricot" "$b/docs/first_isam"
        expect_run "$label first_window" "$b/run-docs" \
            "Ada Lovelace | (207) 555-0123 | 10/12/1815" "$b/docs/first_window" --demo
    else
        fail "$label guides' programs do not build: $(tail -n 20 "$b/docs.log")"
    fi
}
