#!/usr/bin/zsh -f
# The candidates that zsh's completion offers at the end of LINE, one a line,
# sorted: an interactive zsh on a pseudo-terminal (zpty) with the completion
# functions of DIR, Tab typed after LINE, and compadd wrapped so that it
# prints what it is given to add.
#   zsh-complete.zsh DIR LINE
zmodload zsh/zpty || exit 77
dir=$1 line=$2
zpty z zsh -f -i
zpty -w z "PROMPT=''; RPROMPT=''; fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi;" \
    "local -a hits; builtin compadd -A hits \"\$@\"; local h; for h in \$hits; do print -r -- \"<hit>\$h\"; done; }"
zpty -w z "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no; print '<ready>'"
zpty -r z out '*<ready>*' || exit 1
# zle takes what is typed in order: the Tab's completion is done before the
# line is wiped and the end marker printed.
zpty -w -n z "$line"$'\t'$'\C-u'"print '<end>'"$'\n'
out=''
zpty -r z out '*<end>*' || exit 1
zpty -d z
print -r -- "$out" | tr -d '\r' | grep -a -o '<hit>.*' | sed 's/^<hit>//' | sort -u
