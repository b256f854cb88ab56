#!/usr/bin/env bash
# The README's session runs as written. In a scratch folder holding the built
# programs in build/bin and the example that scripts/run-example makes, every
# "$ " command of the README's indented blocks runs in order (a line ending in
# "\" goes on in the next one) and must exit 0; what it prints, standard output
# and standard error together, must match the lines the README shows under it:
#   - a shown line "..." stands for any number of lines left out;
#   - a shown line ending in "..." matches a line that begins with the text
#     before the dots (a long line cut);
#   - any other line must be equal; blanks at line ends are not compared.
# A command that ends in a here-document (<<'WORD') goes on up to the line WORD.
# With PYTHON_DIR (the built package tsb and the interpreter it is built for),
# the package is in build/python and that interpreter is the first python3 in
# PATH, as on a Debian machine; with PRELOAD (the sanitizers' runtime, for a
# module built with them) the interpreter runs with it preloaded.
# Usage: SDT_LIBTSB_DIR=DIR readme_test.sh SOURCE_DIR BIN_DIR [PYTHON_DIR PYTHON [PRELOAD]]
set -uo pipefail
source_dir=$1
bin_dir=$(cd "$2" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/root/build/bin"
for program in Vendrak Ostrel tsbinfo; do
    ln -s "$bin_dir/$program" "$scratch/root/build/bin/$program"
done
if [ $# -ge 4 ]; then
    ln -s "$(cd "$3" && pwd)" "$scratch/root/build/python"
    mkdir -p "$scratch/path"
    if [ -n "${5:-}" ]; then
        printf '#!/bin/sh\nLD_PRELOAD=%q ASAN_OPTIONS=detect_leaks=0 exec %q "$@"\n' "$5" "$4" \
            >"$scratch/path/python3"
        chmod +x "$scratch/path/python3"
    else
        ln -s "$4" "$scratch/path/python3"
    fi
    export PATH="$scratch/path:$PATH"
fi
if ! bash "$source_dir/scripts/make-example" "$scratch/root" >"$scratch/example.log" 2>&1; then
    cat "$scratch/example.log"
    echo "FAIL: scripts/make-example"
    exit 1
fi

# The README's C program: examples/check_file.c, shown whole in the README,
# built with tsb.h from libtsb/include against the library in build/libtsb
# (SDT_LIBTSB_DIR, the built libtsb). A sanitized library needs the
# sanitizer runtimes loaded first, so in that build the README's cc builds
# the program with the same sanitizers.
if [ -z "${SDT_LIBTSB_DIR:-}" ]; then
    echo "FAIL: SDT_LIBTSB_DIR does not name the built libtsb"
    exit 1
fi
ln -s "$(cd "$SDT_LIBTSB_DIR" && pwd)" "$scratch/root/build/libtsb"
mkdir -p "$scratch/root/libtsb"
ln -s "$source_dir/libtsb/include" "$scratch/root/libtsb/include"
ln -s "$source_dir/examples" "$scratch/root/examples"
if readelf -d "$SDT_LIBTSB_DIR"/libtsb.so.1 | grep -q 'NEEDED.*libasan'; then
    mkdir -p "$scratch/sanitized"
    printf '#!/bin/sh\nexec %s -fsanitize=address,undefined "$@"\n' "$(command -v cc)" \
        >"$scratch/sanitized/cc"
    chmod +x "$scratch/sanitized/cc"
    export PATH="$scratch/sanitized:$PATH"
fi
program=$(sed 's/^./    &/' "$source_dir/examples/check_file.c")
if ! perl -0777 -ne 'BEGIN { $want = shift } exit(index($_, $want) < 0)' "$program" \
    "$source_dir/README.md"; then
    echo "FAIL: the README does not show examples/check_file.c as it is"
    exit 1
fi

trim_end() {
    local line=$1
    printf '%s' "${line%"${line##*[! ]}"}"
}

# Whether the shown line $1 stands for the printed line $2.
line_matches() {
    local shown printed
    shown=$(trim_end "$1")
    printed=$(trim_end "$2")
    if [[ $shown == *... ]]; then
        [[ $printed == "${shown%...}"* ]]
    else
        [ "$shown" = "$printed" ]
    fi
}

failures=0
# Compares the printed lines (file $2) with the shown ones (file $1); reports
# the first line that does not match.
compare_output() {
    local -a shown printed
    mapfile -t shown <"$1"
    mapfile -t printed <"$2"
    local i=0 j=0 skipping=0
    while [ "$i" -lt "${#shown[@]}" ]; do
        if [ "${shown[i]}" = "..." ]; then
            skipping=1
            i=$((i + 1))
            continue
        fi
        while :; do
            if [ "$j" -ge "${#printed[@]}" ]; then
                echo "  shown line not printed: ${shown[i]}"
                return 1
            fi
            if line_matches "${shown[i]}" "${printed[j]}"; then
                j=$((j + 1))
                break
            fi
            if [ "$skipping" -eq 0 ]; then
                echo "  shown:   ${shown[i]}"
                echo "  printed: ${printed[j]}"
                return 1
            fi
            j=$((j + 1))
        done
        skipping=0
        i=$((i + 1))
    done
    if [ "$skipping" -eq 0 ] && [ "$j" -lt "${#printed[@]}" ]; then
        echo "  printed but not shown: ${printed[j]}"
        return 1
    fi
    return 0
}

run_command() {
    local command=$1 shown=$2
    local printed=$scratch/printed
    commands=$((commands + 1))
    (cd "$scratch/root" && bash -c "$command") >"$printed" 2>&1
    local status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: \$ $command"
        echo "  exit status $status; it printed:"
        sed 's/^/  | /' "$printed"
        failures=$((failures + 1))
    elif ! compare_output "$shown" "$printed"; then
        echo "FAIL: \$ $command"
        echo "  it printed:"
        sed 's/^/  | /' "$printed"
        failures=$((failures + 1))
    fi
}

# Walks the README: a "$ " line of an indented block starts a command, the
# block's lines up to the next command or the end of the block are its output.
commands=0
command=""
continued=0
heredoc=""
shown=$scratch/shown
: >"$shown"
while IFS= read -r line || [ -n "$line" ]; do
    if [ -n "$heredoc" ]; then
        text=${line#    }
        command+=$'\n'$text
        [ "$text" = "$heredoc" ] && heredoc=""
        continue
    fi
    if [ "$continued" -eq 1 ]; then
        text=${line#    }
        command+=$'\n'$text
        [[ $text == *\\ ]] || continued=0
        continue
    fi
    if [[ $line == '    $ '* ]]; then
        [ -n "$command" ] && run_command "$command" "$shown"
        command=${line#    \$ }
        : >"$shown"
        [[ $command == *\\ ]] && continued=1
        if [[ $command =~ \<\<\'([A-Za-z_]+)\'$ ]]; then
            heredoc=${BASH_REMATCH[1]}
        fi
    elif [ -n "$command" ] && [[ $line == '    '* ]]; then
        printf '%s\n' "${line#    }" >>"$shown"
    elif [ -n "$command" ]; then
        run_command "$command" "$shown"
        command=""
    fi
done <"$source_dir/README.md"
[ -n "$command" ] && run_command "$command" "$shown"

if [ "$commands" -lt 5 ]; then
    echo "FAIL: only $commands commands found in the README"
    failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "all $commands commands of the README print what it shows"
