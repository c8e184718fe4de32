# The program's start-up on a real terminal: a missing catalogue, no controlling terminal, and
# a catalogue that opens, ended with "U".
source "$(dirname "$0")/lib.sh"

e2e_case "missing catalogue"
e2e_start 80 25 "$BUILD_DIR/ntquery" missing.cat
e2e_wait_exit
e2e_expect_status 1
screen=$(e2e_screen)
# Written at the terminal's cursor, nothing cleared, and followed by a line end.
grep -qx "E2E-BEGIN" <<<"$screen" || e2e_fail "the screen was cleared"
grep -A1 -x "Catalogo non trovato" <<<"$screen" | grep -q "^E2E-READY>" ||
  e2e_fail "\"Catalogo non trovato\" not on a line of its own"
e2e_expect_restored

e2e_case "no controlling terminal"
out=$(cd "$E2E_TMP" && timeout 5 setsid -w "$BUILD_DIR/ntquery" missing.cat </dev/null 2>&1 >/dev/null)
status=$?
e2e_check "exit status without a terminal" "$status" -eq 2
grep -q "terminale" <<<"$out" || e2e_fail "no message on standard error: $out"

e2e_case "unusable terminal types"
for type in dumb no-such-terminal ""; do
  e2e_start 80 25 env TERM="$type" "$BUILD_DIR/ntquery" missing.cat
  e2e_wait_exit
  e2e_expect_status 2
  grep -q "TERM" <<<"$(e2e_stderr)" || e2e_fail "TERM=$type: no message on standard error"
  e2e_expect_restored
done

e2e_case "menu ended with U"
e2e_prepare
printf 'Catalogo di prova\r\n%10s1908 12 28\r\n%10s1915 01 13\r\n' "" "" >"$E2E_CWD/cat.txt"
e2e_start 80 25 "$BUILD_DIR/ntquery" cat.txt
e2e_wait_text "1908"
e2e_keys U
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_finish
