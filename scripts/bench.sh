#!/usr/bin/env bash
# Builds and runs the performance benchmark; prints its table and writes the
# same as JSON to BUILD_DIR/bench/results.json. About five minutes.
#   scripts/bench.sh [BUILD_DIR] [--quick] [--full-memory] [--only LIST]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    dir=$1
    shift
fi
scripts/setup.sh
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target quorvane-bench quorvane-cli backplane-sim
mkdir -p "$dir/bench"
exec "$dir/bin/quorvane-bench" --json "$dir/bench/results.json" --work "$dir/bench/work" "$@"
