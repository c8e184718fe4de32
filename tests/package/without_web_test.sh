#!/usr/bin/env bash
# With -DNTQUERY_WEB=OFF the terminal program and ntsearch configure and build from a tree that
# has no node_modules/, and neither node nor npm is run on the way (both are replaced on PATH by
# programs that leave a mark and fail).
# Usage: without_web_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ntquery-without-web.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sources as a fresh checkout has them: no npm packages, no build folders.
mkdir "$work/src" "$work/bin"
tar -C "$source_dir" --exclude=./node_modules --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/src" -xf - ||
  { echo "FAILED: cannot copy the sources"; exit 1; }
for tool in node npm npx; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"

# No optimisation: the test is that it builds, not how fast the result runs.
if ! cmake -S "$work/src" -B "$work/build" -DNTQUERY_WEB=OFF -DNTQUERY_TESTS=OFF -DCMAKE_BUILD_TYPE=None \
    >"$work/configure.log" 2>&1; then
  echo "FAILED: configure without node_modules/:"; tail -20 "$work/configure.log"; exit 1
fi
if ! cmake --build "$work/build" -j 8 --target ntquery ntsearch >"$work/build.log" 2>&1; then
  echo "FAILED: build of ntquery and ntsearch without node_modules/:"; tail -30 "$work/build.log"; exit 1
fi
failures=0
for program in ntquery ntsearch; do
  "$work/build/$program" --version | grep -q "^$program " || { echo "FAILED: $program --version"; failures=$((failures + 1)); }
done
[ ! -e "$work/build/ntserve" ] || { echo "FAILED: ntserve was built without its page"; failures=$((failures + 1)); }
if [ -e "$work/ran" ]; then
  echo "FAILED: ran without node_modules/: $(cat "$work/ran")"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "ntquery and ntsearch build without npm"
exit $((failures > 0))
