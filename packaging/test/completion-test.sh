#!/usr/bin/env bash
# The completion of the three programs in bash, fish and zsh, kept in step
# with each program's --help: every option it lists is offered (short forms
# too) and none that it does not; the station's options only after the word
# station; for quorvane-cli also the commands, option values, files after
# flash, eeprom, check and results, and ports for --port. Each shell runs the
# completion as it does for a user (zsh on a pseudo-terminal: zsh-complete.zsh).
#   completion-test.sh COMPLETION_DIR PROGRAM PATH [PROGRAM PATH]...
set -uo pipefail
dir=$1
shift
declare -A path
while [[ $# -ge 2 ]]; do
    path[$1]=$2
    shift 2
done
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
    echo "SKIP: bash-completion is not installed"
    exit 77
fi
# shellcheck source=/dev/null
source "$bash_completion"

work=$(mktemp -d /tmp/qv_completion_XXXXXX)
trap 'rm -rf "$work"' EXIT
touch "$work/image.hex" "$work/backplane"

failures=0
passed=0
fail() {
    failures=$((failures + 1))
    printf 'FAIL %s\n' "$*"
}
same() {  # NAME WANT GOT
    if [[ $2 == "$3" ]]; then
        passed=$((passed + 1))
    else
        fail "$(printf '%s\n  want: %s\n  got:  %s' "$1" "${2//$'\n'/ }" "${3//$'\n'/ }")"
    fi
}
lines() { printf '%s\n' "$@" | sort; }

# The options of a program's --help: its option lines ("  -p, --port DEVICE",
# "      --json"), short and long forms, sorted; station_options: those of the
# station's own list.
help_options() {
    "${path[$1]}" --help | grep -E '^ +(-[a-zA-Z], )?--[a-z]' | grep -oE -- '(^|[ ,])--?[a-zA-Z][a-z-]*' |
        tr -d ' ,' | sort -u
}
station_options() {
    "${path[quorvane-cli]}" --help | sed -n '/^Station options:/,/^$/p' | grep -oE -- '^ +--[a-z][a-z-]*' | tr -d ' ' |
        sort -u
}
# results_options: those of the results command's own list.
results_options() {
    "${path[quorvane-cli]}" --help | sed -n '/^results FILE:/,/^$/p' | grep -oE -- '^ +--[a-z][a-z-]*' | tr -d ' ' |
        sort -u
}
# own_options: those offered only after their word (station, results).
own_options() { lines $(station_options) $(results_options); }
without() { comm -23 <(printf '%s\n' "$1") <(printf '%s\n' "$2"); }
[[ -n $(station_options) ]] || fail "quorvane-cli --help has no \"Station options:\" list"
[[ -n $(results_options) ]] || fail "quorvane-cli --help has no \"results FILE:\" list"

# ---- bash -------------------------------------------------------------------
for program in "${!path[@]}"; do
    # shellcheck source=/dev/null
    source "$dir/bash/$program"
done
# bash_complete PROGRAM WORD... : the candidates for the last word, sorted.
bash_complete() {
    local program=$1 function
    shift
    function=_${program//-/_}
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_LINE=${COMP_LINE// = /=}  # bash splits --port=VALUE at the '=', the line keeps it whole
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # NAME WANT WORD...
    local name=$1 want=$2
    shift 2
    same "bash $name: completing [$*]" "$want" "$(bash_complete quorvane-cli "$@")"
}
for program in "${!path[@]}"; do
    all=$(help_options "$program")
    [[ $program == quorvane-cli ]] && all=$(without "$all" "$(own_options)")
    same "bash: the options of $program --help" "$all" "$(bash_complete "$program" -)"
done
expect "the station's options after station" "$(without "$(help_options quorvane-cli | grep -- '^--')" "$(results_options)")" station --
expect "the results options after results" "$(without "$(help_options quorvane-cli | grep -- '^--')" "$(station_options)")" results x --
expect "every command" "$(lines check connect eeprom flash ports reset results start station version)" ""
expect "a command from its start" "flash" fl
expect "commands go on after others" "start" --port /dev/ttyUSB0 reset flash x.hex st
expect "no station among the commands" "start" reset sta
expect "an option from its start" "--progress" --pro
expect "--ports only after station" "--port" --port
expect "--ports after station" "--ports" station --ports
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
if [[ -n ${path[quorvane]-} ]]; then
    same "bash: auto as the dialog's port" "auto" "$(bash_complete quorvane --port au)"
fi
same "bash: the simulator's --ok-end forms" "$(lines bare crlf-gt gt prompt)" "$(bash_complete backplane-sim --ok-end "")"
same "bash: the simulator's link is a path" "$work/backplane" "$(bash_complete backplane-sim -l "$work/back")"

# Every port offered besides auto is a device of this machine.
while read -r port; do
    [[ $port == auto || -c $port ]] || fail "bash: --port offers $port, which is no character device"
done < <(bash_complete quorvane-cli --port "")
bash_complete quorvane-cli --port "" | grep -qx auto || fail "bash: --port does not offer auto"

# ---- fish -------------------------------------------------------------------
if command -v fish >/dev/null; then
    # fish_complete PROGRAM LINE: the candidates for the end of LINE, without
    # their descriptions, sorted.
    fish_complete() {
        fish --no-config -c "set fish_function_path $dir/fish \$fish_function_path
            source $dir/fish/$1.fish; complete -C '$2'" 2>&1 | cut -f1 | sort
    }
    for program in "${!path[@]}"; do
        all=$(help_options "$program")
        [[ $program == quorvane-cli ]] && all=$(without "$all" "$(own_options)")
        same "fish: the options of $program --help" "$all" "$(fish_complete "$program" "$program -")"
    done
    same "fish: the station's options after station" \
        "$(without "$(help_options quorvane-cli | grep -- '^--')" "$(results_options)")" \
        "$(fish_complete quorvane-cli 'quorvane-cli station --')"
    same "fish: the results options after results" \
        "$(without "$(help_options quorvane-cli | grep -- '^--')" "$(station_options)")" \
        "$(fish_complete quorvane-cli 'quorvane-cli results x --')"
    same "fish: every command" "$(lines check connect eeprom flash ports reset results start station version)" \
        "$(fish_complete quorvane-cli 'quorvane-cli ')"
    same "fish: no station among the commands" "start" "$(fish_complete quorvane-cli 'quorvane-cli reset st')"
    same "fish: the file after flash" "$work/image.hex" "$(fish_complete quorvane-cli "quorvane-cli flash $work/im")"
    same "fish: auto after --port=" "--port=auto" "$(fish_complete quorvane-cli 'quorvane-cli --port=au')"
    same "fish: a path to another terminal" "$work/backplane" \
        "$(fish_complete quorvane-cli "quorvane-cli -p $work/back")"
    same "fish: progress forms" "$(lines auto json none)" "$(fish_complete quorvane-cli 'quorvane-cli --progress ')"
    fish_complete quorvane-cli 'quorvane-cli --port ' | while read -r port; do
        [[ $port == auto || -c $port ]] || echo "$port"
    done | grep -q . && fail "fish: --port offers what is no character device"
else
    echo "fish is not installed: its completion is not checked"
fi

# ---- zsh ----------------------------------------------------------------------
if command -v zsh >/dev/null; then
    zsh_complete() { zsh -f "$(dirname "$0")/zsh-complete.zsh" "$dir/zsh" "$1"; }
    for file in "$dir"/zsh/_*; do
        zsh -n "$file" 2>"$work/zsh.err" || fail "zsh: $file: $(cat "$work/zsh.err")"
    done
    for program in "${!path[@]}"; do
        all=$(help_options "$program")
        [[ $program == quorvane-cli ]] && all=$(without "$all" "$(own_options)")
        same "zsh: the options of $program --help" "$all" "$(zsh_complete "$program -")"
    done
    same "zsh: the station's options after station" "$(without "$(help_options quorvane-cli)" "$(results_options)")" \
        "$(zsh_complete 'quorvane-cli station -')"
    same "zsh: the results options after results" "$(without "$(help_options quorvane-cli)" "$(station_options)")" \
        "$(zsh_complete 'quorvane-cli results x -')"
    same "zsh: every command" "$(lines check connect eeprom flash ports reset results start station version)" \
        "$(zsh_complete 'quorvane-cli ')"
    same "zsh: no station among the commands" "start" "$(zsh_complete 'quorvane-cli reset st')"
    same "zsh: the file after flash" "image.hex" "$(zsh_complete "quorvane-cli flash $work/im")"
    same "zsh: the file after check, whatever it looks like" "image.hex" "$(zsh_complete "quorvane-cli check $work/ima")"
    same "zsh: auto after --port=" "auto" "$(zsh_complete 'quorvane-cli --port=au')"
    same "zsh: progress forms" "$(lines auto json none)" "$(zsh_complete 'quorvane-cli --progress ')"
    zsh_complete 'quorvane-cli --port ' | grep -qx auto || fail "zsh: --port does not offer auto"
    zsh_complete 'quorvane-cli --port ' | while read -r port; do
        [[ $port == auto || -c $port ]] || echo "$port"
    done | grep -q . && fail "zsh: --port offers what is no character device"
    if [[ -n ${path[quorvane]-} ]]; then
        same "zsh: auto as the dialog's port" "auto" "$(zsh_complete 'quorvane --port au')"
    fi
    same "zsh: the simulator's --ok-end forms" "$(lines bare crlf-gt gt prompt)" "$(zsh_complete 'backplane-sim --ok-end ')"
else
    echo "zsh is not installed: its completion is not checked"
fi

echo "$passed passed, $failures failed"
[[ $failures -eq 0 ]]
