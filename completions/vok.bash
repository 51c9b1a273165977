# bash completion for vok                                           -*- shell-script -*-
#
#   vok make [-o FILE] [--no-digests] [--objective packed|raw] [--stats] [-j N] [-q] image
#            disk1 ... disk8
#   vok apply [-o FILE] [-f] [--allow-mismatch] [-q] [-v] recipe disk1 ... disk8
#   vok check [--image FILE] [--json] [-q] [-W] recipe [disk1 ... disk8]
#   vok help [command]
#   vok --version
#
# The subcommand first; then its options after a dash, until "--"; file names for the
# options that take one and for the positional arguments (nine for make and apply, up to
# nine for check). Uses the bash-completion package's helpers where they are loaded, and plain
# compgen where not.

_vok_files() {
  if declare -F _filedir >/dev/null; then
    _filedir
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}

_vok() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
  fi

  if ((cword == 1)); then
    COMPREPLY=($(compgen -W 'make apply check help -h --help --version' -- "$cur"))
    return
  fi

  local command=${words[1]} options valued
  case $command in
    make)
      options='-h --help -o --out --no-digests --objective --stats -j --jobs -q --quiet'
      valued='-o|--out|-j|--jobs|--objective'
      ;;
    apply)
      options='-h --help -o --out -f --force --allow-mismatch -q --quiet -v --verbose'
      valued='-o|--out'
      ;;
    check)
      options='-h --help --image --json -q --quiet -W --werror'
      valued='--image'
      ;;
    help)
      ((cword == 2)) && COMPREPLY=($(compgen -W 'make apply check' -- "$cur"))
      return
      ;;
    *) return ;;
  esac

  # Count the positional arguments before the word being completed.
  local i positionals=0 after_dashes=false
  for ((i = 2; i < cword; i++)); do
    if $after_dashes; then
      ((positionals++))
      continue
    fi
    case ${words[i]} in
      --) after_dashes=true ;;
      -o | --out | -j | --jobs | --objective | --image) ((i++)) ;;
      -*) ;;
      *) ((positionals++)) ;;
    esac
  done

  if ! $after_dashes; then
    case $prev in
      -j | --jobs) return ;;
      --objective)
        COMPREPLY=($(compgen -W 'packed raw' -- "$cur"))
        return
        ;;
      -o | --out | --image)
        _vok_files
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      return
    fi
  fi
  ((positionals < 9)) && _vok_files
} &&
  complete -F _vok vok

# ex: filetype=sh
