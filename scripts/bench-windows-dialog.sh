#!/usr/bin/env bash
# The Windows dialog's numbers under Wine, in a virtual X server with openbox:
#   1. its refresh under a line-speed flood (11,520 B/s of LF-only text for
#      10 s): the longest interval between two refresh ticks its message loop
#      took, and the longest its loop stayed away from a 10 ms timer of its
#      own (refresh-gap.exe, the real modal run of the dialog); as for the Qt
#      dialog, the refresh may come at most 200 ms late (interval < 450 ms)
#      and the loop stay away less than 200 ms;
#   2. its idle CPU (the Wine process and the wineserver, from /proc, for
#      10 s, the board silent) against the Qt dialog's on the same display;
#   3. the end at 20 random moments (idle, Reset + Con, download; every
#      second run under a line-speed flood) ends the process within 1 s.
#
#   scripts/bench-windows-dialog.sh [WINDOWS_BUILD [LINUX_BUILD]]   (build-windows, build)
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
win=$(cd "${1:-$top/build-windows}" && pwd)
linux=$(cd "${2:-$top/build}" && pwd)
# shellcheck source=wine-prefix.sh
source "$top/scripts/wine-prefix.sh"
prefix=$win/wine-prefix-bench
work=$(mktemp -d)
pids=()
cleanup() {
    qv_wine_remove "$prefix" >/dev/null 2>&1
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
qv_wine_tools && qv_wine_create "$prefix" && qv_wine_server "$prefix" || exit 1
wine() { ( qv_wine_env "$prefix"; exec "$QV_WINE64" "$@" ); }
probe() { wine "$win/bin/windows_DialogProbe.exe" "$@" 2>/dev/null | tr -d '\r'; }
# The wineserver of this prefix (other prefixes may have theirs running).
wineserver_pid() {
    local pid want
    want=$(realpath -m "$prefix")
    for pid in $(pgrep -f wineserver64); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$want" && { echo "$pid"; return; }
    done
}
# CPU ticks (user + system) of a process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The Windows program's process under Wine: the newest one whose command line names it.
wine_pid() { pgrep -n -f "$1"; }

echo "== 1. refresh gap under a line-speed flood (11,520 B/s, LF-only, 10 s)"
python3 "$top/bench/windows-dialog/pty-flood.py" 11520 12 >"$work/flood.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/flood.out" ] && break; sleep 0.05; done
qv_wine_com "$prefix" 6 "$(head -1 "$work/flood.out")"
result=$(wine "$win/bin/refresh-gap.exe" COM6 10 2>/dev/null | tr -d '\r')
sleep 2.2
echo "   $result; flood bytes written $(sed -n 2p "$work/flood.out")"
gap=$(awk '{ print $4 }' <<<"$result")
loop_gap=$(awk '{ print $8 }' <<<"$result")

echo "== 2. idle CPU for 10 s: the Windows dialog under Wine against the Qt dialog"
"$linux/bin/backplane-sim" --baud 115200 --deaf >"$work/sim-idle.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim-idle.out" ] && break; sleep 0.05; done
device=$(head -1 "$work/sim-idle.out")
qv_wine_com "$prefix" 5 "$device"
wine "$win/bin/quorvane.exe" --port COM5 >/dev/null 2>&1 &
probe find 20000 >/dev/null
sleep 2
dialog=$(wine_pid 'quorvane.exe --port COM5')
server=$(wineserver_pid)
d0=$(ticks "$dialog"); s0=$(ticks "$server")
sleep 10
d1=$(ticks "$dialog"); s1=$(ticks "$server")
probe close >/dev/null
wine_cpu=$(( d1 - d0 + s1 - s0 ))
echo "   Windows dialog: $(( d1 - d0 )) ticks + wineserver $(( s1 - s0 )) ticks of 1/$hz s"
QT_QPA_PLATFORM=xcb "$linux/bin/quorvane" --port "$device" >/dev/null 2>&1 &
qt=$!
pids+=($qt)
sleep 3
q0=$(ticks "$qt")
sleep 10
q1=$(ticks "$qt")
kill "$qt"; wait "$qt" 2>/dev/null
qt_cpu=$(( q1 - q0 ))
echo "   Qt dialog: $qt_cpu ticks"
ratio=$(awk -v w="$wine_cpu" -v q="$qt_cpu" 'BEGIN { if (q == 0) q = 1; printf "%.2f", w / q }')
echo "   ratio $ratio (Windows / Qt; a tick is 1/$hz s, so a small count is coarse)"

echo "== 3. the end at 20 random moments, each within 1 s"
"$linux/bin/backplane-sim" --baud 115200 >"$work/sim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
qv_wine_com "$prefix" 5 "$(head -1 "$work/sim.out")"
worst=0
late=0
RANDOM=20270101
for run in $(seq 20); do
    if [ $((run % 2)) = 0 ]; then
        # Every second run on a line-speed flood instead of the board.
        python3 "$top/bench/windows-dialog/pty-flood.py" 11520 8 >"$work/flood$run.out" &
        pids+=($!)
        for _ in $(seq 100); do [ -s "$work/flood$run.out" ] && break; sleep 0.05; done
        qv_wine_com "$prefix" 6 "$(head -1 "$work/flood$run.out")"
        port=COM6
    else
        port=COM5
    fi
    wine "$win/bin/quorvane.exe" --port $port >/dev/null 2>&1 &
    probe find 20000 >/dev/null
    pid=$(wine_pid "quorvane.exe --port $port")
    # The operator's flow meanwhile: Reset + Con at once, Download a second later.
    ( probe click 1014 >/dev/null; sleep 1.2; probe click 1003 >/dev/null ) &
    flow=$!
    at_ms=$(( RANDOM % 3500 ))
    sleep "$(awk -v ms="$at_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
    start=$(date +%s%N)
    probe close >/dev/null
    while kill -0 "$pid" 2>/dev/null; do
        [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 5000 ] && break
        sleep 0.005
    done
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    wait "$flow" 2>/dev/null
    kill "$pid" 2>/dev/null
    [ "$ms" -gt "$worst" ] && worst=$ms
    [ "$ms" -gt 1000 ] && late=$((late + 1))
    echo "   run $run ($port$([ $port = COM6 ] && echo ", flood")): end at $at_ms ms, process gone $ms ms later"
done
echo
echo "refresh under flood: longest interval ${gap:-?} ms (period 250, goal < 450), loop away ${loop_gap:-?} ms (goal < 200)"
echo "idle CPU ratio Windows/Qt: $ratio (goal <= 1.5)"
echo "end at 20 random moments: worst $worst ms, $late over 1 s (goal: none)"
