#!/usr/bin/env bash
# The Windows dialog under Wine in a virtual X server (Xvfb with openbox),
# against the Linux simulator on a pseudo-terminal that is COM5 of a prefix
# of its own: the operator's flow, Reset + Con, Connect, Get Version,
# Download, Start Appl., each checked on the dialog's own controls (enabled
# states, status, action and percentage, the log) by dialog-probe.exe; the
# board's flash byte-exact against the Linux tool's download of the same
# image; a screenshot of the dialog after the download, kept as SHOT; the
# end of the dialog (the close box's command) ends the process within 1 s;
# and at 144 dpi the dialog is half as large again.
#
#   tests/windows/dialog-flows.sh QUORVANE_EXE PROBE_EXE BACKPLANE_SIM PREFIX SHOT.png
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
exe=${1:?usage: dialog-flows.sh QUORVANE_EXE PROBE_EXE BACKPLANE_SIM PREFIX SHOT.png}
probe=${2:?}
sim=${3:?}
prefix=${4:?}
shot=${5:?}
linux_cli=$(dirname "$sim")/quorvane-cli
image=$(dirname "$exe")/BinFiles/Backplane.hex
# shellcheck source=../../scripts/wine-prefix.sh
source "$top/scripts/wine-prefix.sh"
for file in "$exe" "$probe" "$sim" "$linux_cli" "$image"; do
    [ -e "$file" ] || { echo "dialog-flows: $file is missing (build the Linux tree too)" >&2; exit 1; }
done
for tool in Xvfb openbox import; do
    command -v "$tool" >/dev/null || { echo "dialog-flows: $tool is missing (scripts/setup-windows.sh)" >&2; exit 77; }
done
work=$(mktemp -d)
pids=()
failed=0
cleanup() {
    # The prefix is the run's own: made fresh, removed after (700 MB), its
    # programs ended before the X server goes.
    qv_wine_remove "$prefix" >/dev/null 2>&1
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL $*" >&2; failed=$((failed + 1)); }
ok() { echo "ok   $*"; }

# A display of its own, the number chosen by the server.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "dialog-flows: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

qv_wine_tools || exit 1
qv_wine_remove "$prefix" >/dev/null 2>&1
qv_wine_create "$prefix" && qv_wine_server "$prefix" || exit 1
probe() { ( qv_wine_env "$prefix"; exec timeout 120 "$QV_WINE64" "$probe" "$@" ) 2>>"$work/probe.err" | tr -d '\r'; }
# check LABEL PROBE-ARGS...: the probe's wait, with what the dialog shows when it fails.
check() {
    local label=$1
    shift
    if probe "$@" >/dev/null; then
        ok "$label"
    else
        fail "$label: $* (state: $(probe state | tr '\n' '|'); log: $(probe log | tr '\n' '|'))"
    fi
}
# The enabled states of the controls EnableControls sets, in its order, as 0 and 1.
group() {
    probe state | awk '{ s[$1] = $2 } END { split("1004 1007 1005 1008 1002 1014 1000 1001 1006 1003", g, " ");
                                           for (i = 1; i <= 10; ++i) printf "%s", s[g[i]]; print "" }'
}
expect_group() {
    local label=$1 want=$2 got
    got=$(group)
    [ "$got" = "$want" ] && ok "$label: enabled $got" || fail "$label: enabled $got, want $want"
}

# The command line, answered on the output it was started with.
version=$( ( qv_wine_env "$prefix"; exec timeout 60 "$QV_WINE64" "$exe" --version ) 2>&1 | tr -d '\r')
[[ $version == "quorvane "[0-9]* ]] && ok "--version: $version" || fail "--version: '$version'"
demo=$( ( qv_wine_env "$prefix"; exec timeout 60 "$QV_WINE64" "$exe" --demo ) 2>&1 | tr -d '\r'); rc=$?
[[ $demo == *"--demo is for Linux only"* && $demo == *"Usage: quorvane"* ]] && ok "--demo refused" ||
    fail "--demo: '$demo'"
help=$( ( qv_wine_env "$prefix"; exec timeout 60 "$QV_WINE64" "$exe" --help ) 2>&1 | tr -d '\r')
[[ $help == *"--port PORT"* && $help == *"QUORVANE_PORT"* && $help == *"Linux only"* ]] && ok "--help" ||
    fail "--help: '$help'"

# The reference: the Linux tool's download of the same image.
"$sim" --baud 115200 --dump-flash "$work/linux.bin" --link "$work/linux-board" >/dev/null 2>&1 &
ref=$!
for _ in $(seq 100); do [ -e "$work/linux-board" ] && break; sleep 0.05; done
"$linux_cli" --port "$work/linux-board" reset flash "$image" >/dev/null 2>&1 || fail "the Linux tool's reference run"
kill "$ref"; wait "$ref" 2>/dev/null

"$sim" --baud 115200 --dump-flash "$work/windows.bin" >"$work/sim.out" 2>"$work/sim.err" &
board=$!
pids+=($board)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
qv_wine_com "$prefix" 5 "$(head -1 "$work/sim.out")"

