#!/usr/bin/env bash
# Cross-builds Quorvane for 64-bit Windows with mingw-w64 into DIR (default
# build-windows): DIR/bin/quorvane-cli.exe, the dialog DIR/bin/quorvane.exe
# beside it with its sample image DIR/bin/BinFiles/Backplane.hex, the tests,
# and the installer DIR/quorvane-setup-VERSION-x64.exe.
#
#   scripts/build-windows.sh [DIR]
#
# The tests run under Wine: ctest --test-dir DIR (scripts/setup-windows.sh
# installs what they need).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$top/build-windows}
jobs=${QV_JOBS:-4}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
cmake --build "$dir" -j"$jobs"
ls "$dir"/bin/quorvane.exe "$dir"/bin/quorvane-cli.exe "$dir"/quorvane-setup-*-x64.exe
