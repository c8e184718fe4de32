#!/usr/bin/env bash
# The QuakeML of the whole sample, of the hand-made fixture and of an answer with the preferred
# magnitude only, validated by xmllint against tests/schema/quakeml-bed-subset.rng; a document
# with an element the standard does not have must fail, so that the check is not empty.
# Usage: tests/schema/quakeml_schema_test.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
schema=$root/tests/schema/quakeml-bed-subset.rng
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
validate() {  # name, then ntsearch's arguments
  local name=$1
  shift
  "$build/ntsearch" "$@" --format quakeml >"$tmp/$name.xml" 2>/dev/null
  if ! xmllint --noout --relaxng "$schema" "$tmp/$name.xml" 2>"$tmp/$name.err"; then
    echo "FAILED: $name does not validate: $(head -c 600 "$tmp/$name.err")"
    failures=$((failures + 1))
  fi
}
validate sample --all "$build/cpti15.cat"
validate preferred-only --all --includeallmagnitudes false "$build/cpti15.cat"
validate fixture --all "$root/tests/ntsearch/fixture.cat"
validate imported --all "$root/tests/ntimport/cpti15_v4.0_fixture.cat"
sed 's|<type>Mw</type>|<type>Mw</type><stationCounts/>|' "$tmp/sample.xml" >"$tmp/broken.xml"
if xmllint --noout --relaxng "$schema" "$tmp/broken.xml" 2>/dev/null; then
  echo "FAILED: a document with an element QuakeML lacks validates"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "quakeml schema: all documents validate"