( qv_wine_env "$prefix"; exec "$QV_WINE64" "$exe" --port COM5 ) >"$work/dialog.out" 2>"$work/dialog.err" &
dialog=$!
pids+=($dialog)
title=$(probe find 30000) || { fail "no dialog: $(cat "$work/dialog.err")"; exit 1; }
[[ $title == "Velmora - Quorvane Tool - V"[0-9]* ]] && ok "title '$title'" || fail "title '$title'"
size96=$(probe size)

# At the start: the port opened, the engine waits for the bootloader.
check "port opened" wait-log "Serial port opened..." 5000
check "waiting for the bootloader" wait 1012 "- Wait for bootloader" 5000
check "status ..." wait 1013 "..." 5000
expect_group "before the board" 0000110100

# Reset + Con: the banner, the prompt, the commands on.
probe click 1014 >/dev/null
check "Reset + Con: bootloader found" wait-log "Bootloader found..." 15000
check "Reset + Con: Download on" wait-enabled 1003 1 5000
check "Reset + Con: waiting for a command" wait 1012 "- Wait for command" 5000
expect_group "after Reset + Con" 1111111101
# Connect: the connect request alone brings the banner again.
probe click 1002 >/dev/null
check "Connect" wait-log "Connect to bootloader..." 5000
check "Connect: banner again" wait-log "Bootloader found..." 10000
sleep 0.5

# Get Version.
probe click 1000 >/dev/null
check "Get Version" wait-log "Get Version: ZR-2.07-SIM" 10000
check "Get Version: ready" wait 1013 "Ready" 5000
check "Get Version: Download on" wait-enabled 1003 1 5000
sleep 0.5

# Download of the sample image beside the dialog.
probe click 1003 >/dev/null
check "Download: group off" wait-enabled 1003 0 2000
check "Download ready" wait-log "Download ready." 60000
check "Download: 100 %" wait 1011 "100 %" 5000
check "Download: ready" wait 1013 "Ready" 5000
check "Download: commands back" wait-enabled 1003 1 5000
expect_group "after Download" 1111111101
sleep 0.3
import -window root "$shot" 2>"$work/import.err" && ok "screenshot $shot" || fail "screenshot: $(cat "$work/import.err")"

# The "..." of the flash file: the system's file chooser, over the dialog
# (kept as SHOT with -chooser before .png), closed with Escape's command.
probe click 1005 >/dev/null
sleep 1.5
import -window root "${shot%.png}-chooser.png" 2>>"$work/import.err" && ok "chooser screenshot" || fail "chooser screenshot"
( qv_wine_env "$prefix"; exec timeout 20 "$QV_WINE64" "$probe" close-chooser ) >/dev/null 2>&1
check "chooser closed: Download still on" wait-enabled 1003 1 5000

# Start Appl.: the board leaves its bootloader, the commands go off.
probe click 1001 >/dev/null
check "Start Appl." wait-log "Start Application..." 5000
check "Start Appl.: Download off" wait-enabled 1003 0 5000
check "Start Appl.: waiting" wait 1012 "- Wait for bootloader" 5000

# The close box's command ends the process within 1 s.
start=$(date +%s%N)
probe close >/dev/null
for _ in $(seq 200); do kill -0 "$dialog" 2>/dev/null || break; sleep 0.01; done
ms=$(( ($(date +%s%N) - start) / 1000000 ))
if kill -0 "$dialog" 2>/dev/null; then
    fail "the dialog still runs $ms ms after the close command"
else
    wait "$dialog"; rc=$?
    [ "$ms" -le 1000 ] && ok "ended in $ms ms, exit $rc" || fail "ended only after $ms ms"
fi

# High DPI: at 144 dots an inch (a new session reads it) the dialog units
# scale, so the dialog and its controls are half as large again (within the
# rounding of the font's widths: 7 pixels a character at 96, 10 at 144).
( qv_wine_env "$prefix"; "$QV_WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
  "$QV_WINESERVER" -k; "$QV_WINESERVER" -w ) >/dev/null 2>&1
qv_wine_server "$prefix"
( qv_wine_env "$prefix"; exec "$QV_WINE64" "$exe" --port COM9 ) >/dev/null 2>&1 &
pids+=($!)
if probe find 30000 >/dev/null; then
    size144=$(probe size)
    probe close >/dev/null
    if awk -v a="$size96" -v b="$size144" 'BEGIN { split(a, x, " "); split(b, y, " ");
            for (i = 1; i <= 4; ++i) { r = y[i] / x[i]; if (r < 1.35 || r > 1.65) exit 1 } }'; then
        ok "144 dpi: $size144 against $size96 at 96"
    else
        fail "144 dpi: $size144 against $size96 at 96 (want 1.5 times)"
    fi
else
    fail "no dialog at 144 dpi"
fi

kill "$board"; wait "$board" 2>/dev/null
if [ -s "$work/windows.bin" ] && cmp -s "$work/linux.bin" "$work/windows.bin"; then
    ok "flash byte-exact ($(stat -c %s "$work/windows.bin") bytes)"
else
    fail "the board's flash differs from the Linux tool's download"
fi
echo "dialog-flows: $failed failed"
[ "$failed" -eq 0 ]
