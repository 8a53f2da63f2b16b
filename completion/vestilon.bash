# Bash completion for vestilon: its commands, their options, the formats of --format, and
# file names (folders for scan's first operand).
_vestilon() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local commands="list find report export import add delete scan"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version --" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]} options=--help
  case $command in
    list | find) options="--format= --help" ;;
    export | import) options="-f --force --help" ;;
    scan) options="-r --recursive --help" ;;
  esac
  if [[ $cur == --format=* ]]; then
    mapfile -t COMPREPLY < <(compgen -P --format= -W "text csv json" -- "${cur#--format=}")
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  else
    local operands=0 i
    for ((i = 2; i < COMP_CWORD; i++)); do
      [[ ${COMP_WORDS[i]} == -* ]] || ((operands += 1))
    done
    compopt -o filenames 2>/dev/null
    if [[ $command == scan ]] && ((operands == 0)); then
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
  fi
}
complete -F _vestilon vestilon
