#!/usr/bin/env bash
# `cmake --install` under a prefix of its own: the tree README describes, and the programs run
# from another folder on the sample catalogue installed with them.
# Usage: tests/package/install_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ntquery-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
for program in ntquery ntsearch ntimport ntserve; do
  [ -x "$build/$program" ] || continue
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  [ -f "$prefix/share/man/man1/$program.1.gz" ] || fail "share/man/man1/$program.1.gz is not installed"
done
for path in share/ntquery/cpti15.cat share/doc/ntquery/README.cpti15.md share/doc/ntquery/copyright \
    share/bash-completion/completions/ntsearch share/bash-completion/completions/ntimport; do
  [ -f "$prefix/$path" ] || fail "$path is not installed"
done
cmp -s "$build/cpti15.cat" "$prefix/share/ntquery/cpti15.cat" || fail "the installed sample is not the one the build imported"

mkdir "$tmp/elsewhere" && cd "$tmp/elsewhere" || exit 1
count=$("$prefix/bin/ntsearch" --all --count "$prefix/share/ntquery/cpti15.cat")
[ "$count" = 4894 ] || fail "ntsearch --all --count on the installed sample gives '$count', not 4894"
"$prefix/bin/ntquery" --version | grep -q '^ntquery ' || fail "the installed ntquery --version"

# Uninstalling as README says: the manifest lists every file installed.
xargs -d '\n' rm -f <"$build/install_manifest.txt"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "files left after removing those of install_manifest.txt: $left"
[ "$failures" -eq 0 ] || exit 1
echo "install: all passed"
