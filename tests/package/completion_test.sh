#!/usr/bin/env bash
# Bash completion of the tools' options (completion/ntquery-tools.bash) against the programs in
# BUILD_DIR: what TAB offers after each command line of the table.
# Usage: tests/package/completion_test.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
PATH=$build:$PATH
source "$root/completion/ntquery-tools.bash"

failures=0
# The words offered for the command line $1 (the last word is the one being completed; an
# empty last word is a TAB after a blank).
offered() {
  read -r -a COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _ntquery_tool
  echo "${COMPREPLY[*]}"
}
expect() {  # command line, words expected (in order), what the case shows
  local got
  got=$(offered "$1")
  if [ "$got" != "$2" ]; then
    echo "FAILED: $3: '$1<TAB>' offers '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

# Each option ntsearch --help names is offered, and only those.
help_options=$(ntsearch --help | grep -oE '(^|[[:space:]])--[a-z][a-z0-9-]*' | tr -d ' ' | sort -u | tr '\n' ' ')
expect "ntsearch --" "${help_options% }" "every option of --help"
expect "ntsearch --min" "$(ntsearch --help | grep -oE -- '--min[a-z]+' | sort -u | tr '\n' ' ' | sed 's/ $//')" "every --min option"
[[ " $(offered "ntsearch --min") " == *" --minmagnitude "* ]] || { echo "FAILED: 'ntsearch --min<TAB>' does not offer --minmagnitude"; failures=$((failures + 1)); }
expect "ntsearch --minm" "--minmagnitude" "an option of the query table"
expect "ntsearch --magnitudetype " "Mw Ms Mm" "the choices shown as A|B"
expect "ntsearch --orderby " "time time-asc magnitude magnitude-asc" "the orders of the table"
expect "ntsearch --orderby time-" "time-asc" "an order by its prefix"
expect "ntsearch --includeallmagnitudes " "true false" "a boolean's two values"
expect "ntsearch --are" "--area" "one option of its prefix"
expect "ntimport --" "--help --version" "ntimport's options"
expect "ntsearch --area messina --cou" "--count" "an option after other words"
formats=" $(offered "ntsearch --format ") "
for format in report csv geojson text quakeml kml hmtk count; do
  [[ "$formats" == *" $format "* ]] || { echo "FAILED: 'ntsearch --format <TAB>' offers '$formats', not $format"; failures=$((failures + 1)); }
done
expect "ntsearch --format ge" "geojson" "a format by its prefix"
expect "ntsearch --stats --format j" "json" "the statistics' format"
expect "ntsearch --decluster " "gk gruenthal uhrhammer" "the declustering windows"
expect "ntsearch --mark-clusters g" "gk gruenthal" "the windows by their prefix"
expect "ntsearch --bmethod " "tinti-mulargia utsu" "the b-value methods"
expect "ntsearch --area " "" "a value: nothing offered, readline completes file names"
expect "ntsearch --zone" "--zone" "a whole option"
expect "$build/ntsearch --cou" "--count" "the command by its path"
expect "nonexistent-tool --" "" "a command that cannot run"

if [ -x "$build/ntserve" ]; then
  expect "ntserve --li" "--listen" "an option of ntserve"
  expect "ntserve --listen 127.0.0.1:0 --ti" "--timeout" "an option of ntserve after a value"
fi

[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases passed"
