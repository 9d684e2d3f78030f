#!/usr/bin/env bash
# Writes the linker version script of a shared library: of the global symbols defined in the
# given archives, those that the given public headers declare are exported (see below); every
# other symbol stays local, so that the helpers beneath the headers are not part of the
# library's interface.
# Usage: export_map.sh OUT NM CXXFILT HEADER... -- ARCHIVE...
set -euo pipefail
out=$1 nm=$2 cxxfilt=$3
shift 3
headers=()
while [[ $# -gt 0 && $1 != -- ]]; do
    headers+=("$1")
    shift
done
shift

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# From the headers' code (line comments left out): the names they declare at file or namespace
# scope (functions, and variables declared extern), the classes they define (a class only
# declared there, such as an internal one held by pointer, does not count) and the namespaces
# they open. Names met only inside a class or a function body are not among the first.
sed -e 's://.*$::' "${headers[@]}" >"$scratch/code"
awk '
    function names(text,    rest, m) {
        rest = text
        while (match(rest, /[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/)) {
            m = substr(rest, RSTART, RLENGTH)
            sub(/[ \t]*\($/, "", m)
            print m
            rest = substr(rest, RSTART + RLENGTH)
        }
        if (text ~ /^[ \t]*extern[ \t]/ && match(text, /[A-Za-z_][A-Za-z0-9_]*[ \t]*(\[[^]]*\])?[ \t]*$/)) {
            m = substr(text, RSTART, RLENGTH)
            sub(/[ \t]*(\[[^]]*\])?[ \t]*$/, "", m)
            print m
        }
    }
    {
        line = $0 " "
        for (i = 1; i <= length(line); i++) {
            c = substr(line, i, 1)
            if (c == "{") {
                if (depth == 0)
                    names(seg)
                top++
                counted[top] = (seg !~ /(^|[^A-Za-z0-9_])namespace([^A-Za-z0-9_]|$)/ && seg !~ /extern[ \t]*"C"/)
                depth += counted[top]
                seg = ""
            } else if (c == "}") {
                if (top > 0) depth -= counted[top--]
                seg = ""
            } else if (c == ";") {
                if (depth == 0)
                    names(seg)
                seg = ""
            } else
                seg = seg c
        }
    }' "$scratch/code" | sort -u >"$scratch/words"
grep -oE '(struct|class)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*(final[[:space:]]*)?[:{]' \
    "$scratch/code" | sed -E 's/^(struct|class)[[:space:]]+([A-Za-z0-9_]+).*/\2/' |
    sort -u >"$scratch/types"
grep -oE 'namespace[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' "$scratch/code" | awk '{ print $2 }' |
    sort -u >"$scratch/namespaces"
# Defined global symbols: code, data, read-only data, and the vague-linkage vtables and
# typeinfo that a program deriving from a public class needs.
"$nm" -g --defined-only -P "$@" | awk 'NF >= 2 && $2 ~ /^[TDBRVWGS]$/ { print $1 }' |
    sort -u >"$scratch/mangled"
"$cxxfilt" <"$scratch/mangled" >"$scratch/demangled"

{
    echo "/* Generated: the public calls of the library; everything else is local. */"
    echo "{"
    echo "  global:"
    # A symbol is public when it is: a function or variable that the headers declare at file
    # scope or in a namespace they open; any member of a class they define (its inline
    # members may call the others); or such a class's vtable and typeinfo.
    paste -d '\t' "$scratch/mangled" "$scratch/demangled" | awk -F '\t' \
        -v words="$scratch/words" -v types="$scratch/types" -v spaces="$scratch/namespaces" '
        BEGIN {
            while ((getline w < words) > 0) public[w] = 1
            while ((getline w < types) > 0) type[w] = 1
            while ((getline w < spaces) > 0) space[w] = 1
        }
        {
            d = $2
            if (d ~ /^(guard variable|construction vtable|VTT|TLS|reference temporary)/) next
            whole = sub(/^(vtable|typeinfo name|typeinfo) for /, "", d)
            sub(/^(non-virtual|virtual) thunk to /, "", d)
            gsub(/\[abi:[^]]*\]/, "", d)
            while (d ~ /<[^<>]*>/) gsub(/<[^<>]*>/, "", d)
            sub(/::operator[^A-Za-z0-9_].*$|::operator [A-Za-z].*$/, "::@op", d)
            # A name followed by its parameters (operators of a class named @op); anything else
            # (a return type of function pointer form, a free operator) is not a public call.
            if (d ~ /\(/) {
                if (d !~ /^[A-Za-z0-9_:~@]+\(/) next
                sub(/\(.*$/, "", d)
            }
            if (d !~ /^[A-Za-z0-9_:~@]+$/) next
            k = split(d, parts, "::")
            last = parts[k]
            sub(/^~/, "", last)
            ok = 1
            for (i = 1; i < k; i++)
                if (!(parts[i] in space) && !(parts[i] in type)) ok = 0
            if (whole) ok = ok && (last in type)
            else if (k > 1 && (parts[k - 1] in type)) ok = ok
            else ok = ok && last != "@op" && (last in public) && !(last in type)
            if (ok) printf "    %s;\n", $1
        }'
    echo "  local:"
    echo "    *;"
    echo "};"
} >"$out.tmp"
mv "$out.tmp" "$out"
