#!/usr/bin/env bash
# The cross build's CMAKE_CROSSCOMPILING_EMULATOR: runs a Windows program
# under wine64 in the build tree's private prefix (BUILD/wine-prefix, made on
# first use), WINEDEBUG=-all. QV_WINEPREFIX names another prefix.
#
#   cmake/wine-run.sh PROGRAM.exe [ARGS...]
#
# The exit code is the program's (Wine passes the low 8 bits of the Windows
# exit code). Standard input, output and error are the Linux ones.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../scripts/wine-prefix.sh
source "$here/../scripts/wine-prefix.sh"

program=${1:?"usage: wine-run.sh PROGRAM.exe [ARGS...]"}
prefix=${QV_WINEPREFIX:-}
if [ -z "$prefix" ]; then
    # The build tree is the nearest folder above the program with a CMakeCache.txt.
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
        dir=$(dirname "$dir")
    done
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "wine-run: $program is in no build tree; set QV_WINEPREFIX" >&2
        exit 125
    fi
    prefix=$dir/wine-prefix
fi
qv_wine_tools
qv_wine_create "$prefix"
qv_wine_server "$prefix"
qv_wine_env "$prefix"
exec "$QV_WINE64" "$@"
