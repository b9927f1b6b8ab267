#!/usr/bin/env bash
# The Windows build's figures under Wine beside the Linux build's, on this
# machine: the Linux simulator, paced at 115200 baud, plays the board on a
# pseudo-terminal that is COMn of a Wine prefix of the benchmark's own.
#
#   scripts/bench-windows.sh [LINUX_BUILD [WINDOWS_BUILD]]   (build, build-windows)
#
# - Downloads of 2,000 lines of 16-byte records by quorvane-cli, tick-paced
#   and reply-driven, each build: lines per second from the tool's own
#   "elapsed" (--json), and the share of the wire (a line and its reply, 10
#   bits a byte).
# - The 2000-step countdown: quorvane-countdown.exe times ten countdowns of
#   the Windows timer as the engine counts its steps.
# - CPU while the engine waits: quorvane-cli's "version" against a board
#   that stays silent (the engine ticks, nothing comes, 10 s), less the CPU of
#   a run that starts and ends at once; under Wine the process and the
#   prefix's wineserver together. And the Windows timer with nothing due.
# Both builds must exist (scripts/build.sh, scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
linux=$(realpath "${1:-build}")
windows=$(realpath "${2:-build-windows}")
# shellcheck source=wine-prefix.sh
source scripts/wine-prefix.sh
for file in "$linux/bin/backplane-sim" "$linux/bin/quorvane-cli" "$windows/bin/quorvane-cli.exe" \
            "$windows/bin/quorvane-countdown.exe"; do
    [ -x "$file" ] || { echo "bench-windows: $file is missing" >&2; exit 1; }
done
work=$(mktemp -d)
prefix=$work/wine-prefix
sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    qv_wine_remove "$prefix" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all
qv_wine_tools && qv_wine_create "$prefix" && qv_wine_server "$prefix"

# 2,000 data records of 16 bytes from address 0, then the end record.
awk 'BEGIN {
    for (i = 0; i < 256; i++) hex[i] = sprintf("%02X", i)
    for (n = 0; n < 2000; n++) {
        addr = n * 16; sum = 16 + int(addr / 256) % 256 + addr % 256
        line = ":10" sprintf("%04X", addr % 65536) "00"
        for (k = 0; k < 16; k++) { b = (n * 7 + k * 13) % 256; line = line hex[b]; sum += b }
        print line hex[(256 - sum % 256) % 256]
    }
    print ":00000001FF"
}' >"$work/image.hex"
# A line and its one-character reply on the wire: 10 bits a byte.
wire_lines_per_s=$(awk 'NR == 1 { printf "%.3f", 115200 / 10 / (length($0) + 1 + 1) }' "$work/image.hex")

# start_sim ARGS...: the board on a fresh pty, as COM5 of the prefix and as $work/board.
start_sim() {
    rm -f "$work/board"
    "$linux/bin/backplane-sim" --baud 115200 --link "$work/board" "$@" >"$work/sim.out" 2>/dev/null &
    sim_pid=$!
    for _ in $(seq 100); do [ -e "$work/board" ] && break; sleep 0.05; done
    qv_wine_com "$prefix" 5 "$(head -1 "$work/sim.out")"
}
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}
run_linux() { "$linux/bin/quorvane-cli" --port "$work/board" "$@"; }
run_windows() { ( qv_wine_env "$prefix"; exec "$QV_WINE64" "$windows/bin/quorvane-cli.exe" --port COM5 "$@" ); }

# download BUILD [--tick-paced]: prints "LINES_PER_S SHARE_OF_WIRE".
download() {
    local build=$1
    shift
    start_sim
    "run_$build" --json "$@" reset flash "$work/image.hex" >"$work/json" 2>/dev/null || true
    stop_sim
    sed -n 's/.*"command":"flash","status":"ok".*"lines_sent":\([0-9]*\).*"elapsed":\([0-9.]*\).*/\1 \2/p' "$work/json" |
        awk -v wire="$wire_lines_per_s" '{ printf "%.0f %.3f\n", $1 / $2, $1 / $2 / wire }'
}

