#!/usr/bin/env bash
# libtsb installed with another prefix, then moved: its tsb.pc still names
# the tree it lies in, and a program built with pkg-config against it finds
# the header's version equal to the library's and to the project's.
# Usage: libtsb_install_test.sh BUILD_DIR PROJECT_VERSION
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for component in libtsb1 libtsb-dev; do
    cmake --install "$build" --component "$component" --prefix "$scratch/first" >/dev/null
done
mv "$scratch/first" "$scratch/moved"
pc=$(find "$scratch/moved" -name tsb.pc)
[ -n "$pc" ] || { echo "FAIL: no tsb.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
if grep -q "$scratch/first" "$pc"; then
    echo "FAIL: $pc names the prefix it was installed with:"
    cat "$pc"
    exit 1
fi
cflags=$(pkg-config --cflags tsb)
libs=$(pkg-config --libs tsb)
include=$(sed -E 's/^ *-I([^ ]*).*/\1/' <<<"$cflags")
if ! [ -f "$include/tsb.h" ] || [ "$(cd "$include" && pwd -P)" != "$(cd "$scratch/moved/include" && pwd -P)" ]; then
    echo "FAIL: pkg-config --cflags tsb gives '$cflags', not the moved tree's include folder"
    exit 1
fi
[ "$(pkg-config --modversion tsb)" = "$version" ] ||
    { echo "FAIL: tsb.pc's version is $(pkg-config --modversion tsb), not $version"; exit 1; }

cat >"$scratch/version.c" <<'PROGRAM'
#include <stdio.h>
#include <tsb.h>
int main(void) {
    printf("%s %d %d\n", tsb_version(), tsb_version_number(), TSB_VERSION_NUMBER);
    return 0;
}
PROGRAM
libdir=$(pkg-config --variable=libdir tsb)
# A library built with the sanitizers needs their runtime first in the
# program: the program is then built with them too.
sanitize=()
if readelf -d "$libdir/libtsb.so.1" | grep -q 'NEEDED.*libasan'; then
    sanitize=(-fsanitize=address,undefined)
fi
# shellcheck disable=SC2086
cc "${sanitize[@]}" -o "$scratch/version" "$scratch/version.c" $cflags $libs
got=$(LD_LIBRARY_PATH=$libdir "$scratch/version")
IFS=. read -r major minor patch <<<"$version"
number=$((major * 10000 + minor * 100 + patch))
if [ "$got" != "$version $number $number" ]; then
    echo "FAIL: the program printed '$got', not '$version $number $number'"
    exit 1
fi
echo "tsb.pc follows its tree; version $version ($number) in the header and the library"
