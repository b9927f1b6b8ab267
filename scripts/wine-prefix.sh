#!/usr/bin/env bash
# Private, throw-away Wine prefixes for running the Windows build's tests.
#
#   scripts/wine-prefix.sh create DIR          make a 64-bit prefix in DIR (quiet; 0.4 s from the template)
#   scripts/wine-prefix.sh remove DIR          end its processes and delete it
#   scripts/wine-prefix.sh com DIR N DEVICE [--listed]
#                                              make COMn of the prefix the Linux device DEVICE (a pty);
#                                              --listed: also in the port lists of the next Wine session
#   scripts/wine-prefix.sh run DIR PROGRAM...  run a Windows program in it (WINEDEBUG=-all)
#
# Sourced, it only defines the qv_wine_* functions.
#
# A fresh "wineboot -i" takes about 10 s, so the first prefix is made once as
# a template (per Wine version, under ${QV_WINE_CACHE:-~/.cache/quorvane}),
# and every prefix after that is a copy of it (0.4 s, 700 MB: Wine keeps a
# copy of each of its DLLs in the prefix). QV_WINE_TEMPLATE=none makes each
# prefix with wineboot instead. The copies are real files, never links into
# the installed Wine: Wine rewrites a prefix's DLLs whenever it finds the
# prefix incomplete or made by another Wine version, and through links it
# would overwrite the system's own Wine (seen here, when two tests raced to
# make one prefix). A prefix made by another Wine is deleted and made anew.
# Mono and Gecko are never offered (mscoree, mshtml off), nothing is added to
# the desktop's menus or file types (winemenubuilder off), and a crash ends the
# program with a non-zero exit code (winedbg off; see qv_wine_env).

qv_wine_tools() {
    QV_WINE64=$(command -v wine64 || true)
    [ -n "$QV_WINE64" ] || QV_WINE64=/usr/lib/wine/wine64
    QV_WINESERVER=/usr/lib/wine/wineserver64
    [ -x "$QV_WINESERVER" ] || QV_WINESERVER=$(command -v wineserver || true)
    if [ ! -x "$QV_WINE64" ] || [ -z "$QV_WINESERVER" ]; then
        echo "wine-prefix: wine64 is not installed (scripts/setup-windows.sh installs it)" >&2
        return 1
    fi
}

