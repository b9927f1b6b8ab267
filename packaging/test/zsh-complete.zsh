#!/usr/bin/zsh -f
# The candidates that zsh's completion offers at the end of LINE, one a line,
# sorted: an interactive zsh on a pseudo-terminal (zpty) with the completion
# functions of DIR, Tab typed after LINE, and compadd wrapped so that it
# prints what it is given to add.
#   zsh-complete.zsh DIR LINE
zmodload zsh/zpty || exit 77
zmodload zsh/datetime || exit 77
dir=$1 line=$2
# Each wait for the shell ends when its marker shows, or fails after this
# many seconds: a busy machine can take long to start zsh and run compinit.
limit=20

# Reads what the shell prints into out until it holds PATTERN, for at most
# $limit seconds. The markers are typed split by quotes ('<re''ady>'), so the
# terminal's echo of what is typed never matches: only the shell's output does.
read_until() {
    local pattern=$1 chunk
    local -F deadline=$(( EPOCHREALTIME + limit ))
    out=''
    while [[ $out != $~pattern ]]; do
        (( EPOCHREALTIME < deadline )) || return 1
        if zpty -r -t z chunk; then
            out+=$chunk
        else
            sleep 0.02
        fi
    done
}

zpty z zsh -f -i
# The prompt is a marker too: zle prints it once it reads keys itself, so
# what is typed after it is taken by zle, not by the terminal's line editing.
zpty -w z "fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi;" \
    "local -a hits; builtin compadd -A hits \"\$@\"; local h; for h in \$hits; do print -r -- \"<hit>\$h\"; done; }"
# Ctrl-T completes the line, prints the end marker and wipes the line: the
# marker comes only once the completion is done, and no key is left pending
# while it runs (zle treats typeahead differently).
zpty -w z "qv-complete() { zle complete-word; print -r -- '<e''nd>'; zle kill-whole-line; }; zle -N qv-complete; bindkey '^T' qv-complete"
zpty -w z "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no; RPROMPT=''; PROMPT='<pro''mpt>'; print '<re''ady>'"
read_until '*<ready>*<prompt>*' || { zpty -d z; exit 1; }
zpty -w -n z "$line"$'\C-t'
read_until '*<end>*' || { zpty -d z; exit 1; }
zpty -d z
print -r -- "$out" | tr -d '\r' | grep -a -o '<hit>.*' | sed 's/^<hit>//' | sort -u
