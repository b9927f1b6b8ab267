#!/usr/bin/env bash
# Builds the small toolchain check (cmake/toolchain-check) for Windows with
# mingw-w64 and runs its tests under Wine: proof that this machine can make
# and test the Windows build. DIR defaults to build-windows-check.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows-check}
scripts/setup-windows.sh
cmake -S cmake/toolchain-check -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build "$dir" -j4
ctest --test-dir "$dir" --output-on-failure -j4
