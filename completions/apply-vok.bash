# bash completion for apply-vok                                     -*- shell-script -*-
#
#   apply-vok [-h] [-o FILE] [-v] [--strict] [--delete-on-mismatch] build.vok disk1.dsk ... disk8.dsk
#
# Options after a dash; file names for -o/--out and for the nine positional arguments
# (the recipe, then the eight disks); nothing once all nine are given.

_apply_vok() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -o | --out)
      _filedir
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
  ((positionals < 9)) && _filedir
} &&
  complete -F _apply_vok apply-vok

# ex: filetype=sh
