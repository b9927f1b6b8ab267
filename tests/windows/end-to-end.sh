#!/usr/bin/env bash
# End to end under Wine: the Linux simulator on a pseudo-terminal is COMn of
# the Wine prefix, and the Windows quorvane-cli.exe talks to it as to a board.
#
#   tests/windows/end-to-end.sh QUORVANE_CLI_EXE BACKPLANE_SIM PREFIX
#
# The port lists (ports, --port auto, QUORVANE_PORT); the download checked
# byte-exact (the simulator's flash after the Windows run equals its flash
# after the Linux tool's run of the same image), also tick-paced with split,
# noisy replies; a gang of two with one failing (5); Ctrl-C in a download (130, the
# port free after); and the faults, each with its exit code and its words: a
# silent board (3), a checksum reply (5), a hang-up (2), a missing file (4),
# a device as the HEX file (4), a missing port (2). The gang's records by
# station (results FILE --by station), and a database URI refused (1): this
# build has none.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
exe=${1:?usage: end-to-end.sh QUORVANE_CLI_EXE BACKPLANE_SIM PREFIX}
sim=${2:?}
prefix=${3:?}
linux_cli=$(dirname "$sim")/quorvane-cli
image=$(dirname "$sim")/BinFiles/Backplane.hex
# shellcheck source=../../scripts/wine-prefix.sh
source "$top/scripts/wine-prefix.sh"
for file in "$exe" "$sim" "$linux_cli" "$image"; do
    [ -e "$file" ] || { echo "end-to-end: $file is missing (build the Linux tree first)" >&2; exit 1; }
done
work=$(mktemp -d)
sims=()
failed=0
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    unlink_ptys
    rm -rf "$work"
}
trap cleanup EXIT