# The environment every Wine call of ours runs in (Wine wants an absolute prefix).
qv_wine_env() {
    WINEPREFIX=$(realpath -m "$1")
    export WINEPREFIX
    export WINEARCH=win64
    export WINEDEBUG=${QV_WINEDEBUG:--all}
    # winedbg off: a program that crashes would otherwise be caught by
    # "winedbg --auto", which prints a backtrace and ends it with exit code 0,
    # so a crashed test would pass. Without it the exit code is the
    # exception's low byte (5 for an access violation). QV_WINE_BACKTRACE=1
    # brings winedbg back, for a backtrace.
    local debugger=";winedbg.exe=d"
    [ "${QV_WINE_BACKTRACE:-}" = 1 ] && debugger=""
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d$debugger${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
}

qv_wine_is_prefix() { [ -f "$1/system.reg" ] && [ -d "$1/drive_c/windows" ]; }

# Wine updates a prefix whose .update-timestamp differs from wine.inf's time.
qv_wine_is_current() {
    local inf=/usr/share/wine/wine.inf stamp=""
    read -r stamp <"$1/.update-timestamp" 2>/dev/null || true
    stamp=${stamp%%[!0-9]*}    # Wine writes it with CR LF
    [ -f "$inf" ] && [ -n "$stamp" ] && [ "$stamp" = "$(stat -c %Y "$inf")" ]
}

# wineboot into DIR, Windows 10 reported, its services ended. There is no
# Courier New on Debian and Wine would draw dialogs that ask for it in a
# proportional font: Liberation Mono has the same metrics.
qv_wine_boot() {
    local prefix=$1 log
    mkdir -p "$prefix"
    log=$(mktemp)
    # No display: wineboot would otherwise show its "updating" window.
    # The locks of qv_wine_create stay with it, not with Wine's processes.
    if ! ( exec 8>&- 9>&-; qv_wine_env "$prefix"; unset DISPLAY WAYLAND_DISPLAY
           "$QV_WINE64" wineboot -i && "$QV_WINE64" winecfg -v win10 &&
           "$QV_WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f &&
           "$QV_WINESERVER" -w ) >"$log" 2>&1; then
        echo "wine-prefix: wineboot failed in $prefix:" >&2
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    # Wine points Desktop, Documents and the like at the home folder: a test
    # that saves there would write into it. Plain folders instead.
    local link
    while IFS= read -r -d '' link; do
        rm -f "$link" && mkdir -p "$link"
    done < <(find "$prefix/drive_c/users" -type l -print0)
}

qv_wine_template() {
    local version
    version=$("$QV_WINE64" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')
    echo "${QV_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}/wine-prefix-$version"
}

# The template for this Wine, made under its lock if missing or stale;
# prints its path.
qv_wine_template_ready() {
    local template
    template=$(qv_wine_template)
    mkdir -p "${template%/*}"
    (
        flock 9
        # .qv-template holds the revision of what qv_wine_boot puts in.
        if ! qv_wine_is_prefix "$template" || [ "$(cat "$template/.qv-template" 2>/dev/null)" != 4 ] ||
           ! qv_wine_is_current "$template"; then
            rm -rf "$template"
            qv_wine_boot "$template" || exit 1
            echo 4 >"$template/.qv-template"
        fi
    ) 9>"$template.lock" || return 1
    echo "$template"
}

# A prefix appears whole or not at all: it is made beside its place and
# renamed into it, under a lock beside it, so that tests started in parallel
# (ctest -j, gtest_discover_tests) wait for the one that makes it and never
# see, or remove, a prefix half made or in use.
qv_wine_create() {
    local prefix template work
    [ -n "${1:-}" ] || { echo "wine-prefix: create needs a directory" >&2; return 2; }
    prefix=$(realpath -m "$1")
    qv_wine_tools || return 1
    qv_wine_is_prefix "$prefix" && qv_wine_is_current "$prefix" && return 0
    mkdir -p "${prefix%/*}"
    (
        flock 8
        if qv_wine_is_prefix "$prefix"; then
            qv_wine_is_current "$prefix" && exit 0
            echo "wine-prefix: $prefix was made by another Wine; making it anew" >&2
            qv_wine_remove "$prefix" || exit 1
        fi
        if [ -e "$prefix" ] && [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
            echo "wine-prefix: $prefix exists and is no Wine prefix" >&2
            exit 1
        fi
        work=$prefix.new.$$
        rm -rf "$work"
        if [ "${QV_WINE_TEMPLATE:-}" = none ]; then
            qv_wine_boot "$work" || { rm -rf "$work"; exit 1; }
        else
            template=$(qv_wine_template_ready) || exit 1
            cp -a "$template" "$work"
            rm -f "$work/.qv-template"
        fi
        rmdir "$prefix" 2>/dev/null || true
        mv -T "$work" "$prefix"
    ) 8>"$prefix.lock"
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

# COMn of the prefix is the Linux device given: the link is all CreateFileW
# needs, at once. Port lists (QueryDosDevice, HARDWARE\DEVICEMAP\SERIALCOMM)
# show only ports named in HKLM\Software\Wine\Ports, read when a Wine session
# starts: --listed writes it there too (the running session, if any, must end
# first for the lists to show it).
qv_wine_com() {
    local prefix=$1 number=$2 device=$3 listed=${4:-}
    qv_wine_is_prefix "$prefix" || { echo "wine-prefix: $prefix is no Wine prefix" >&2; return 1; }
    case $number in ''|*[!0-9]*) echo "wine-prefix: COM number expected, not '$number'" >&2; return 2 ;; esac
    [ -n "$device" ] || { echo "wine-prefix: com needs a device" >&2; return 2; }
    ln -sfn "$device" "$prefix/dosdevices/com$number"
    if [ "$listed" = --listed ]; then
        qv_wine_tools || return 1
        ( qv_wine_env "$prefix"
          "$QV_WINE64" reg add 'HKLM\Software\Wine\Ports' /v "COM$number" /d "$device" /f >/dev/null )
    fi
}

# Start the prefix's Wine session ourselves: its wineserver, kept for
# ${QV_WINE_PERSIST:-30} s after its last program, and its system programs
# (services.exe, explorer.exe, ...), started by a first program of ours with
# the session's output going to the prefix's wineserver.log. Else they would
# inherit the standard output of whichever test started first and hold it
# open until the session ends, so that ctest waits seconds for each test.
# The wineserver also opens serial devices without O_NOCTTY and, being a
# session leader, takes the first pty it opens as its controlling terminal:
# when that pty's other end closes it gets SIGHUP and dumps its whole object
# table (some 10,000 lines) to its standard error, which is the log, too.
# A session already running is left be.
qv_wine_server() {
    local prefix
    prefix=$(realpath -m "$1")
    (
        flock 8
        qv_wine_env "$prefix"
        # The session outlives this call: it must not inherit the lock (8>&-).
        if "$QV_WINESERVER" -p"${QV_WINE_PERSIST:-30}" </dev/null >>"$WINEPREFIX/wineserver.log" 2>&1 8>&-; then
            "$QV_WINE64" cmd.exe /c exit 0 </dev/null >>"$WINEPREFIX/wineserver.log" 2>&1 8>&- || true
        fi
    ) 8>"$prefix.lock"
}

qv_wine_run() {
    local prefix=$1
    shift
    qv_wine_tools || return 1
    qv_wine_create "$prefix" || return 1
    qv_wine_server "$prefix"
    ( qv_wine_env "$prefix"; exec "$QV_WINE64" "$@" )
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    command=${1:-}
    shift || true
    case $command in
        create) qv_wine_create "${1:-}" ;;
        remove) qv_wine_remove "${1:-}" ;;
        com)    qv_wine_com "${1:-}" "${2:-}" "${3:-}" "${4:-}" ;;
        run)    qv_wine_run "$@" ;;
        *)      sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
fi
