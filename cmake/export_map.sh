#!/usr/bin/env bash
# Writes the linker version script of a shared library: the global symbols defined in the given
# archives whose every name part (namespace, class, function or variable) is a name that the
# given public headers use in their code are exported; every other symbol stays local, so that
# the library's helpers are not part of its interface.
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

# The names in the headers' code (line comments left out: they name helpers in passing).
sed -e 's://.*$::' "${headers[@]}" | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u >"$scratch/words"
# Defined global symbols: code, data, read-only data, and the vague-linkage vtables and
# typeinfo that a program deriving from a public class needs.
"$nm" -g --defined-only -P "$@" | awk 'NF >= 2 && $2 ~ /^[TDBRVWGS]$/ { print $1 }' |
    sort -u >"$scratch/mangled"
"$cxxfilt" <"$scratch/mangled" >"$scratch/demangled"

{
    echo "/* Generated: the public calls of the library; everything else is local. */"
    echo "{"
    echo "  global:"
    paste -d '\t' "$scratch/mangled" "$scratch/demangled" | awk -F '\t' -v words="$scratch/words" '
        BEGIN { while ((getline w < words) > 0) public[w] = 1 }
        {
            d = $2
            if (d ~ /^(guard variable|construction vtable|VTT|TLS|reference temporary)/) next
            sub(/^(vtable|typeinfo name|typeinfo|non-virtual thunk to|virtual thunk to) (for )?/, "", d)
            gsub(/\[abi:[^]]*\]/, "", d)
            while (d ~ /<[^<>]*>/) gsub(/<[^<>]*>/, "", d)
            sub(/\(.*$/, "", d)
            n = split(d, words_of, " ")
            d = words_of[n]
            k = split(d, parts, "::")
            if (parts[1] == "std" || parts[1] ~ /^__/) next
            ok = k > 0
            for (i = 1; i <= k; i++) {
                p = parts[i]
                sub(/^~/, "", p)
                if (p ~ /^operator/) p = "operator"
                if (!(p in public)) ok = 0
            }
            if (ok) printf "    %s;\n", $1
        }'
    echo "  local:"
    echo "    *;"
    echo "};"
} >"$out.tmp"
mv "$out.tmp" "$out"
