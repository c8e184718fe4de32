# A printer that cannot be written: the user is told why, the report does not reach LPT1 as if
# printed, and the program goes on (a search on the screen, then the normal end).
source "$(dirname "$0")/lib.sh"

failure="Stampa interrotta: impossibile scrivere sulla stampante."

# Prints every event (menu 5) and expects the failure with REASON.
print_fails() {
  e2e_keys 5
  e2e_wait_text "(s/N)" || return
  e2e_keys s
  e2e_wait_text "$failure" || return
  e2e_wait_text "$1" || e2e_fail "the reason is not shown"
  e2e_wait_text "Premi un tasto..."
  e2e_keys x
}

# ... then a search on the screen, and the normal end.
print_fails_then_goes_on() {
  print_fails "$1" || return
  e2e_wait_text "Scegli --->" || return
  e2e_keys 5
  e2e_wait_text "(s/N)"
  e2e_keys n
  e2e_wait_text "Premi un tasto..."
  e2e_keys x
  e2e_wait_text "* TOTALE EVENTI: 30 *" || return
  e2e_keys x
  e2e_leave
}

e2e_case "LPT1 a link to /dev/full"
e2e_prepare
ln -s /dev/full "$E2E_CWD/LPT1"
e2e_start_small
print_fails_then_goes_on "Impossibile scrivere sulla stampante LPT1: No space left on device"

e2e_case "LPT1 a directory"
e2e_prepare
mkdir "$E2E_CWD/LPT1"
e2e_start_small
print_fails_then_goes_on "Impossibile aprire la stampante LPT1: Is a directory"

e2e_case "LPT1 a FIFO nobody reads"
e2e_prepare
mkfifo "$E2E_CWD/LPT1"
e2e_start_small
print_fails_then_goes_on "Impossibile aprire la stampante LPT1: è una pipe che nessun programma legge"

# A folder in which LPT1 cannot be made. Root may write in any folder, so as root the program
# runs as the user "nobody".
e2e_case "LPT1 in a read-only directory"
e2e_prepare
cp "$E2E_HERE/fixtures/small.cat" "$E2E_CWD/NT4_1_1.CAT"
chmod 0555 "$E2E_CWD"
as=()
if [ "$(id -u)" -eq 0 ]; then
  if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    chmod 0711 "$E2E_TMP" "$E2E_RUN"
    as=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  else
    echo "$(basename "$0"): skipped \"$E2E_CASE\": running as root, and no user \"nobody\" to run as" >&2
    E2E_PREPARED=0
  fi
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as[@]} -gt 0 ]; then
  e2e_start_small "${as[@]}"
  print_fails_then_goes_on "Impossibile aprire la stampante LPT1: Permission denied"
  e2e_check "LPT1 was made" ! -e "$E2E_CWD/LPT1"
fi

# The file size limit of the shell (ulimit -f, in KiB) stops the printout part way: the first
# bytes are printed, the rest is a write error, not the program's end.
e2e_case "LPT1 past the file size limit"
e2e_start_small bash -c 'ulimit -f 1 && exec "$0"'
print_fails_then_goes_on "Impossibile scrivere sulla stampante LPT1: File too large"
e2e_check "nothing printed before the limit" -s "$E2E_CWD/LPT1"
grep -q "TOTALE EVENTI" "$E2E_CWD/LPT1" && e2e_fail "the total was printed although the report was not"

# A printer that comes back: once LPT1 can be written, the next report is printed whole.
e2e_case "the next report tries again"
e2e_prepare
ln -s /dev/full "$E2E_CWD/LPT1"
e2e_start_small
print_fails "No space left on device"
rm "$E2E_CWD/LPT1"
e2e_wait_text "Scegli --->"
e2e_keys 5
e2e_wait_text "(s/N)"
e2e_keys s
# The question sits under the menu, whose prompt stays on the screen: the printout has ended once
# the question is gone.
e2e_wait_gone "(s/N)"
e2e_wait_text "Scegli --->"
grep -q "TOTALE EVENTI: 30 \*" "$E2E_CWD/LPT1" || e2e_fail "the second report was not printed whole"
e2e_leave

e2e_finish
