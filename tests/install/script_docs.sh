#!/usr/bin/env bash
# The documentation stays true: every C++ block of the guides in docs/ is quoted as it stands
# from the file named above it (a line "<!-- from FILE -->"), which the build compiles and the
# install test runs; and the manual pages in man/ have their sections and render without a
# warning (groff -man -ww, and man -l where man is there).
# Arguments: build dir (unused), source dir.
set -u
src=${2:?source dir}
cd "$src" || exit 1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Lists every C++ block of a guide that is not quoted verbatim from its file.
check_guide() { # guide
    awk -v guide="$1" '
        function slurp(path,    line, text) {
            text = "\n"
            while ((getline line < path) > 0) text = text line "\n"
            close(path)
            return text
        }
        /^<!-- from [^ ]+ -->$/ { source = $3; next }
        /^```cpp$/ { inside = 1; block = "\n"; start = NR; next }
        inside && /^```$/ {
            inside = 0
            if (source == "") {
                printf "%s:%d: a C++ block without a source line above it\n", guide, start
            } else if (index(slurp(source), block) == 0) {
                printf "%s:%d: the block is not the text of %s\n", guide, start, source
            }
            source = ""
            next
        }
        inside { block = block $0 "\n"; next }
        { source = "" }
    ' "$1"
}

guides=0
for g in docs/*.md; do
    guides=$((guides + 1))
    while IFS= read -r problem; do
        [[ -n $problem ]] && fail "$problem"
    done < <(check_guide "$g")
done
[[ $guides -ge 2 ]] || fail "the guides are missing from docs/"

# The checker itself: a changed line in a quoted block is found.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'int a;\nint b;\n' >"$scratch/code.cpp"
printf '<!-- from %s -->\n```cpp\nint a;\nint c;\n```\n' "$scratch/code.cpp" >"$scratch/bad.md"
printf '<!-- from %s -->\n```cpp\nint b;\n```\n' "$scratch/code.cpp" >"$scratch/good.md"
[[ -n $(check_guide "$scratch/bad.md") ]] || fail "the guide check misses a changed line"
[[ -z $(check_guide "$scratch/good.md") ]] || fail "the guide check refuses a true quote"

if ! command -v groff >/dev/null 2>&1; then
    echo "SKIPPED: groff not found, manual pages not rendered"
fi
for page in man/*.1; do
    [[ -f $page ]] || continue
    for section in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' EXAMPLES; do
        grep -qxE "\.SH \"?$section\"?" "$page" || fail "$page has no section $section"
    done
    grep -qE '^\.SH (OPTIONS|COMMANDS)$' "$page" || fail "$page has neither OPTIONS nor COMMANDS"
    if command -v groff >/dev/null 2>&1; then
        out=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
        [[ -z $out ]] || fail "groff warns on $page: $out"
    fi
    if command -v man >/dev/null 2>&1; then
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [[ -z $out ]] || fail "man -l warns on $page: $out"
    fi
done
[[ -f man/quorvale.1 ]] || fail "man/quorvale.1 is missing"

[[ $failures == 0 ]] || exit 1
echo "docs: guides quote their programs; manual pages render cleanly"
