#!/usr/bin/env bash
# The installer under Wine, silently, in a prefix of its own: /S /PATH puts
# both programs, the sample image, the uninstaller, the Start-menu entry, the
# Uninstall key and the PATH entry in place, and the installed programs run
# (the command-line tool found through the PATH); then the uninstaller, run
# silently too, leaves the prefix's files and registry as they were before,
# but for what Windows itself leaves (below).
#
#   tests/windows/installer.sh INSTALLER.exe PREFIX
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
installer=${1:?usage: installer.sh INSTALLER.exe PREFIX}
prefix=${2:?}
# shellcheck source=../../scripts/wine-prefix.sh
source "$top/scripts/wine-prefix.sh"
[ -f "$installer" ] || { echo "installer: $installer is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The session ends soon after its last program, so that waiting for it
# (settle) is short.
export QV_WINE_PERSIST=1
qv_wine_tools || exit 1
qv_wine_remove "$prefix" >/dev/null 2>&1
qv_wine_create "$prefix" && qv_wine_server "$prefix" || exit 1
unset DISPLAY WAYLAND_DISPLAY
wine() { ( qv_wine_env "$prefix"; exec timeout 120 "$QV_WINE64" "$@" ); }
settle() { ( qv_wine_env "$prefix"; "$QV_WINESERVER" -w ); }

# What the prefix holds: every path under drive_c, and every registry line
# with the key it is in. Left out: the users' Temp folders (the uninstaller
# runs from a copy there, which Windows deletes at the next start), the
# keys' time stamps, and the display adapter's and monitor's entries, which
# Wine rewrites in every session.
snapshot() {
    ( cd "$prefix/drive_c" && find . ! -path './users/*/Temp*' | LC_ALL=C sort ) >"$1.files"
    for hive in system.reg user.reg; do
        awk -v hive="$hive" '
            /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); next }
            /^#time=/ || /^$/ || /^;/ || /^WINE REGISTRY/ || /^#arch=/ { next }
            key ~ /Video|DISPLAY|Monitor|4D36E968-E325|4D36E96E-E325/ { next }
            /PendingFileRenameOperations/ { next }
            { print hive " " key " " $0 }' "$prefix/$hive"
    done | LC_ALL=C sort >"$1.reg"
}

settle
snapshot "$work/before"
program_files="$prefix/drive_c/Program Files/Quorvane"
wine "$installer" /S /PATH >"$work/install.log" 2>&1 || fail "the installer's exit code is $? (log: $(cat "$work/install.log"))"
settle
for file in quorvane.exe quorvane-cli.exe uninstall.exe BinFiles/Backplane.hex; do
    [ -f "$program_files/$file" ] || fail "Program Files\\Quorvane\\$file is missing"
done
cmp -s "$program_files/BinFiles/Backplane.hex" "$(dirname "$installer")/bin/BinFiles/Backplane.hex" ||
    fail "the installed sample image differs from the build's"
[ -f "$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane/Quorvane.lnk" ] ||
    fail "no Start-menu entry"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane'
wine reg query "$key" /v DisplayName >"$work/key.txt" 2>&1
grep -q "Quorvane" "$work/key.txt" || fail "no Uninstall key: $(cat "$work/key.txt")"
wine reg query "$key" /v QuietUninstallString 2>&1 | grep -q 'uninstall.exe" /S' || fail "no quiet uninstall string"
version=$(wine "C:\\Program Files\\Quorvane\\quorvane.exe" --version 2>&1 | tr -d '\r')
[[ $version == "quorvane "* ]] || fail "the installed dialog says '$version' to --version"
# A new command interpreter reads the system Path as the installer left it.
cli_version=$(wine cmd.exe /c "quorvane-cli --version" 2>&1 | tr -d '\r')
[[ $cli_version == *"quorvane-cli "* ]] || fail "quorvane-cli is not found through the PATH: '$cli_version'"

# As the installed programs' list starts it. The uninstaller returns while a
# copy of it in %TEMP% does the work: wait for the session's programs.
wine "C:\\Program Files\\Quorvane\\uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller's exit code is $?"
settle
snapshot "$work/after"
if ! diff "$work/before.files" "$work/after.files" >"$work/files.diff"; then
    fail "files left or removed by the uninstall:"; cat "$work/files.diff"
fi
if ! diff "$work/before.reg" "$work/after.reg" >"$work/reg.diff"; then
    fail "registry entries left or changed by the uninstall:"; cat "$work/reg.diff"
fi
qv_wine_remove "$prefix" >/dev/null 2>&1
[ "$failed" = 0 ] && echo "installer: installed, ran and uninstalled silently; nothing left behind"
exit "$failed"
