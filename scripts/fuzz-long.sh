#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs them side by side.
#   scripts/fuzz-long.sh [SECONDS_PER_TARGET [TARGET...]]    (default 600, all)
# Seeds come from fuzz/corpus/<name> (read only); what the fuzzer learns stays
# in build-fuzz/corpus/<name>, so a later run goes on from there. A failing
# input is written to build-fuzz/artifacts/ and the script exits non-zero.
# Prints each target's execution count.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(receive_path reply_rules hexfile sim_record cli_hex_check results_line)
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON -DQV_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz --target fuzz_all -j "$(nproc)" >/dev/null

mkdir -p build-fuzz/artifacts build-fuzz/logs
pids=()
for t in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$t"
    # Inputs far longer than a burst, a line or a file of the tool only slow the search.
    build-fuzz/bin/fuzz_$t -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
        "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$t.log" | tail -1)
    printf 'fuzz %-14s %-6s %12s executions in %ss\n' "$t" "$result" "${runs:-?}" "$seconds"
    if [ "$result" = FAILED ]; then
        grep -E 'fuzz property failed|ERROR:|SUMMARY' -A3 "build-fuzz/logs/$t.log" | head -20 || true
        echo "  full log: build-fuzz/logs/$t.log; input: build-fuzz/artifacts/$t-*"
    fi
done
exit $failed
