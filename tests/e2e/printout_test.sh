# Printouts under a hostile user: LPT1 removed or renamed between printouts, two programs
# printing at once, a printer that takes nothing, and a printout cut short by Ctrl-C or a signal.
source "$(dirname "$0")/lib.sh"

# A catalogue of 30 x N events (the small catalogue's events over and over) as NT4_1_1.CAT in
# $E2E_CWD, for printouts that last.
big_catalogue() {
  local n=$1 i
  head -n 3 "$E2E_HERE/fixtures/small.cat" >"$E2E_CWD/NT4_1_1.CAT"
  tail -n +4 "$E2E_HERE/fixtures/small.cat" >"$E2E_TMP/events"
  for ((i = 0; i < n; i++)); do cat "$E2E_TMP/events"; done >>"$E2E_CWD/NT4_1_1.CAT"
}

# Another program holds the lock on LPT1 (made when missing) until free_lock.
hold_lock() {
  (exec 9>>"$E2E_CWD/LPT1" && flock 9 && exec sleep 60) &
  holder=$!
  until ! flock -n "$E2E_CWD/LPT1" true; do sleep 0.02; done
}

free_lock() {
  kill "$holder"
  wait "$holder" 2>/dev/null
}

# At the menu: every event (5) to the printer.
print_all() {
  e2e_wait_text "Scegli --->" || return
  e2e_keys 5
  e2e_wait_text "(s/N)" || return
  e2e_keys s
}

# Waits for the menu to come back after a printout.
print_ended() { e2e_wait_gone "(s/N)" "${1:-5}"; }

# Waits until FILE holds at least BYTES bytes.
wait_size() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
    sleep 0.05
  done
  e2e_fail "$1 did not reach $2 bytes"
}

# Waits until the command is stuck: it has written at least BYTES bytes in all (terminal and
# printer), and no more for a quarter of a second.
wait_stuck() {
  local i pid now before=-1 same=0
  pid=$(e2e_pid)
  for ((i = 0; i < 200; i++)); do
    now=$(awk '/^wchar:/ {print $2}' "/proc/$pid/io" 2>/dev/null || echo 0)
    if [ "$now" -ge "$1" ] && [ "$now" = "$before" ]; then
      same=$((same + 1))
      [ "$same" -ge 5 ] && return 0
    else
      same=0
    fi
    before=$now
    sleep 0.05
  done
  e2e_fail "the command did not get stuck after $1 bytes"
}

# Waits for the reader READER of a FIFO to read to its end: every writer closed it.
wait_closed() {
  local i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill "$1" 2>/dev/null && e2e_fail "LPT1 was not closed"
  wait "$1" 2>/dev/null
}

# Reads the FIFO $E2E_CWD/LPT1 slowly in the background, 4 KiB at a time, appending what it
# reads to FILE; sets `reader` to its process.
slow_reader() {
  (
    while :; do
      n=$(dd bs=4096 count=1 status=none | tee -a "$1" | wc -c)
      [ "$n" -eq 0 ] && break
      sleep 0.02
    done
  ) <"$E2E_CWD/LPT1" &
  reader=$!
}

# The whole printout of every event of the catalogue in $E2E_CWD, as LPT1 gets it.
full_printout() { (cd "$E2E_CWD" && "$BUILD_DIR/ntsearch" --all NT4_1_1.CAT); }

# FILE is the start of the printout FULL cut after a whole line, followed by a form feed (only
# one: a cut just after a page's form feed needs none).
expect_whole_lines_and_form_feed() {
  local got=$1 full=$2 size last
  size=$(stat -c %s "$got")
  [ "$size" -gt 0 ] || { e2e_fail "nothing was printed"; return; }
  last=$(tail -c 3 "$got" | od -An -tx1 | tr -d ' \n')
  case $last in
    *0d0a0c) cmp -s -n $((size - 1)) "$got" "$full" || e2e_fail "the printout is not the report's start" ;;
    *0c) cmp -s -n "$size" "$got" "$full" || e2e_fail "the printout is not the report's start" ;;
    *) e2e_fail "the printout ends with bytes $last, not a whole line and a form feed" ;;
  esac
  [ "$size" -lt "$(stat -c %s "$full")" ] || e2e_fail "the printout was not cut short"
}

e2e_case "LPT1 removed, then renamed, between printouts"
e2e_start_small
print_all
print_ended
e2e_check "no first printout" -s "$E2E_CWD/LPT1"
one=$(stat -c %s "$E2E_CWD/LPT1")
rm "$E2E_CWD/LPT1"
print_all
print_ended
e2e_check "no new LPT1 after rm" -f "$E2E_CWD/LPT1"
e2e_check "the new LPT1 holds one report" "$(stat -c %s "$E2E_CWD/LPT1" 2>/dev/null)" = "$one"
mv "$E2E_CWD/LPT1" "$E2E_CWD/old"
print_all
print_ended
e2e_check "the renamed file was written" "$(stat -c %s "$E2E_CWD/old")" = "$one"
e2e_check "no new LPT1 after mv" "$(stat -c %s "$E2E_CWD/LPT1" 2>/dev/null)" = "$one"
e2e_leave

