#!/usr/bin/env bash
# cpack makes a Debian package from the build; it holds the three programs,
# their manual pages and bash completions, names its maintainer and the
# libraries it needs, and tsbinfo runs from a scratch root it is unpacked into.
# Usage: debian_package_test.sh CPACK BUILD_DIR BUILT_TSBINFO
set -euo pipefail
cpack=$1
build=$2
built_tsbinfo=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The package and cpack's working files go to the scratch folder.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
    >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
packages=("$scratch"/out/*.deb)
if [ "${#packages[@]}" -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    echo "FAIL: expected one .deb, found: ${packages[*]}"
    exit 1
fi
deb=${packages[0]}

status=0
contents=$(dpkg -c "$deb" | awk '{print $6}')
for path in \
    ./usr/bin/Vendrak ./usr/bin/Ostrel ./usr/bin/tsbinfo \
    ./usr/share/man/man1/Vendrak.1 ./usr/share/man/man1/Ostrel.1 \
    ./usr/share/man/man1/tsbinfo.1 \
    ./usr/share/bash-completion/completions/Vendrak \
    ./usr/share/bash-completion/completions/Ostrel \
    ./usr/share/bash-completion/completions/tsbinfo; do
    if ! grep -qxF "$path" <<<"$contents"; then
        echo "FAIL: the package lacks $path"
        status=1
    fi
done

maintainer=$(dpkg-deb -f "$deb" Maintainer)
if [ "$maintainer" != "Sensor download tools team" ]; then
    echo "FAIL: Maintainer is '$maintainer'"
    status=1
fi
if ! dpkg-deb -f "$deb" Depends | grep -q 'libc6'; then
    echo "FAIL: Depends does not name the C library: '$(dpkg-deb -f "$deb" Depends)'"
    status=1
fi

dpkg -x "$deb" "$scratch/root"
expected=$("$built_tsbinfo" --version)
actual=$("$scratch/root/usr/bin/tsbinfo" --version) || {
    echo "FAIL: the unpacked tsbinfo --version exits $?"
    status=1
}
if [ "$actual" != "$expected" ]; then
    echo "FAIL: the unpacked tsbinfo says '$actual', the built one '$expected'"
    status=1
fi
if [ "$status" -eq 0 ]; then
    echo "package ok: $(basename "$deb")"
fi
exit "$status"
