#!/bin/bash
# The production line's parent killed (kill -9) at random moments around its
# boards' ends, TRIES times: every board that got a byte has exactly one
# record, no board two. Usage: record-kill-soak.sh BUILD_DIR [TRIES] [BOARDS]
set -u
BIN=$(realpath "${1:?usage: record-kill-soak.sh BUILD_DIR [TRIES] [BOARDS]}")/bin
TRIES=${2:-300}
BOARDS=${3:-3}
WORK=$(mktemp -d /tmp/qv-record-kill.XXXXXX)
SIMS=()
cleanup() {
    for pid in "${SIMS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1

# A 2 KB image: a run of a few hundred milliseconds on an unpaced board.
python3 - <<'PY'
import random
random.seed(7)
lines = []
for a in range(0, 2048, 16):
    rec = bytes([16, a >> 8, a & 255, 0]) + bytes(random.randrange(256) for _ in range(16))
    lines.append(':' + (rec + bytes([(-sum(rec)) & 255])).hex().upper())
lines.append(':00000001FF')
open('image.hex', 'w').write('\r\n'.join(lines) + '\r\n')
PY
PORTS=()
for n in $(seq 1 "$BOARDS"); do
    "$BIN/backplane-sim" --record "rx$n" > "port$n" 2>/dev/null &
    SIMS+=($!)
done
for n in $(seq 1 "$BOARDS"); do
    for _ in $(seq 1 100); do [ -s "port$n" ] && break; sleep 0.02; done
    PORTS+=("$(head -n1 "port$n")")
done
LIST=$(IFS=,; echo "${PORTS[*]}")

# How long a whole run takes here, to aim the kills at the boards' ends.
start=$(date +%s%N)
"$BIN/quorvane-cli" -p "$LIST" --progress none --results probe.jsonl reset flash image.hex > probe.out 2>&1 || { cat probe.out; exit 1; }
RUN_MS=$(( ($(date +%s%N) - start) / 1000000 ))

lost=0; doubled=0; killed=0
for try in $(seq 1 "$TRIES"); do
    : > results.jsonl
    for n in $(seq 1 "$BOARDS"); do : > "rx$n"; done
    "$BIN/quorvane-cli" -p "$LIST" --progress none --results "$PWD/results.jsonl" reset flash image.hex \
        > /dev/null 2>&1 &
    parent=$!
    # From half the run's time to a little beyond its end.
    sleep "$(awk -v r="$RANDOM" -v t="$RUN_MS" 'BEGIN { printf "%.3f", (t * (0.5 + 0.7 * r / 32767)) / 1000 }')"
    kill -9 "$parent" 2>/dev/null && killed=$((killed + 1))
    wait "$parent" 2>/dev/null
    # The boards' own processes end (and record) by themselves, bounded.
    for _ in $(seq 1 750); do
        pgrep -f -- "--board-record $PWD/results.jsonl" > /dev/null || break
        sleep 0.02
    done
    for n in $(seq 1 "$BOARDS"); do
        count=$(grep -c "\"port\":\"${PORTS[$((n - 1))]}\"" results.jsonl)
        if [ "$count" -gt 1 ]; then
            doubled=$((doubled + 1)); echo "try $try: ${PORTS[$((n - 1))]} recorded $count times" >&2
        elif [ "$count" -eq 0 ] && [ -s "rx$n" ]; then
            lost=$((lost + 1)); echo "try $try: ${PORTS[$((n - 1))]} got bytes but has no record" >&2
        fi
    done
done
echo "record-kill soak: $TRIES tries of $BOARDS boards (a run $RUN_MS ms), $killed parents killed: $lost lost, $doubled doubled"
[ "$lost" -eq 0 ] && [ "$doubled" -eq 0 ]
