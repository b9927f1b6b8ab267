# bash completion for quorvane, the operator dialog        -*- shell-script -*-
# The ports are those of quorvane-cli's completion, when it is there.

_quorvane()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -p | --port)
            local REPLY=(auto)
            declare -F _quorvane_cli_ports >/dev/null ||
                __load_completion quorvane-cli 2>/dev/null
            declare -F _quorvane_cli_ports >/dev/null && _quorvane_cli_ports
            COMPREPLY=($(compgen -W '"${REPLY[@]}"' -- "$cur"))
            [[ ${#COMPREPLY[@]} -eq 0 && $cur == */* ]] && _filedir
            __ltrim_colon_completions "$cur"
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    COMPREPLY=($(compgen -W '-p --port -d --demo --fast -h --help -V --version' -- "$cur"))
} &&
    complete -F _quorvane quorvane

# ex: filetype=sh
