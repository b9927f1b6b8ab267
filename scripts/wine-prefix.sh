#!/usr/bin/env bash
# Private, throw-away Wine prefixes for running the Windows build's tests.
#
#   scripts/wine-prefix.sh create DIR          make a 64-bit prefix in DIR (quiet; ~0.1 s from the template)
#   scripts/wine-prefix.sh remove DIR          end its processes and delete it
#   scripts/wine-prefix.sh com DIR N DEVICE    make COMn of the prefix the Linux device DEVICE (a pty)
#   scripts/wine-prefix.sh run DIR PROGRAM...  run a Windows program in it (WINEDEBUG=-all)
#
# Sourced, it only defines the qv_wine_* functions.
#
# A fresh "wineboot -i" takes about 10 s and copies some 700 MB of Wine's DLLs
# into the prefix. So the first prefix is made once as a template (per Wine
# version, under ${QV_WINE_CACHE:-~/.cache/quorvane}), its DLL copies replaced
# by links to the installed Wine (19 MB left), and every prefix after that is a
# copy of it. QV_WINE_TEMPLATE=none makes each prefix with wineboot instead.
# Mono and Gecko are never offered (mscoree, mshtml off), and nothing is added
# to the desktop's menus or file types (winemenubuilder off).

qv_wine_tools() {
    QV_WINE64=$(command -v wine64 || true)
    [ -n "$QV_WINE64" ] || QV_WINE64=/usr/lib/wine/wine64
    QV_WINESERVER=/usr/lib/wine/wineserver64
    [ -x "$QV_WINESERVER" ] || QV_WINESERVER=$(command -v wineserver || true)
    if [ ! -x "$QV_WINE64" ] || [ -z "$QV_WINESERVER" ]; then
        echo "wine-prefix: wine64 is not installed (scripts/setup-windows.sh installs it)" >&2
        return 1
    fi
    QV_WINE_LIBDIR=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
}

# The environment every Wine call of ours runs in.
qv_wine_env() {
    export WINEPREFIX=$1
    export WINEARCH=win64
    export WINEDEBUG=${QV_WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
}

qv_wine_is_prefix() { [ -f "$1/system.reg" ] && [ -d "$1/drive_c/windows" ]; }

# Replace the copies of Wine's own DLLs and programs with links to them.
qv_wine_link_builtins() {
    local prefix=$1 f name
    while IFS= read -r -d '' f; do
        name=${f##*/}
        if [ -f "$QV_WINE_LIBDIR/$name" ] && cmp -s "$f" "$QV_WINE_LIBDIR/$name"; then
            ln -sf "$QV_WINE_LIBDIR/$name" "$f"
        fi
    done < <(find "$prefix/drive_c/windows" -type f -size +1k -print0)
}

# wineboot into DIR, Windows 10 reported, its services ended.
qv_wine_boot() {
    local prefix=$1 log
    mkdir -p "$prefix"
    log=$(mktemp)
    # No display: wineboot would otherwise show its "updating" window.
    if ! ( qv_wine_env "$prefix"; unset DISPLAY WAYLAND_DISPLAY
           "$QV_WINE64" wineboot -i && "$QV_WINE64" winecfg -v win10 && "$QV_WINESERVER" -w ) >"$log" 2>&1; then
        echo "wine-prefix: wineboot failed in $prefix:" >&2
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

qv_wine_template() {
    local version
    version=$("$QV_WINE64" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')
    echo "${QV_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}/wine-prefix-$version"
}

qv_wine_create() {
    local prefix=$1 template
    [ -n "$prefix" ] || { echo "wine-prefix: create needs a directory" >&2; return 2; }
    qv_wine_tools || return 1
    qv_wine_is_prefix "$prefix" && return 0
    if [ -e "$prefix" ] && [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
        echo "wine-prefix: $prefix exists and is no Wine prefix" >&2
        return 1
    fi
    if [ "${QV_WINE_TEMPLATE:-}" = none ]; then
        qv_wine_boot "$prefix"
        return
    fi
    template=$(qv_wine_template)
    mkdir -p "${template%/*}"
    (
        # Parallel test runs wait for the one that makes the template.
        flock 9
        if ! qv_wine_is_prefix "$template" || [ ! -f "$template/.qv-template" ]; then
            rm -rf "$template"
            qv_wine_boot "$template" || exit 1
            qv_wine_link_builtins "$template"
            touch "$template/.qv-template"
        fi
        rm -rf "$prefix"
        mkdir -p "${prefix%/*}"
        cp -a "$template" "$prefix"
        rm -f "$prefix/.qv-template"
    ) 9>"$template.lock"
}

qv_wine_remove() {
    local prefix=$1
    [ -n "$prefix" ] && [ -e "$prefix" ] || return 0
    if ! qv_wine_is_prefix "$prefix"; then
        echo "wine-prefix: $prefix is no Wine prefix; not removed" >&2
        return 1
    fi
    qv_wine_tools || return 1
    ( qv_wine_env "$prefix"; "$QV_WINESERVER" -k 2>/dev/null; "$QV_WINESERVER" -w 2>/dev/null ) || true
    rm -rf "$prefix"
}

# COMn of the prefix is the Linux device given (Wine opens it as a serial port).
qv_wine_com() {
    local prefix=$1 number=$2 device=$3
    qv_wine_is_prefix "$prefix" || { echo "wine-prefix: $prefix is no Wine prefix" >&2; return 1; }
    case $number in ''|*[!0-9]*) echo "wine-prefix: COM number expected, not '$number'" >&2; return 2 ;; esac
    ln -sfn "$device" "$prefix/dosdevices/com$number"
}

qv_wine_run() {
    local prefix=$1
    shift
    qv_wine_tools || return 1
    qv_wine_create "$prefix" || return 1
    ( qv_wine_env "$prefix"; exec "$QV_WINE64" "$@" )
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    command=${1:-}
    shift || true
    case $command in
        create) qv_wine_create "${1:-}" ;;
        remove) qv_wine_remove "${1:-}" ;;
        com)    qv_wine_com "${1:-}" "${2:-}" "${3:-}" ;;
        run)    qv_wine_run "$@" ;;
        *)      sed -n '2,8s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
fi
