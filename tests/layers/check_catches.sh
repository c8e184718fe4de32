#!/usr/bin/env bash
# The layering check on small trees made to break it: each must fail, naming the file.
set -u
check="$(dirname "${BASH_SOURCE[0]}")/check_layers.py"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ntquery-layers.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
expect_failure() {  # NAME FILE TEXT
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/text" "$tmp/src/query" "$tmp/src/terminal" "$tmp/src/$(dirname "$2")"
  printf '%s\n' "$3" >"$tmp/src/$2"
  if out=$(python3 "$check" "$tmp" 2>&1); then
    echo "FAIL: $1: the check passed"; failures=$((failures + 1))
  elif ! grep -q "src/$(dirname "$2")" <<<"$out"; then
    echo "FAIL: $1: the message does not name src/$2: $out"; failures=$((failures + 1))
  fi
}
expect_failure "an upward include" text/a.h '#include "query/scan.h"'
expect_failure "the program from the query" query/b.cpp '#include "app/program_state.h"'
expect_failure "the devices from the query" query/g.cpp '#include "devices/printer.h"'
expect_failure "the printer from the web service" ntserve/h.cpp '#include "devices/printer.h"'
expect_failure "curses outside the terminal" query/c.cpp '#include <curses.h>'
expect_failure "terminfo outside the terminal" query/d.cpp '#include <term.h>'
expect_failure "wide curses outside the terminal" query/e.cpp '#include <ncursesw/curses.h>'
expect_failure "a folder nobody placed" extra/f.cpp '#include "text/text.h"'
# And what is allowed passes.
rm -rf "$tmp/src"; mkdir -p "$tmp/src/terminal" "$tmp/src/query"
printf '#include <curses.h>\n#include "devices/console.h"\n' >"$tmp/src/terminal/t.cpp"
printf '#include "catalogue/record.h"\n' >"$tmp/src/query/q.cpp"
python3 "$check" "$tmp" || { echo "FAIL: allowed includes were refused"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "layering check: every broken tree refused"
exit "$failures"
