#!/usr/bin/env bash
# ntimport as a process: interrupted by a signal it leaves nothing behind, a signal ignored when it
# starts (nohup) stays ignored, and under a memory limit it streams a CSV larger than the limit and
# turns down a field past the row limit with a message, never an abort.
# Usage: process_test.sh BUILD_DIR [SANITIZED]   (SANITIZED "ON": the memory limits are not tried,
# since the sanitizers reserve far more address space than any limit would allow)
set -uo pipefail
build=$1
sanitized=${2:-OFF}
ntimport="$build/ntimport"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

header=$(head -n 1 "$source_dir/tests/ntimport/cpti15_v4.0_fixture.csv")
row=$(sed -n 2p "$source_dir/tests/ntimport/cpti15_v4.0_fixture.csv")

# Waits up to 10 s for a hidden temporary file of OUT's name in the folder; 0 when it is there.
wait_for_temporary() {
  local folder=$1 name=$2
  for ((i = 0; i < 200; i++)); do
    compgen -G "$folder/.$name.??????" >/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Job control: a command started in the background keeps SIGINT and SIGQUIT as they were.
set -m
ulimit -c 0  # SIGQUIT would leave a core file

for signal in INT TERM HUP QUIT; do
  dir="$work/$signal"
  mkdir -p "$dir"
  mkfifo "$dir/in.csv"
  printf 'old catalogue\r\n' >"$dir/out.cat"
  "$ntimport" "$dir/in.csv" "$dir/out.cat" 2>"$dir/err" &
  pid=$!
  exec 3>"$dir/in.csv"  # ntimport now reads what is written here, and waits for more
  printf '%s\n%s\n' "$header" "$row" >&3
  if ! wait_for_temporary "$dir" out.cat; then
    fail "SIG$signal: ntimport did not start writing its temporary file"
  fi
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  exec 3>&-
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, not $expected"
  leftovers=$(cd "$dir" && ls -A | grep -v -x -e in.csv -e out.cat -e err -e 'core.*' -e core)
  [ -z "$leftovers" ] || fail "SIG$signal: left behind: $leftovers"
  [ "$(cat "$dir/out.cat")" = $'old catalogue\r' ] || fail "SIG$signal: out.cat was changed"
done

# A hangup ignored by whoever started ntimport (nohup) does not end it.
dir="$work/nohup"
mkdir -p "$dir"
mkfifo "$dir/in.csv"
(trap '' HUP && exec "$ntimport" "$dir/in.csv" "$dir/out.cat" 2>"$dir/err") &
pid=$!
exec 3>"$dir/in.csv"
printf '%s\n%s\n' "$header" "$row" >&3
wait_for_temporary "$dir" out.cat || fail "nohup: no temporary file"
kill -s HUP "$pid"
sleep 0.2
printf '%s\n' "$row" >&3
exec 3>&-
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "nohup: exit status $status after an ignored SIGHUP: $(cat "$dir/err")"
grep -q "^ntimport: wrote 2 events to " "$dir/err" || fail "nohup: $(cat "$dir/err")"

if [ "$sanitized" != ON ]; then
  # A CSV of 40 MB read under a limit of 40 MB of address space: only a stream fits.
  dir="$work/memory"
  mkdir -p "$dir"
  awk -v header="$header" -v row="$row" 'BEGIN {
    print header
    rest = substr(row, index(row, ","))
    for (n = 1; n <= 160000; n++) print n rest
  }' >"$dir/big.csv"
  (ulimit -v 40000 && exec "$ntimport" "$dir/big.csv" "$dir/big.cat") 2>"$dir/err"
  status=$?
  [ "$status" -eq 0 ] || fail "40 MB under ulimit -v 40000: exit status $status: $(head -c 300 "$dir/err")"
  grep -q "^ntimport: wrote 160000 events to " "$dir/err" || fail "40 MB: $(head -c 300 "$dir/err")"

  # A field of 20 MB under the same limit: the row limit's message and status 1, not an abort.
  { printf '%s\n1,MA,1005,,,,,,"' "$header"; head -c 20000000 /dev/zero | tr '\0' a; printf '",%s\n' "${row#*,*,*,*,*,*,*,*,*,}"; } >"$dir/long.csv"
  (ulimit -v 40000 && exec "$ntimport" "$dir/long.csv" "$dir/long.cat") 2>"$dir/err"
  status=$?
  [ "$status" -eq 1 ] || fail "a 20 MB field under ulimit -v 40000: exit status $status"
  expected="ntimport: $dir/long.csv:2: row 1 is longer than 1048576 bytes, more than a row may hold; nothing written"
  [ "$(cat "$dir/err")" = "$expected" ] || fail "a 20 MB field: $(head -c 300 "$dir/err")"
  [ ! -e "$dir/long.cat" ] || fail "a 20 MB field: long.cat was written"
fi

[ "$failures" -eq 0 ] && echo "ntimport process tests passed"
exit $((failures > 0))
