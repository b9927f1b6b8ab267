#!/usr/bin/env bash
# The bash completion of quorvane-cli, as bash-completion runs it: commands,
# every long option that the program's --help lists, option values, files
# after flash, eeprom, check and results, and ports for --port.
#   completion-test.sh COMPLETION_FILE QUORVANE_CLI
set -uo pipefail
completion=$1
cli=$2
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
    echo "SKIP: bash-completion is not installed"
    exit 77
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion"

work=$(mktemp -d /tmp/qv_completion_XXXXXX)
trap 'rm -rf "$work"' EXIT
touch "$work/image.hex" "$work/backplane"

failures=0
passed=0
# complete WORD... : the candidates for the last word, sorted, one a line.
complete() {
    COMP_WORDS=(quorvane-cli "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_LINE=${COMP_LINE// = /=}  # bash splits --port=VALUE at the '=', the line keeps it whole
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quorvane_cli 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
    local name=$1 want=$2 got
    shift 2
    got=$(complete "$@")
    if [[ $got == "$want" ]]; then
        passed=$((passed + 1))
    else
        failures=$((failures + 1))
        printf 'FAIL %s: completing [%s]\n  want: %s\n  got:  %s\n' "$name" "$*" "${want//$'\n'/ }" "${got//$'\n'/ }"
    fi
}
lines() { printf '%s\n' "$@" | sort; }

expect "every command" "$(lines check connect eeprom flash ports reset results start station version)" ""
expect "a command from its start" "flash" fl
expect "commands go on after others" "start" --port /dev/ttyUSB0 reset flash x.hex st
help_options=$("$cli" --help | grep -E '^ +(-[a-zA-Z], )?--' | grep -oE -- '--[a-z][a-z-]*' | sort -u)
expect "the long options of --help" "$help_options" --
expect "an option from its start" "--progress" --pro
expect "progress forms" "$(lines auto json none)" --progress ""
expect "unit numbers" "$(lines 0 1 2 3 4)" -u ""
expect "nothing for a time-out" "" --timeout ""
expect "the file after flash" "$work/image.hex" flash "$work/im"
expect "the file after check, whatever it looks like" "$work/image.hex" --quiet check "$work/ima"
expect "the file after results" "$work/image.hex" results "$work/im"
expect "auto as a port" "auto" --port au
expect "auto after --port=" "auto" --port = au
expect "a path to another terminal" "$work/backplane" -p "$work/back"
expect "the file after --log" "$work/image.hex" --log "$work/im"
expect "the file after --log=" "$work/image.hex" --log = "$work/im"
expect "the file after --results" "$work/image.hex" --results "$work/im"
expect "json from its start" "--json" --js

# Every port offered besides auto is a device of this machine.
while read -r port; do
    if [[ $port != auto && ! -c $port ]]; then
        failures=$((failures + 1))
        echo "FAIL --port offers $port, which is no character device"
    fi
done < <(complete --port "")
complete --port "" | grep -qx auto || { failures=$((failures + 1)); echo "FAIL --port does not offer auto"; }

echo "$passed passed, $failures failed"
[[ $failures -eq 0 ]]
