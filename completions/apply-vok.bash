# bash completion for apply-vok                                     -*- shell-script -*-
#
#   apply-vok [-h] [-o FILE] [-v] [--strict] [--delete-on-mismatch] build.vok disk1.dsk ... disk8.dsk
#
# Options after a dash, until "--"; file names for -o/--out and for the nine positional
# arguments (the recipe, then the eight disks); nothing once all nine are given. Uses the
# bash-completion package's helpers where they are loaded, and plain compgen where not.

# Without bash-completion: the words of the line with "--out=FILE" kept as one word (bash
# splits it at "="), and cur, prev, words, cword and split set as _init_completion -s does.
_apply_vok_plain_words() {
  local i word
  words=()
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    if ((i > 0)) && [[ ${words[-1]} == --?* ]] &&
      [[ $word == = || ${words[-1]} == *= ]]; then
      words[-1]+=$word
    else
      words+=("$word")
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  cur=${words[cword]}
  prev=${words[cword - 1]}
  if [[ $cur == --?*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
    split=true
  fi
}

_apply_vok_files() {
  if declare -F _filedir >/dev/null; then
    _filedir
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}

_apply_vok() {
  local cur prev words cword split=false
  if declare -F _init_completion >/dev/null; then
    _init_completion -s || return
  else
    _apply_vok_plain_words
  fi

  # Count the positional arguments before the word being completed.
  local i positionals=0 after_dashes=false
  for ((i = 1; i < cword; i++)); do
    if $after_dashes; then
      ((positionals++))
      continue
    fi
    case ${words[i]} in
      --) after_dashes=true ;;
      -o | --out) ((i++)) ;;
      -*) ;;
      *) ((positionals++)) ;;
    esac
  done

  if ! $after_dashes; then
    case $prev in
      -o | --out)
        _apply_vok_files
        return
        ;;
      -h | --help)
        return
        ;;
    esac
    $split && return
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '-h --help -o --out -v --verbose --strict --delete-on-mismatch' \
        -- "$cur"))
      return
    fi
  fi
  ((positionals < 9)) && _apply_vok_files
} &&
  complete -F _apply_vok apply-vok

# ex: filetype=sh
