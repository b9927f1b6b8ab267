#!/usr/bin/env bash
# Runs the main job on the simulated backplane, from built programs:
#   scripts/demo-run.sh [BINDIR]      (default build/bin)
# With a display ($DISPLAY or $WAYLAND_DISPLAY) it opens the dialog connected to
# the simulator: press "Reset + Con", "Get Version", "Download", "Start Appl.".
# Without one it runs the same flow with the command-line programmer and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
image="$bin/BinFiles/Backplane.hex"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: opening the dialog on the simulated backplane ($bin/quorvane --demo)"
    exec "$bin/quorvane" --demo
fi

echo "demo: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty), so the dialog cannot be shown."
if [ ! -x "$bin/quorvane-cli" ]; then
    echo "demo: $bin/quorvane-cli is not built yet, so there is nothing to run without a display." >&2
    exit 1
fi
for f in "$bin/backplane-sim" "$image"; do
    if [ ! -e "$f" ]; then
        echo "demo: $f is missing; build first (scripts/build.sh)." >&2
        exit 1
    fi
done
echo "demo: running the same flow with quorvane-cli against the simulated backplane instead."

tmp=$(mktemp -d)
"$bin/backplane-sim" --baud 115200 >"$tmp/sim.out" &
sim=$!
cleanup() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# The simulator's first line is its terminal's path.
for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/sim.out")" -ge 1 ] && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.05
done
port=$(head -n 1 "$tmp/sim.out")
if [ -z "$port" ]; then
    echo "demo: the simulated backplane did not start." >&2
    exit 1
fi
echo "demo: simulated backplane on $port"
echo "demo: quorvane-cli --port $port reset version flash $image start"
rc=0
"$bin/quorvane-cli" --port "$port" reset version flash "$image" start || rc=$?
if [ "$rc" -eq 0 ]; then
    echo "demo: done: reset, version, flash download and application start all succeeded."
else
    echo "demo: quorvane-cli ended with exit status $rc." >&2
fi
exit "$rc"
