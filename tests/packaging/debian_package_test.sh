#!/usr/bin/env bash
# scripts/build-deb makes the same packages twice, byte for byte, in build
# folders of two names; lintian finds no error and no warning in them. The
# tools' package holds the three programs (hardened and stripped), their
# compressed manual pages, the bash completions, the documents, a copyright
# file and a changelog, with the control fields a user needs; and tsbinfo runs
# from a scratch root it is unpacked into. libtsb1 holds the hardened,
# stripped library with its symbols list, shlibs and ldconfig trigger;
# libtsb-dev the header, the link, tsb.pc, the CMake package and the manual
# pages; a program builds against the two unpacked, with pkg-config and with
# find_package(tsb), and finds what tsbinfo finds.
# Usage: debian_package_test.sh SOURCE_DIR BUILT_TSBINFO
set -uo pipefail
source_dir=$1
built_tsbinfo=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The two builds use folders of different names, both outside the sources:
# neither name may reach the packages.
build_packages() {
    local folder=$1 copies=$2
    if ! bash "$source_dir/scripts/build-deb" "$folder" >"$scratch/build.log" 2>&1; then
        cat "$scratch/build.log"
        echo "FAIL: scripts/build-deb"
        exit 1
    fi
    # The package build is warning-free too.
    if grep -E 'warning:' "$scratch/build.log"; then
        fail "the package build warns"
    fi
    mkdir -p "$copies"
    cp "$folder"/*.deb "$copies/"
}
build_packages "$scratch/build" "$scratch/first"
built=("$scratch"/build/sensor-download-tools_*.deb)
name=$(basename "${built[0]}")
[ "$(tail -n 1 "$scratch/build.log")" = "${built[0]}" ] ||
    fail "build-deb's last line is not the tools' package: $(tail -n 1 "$scratch/build.log")"
programs=$(ls "$scratch/build/cmake/bin")
build_packages "$scratch/elsewhere/package-build" "$scratch/second"
deb=$scratch/second/$name
version_arch=${name#sensor-download-tools_}
library_deb=$scratch/second/libtsb1_$version_arch
dev_deb=$scratch/second/libtsb-dev_$version_arch

for first in "$scratch"/first/*.deb; do
    if ! cmp "$first" "$scratch/second/$(basename "$first")"; then
        fail "two builds of the same sources differ: $(basename "$first")"
    fi
done
for package in "$deb" "$library_deb" "$dev_deb"; do
    [ -f "$package" ] || fail "build-deb made no $(basename "$package")"
done
# Nothing but the three programs is built for the package.
if [ "$programs" != $'Ostrel\nVendrak\ntsbinfo' ]; then
    fail "the package build made other programs: $(echo $programs)"
fi

# No error or warning. Pedantic and informational tags would be printed here
# and not fail the test; these packages have none. Each package overrides one
# warning that does not apply (packaging/debian/lintian-overrides).
if ! lintian --fail-on error,warning --info --pedantic "$deb" "$library_deb" "$dev_deb" \
    >"$scratch/lintian.log" 2>&1; then
    fail "lintian:"
    cat "$scratch/lintian.log"
fi

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
doc=./usr/share/doc/sensor-download-tools
for path in \
    ./usr/bin/Vendrak ./usr/bin/Ostrel ./usr/bin/tsbinfo \
    ./usr/share/man/man1/Vendrak.1.gz ./usr/share/man/man1/Ostrel.1.gz \
    ./usr/share/man/man1/tsbinfo.1.gz \
    ./usr/share/bash-completion/completions/Vendrak \
    ./usr/share/bash-completion/completions/Ostrel \
    ./usr/share/bash-completion/completions/tsbinfo \
    "$doc/copyright" "$doc/changelog.Debian.gz" "$doc/network-info.md" "$doc/glossary.md" \
    "$doc/release-gate.md"; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

# Every file dated by the last commit, when the sources are a git checkout.
if epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
    stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
    if dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | grep -vF " $stamp "; then
        fail "entries above are not dated $stamp (the last commit)"
    fi
fi

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
    local name=$1 pattern=$2
    if ! grep -qE -- "$pattern" <<<"$(field "$name")"; then
        fail "$name is '$(field "$name")', expected to match $pattern"
    fi
}
expect_field Maintainer '^[^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>$'
expect_field Depends '(^|, )libc6( |,|$)'
expect_field Depends '(^|, )libnettle8( |,|$)'
expect_field Recommends '^bash-completion$'
# tsbinfo loads the shared libarchive, so that security updates reach it;
# Vendrak and Ostrel link it in.
expect_field Depends '(^|, )libarchive13( |,|$)'
# tsbinfo loads libcrypto only to sign or check a signature (dlopen), which
# dpkg-shlibdeps cannot see: build-deb names it.
expect_field Depends '(^|, )libssl3 \(>= 3\.0\.0\)( |,|$)'
expect_field Built-Using '(^|, )libarchive \(= [^)]+\)'
expect_field Version '^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$'
[ "$(field Description | wc -l)" -ge 5 ] || fail "the long description is missing"
# The list used without dpkg-shlibdeps names the same packages.
found=$(field Depends | sed 's/ ([^)]*)//g')
fallback=$(bash "$source_dir/scripts/build-deb" --fallback-depends)
[ "$found" = "$fallback" ] || fail "fallback Depends '$fallback', dpkg-shlibdeps finds '$found'"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for program in Vendrak Ostrel tsbinfo; do
    binary=$root/usr/bin/$program
    sections=$(readelf -S -W "$binary")
    grep -qE '\.symtab|\.debug_' <<<"$sections" && fail "$program is not stripped"
    dynamic=$(readelf -d -W "$binary")
    grep -qE 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$program is not linked with -z now"
    grep -q 'GNU_RELRO' <<<"$(readelf -l -W "$binary")" || fail "$program has no RELRO"
    grep -q 'DYN (Position-Independent Executable' <<<"$(readelf -h -W "$binary")" ||
        fail "$program is not position-independent"
    grep -q '__[a-z_]*_chk' <<<"$(readelf --dyn-syms -W "$binary")" ||
        fail "$program calls no fortified function"
done
for page in Vendrak Ostrel tsbinfo; do
    # gzip -9n: no file name and no time in the header (bytes 4 to 7 zero).
    header=$(od -An -tx1 -N8 "$root/usr/share/man/man1/$page.1.gz" | tr -d ' \n')
    [ "$header" = "1f8b080000000000" ] || fail "$page.1.gz has a name or a time: $header"
done

expected=$("$built_tsbinfo" --version)
actual=$("$root/usr/bin/tsbinfo" --version) || fail "the unpacked tsbinfo --version exits $?"
[ "$actual" = "$expected" ] || fail "the unpacked tsbinfo says '$actual', the built one '$expected'"

# The library's packages.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
version=$(dpkg-deb -f "$library_deb" Version)
library_contents=$(dpkg-deb -c "$library_deb" | awk '{print $6, $7, $8}')
for entry in "./$libdir/libtsb.so.1.1.1  " "./$libdir/libtsb.so.1 -> libtsb.so.1.1.1" \
    "./usr/share/doc/libtsb1/copyright  " "./usr/share/doc/libtsb1/changelog.Debian.gz  "; do
    grep -qxF -- "$entry" <<<"$library_contents" || fail "libtsb1 lacks $entry"
done
dev_contents=$(dpkg-deb -c "$dev_deb" | awk '{print $6, $7, $8}')
for entry in "./usr/include/tsb.h  " "./$libdir/libtsb.so -> libtsb.so.1" \
    "./$libdir/pkgconfig/tsb.pc  " "./$libdir/cmake/tsb/tsbConfig.cmake  " \
    "./$libdir/cmake/tsb/tsbConfigVersion.cmake  " "./$libdir/cmake/tsb/tsbTargets.cmake  " \
    "./usr/share/man/man3/tsb.3.gz  " "./usr/share/man/man3/tsb_check.3.gz  " \
    "./usr/share/man/man3/tsb_open_path.3.gz -> tsb_file_new.3.gz" \
    "./usr/share/doc/libtsb-dev/copyright  "; do
    grep -qxF -- "$entry" <<<"$dev_contents" || fail "libtsb-dev lacks $entry"
done
for package in "$library_deb" "$dev_deb"; do
    short=$(dpkg-deb -f "$package" Package)
    [ "$(dpkg-deb -f "$package" Multi-Arch)" = same ] || fail "$short is not Multi-Arch: same"
    [ "$(dpkg-deb -f "$package" Source)" = sensor-download-tools ] || fail "$short has no Source"
done
[ "$(dpkg-deb -f "$library_deb" Section)" = libs ] || fail "libtsb1 is not in section libs"
[ "$(dpkg-deb -f "$dev_deb" Section)" = libdevel ] || fail "libtsb-dev is not in libdevel"
grep -qE '(^|, )libarchive13( |,|$)' <<<"$(dpkg-deb -f "$library_deb" Depends)" ||
    fail "libtsb1 Depends lacks libarchive13: $(dpkg-deb -f "$library_deb" Depends)"
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "libtsb1 (= $version)" ] ||
    fail "libtsb-dev Depends is '$(dpkg-deb -f "$dev_deb" Depends)'"
# The control members: every symbol with its version, as listed in the
# sources; the soname's package for tools that read no symbols file; ldconfig.
dpkg-deb -e "$library_deb" "$scratch/control"
cmp "$scratch/control/symbols" "$source_dir/packaging/debian/libtsb1.symbols" ||
    fail "DEBIAN/symbols differs from packaging/debian/libtsb1.symbols"
[ "$(cat "$scratch/control/shlibs")" = "libtsb 1 libtsb1 (>= ${version%-*})" ] ||
    fail "DEBIAN/shlibs is '$(cat "$scratch/control/shlibs")'"
[ "$(cat "$scratch/control/triggers")" = "activate-noawait ldconfig" ] ||
    fail "DEBIAN/triggers is '$(cat "$scratch/control/triggers")'"

dpkg-deb -x "$library_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
library=$root/$libdir/libtsb.so.1.1.1
grep -qE '\.symtab|\.debug_' <<<"$(readelf -S -W "$library")" && fail "libtsb.so.1 is not stripped"
dynamic=$(readelf -d -W "$library")
grep -qE 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "libtsb.so.1 is not linked with -z now"
grep -q 'SONAME.*\[libtsb\.so\.1\]' <<<"$dynamic" || fail "libtsb.so.1 has no soname"

# A program built against the unpacked packages, as their users build it: its
# verdict and problems are tsbinfo's for the same file.
sample=$source_dir/tests/fuzz_regressions/huge_member_name.tsb
"$built_tsbinfo" --check "$sample" >"$scratch/tsbinfo.out" 2>&1
expected_status=$?
expected=$(sed -n 's/^offset \([0-9]*\) (0x[0-9A-F]*): /\1: /p' "$scratch/tsbinfo.out")
[ -n "$expected" ] || fail "tsbinfo --check finds no problem in $sample"
run_program() {
    local program=$1 how=$2 status actual
    LD_LIBRARY_PATH=$root/$libdir "$program" "$sample" >"$scratch/program.out" 2>&1
    status=$?
    [ "$status" -eq "$expected_status" ] ||
        fail "$how: exit status $status, tsbinfo's $expected_status"
    actual=$(sed -n 's/^  byte //p' "$scratch/program.out" | sed 's/ \[[a-z_.]*\]$//')
    [ "$actual" = "$expected" ] || fail "$how: problems '$actual', tsbinfo's '$expected'"
}
# pkg-config as from the root (the root's /usr/include is not the system's).
if flags=$(PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root \
    PKG_CONFIG_SYSTEM_INCLUDE_PATH=/nonexistent PKG_CONFIG_SYSTEM_LIBRARY_PATH=/nonexistent \
    pkg-config --cflags --libs tsb); then
    # shellcheck disable=SC2086
    if cc -Wall -Wextra -Werror -o "$scratch/check_file" "$source_dir/examples/check_file.c" \
        $flags; then
        run_program "$scratch/check_file" "built with pkg-config"
    else
        fail "examples/check_file.c does not build with pkg-config: $flags"
    fi
else
    fail "pkg-config does not find tsb"
fi
consumer=$scratch/consumer
mkdir -p "$consumer"
{
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(consumer C)'
    echo 'find_package(tsb ${TSB_WANTED} REQUIRED)'
    echo "add_executable(check_file $source_dir/examples/check_file.c)"
    echo 'target_link_libraries(check_file PRIVATE tsb::tsb)'
} >"$consumer/CMakeLists.txt"
if cmake -S "$consumer" -B "$consumer/build" -DCMAKE_PREFIX_PATH="$root/usr" -DTSB_WANTED=1 \
    >"$scratch/cmake.log" 2>&1 && cmake --build "$consumer/build" >>"$scratch/cmake.log" 2>&1; then
    run_program "$consumer/build/check_file" "built with find_package(tsb 1)"
else
    cat "$scratch/cmake.log"
    fail "examples/check_file.c does not build with find_package(tsb 1)"
fi
# Another major version is another library.
if cmake -S "$consumer" -B "$consumer/build2" -DCMAKE_PREFIX_PATH="$root/usr" -DTSB_WANTED=2 \
    >"$scratch/cmake.log" 2>&1; then
    fail "find_package(tsb 2) takes libtsb 1"
fi

# The Python module's package, made beside it by the same runs: the same bytes
# twice, lintian-clean, the module with its stubs where Debian's python3 looks,
# tied to this build's libtsb1 and to the one Python version it is built for,
# and importable from the unpacked root with the library of the build.
check_python_package() {
    local first=("$scratch"/build/python3-tsb_*.deb)
    local second=("$scratch"/elsewhere/package-build/python3-tsb_*.deb)
    local python_deb=${second[0]}
    if [ ! -f "$python_deb" ]; then
        fail "no python3-tsb package was made"
        return
    fi
    cmp "${first[0]}" "$python_deb" || fail "two builds of python3-tsb differ"
    if ! lintian --fail-on error,warning --info --pedantic "$python_deb" \
        >"$scratch/lintian-python.log" 2>&1; then
        fail "lintian on python3-tsb:"
        cat "$scratch/lintian-python.log"
    fi
    local contents package_dir=./usr/lib/python3/dist-packages/tsb
    contents=$(dpkg-deb -c "$python_deb" | awk '{print $6}')
    for path in "$package_dir/__init__.py" "$package_dir/_errors.py" "$package_dir/_tsb.pyi" \
        "$package_dir/py.typed" ./usr/share/doc/python3-tsb/copyright \
        ./usr/share/doc/python3-tsb/changelog.Debian.gz; do
        grep -qxF "$path" <<<"$contents" || fail "python3-tsb lacks $path"
    done
    grep -qE "^$package_dir/_tsb\.cpython-[0-9]+-[a-z0-9_]+-linux-gnu\.so$" <<<"$contents" ||
        fail "python3-tsb lacks the extension"
    local depends tools_version
    depends=$(dpkg-deb -f "$python_deb" Depends)
    tools_version=$(field Version)
    grep -qE "(^|, )libtsb1 \(= ${tools_version//./\\.}\)(,|$)" <<<"$depends" ||
        fail "python3-tsb Depends '$depends' does not name libtsb1 (= $tools_version)"
    grep -qE '(^|, )python3 \(<< 3\.[0-9]+\)(,|$)' <<<"$depends" ||
        fail "python3-tsb Depends '$depends' does not bound python3"
    local python_root=$scratch/python-root libtsb
    dpkg-deb -x "$python_deb" "$python_root"
    libtsb=$(find "$scratch/elsewhere/package-build/cmake/libtsb" -name 'libtsb.so.1' | head -n 1)
    readelf -d -W "$python_root/${package_dir#./}"/_tsb*.so | grep -qE 'RPATH|RUNPATH' &&
        fail "the installed extension carries a library path"
    local said
    said=$(LD_LIBRARY_PATH=$(dirname "$libtsb") PYTHONPATH=$python_root/usr/lib/python3/dist-packages \
        /usr/bin/python3 -c 'import tsb; print(tsb.library_version())' 2>&1) ||
        fail "the unpacked module does not import: $said"
}
check_python_package

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "packages ok: $name, libtsb1, libtsb-dev, the same bytes twice; lintian:"
cat "$scratch/lintian.log"
