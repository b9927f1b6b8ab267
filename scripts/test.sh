#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the Windows
# build's tests under Wine; then the engine,
# serial, simulator, command-line and fault tests again under ThreadSanitizer
# and under AddressSanitizer with UndefinedBehaviorSanitizer, and a short run
# of every fuzz target. Any sanitizer report or fuzz finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
stage() { printf '\n== %s (%ds so far)\n' "$1" $((SECONDS - started)); }

stage "normal build: every test"
scripts/setup.sh
scripts/build.sh build
export QT_QPA_PLATFORM=offscreen
# Each run ends with the time per area: the tests carry their area as a label
# (ctest --test-dir build -L cli runs one).
ctest --test-dir build --output-on-failure -j "$(nproc)"

stage "Windows build under Wine: build-windows"
# The command-line tool cross-built with mingw-w64, its zip, and its tests
# under wine64 (WINEDEBUG=-all) in the build tree's own Wine prefix, made for
# this run and removed after it: the tests that need no pseudo-terminal, the
# Windows back-ends', and end to end against build/'s simulator as COMn.
scripts/build-windows.sh build-windows -DQV_LINUX_BUILD="$PWD/build"
export WINEDEBUG=-all
scripts/wine-prefix.sh remove build-windows/wine-prefix
ctest --test-dir build-windows --output-on-failure -j "$(nproc)"
# The zip's program runs by itself: unpacked elsewhere, it tells its version.
unpacked=$(mktemp -d)
unzip -q build-windows/quorvane-*-windows-x64.zip -d "$unpacked"
zipped=$(echo "$unpacked"/quorvane-*-windows-x64)
scripts/wine-prefix.sh run build-windows/wine-prefix "$zipped/quorvane-cli.exe" --version |
    grep -qx "quorvane-cli $(basename "$zipped" | sed 's/^quorvane-//; s/-windows-x64$//')"
rm -rf "$unpacked"
scripts/wine-prefix.sh remove build-windows/wine-prefix
unset WINEDEBUG

# The sanitizer trees leave the dialog out (QV_BUILD_GUI=OFF): Qt's libraries
# are not instrumented, and ThreadSanitizer would report races inside them.
# Everything else those trees build is tested.
sanitized_tests() {
    ctest --test-dir "$1" --output-on-failure -j "$(nproc)"
}

stage "ThreadSanitizer: build-tsan"
# A report ends the test with exit code 66; deadlocks show both lock stacks.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"
scripts/build.sh build-tsan -DQV_SANITIZE=thread -DQV_BUILD_GUI=OFF
sanitized_tests build-tsan
unset TSAN_OPTIONS

# A machine of fewer than 4 cores would take well over half an hour for all
# four trees; there the AddressSanitizer tree is left out (QV_TEST_ALL=1 keeps
# it), and the run says so. ThreadSanitizer stays: the threads are the hard part.
if (( $(nproc) >= 4 )) || [[ ${QV_TEST_ALL:-0} == 1 ]]; then
    stage "AddressSanitizer and UndefinedBehaviorSanitizer: build-asan"
    # Leaks are reported at exit and fail the test; undefined behaviour aborts at
    # once (the tree is built with -fno-sanitize-recover=all).
    export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1 strict_string_checks=1"
    export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
    scripts/build.sh build-asan -DQV_SANITIZE=address -DQV_BUILD_GUI=OFF
    sanitized_tests build-asan
    unset ASAN_OPTIONS UBSAN_OPTIONS
else
    stage "AddressSanitizer and UndefinedBehaviorSanitizer: left out on $(nproc) cores (QV_TEST_ALL=1 runs them)"
fi

stage "fuzz targets, a short run each: build-fuzz"
# Side by side, about a minute of fuzzing in all; scripts/fuzz-long.sh runs longer.
scripts/fuzz-long.sh 12

stage "all passed"
