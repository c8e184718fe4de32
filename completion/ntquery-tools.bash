# bash completion for the tools of ntquery that take options (ntsearch, ntserve, ntimport).
#
# The options are read from the tool's own --help each time, so completion offers exactly the
# options of the program that runs, however many are added. An option's values are offered
# where the help lists them: as A|B beside the option, or one to a line as "NAME: ..." under it
# (the formats of --format); anywhere else readline completes file names (the catalogue).

# The options (--name) that the --help of command $1 names, one per line.
_ntquery_tool_options() {
  "$1" --help 2>/dev/null | grep -oE '(^|[][[:space:],|(])--[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u
}

# The values of option $2 that the --help of command $1 lists: the choices of a value shown as
# A|B|C beside the option, or, in the lines from the one that shows the option to the next one
# that starts with an option, every "NAME:" that starts the text after the option's column.
_ntquery_tool_values() {
  "$1" --help 2>/dev/null | awk -v opt="$2" '
    found && /^[[:space:]]*--/ { exit }
    !found && $1 == opt {
      found = 1
      if ($2 ~ /^[A-Za-z0-9-]+(\|[A-Za-z0-9-]+)+$/) { n = split($2, choice, "|"); for (i = 1; i <= n; i++) print choice[i]; exit }
      sub(/^[[:space:]]*--[a-z0-9-]+[[:space:]]+[A-Z]+[[:space:]]+/, "")
    }
    found && match($0, /^[[:space:]]*[a-z][a-z0-9]*:/) { v = substr($0, RSTART, RLENGTH - 1); gsub(/[[:space:]]/, "", v); print v }'
}

_ntquery_tool() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local cmd=${COMP_WORDS[0]}
  COMPREPLY=()
  case "$cur" in
    -*)
      mapfile -t COMPREPLY < <(compgen -W "$(_ntquery_tool_options "$cmd")" -- "$cur")
      return 0
      ;;
  esac
  case "$prev" in
    --*)
      local values
      values=$(_ntquery_tool_values "$cmd" "$prev")
      [ -n "$values" ] && mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
      ;;
  esac
  return 0
}

complete -o default -F _ntquery_tool ntsearch ntserve
