# Bash completion for vestilon: its commands, their options and the values an option takes
# (--format, --date, --by; a catalogue's name for --from), read from the program's own --help,
# which its tables of commands and options write, and file names (scan's folder and diff's NEW
# may be an image or an archive, a file).
_vestilon() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    local commands
    commands=$(LC_ALL=C "$program" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version --" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]} help
  help=$(LC_ALL=C "$program" "$command" --help 2>/dev/null)
  # bash splits --format=VALUE at the "=" (COMP_WORDBREAKS): the value is then a word of its own.
  local option=
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*} cur=${cur#*=}
  elif [[ $cur == = ]]; then
    option=$prev cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  if [[ -n $option ]]; then
    local values
    # From the option's own line ("  -x, --option=a|b,c  what it does"), whose values its table
    # writes; a named value (DATE) offers nothing.
    values=$(sed -n "s/^ *\(-[a-z], \)\{0,1\}$option=\([a-z,|]*\)  .*/\2/p" <<<"$help" |
      head -n 1 | tr '|' ' ')
    if grep -q "^ *$option=CATALOGUE  " <<<"$help"; then
      # A catalogue's name (missing's --from): a file.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    fi
    [[ ${COMP_WORDS[COMP_CWORD]} == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$option=}")
  elif [[ $cur == -* ]]; then
    local options
    # The option lines are indented; a description's line may begin with an option too.
    options=$(sed -n 's/^  *\(-[a-z]\), \(--[a-z-]*\).*/\1 \2/p; s/^  *\(--[a-z-]*=\{0,1\}\).*/\1/p' \
      <<<"$help")
    mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  else
      compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _vestilon vestilon
