#!/usr/bin/env bash
# The dialog's rules against the Windows view (app_WinDialogRulesTest.exe)
# under Wine, in a virtual X server of its own and a prefix of its own, with
# a window manager, and a silent board (the Linux simulator, deaf, on a pseudo-terminal) as COM7
# for the "Reset + Con" cases.
#
#   tests/windows/dialog-rules.sh TEST_EXE BACKPLANE_SIM PREFIX [GTEST ARGS...]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
program=${1:?usage: dialog-rules.sh TEST_EXE BACKPLANE_SIM PREFIX}
sim=${2:?}
prefix=${3:?}
shift 3
# shellcheck source=../../scripts/wine-prefix.sh
source "$top/scripts/wine-prefix.sh"
command -v Xvfb >/dev/null || { echo "dialog-rules: Xvfb is missing (scripts/setup-windows.sh)" >&2; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
    # The prefix is the run's own: made fresh, removed after (700 MB), its
    # programs ended before the X server goes.
    qv_wine_remove "$prefix" >/dev/null 2>&1
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "dialog-rules: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
# A window manager: without one Wine waits 2 s for each hidden window's
# withdrawn state.
if command -v openbox >/dev/null; then
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
fi

qv_wine_tools || exit 1
qv_wine_remove "$prefix" >/dev/null 2>&1
qv_wine_create "$prefix" && qv_wine_server "$prefix" || exit 1
if [ -x "$sim" ]; then
    "$sim" --baud 115200 --deaf >"$work/sim.out" 2>"$work/sim.err" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
    qv_wine_com "$prefix" 7 "$(head -1 "$work/sim.out")" && export QV_SILENT_PORT=COM7
fi
( qv_wine_env "$prefix"; exec timeout 240 "$QV_WINE64" "$program" "$@" )
