#!/usr/bin/env bash
# Runs the fuzz harnesses of a fuzz build, each for a bounded time, starting
# from its committed seeds in fuzz/corpus/<harness>/. New inputs go to a work
# corpus under the build directory; the committed seeds are not changed.
#
#   fuzz/run-fuzzers.sh <build dir> <seconds per harness> [harness ...]
#
# Harnesses: parameter_file network_info ostrel_conversion tsbinfo_reader
# tsbinfo_property libtsb_file (all of them when none is named). Exits with 1 when any harness finds a
# crash, a sanitizer report or a broken invariant; the reproducer is left in
# <build dir>/fuzz-artifacts/.
set -euo pipefail
if [ "$#" -lt 2 ]; then
    echo "usage: $0 <build dir> <seconds per harness> [harness ...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then
    harnesses=(parameter_file network_info ostrel_conversion tsbinfo_reader tsbinfo_property
        libtsb_file)
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for name in "${harnesses[@]}"; do
    program="$build/bin/fuzz_$name"
    work="$build/fuzz-corpus/$name"
    mkdir -p "$work"
    log="$build/fuzz-$name.log"
    echo "fuzz_$name: ${seconds}s"
    # -close_fd_mask=3 keeps the diagnostics of the code under test out of the
    # log; crash reports still reach it.
    if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "$work" "$here/corpus/$name" >"$log" 2>&1; then
        echo "fuzz_$name FAILED; log: $log"
        tail -n 60 "$log"
        status=1
        continue
    fi
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
exit "$status"