qv_wine_tools && qv_wine_create "$prefix" && qv_wine_server "$prefix" || exit 1
# Links to pseudo-terminals go with the run: an old one may point at a
# number another program holds by now.
unlink_ptys() {
    local link
    for link in "$prefix"/dosdevices/com*; do
        case $(readlink "$link") in /dev/pts/*) rm -f "$link" ;; esac
    done
}
unlink_ptys

# start_sim N ARGS...: a simulator as COMn; its pty in $work/simN.pty.
start_sim() {
    local n=$1
    shift
    "$sim" --baud 115200 "$@" >"$work/sim$n.out" 2>"$work/sim$n.err" &
    sims+=($!)
    for _ in $(seq 100); do
        [ -s "$work/sim$n.out" ] && break
        sleep 0.05
    done
    qv_wine_com "$prefix" "$n" "$(head -1 "$work/sim$n.out")"
}

# run_win LABEL ARGS...: the Windows tool, its exit code in $rc, its words in $work/LABEL.out and .err.
run_win() {
    local label=$1
    shift
    ( qv_wine_env "$prefix"; exec timeout 120 "$QV_WINE64" "$exe" "$@" ) >"$work/$label.out" 2>"$work/$label.err"
    rc=$?
}

check() {
    local label=$1 want_rc=$2 want_text=$3
    if [ "$rc" -ne "$want_rc" ] || ! cat "$work/$label.out" "$work/$label.err" | grep -qF -- "$want_text"; then
        echo "FAIL $label: exit $rc (want $want_rc), want \"$want_text\" in:" >&2
        cat "$work/$label.out" "$work/$label.err" | sed 's/^/    /' >&2
        failed=$((failed + 1))
    else
        echo "ok   $label: exit $rc, \"$want_text\""
    fi
}

# The port lists show only ports named to Wine before its session starts:
# a prefix of their own, whose session no other test shares.
ports_prefix=$work/ports-prefix
if qv_wine_create "$ports_prefix"; then
    start_sim 3
    qv_wine_com "$ports_prefix" 3 "$(head -1 "$work/sim3.out")" --listed
    ( qv_wine_env "$ports_prefix"; "$QV_WINESERVER" -k; "$QV_WINESERVER" -w ) 2>/dev/null
    qv_wine_server "$ports_prefix"
    main_prefix=$prefix
    prefix=$ports_prefix
    run_win ports ports
    check ports 0 "COM3  (serial)"
    run_win auto --port auto version
    check auto 2 "no USB serial port found; other serial ports:"
    QUORVANE_PORT=COM77 run_win env-port version
    check env-port 2 "the port was taken from QUORVANE_PORT"
    prefix=$main_prefix
    qv_wine_remove "$ports_prefix"
else
    echo "FAIL a prefix for the port lists" >&2
    failed=$((failed + 1))
fi

# The cases that need no step of the engine.
run_win missing-port --port COM99 version
check missing-port 2 "The port COM99 is not present on this computer"
start_sim 4
run_win missing-file --port COM4 flash "$work/none.hex"
check missing-file 4 "none.hex"
run_win device-file --port COM4 flash 'NUL'
check device-file 4 "is a character device, not a regular file"

# stop_sim: ends the last simulator started, which writes its flash as it ends.
stop_sim() {
    kill "${sims[-1]}" 2>/dev/null
    wait "${sims[-1]}" 2>/dev/null
}

# Byte-exact: the Linux tool's flash and the Windows tool's flash of one image.
"$sim" --baud 115200 --dump-flash "$work/linux.bin" --link "$work/linux-board" >/dev/null 2>&1 &
sims+=($!)
for _ in $(seq 100); do [ -e "$work/linux-board" ] && break; sleep 0.05; done
"$linux_cli" --port "$work/linux-board" reset version flash "$image" start >/dev/null 2>&1 ||
    { echo "FAIL the Linux tool's reference run" >&2; failed=$((failed + 1)); }
stop_sim
start_sim 5 --dump-flash "$work/windows.bin"
run_win flash --port COM5 reset version flash "$image" start
stop_sim
check flash 0 "start: the application is running on COM5"
if cmp -s "$work/linux.bin" "$work/windows.bin" && [ -s "$work/windows.bin" ]; then
    echo "ok   flash: byte-exact ($(stat -c %s "$work/windows.bin") bytes)"
else
    echo "FAIL flash: the board's flash differs from the Linux tool's" >&2
    failed=$((failed + 1))
fi

# Replies a byte at a time with noise between them: the bytes reach the
# engine in their order however the listener and the reads meet; tick-paced,
# so that the steps come from the timer's ticks alone.
start_sim 9 --split --split-gap 1 --noise --dump-flash "$work/split.bin"
run_win split --port COM9 --tick-paced reset flash "$image"
stop_sim
check split 0 "Ready"
cmp -s "$work/linux.bin" "$work/split.bin" || { echo "FAIL split: the flash differs" >&2; failed=$((failed + 1)); }

# A gang of two on COM10 and above (\\.\COMn), children of the tool in a
# job: the good board byte-exact, the failing one named, and one record each
# in the results file (LockFileEx).
start_sim 10 --dump-flash "$work/gang10.bin"
start_sim 12 --reply-char 5:C
run_win gang --port COM10,COM12 --results "$work/results.jsonl" reset flash "$image"
kill "${sims[-1]}" "${sims[-2]}" 2>/dev/null
wait "${sims[-1]}" "${sims[-2]}" 2>/dev/null
check gang 5 "1 of 2 boards failed: COM12"
cmp -s "$work/linux.bin" "$work/gang10.bin" || { echo "FAIL gang: COM10's flash differs" >&2; failed=$((failed + 1)); }
records=$(grep -c '"port":"COM1[02]"' "$work/results.jsonl" 2>/dev/null)
[ "$records" = 2 ] || { echo "FAIL gang: $records records, want 2" >&2; failed=$((failed + 1)); }

# The gang's records asked by station: both boards, one passed.
run_win results-by results "$work/results.jsonl" --by station
check results-by 0 "50.0"
grep -qx "By station" "$work/results-by.out" && grep -qE '^ +2 +1 +1 +0 +50\.0 %' "$work/results-by.out" ||
    { echo "FAIL results-by: no table by station" >&2; failed=$((failed + 1)); }
run_win results-html results "$work/results.jsonl" --html "$work/report.html"
check results-html 0 "report.html"
grep -q '<svg' "$work/report.html" 2>/dev/null && [ ! -e "$work/report.html.tmp" ] ||
    { echo "FAIL results-html: no page with its charts" >&2; failed=$((failed + 1)); }

# A database is Linux-only: refused before any board, in one line, exit 1,
# the password never shown; from the command line, the environment, and results.
secret=s3cret-pw
no_db="this build has no PostgreSQL support (Linux only); use a results file"
refused() {
    local label=$1
    check "$label" 1 "$no_db"
    local lines
    lines=$(cat "$work/$label.out" "$work/$label.err" | wc -l)
    if [ "$lines" != 1 ] || cat "$work/$label.out" "$work/$label.err" | grep -qF "$secret"; then
        echo "FAIL $label: want one line without the password, got $lines:" >&2
        sed 's/^/    /' "$work/$label.out" "$work/$label.err" >&2
        failed=$((failed + 1))
    fi
}
run_win db-gang --port COM4,COM5 --results "postgresql://station:$secret@db.example/line" reset flash "$image"
refused db-gang
QUORVANE_RESULTS="postgres://station:$secret@db.example/line" run_win db-env station --ports "COM4" reset flash "$image"
refused db-env
run_win db-results results "postgresql://station:$secret@db.example/line" --by station
refused db-results

# Ctrl-C (SIGINT to the Wine process reaches the console handler): exit 130
# in the middle of a download, and the port is free for the next run.
start_sim 11
# One SIGINT: timeout without --foreground sends it to its process group as
# well, and a second one ends the tool at once, as it does on Linux.
( qv_wine_env "$prefix"; exec timeout --foreground 120 "$QV_WINE64" "$exe" --port COM11 reset flash "$image" ) \
    >"$work/interrupt.out" 2>"$work/interrupt.err" &
pid=$!
sleep 1.5
kill -INT "$pid"
wait "$pid"
rc=$?
check interrupt 130 "interrupted (SIGINT)"
# The board is left in its download: a reset brings it back.
run_win after-interrupt --port COM11 reset version
check after-interrupt 0 "ZR-2.07-SIM"

start_sim 6 --deaf
run_win silent --port COM6 --timeout 3 version
check silent 3 "no answer"
start_sim 7 --reply-char 5:C
run_win checksum --port COM7 reset flash "$image"
check checksum 5 "checksum error"
start_sim 8 --hangup-after 20
run_win hangup --port COM8 reset flash "$image"
check hangup 2 "COM8"

echo "end-to-end: $failed failed"
[ "$failed" -eq 0 ]
