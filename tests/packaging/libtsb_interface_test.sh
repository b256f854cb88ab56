#!/usr/bin/env bash
# libtsb's interface is the same in every place that states it: the calls tsb.h
# declares (TSB_API) are exactly the symbols the built libtsb.so.1 exports;
# packaging/debian/libtsb1.symbols lists exactly those symbols with their
# versions; and every call has a manual page in man/: a page whose NAME line
# names it (so that "man CALL" finds it) and whose SYNOPSIS declares it, with
# no page naming a call that does not exist.
# Usage: libtsb_interface_test.sh SOURCE_DIR LIBRARY
set -uo pipefail
source_dir=$1
library=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Compares two sorted lists, naming what only one of them holds.
same_list() {
    local what_a=$1 a=$2 what_b=$3 b=$4 name
    for name in $(comm -23 <(echo "$a") <(echo "$b")); do
        fail "$name: in $what_a, not in $what_b"
    done
    for name in $(comm -13 <(echo "$a") <(echo "$b")); do
        fail "$name: in $what_b, not in $what_a"
    done
}

declared=$(grep -E '^TSB_API ' "$source_dir/libtsb/include/tsb.h" |
    grep -oE '\btsb_[a-z0-9_]+\(' | tr -d '(' | sort)
[ "$(wc -l <<<"$declared")" -ge 10 ] || fail "too few calls read from tsb.h: $declared"

# name@version of every defined dynamic symbol; a version node (nm prints it
# bare) as NODE@NODE, as dpkg-gensymbols lists it.
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' |
    sed -E 's/@@?/@/; s/^(TSB_[0-9.]+)$/\1@\1/' | sort)
exported_calls=$(grep -v '^TSB_[0-9.]*@' <<<"$exported" | sed 's/@.*//' | sort)
same_list "tsb.h" "$declared" "the symbols $library exports" "$exported_calls"
if grep -v '^tsb_' <<<"$exported_calls"; then
    fail "$library exports symbols outside tsb_*"
fi

listed=$(grep -E '^ [A-Za-z_0-9.]+@[A-Za-z_0-9.]+ ' "$source_dir/packaging/debian/libtsb1.symbols" |
    awk '{ print $1 }' | sort)
same_list "the symbols $library exports" "$exported" "packaging/debian/libtsb1.symbols" "$listed"

# The calls each page's NAME line names ("a, b, c \- what they do").
named=""
for page in "$source_dir"/man/tsb*.3; do
    names=$(sed -n '/^\.SH NAME/{n;p;q}' "$page" | sed 's/ \\- .*//; s/, /\n/g')
    for name in $names; do
        [ "$name" = tsb ] && continue
        named+="$name"$'\n'
        # The SYNOPSIS declares it: "name(" between .SH SYNOPSIS and the next .SH.
        if ! sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$page" | grep -qE "[ *]$name\("; then
            fail "$(basename "$page") names $name but its SYNOPSIS does not declare it"
        fi
    done
    if [ "$(basename "$page" .3)" != tsb ] && ! grep -qx "$(basename "$page" .3)" <<<"$names"; then
        fail "$(basename "$page") does not name its own call"
    fi
done
named=$(sed '/^$/d' <<<"$named" | sort)
same_list "tsb.h" "$declared" "the NAME lines of man/tsb*.3" "$named"
if dups=$(uniq -d <<<"$named") && [ -n "$dups" ]; then
    fail "calls named by two pages: $dups"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "$(wc -l <<<"$declared") calls: declared, exported, listed with their versions, documented"
