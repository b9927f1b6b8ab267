# bash completion for backplane-sim                        -*- shell-script -*-

_backplane_sim()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -l | --link | --dump-flash | --dump-eeprom | --record)
            _filedir
            return
            ;;
        --ok-end)
            COMPREPLY=($(compgen -W 'prompt gt crlf-gt bare' -- "$cur"))
            return
            ;;
        --endless)
            COMPREPLY=($(compgen -W 'version prompt line:' -- "$cur"))
            [[ ${COMPREPLY-} == *: ]] && compopt -o nospace
            return
            ;;
        -u | --unit | --version-text | --flash-size | --eeprom-size | --page-size | --page-delay | -b | --baud | \
            --silent-after | --drop-reply | --reply-char | --split-gap | --split-after | --restart-after | \
            --hangup-after | --refuse-download | --prompt-gap | --ok-after | --app-chatter | --seed | -h | --help | \
            -V | --version)
            return
            ;;
    esac
    $split && return

    COMPREPLY=($(compgen -W '-u --unit -l --link --once --no-prompt-with-banner --version-text --flash-size
        --eeprom-size --page-size --page-delay -b --baud --dump-flash --dump-eeprom --strict -v --verbose --record
        --deaf --silent-after --drop-reply --reply-char --noise --nul --split --split-gap --split-after
        --restart-after --hangup-after --refuse-download --prompt-gap --ok-after --ok-end --app-chatter --endless
        --seed -h --help -V --version' -- "$cur"))
} &&
    complete -F _backplane_sim backplane-sim

# ex: filetype=sh