e2e_case "another program holds LPT1"
e2e_prepare
hold_lock
e2e_start_small
print_all
e2e_wait_text "Stampante occupata"
e2e_check "printed while another held the printer" ! -s "$E2E_CWD/LPT1"
free_lock
print_ended
e2e_wait_gone "Stampante occupata"
grep -q "TOTALE EVENTI: 30 \*" "$E2E_CWD/LPT1" || e2e_fail "not printed once the printer was free"
# While it waits, Ctrl-C still ends it at once.
hold_lock
print_all
e2e_wait_text "Stampante occupata"
e2e_keys C-c
e2e_wait_exit 2
e2e_expect_status 255
e2e_expect_restored
free_lock

e2e_case "a printer that cannot be locked is written without the lock"
e2e_prepare
hold_lock
e2e_start_small env LD_PRELOAD="$BUILD_DIR/flock_refused.so"
print_all
print_ended
grep -q "TOTALE EVENTI: 30 \*" "$E2E_CWD/LPT1" || e2e_fail "not printed"
e2e_check "waited for a lock it cannot take" -z "$(e2e_screen | grep -F "Stampante occupata")"
e2e_leave
free_lock

e2e_case "LPT1 removed while a printout waits for it"
# The printout that held it ends by removing it (lp -o raw LPT1 && rm LPT1): the waiting one
# prints into a new LPT1, not into the removed file.
e2e_prepare
hold_lock
e2e_start_small
print_all
e2e_wait_text "Stampante occupata"
mv "$E2E_CWD/LPT1" "$E2E_CWD/spooled" && free_lock
print_ended
grep -q "TOTALE EVENTI: 30 \*" "$E2E_CWD/LPT1" || e2e_fail "not printed into a new LPT1"
e2e_check "printed into the file taken away" ! -s "$E2E_CWD/spooled"
e2e_leave

e2e_case "two programs print at once"
# The first prints to a FIFO read slowly; the second, in another window, prints to the same
# FIFO meanwhile: it waits, and the reader gets the two reports one after the other, whole.
e2e_prepare
big_catalogue 150
full_printout >"$E2E_TMP/full"
mkfifo "$E2E_CWD/LPT1"
slow_reader "$E2E_TMP/two"
e2e_start_small
first=("$E2E_SESSION" "$E2E_RUN" "$E2E_CWD")
print_all
wait_size "$E2E_TMP/two" 8000
flock -n "$E2E_CWD/LPT1" true && e2e_fail "the printout does not hold the lock"
e2e_prepare
cp "${first[2]}/NT4_1_1.CAT" "$E2E_CWD/"
ln -s "${first[2]}/LPT1" "$E2E_CWD/LPT1"
e2e_start_small
print_all
e2e_wait_text "Stampante occupata"
e2e_wait_gone "Stampante occupata" 20
print_ended 20
e2e_leave
E2E_SESSION=${first[0]} E2E_RUN=${first[1]} E2E_CWD=${first[2]}
e2e_leave
wait_closed "$reader"
cat "$E2E_TMP/full" "$E2E_TMP/full" | cmp -s - "$E2E_TMP/two" || e2e_fail "the two reports are mixed"

e2e_case "a printer that takes nothing: Ctrl-C and signals end the program at once"
for ending in C-c:255 TERM:143 HUP:129 QUIT:131; do
  e2e_prepare
  big_catalogue 60
  mkfifo "$E2E_CWD/LPT1"
  exec 7<>"$E2E_CWD/LPT1"  # a reader that never reads
  e2e_start_small
  print_all
  wait_stuck 20000
  if [ "${ending%:*}" = C-c ]; then e2e_keys C-c; else e2e_signal "${ending%:*}"; fi
  e2e_wait_exit 2
  e2e_expect_status "${ending#*:}"
  e2e_expect_restored
  exec 7<&-
done

e2e_case "an interrupted printout ends on a whole line and a form feed"
for ending in C-c:255 TERM:143 HUP:129 QUIT:131; do
  e2e_prepare
  big_catalogue 100
  full_printout >"$E2E_TMP/full"
  mkfifo "$E2E_CWD/LPT1"
  : >"$E2E_TMP/got"
  slow_reader "$E2E_TMP/got"
  e2e_start_small
  print_all
  wait_size "$E2E_TMP/got" 20000
  if [ "${ending%:*}" = C-c ]; then e2e_keys C-c; else e2e_signal "${ending%:*}"; fi
  e2e_wait_exit 2
  e2e_expect_status "${ending#*:}"
  e2e_expect_restored
  wait_closed "$reader"
  expect_whole_lines_and_form_feed "$E2E_TMP/got" "$E2E_TMP/full"
done

e2e_finish
