#!/usr/bin/env bash
# Each completion script parses; sourced into bash, it offers each program's
# options and completes the words that take a file or a folder.
# Usage: bash_completion_test.sh COMPLETIONS_DIR
set -uo pipefail
dir=$(cd "$1" && pwd)
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for program in Vendrak Ostrel tsbinfo; do
    bash -n "$dir/$program" || fail "$program: not valid bash"
done

# The completion of the words given (the last is completed) for a program, one
# candidate a line, computed in a scratch folder holding a file and a folder.
complete_words() {
    local program=$1
    shift
    (
        cd "$scratch" || exit 1
        # shellcheck disable=SC1090
        source "$dir/$program"
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        "_$program"
        printf '%s\n' "${COMPREPLY[@]}"
    )
}

expect() {
    local what=$1 expected=$2 actual=$3
    if [ "$actual" != "$expected" ]; then
        fail "$what: expected [$(echo $expected)], got [$(echo $actual)]"
    fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/set.tsb"
mkdir "$scratch/unpacked"

nl=$'\n'
expect "tsbinfo --" "--check$nl--json$nl--html$nl--output$nl--extract$nl--force$nl--target$nl--diff$nl--verify$nl--sbom$nl--name$nl--supplier$nl--manufacturer$nl--license$nl--plan$nl--provenance$nl--sign$nl--key$nl--source$nl--source-commit$nl--build-times$nl--directory$nl--help$nl--version" \
    "$(complete_words tsbinfo --)"
expect "tsbinfo --ch" "--check" "$(complete_words tsbinfo --ch)"
expect "tsbinfo -" "-c$nl-j$nl-o$nl-x$nl-C$nl-h$nl-V$nl--check$nl--json$nl--html$nl--output$nl--extract$nl--force$nl--target$nl--diff$nl--verify$nl--sbom$nl--name$nl--supplier$nl--manufacturer$nl--license$nl--plan$nl--provenance$nl--sign$nl--key$nl--source$nl--source-commit$nl--build-times$nl--directory$nl--help$nl--version" \
    "$(complete_words tsbinfo -)"
expect "tsbinfo --extract (a folder)" "unpacked" "$(complete_words tsbinfo --extract '')"
expect "tsbinfo --extract= (a folder)" "unpacked" "$(complete_words tsbinfo --extract = '')"
expect "tsbinfo s" "set.tsb" "$(complete_words tsbinfo s)"
expect "tsbinfo --target (an id)" "" "$(complete_words tsbinfo --target '')"
expect "tsbinfo -C (a folder)" "unpacked" "$(complete_words tsbinfo -C '')"
expect "tsbinfo --source-commit (a commit)" "" "$(complete_words tsbinfo --source-commit '')"
# After "--", the words are the command's: file names, not tsbinfo's options.
expect "tsbinfo --verify s -- Vendrak -" "" "$(complete_words tsbinfo --verify set.tsb -- Vendrak -)"
expect "tsbinfo --verify s -- Vendrak s" "set.tsb" "$(complete_words tsbinfo --verify set.tsb -- Vendrak s)"
expect "tsbinfo --plan -- Vendrak -" "" "$(complete_words tsbinfo --plan -- Vendrak -)"
expect "tsbinfo --provenance s -- Vendrak -" "" \
    "$(complete_words tsbinfo --provenance set.tsb -- Vendrak -)"
expect "tsbinfo --verify s --provenance s" "set.tsb" \
    "$(complete_words tsbinfo --verify set.tsb --provenance s)"
expect "tsbinfo --sbom s" "set.tsb" "$(complete_words tsbinfo --sbom s)"
expect "tsbinfo --sbom --name (a name)" "" "$(complete_words tsbinfo --sbom --name '')"
expect "tsbinfo --sbom --license (an expression)" "" "$(complete_words tsbinfo --sbom --license '')"
# The keys of --sign and --key are files.
expect "tsbinfo --provenance s --sign s" "set.tsb" \
    "$(complete_words tsbinfo --provenance set.tsb --sign s)"
expect "tsbinfo --verify s --provenance s --key s" "set.tsb" \
    "$(complete_words tsbinfo --verify set.tsb --provenance set.tsb --key s)"
expect "Vendrak -" "-o$nl-r$nl-v$nl-V$nl-h$nl--help$nl--version" "$(complete_words Vendrak -)"
expect "Vendrak --" "--help$nl--version" "$(complete_words Vendrak --)"
expect "Vendrak -r s" "set.tsb" "$(complete_words Vendrak -r s)"
expect "Vendrak -v (a version)" "" "$(complete_words Vendrak -v '')"
expect "Ostrel -" "-o$nl-r$nl-v$nl-h$nl--help$nl--version" "$(complete_words Ostrel -)"
expect "Ostrel s" "set.tsb" "$(complete_words Ostrel s)"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "completions ok"
