#!/usr/bin/env bash
# The manual pages the build makes (BUILD_DIR/man/): one for each program, rendered by man
# without a warning, every placeholder filled in, the header showing the programs' version, and
# the installed sample named as the catalogue to start with, as each program's --help names it,
# and every option the program's --help lists.
# Usage: tests/package/man_pages_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

version=$("$build/ntquery" --version | cut -d' ' -f2)
[ -n "$version" ] || fail "ntquery --version gives no version"
for program in ntquery ntsearch ntimport ntserve; do
  [ -x "$build/$program" ] || continue
  page=$build/man/$program.1
  [ -f "$page" ] || { fail "$program has no manual page (doc/$program.1)"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings -l $program.1: $warnings"
  grep -n '@[A-Z_]*@' "$page" | sed "s/^/FAILED: $program.1: a placeholder left: /" | grep . && failures=$((failures + 1))
  header=$(grep -m1 '^\.TH' "$page")
  [[ "$header" == *"\"ntquery $version\""* ]] || fail "$program.1 header '$header' is not of version $version"
  for option in $("$build/$program" --help 2>&1 | grep -oE '(^|[[:space:]])--[a-z][a-z0-9-]*' | tr -d ' ' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$page" || grep -qF -- "$option" "$page" || fail "$program.1 does not tell of $option"
  done
  # The sample's installed path, as the program's own --help gives it.
  sample=$("$build/$program" --help 2>&1 | grep -oE '/[^ ]*/ntquery/cpti15\.cat' | head -1)
  [ -n "$sample" ] || { fail "$program --help names no installed sample (NTQUERY_SAMPLE, a compile definition, is its path)"; continue; }
  grep -qF "$sample" "$page" || fail "$program.1 does not name $sample"
done
[ "$failures" -eq 0 ] || exit 1
echo "man pages: all passed"
