# bash completion for apply-vok and vok                              -*- shell-script -*-
#
# One script for both programs: it is installed under each one's name, and whichever of
# them bash-completion loads first defines both. What they share (file names, with or
# without the bash-completion package's helpers) is written once.
#
#   apply-vok [-h] [-o FILE] [-v] [--strict] [--delete-on-mismatch] build.vok disk1.dsk ... disk8.dsk
#   vok make [-o FILE] [-f] [--compress xz|zstd|gzip|none] [--no-digests] [--objective packed|raw]
#            [--stats] [--json] [-j N] [-q] image
#            disk1 ... disk8
#   vok apply [-o FILE] [-f] [--allow-mismatch] [--no-sync] [--json] [-q] [-v] [--disks PATH]...
#             [--no-cache] recipe [disk1 ... disk8]
#   vok check [--image FILE] [--json] [-q] [-W] [--disks PATH]... [--no-cache] recipe
#             [disk1 ... disk8]
#   vok help [command]
#   vok --version
#
# Options after a dash, until "--"; file names for the options that take one and for the
# positional arguments. Uses the bash-completion package's helpers where they are loaded, and
# plain compgen where not.

_vok_files() {
  if declare -F _filedir >/dev/null; then
    _filedir
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}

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
        _vok_files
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
  ((positionals < 9)) && _vok_files
} &&
  complete -F _apply_vok apply-vok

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
      options='-h --help -o --out -f --force --compress --no-digests --objective --stats --json -j --jobs -q --quiet'
      valued='-o|--out|-j|--jobs|--objective|--compress'
      ;;
    apply)
      options='-h --help -o --out -f --force --allow-mismatch --no-sync --json -q --quiet -v --verbose
        --disks --no-cache -j --jobs'
      valued='-o|--out|--disks|-j|--jobs'
      ;;
    check)
      options='-h --help --image --json -q --quiet -W --werror --disks --no-cache -j --jobs'
      valued='--image|--disks|-j|--jobs'
      ;;
    help)
      ((cword == 2)) && COMPREPLY=($(compgen -W 'make apply check help' -- "$cur"))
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
      -o | --out | -j | --jobs | --objective | --compress | --image | --disks) ((i++)) ;;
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
      --compress)
        COMPREPLY=($(compgen -W 'xz zstd gzip none' -- "$cur"))
        return
        ;;
      -o | --out | --image | --disks)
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
