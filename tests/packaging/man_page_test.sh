#!/usr/bin/env bash
# Every option that a program's own usage text lists is documented in its
# manual page, and every long option of tsbinfo is offered by its completion.
# Usage: man_page_test.sh <source dir> <Vendrak> <Ostrel> <tsbinfo>
set -uo pipefail
source_dir=$1
vendrak=$2
ostrel=$3
tsbinfo=$4
failures=0

# The options ("-x", "--name") that a usage text lists at the start of its lines.
options_of() {
    grep -oE '^ +(-[A-Za-z](, --[a-z-]+)?|--[a-z-]+)' | grep -oE -- '--?[A-Za-z-]+' | sort -u
}

check_page() {
    local page=$1
    shift
    local option
    for option in "$@"; do
        # In a page a "-" is written "\-".
        if ! grep -qF -- "${option//-/\\-}" "$page"; then
            echo "FAIL: $page does not document $option"
            failures=$((failures + 1))
        fi
    done
}

mapfile -t vendrak_options < <("$vendrak" -h x | options_of)
mapfile -t ostrel_options < <("$ostrel" -l | options_of)
mapfile -t tsbinfo_options < <("$tsbinfo" --help | options_of)
for list in vendrak_options ostrel_options tsbinfo_options; do
    declare -n options=$list
    if [ "${#options[@]}" -lt 4 ]; then
        echo "FAIL: $list: too few options read from the usage text: ${options[*]}"
        failures=$((failures + 1))
    fi
done
check_page "$source_dir/man/Vendrak.1" "${vendrak_options[@]}"
check_page "$source_dir/man/Ostrel.1" "${ostrel_options[@]}"
# The long options that the usage texts of the two builders leave out.
check_page "$source_dir/man/Vendrak.1" --help --version
check_page "$source_dir/man/Ostrel.1" --help --version
check_page "$source_dir/man/tsbinfo.1" "${tsbinfo_options[@]}"

for option in "${tsbinfo_options[@]}"; do
    if [[ $option == --* ]] && ! grep -qE -- "local long=.*$option( |')" "$source_dir/completions/tsbinfo"; then
        echo "FAIL: completions/tsbinfo does not offer $option"
        failures=$((failures + 1))
    fi
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "every option listed by the usage texts is documented"