# The wineserver of the benchmark's prefix (others may run on this machine).
wineserver_pid() {
    local pid
    for pid in $(pgrep -x wineserver64 2>/dev/null; pgrep -x wineserver 2>/dev/null); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix"; then
            echo "$pid"
            return
        fi
    done
}
# Clock ticks of user and system CPU of a process so far.
proc_ticks() { [ -n "$1" ] && awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# cpu_of COMMAND...: the CPU seconds it takes, its children and the wineserver's share included.
cpu_of() {
    local server before after ticks
    server=$(wineserver_pid)
    before=$(proc_ticks "$server")
    local TIMEFORMAT='%U %S'
    ticks=$( { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
    after=$(proc_ticks "$server")
    awk -v t="$ticks" -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { split(t, p, " "); printf "%.3f\n", p[1] + p[2] + (a - b) / hz }'
}

# waiting_cpu BUILD: CPU of 10 s of waiting for a silent board, less a start and end.
waiting_cpu() {
    local build=$1 wait base
    start_sim --deaf
    wait=$(cpu_of "run_$build" version)
    stop_sim
    base=$(cpu_of "run_$build" --help)
    awk -v w="$wait" -v b="$base" 'BEGIN { printf "%.3f\n", w - b }'
}

echo "downloads: 2,000 lines of 16-byte records at 115200 baud (the wire: $wire_lines_per_s lines/s) ..." >&2
read -r lt_rate lt_share < <(download linux --tick-paced)
read -r lr_rate lr_share < <(download linux)
read -r wt_rate wt_share < <(download windows --tick-paced)
read -r wr_rate wr_share < <(download windows)

echo "countdown: ten of 2000 steps under Wine ..." >&2
( qv_wine_env "$prefix"; exec "$QV_WINE64" "$windows/bin/quorvane-countdown.exe" count 10 ) >"$work/countdown"
read -r cd_mean cd_spread < <(awk '/^countdown/ { n++; s += $2; if (n == 1 || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
    END { if (n) printf "%.4f %.2f\n", s / n, (hi - lo) * 1000 }' "$work/countdown")

echo "CPU while waiting: 10 s for a silent board, each build ..." >&2
linux_wait=$(waiting_cpu linux)
windows_wait=$(waiting_cpu windows)
idle_wait=$(cpu_of bash -c "source '$top/scripts/wine-prefix.sh'; qv_wine_env '$prefix';
                            exec \"\$QV_WINE64\" '$windows/bin/quorvane-countdown.exe' wait 10")
idle_base=$(cpu_of bash -c "source '$top/scripts/wine-prefix.sh'; qv_wine_env '$prefix';
                            exec \"\$QV_WINE64\" '$windows/bin/quorvane-cli.exe' --help")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f×", a / b; else print "-" }'; }
cat <<EOF

| figure (115200 baud, 16-byte records) | Linux | Windows under Wine | goal under Wine |
|---|---|---|---|
| tick-paced | $lt_rate lines/s, $lt_share of the wire | $wt_rate lines/s, $wt_share of the wire | ≥ 0.62 |
| reply-driven | $lr_rate lines/s, $lr_share of the wire | $wr_rate lines/s, $wr_share of the wire | ≥ 0.90 |
| 2000-step countdown, mean of 10 (spread) | | $cd_mean s ($cd_spread ms) | 2.000 s ± 0.5 % |
| CPU while waiting 10 s, the engine ticking | $linux_wait s | $windows_wait s, $(ratio "$windows_wait" "$linux_wait") | ≤ 1.5× |
| CPU while waiting 10 s, the timer with nothing due | | $(awk -v a="$idle_wait" -v b="$idle_base" 'BEGIN { printf "%.3f", a - b }') s | |
EOF
