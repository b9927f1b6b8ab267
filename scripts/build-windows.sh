#!/usr/bin/env bash
# Cross-builds the command-line tool for 64-bit Windows with Debian's
# mingw-w64 and packs it:
#
#   scripts/build-windows.sh [DIR [cmake options...]]     (DIR: build-windows)
#
# Installs what is missing first (scripts/setup-windows.sh). Makes
# DIR/bin/quorvane-cli.exe and the dialog DIR/bin/quorvane.exe beside it (with
# its sample image BinFiles/Backplane.hex), statically linked (they import
# only Windows' own DLLs, which the script checks), their tests (ctest
# --test-dir DIR runs them under Wine), the installer
# DIR/quorvane-setup-VERSION-x64.exe, and DIR/quorvane-VERSION-windows-x64.zip:
# the command-line program, without its debugging symbols, and the README.
# QV_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
dir=${1:-build-windows}
shift || true
scripts/setup-windows.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build "$dir" -j "${QV_JOBS:-$(nproc)}"

exe=$dir/bin/quorvane-cli.exe
# One file that runs on a bare Windows: nothing of the tool chain's (winpthread,
# libstdc++, libgcc) may be left to a DLL.
allowed='^(kernel32|msvcrt|advapi32|bcrypt|setupapi|winmm|user32|shell32|ole32|comctl32|comdlg32|ws2_32)\.dll$'
for program in "$exe" "$dir/bin/quorvane.exe"; do
    foreign=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | grep -Ev "$allowed" || true)
    if [ -n "$foreign" ]; then
        echo "build-windows: $program needs DLLs a bare Windows lacks: $foreign" >&2
        exit 1
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
name=quorvane-$version-windows-x64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
x86_64-w64-mingw32-strip -o "$stage/$name/quorvane-cli.exe" "$exe"
cp README.md "$stage/$name/README.md"
zipfile=$(cd "$dir" && pwd)/$name.zip
rm -f "$zipfile"
(cd "$stage" && zip -q -r -X "$zipfile" "$name")
echo "build-windows: $exe, $dir/bin/quorvane.exe, $dir/quorvane-setup-$version-x64.exe and $dir/$name.zip"
