#!/usr/bin/env bash
# Layering of the sources: each library folder includes only headers of its own layer and of
# the layers below it, and only the platform rooms (fault/, term/, storage/, commitlog/) reach
# the system (POSIX and ncurses headers and calls). The terminal side (term/, win/, menus/,
# forms/) and the storage side (storage/, commitlog/, blockpool/, btree/, isam/) never include
# each other's headers; the application and the tool sit on both. Tests, benchmarks and fuzz targets may use anything; examples only the libraries.
# Arguments: build dir (unused), source dir. Lists every offence and fails when there is one.
set -u
src=${2:?source dir}
cd "$src" || exit 1

# Folders of the project's own headers, and what each layer may include besides itself.
declare -A below=(
    [fault]=""
    [term]="fault"
    [storage]="fault"
    [commitlog]="storage fault"
    [blockpool]="commitlog storage fault"
    [btree]="blockpool commitlog storage fault"
    [isam]="btree blockpool commitlog storage fault"
    [win]="term fault"
    [menus]="win term fault"
    [forms]="menus win term fault"
    [app]="forms menus win term isam btree blockpool commitlog storage fault"
    [tools/sorbel]="isam btree blockpool commitlog storage term fault"
    [examples]="forms menus win term isam btree blockpool commitlog storage fault"
)
header_dirs="fault term storage commitlog blockpool btree isam win menus forms app tools/sorbel"
system_rooms=" fault term storage commitlog "

# System headers and calls that belong to the platform rooms alone.
system_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|fcntl\.h|sys/[^>]*|curses\.h|ncurses[^>]*|term\.h|termios\.h|dirent\.h|poll\.h|pwd\.h|dlfcn\.h)>'
system_calls='(^|[^A-Za-z0-9_])::(open|close|read|write|pread|pwrite|lseek|fsync|fdatasync|ftruncate|stat|lstat|fstat|getcwd|chdir|unlink|link|symlink|rename|mkdir|rmdir|access|isatty|getpid|opendir|readdir|closedir|realpath|flock|fcntl|ioctl|dup|dup2|pipe|fork|kill|poll|tcgetattr|tcsetattr)[[:space:]]*\(|(^|[^A-Za-z0-9_.>:])(getcwd|fstat|lstat|isatty|getpid|fsync|fdatasync|ftruncate|lseek|pread|pwrite|opendir|readdir|realpath|tcgetattr|tcsetattr|initscr|newterm|endwin|wgetch|wrefresh)[[:space:]]*\(|struct[[:space:]]+stat[[:space:]]+[A-Za-z_]'

report() {
    echo "$1"
    found=$((found + 1))
}

# The layer of a source file: the longest folder of the table that holds it.
layer_of() {
    case $1 in
    tools/sorbel/*) echo tools/sorbel ;;
    */*) echo "${1%%/*}" ;;
    esac
}

# Reports every offence of the tree in the current directory; found counts them.
check_tree() {
    found=0
    while IFS= read -r file; do
        layer=$(layer_of "$file")
        [[ -v below[$layer] ]] || continue
        allowed=" $layer ${below[$layer]} "
        # Code without its line comments, numbered as in the file.
        code=$(sed -e 's://.*$::' "$file" | grep -n '')

        while IFS= read -r line; do
            [[ -n $line ]] || continue
            header=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
            dir=${header%/*}
            [[ $header == */* ]] || continue
            if [[ " $header_dirs " == *" $dir "* && $allowed != *" $dir "* ]]; then
                report "$file:${line%%:*}: $layer includes $header, which is not below it"
            fi
        done < <(grep -E '^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"' <<<"$code")

        [[ $system_rooms == *" $layer "* ]] && continue
        while IFS= read -r line; do
            [[ -n $line ]] && report "$file:${line%%:*}: system header outside the platform rooms: ${line#*:}"
        done < <(grep -E "^[0-9]+:${system_headers#^}" <<<"$code")
        while IFS= read -r line; do
            [[ -n $line ]] && report "$file:${line%%:*}: system call outside the platform rooms: ${line#*:}"
        done < <(grep -E "^[0-9]+:.*($system_calls)" <<<"$code")
    done < <(find fault term storage commitlog blockpool btree isam win menus forms app tools examples \
                  -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
}

# First the checker itself, on a small tree: each line of bad must be reported, none of good.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{fault,term,storage,commitlog,blockpool,btree,isam,win,menus,app,tools/sorbel,examples,tests/isam}
bad=(
    'win/a.cpp|#include "isam/isam.h"'
    'win/b.h|#include "menus/menus.h"'
    'blockpool/c.cpp|#include "btree/cbt.h"'
    'isam/d.cpp|#include "win/win.h"'
    'menus/e.cpp|#include "forms/forms.h"'
    'term/f.cpp|#include "win/win.h"'
    'win/f2.cpp|#include "storage/file.h"'
    'win/f3.cpp|#include "commitlog/commit_group.h"'
    'isam/f4.cpp|#include "term/keyboard.h"'
    'btree/f5.cpp|#include "term/display.h"'
    'storage/f6.cpp|#include "commitlog/commit_group.h"'
    'storage/f7.cpp|#include "term/cp437.h"'
    'term/f8.cpp|#include "storage/file.h"'
    'fault/f9.cpp|#include "storage/le.h"'
    'tools/sorbel/g.cpp|#include "app/app.h"'
    'isam/h.cpp|#include <unistd.h>'
    'app/i.cpp|#  include <sys/stat.h>'
    'win/j.cpp|#include <ncursesw/curses.h>'
    'menus/k.cpp|#include <termios.h>'
    'tools/sorbel/l.cpp|#include <dirent.h>'
    'isam/m.cpp|    int fd = ::open(name, 0);'
    'isam/n.cpp|    if (getcwd(buf, sizeof buf) == nullptr)'
    'tools/sorbel/o.cpp|    bool tty = ::isatty(2) == 1;'
    'isam/p.cpp|    struct stat st {};'
    'examples/q.cpp|#include <fcntl.h>'
)
good=(
    'isam/r.cpp|#include "btree/cbt.h"'
    'isam/s.cpp|#include "storage/file.h"'
    'app/t.cpp|#include "forms/forms.h"'
    'menus/u.cpp|#include "term/keyboard.h"'
    'storage/v.cpp|#include <unistd.h>'
    'commitlog/w.cpp|    ::fsync(fd);'
    'term/w2.cpp|#include <ncursesw/curses.h>'
    'commitlog/w3.cpp|#include "storage/disk.h"'
    'tests/isam/x.cpp|#include <unistd.h>'
    'isam/y.cpp|    // ::open and getcwd() only in the platform rooms'
    'isam/z.cpp|    if (!db->data->file.close() || std::rename(a, b) != 0 || f.open(n))'
    'tools/sorbel/aa.cpp|#include <cerrno>'
)
for entry in "${bad[@]}" "${good[@]}"; do
    printf '%s\n' "${entry#*|}" >"$scratch/${entry%%|*}"
done
selftest=$(cd "$scratch" && check_tree)
broken=0
for entry in "${bad[@]}"; do
    grep -q "^${entry%%|*}:1: " <<<"$selftest" || { echo "checker missed: $entry"; broken=1; }
done
for entry in "${good[@]}"; do
    grep -q "^${entry%%|*}:" <<<"$selftest" && { echo "checker refused: $entry"; broken=1; }
done
[[ $broken -eq 0 ]] || exit 1

check_tree
if [[ $found -ne 0 ]]; then
    echo "layering broken: $found offences above"
    exit 1
fi
echo "layering kept"
