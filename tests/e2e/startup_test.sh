# The program's start-up on a real terminal: a missing catalogue and why it cannot be opened, no
# controlling terminal, too few descriptors, and a catalogue that opens, ended with "U".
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

# Why the catalogue cannot be opened: one line on standard error after "Catalogo non trovato",
# the path as tried and the reason.
e2e_case "why the catalogue cannot be opened"
as=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  as=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
for case in "missing.cat|missing.cat: No such file or directory" \
  "folder|folder: Is a directory" \
  "fifo|fifo: not a regular file" \
  "/dev/null|/dev/null: not a regular file" \
  "locked.cat|locked.cat: Permission denied" \
  "a.cat b.cat|NT4_1_1.CAT: No such file or directory"; do
  args=${case%%|*}
  e2e_prepare
  mkdir "$E2E_CWD/folder"
  mkfifo "$E2E_CWD/fifo"
  cp "$E2E_HERE/fixtures/small.cat" "$E2E_CWD/locked.cat"
  chmod 0 "$E2E_CWD/locked.cat"
  run_as=()
  if [ "$args" = locked.cat ]; then
    if [ "$(id -u)" -eq 0 ] && [ ${#as[@]} -eq 0 ]; then
      echo "$(basename "$0"): skipped \"$args\": running as root, and no user \"nobody\" to run as" >&2
      E2E_PREPARED=0
      continue
    fi
    chmod 0711 "$E2E_TMP" "$E2E_RUN"
    chmod 0777 "$E2E_CWD"
    run_as=("${as[@]}")
  fi
  # $args is split on purpose: two arguments in the last case.
  # shellcheck disable=SC2086
  e2e_start 80 25 "${run_as[@]}" "$BUILD_DIR/ntquery" $args
  e2e_wait_exit
  e2e_expect_status 1
  e2e_check "standard error for \"$args\"" "$(e2e_stderr)" = "ntquery: ${case#*|}"
  e2e_expect_restored
done

# A name with control codes stays one line that acts on nothing: C0 and C1 controls, a stray
# byte and the backslash (so that what is shown reads back one way) as \xNN, UTF-8 text as it is.
e2e_start 80 25 "$BUILD_DIR/ntquery" $'bad\nname\e]0;X\a\\\xc3\xa8\xc2\x9b\xff.cat'
e2e_wait_exit
e2e_check "a name with control codes" "$(e2e_stderr)" = \
  'ntquery: bad\x0aname\x1b]0;X\x07\x5cè\xc2\x9b\xff.cat: No such file or directory'

# On the terminal, the reason follows "Catalogo non trovato" on a line of its own.
e2e_start 80 25 bash -c 'exec "$0" missing.cat 2>/dev/tty' "$BUILD_DIR/ntquery"
e2e_wait_exit
grep -A1 -x "Catalogo non trovato" <<<"$(e2e_screen)" | grep -qx "ntquery: missing.cat: No such file or directory" ||
  e2e_fail "the reason does not follow \"Catalogo non trovato\""

# Out of descriptors, the reason is told, not an unknown terminal type. Under the sanitizers only
# the first limit, which ends before any virtual call: their runtime needs descriptors of its own
# (a pipe to check memory before each first virtual call of a type), and with none left it
# reports a fault the program does not have.
e2e_case "too many open files"
limits=(4 5 6)
grep -q __ubsan_handle "$BUILD_DIR/ntquery" && limits=(4)
for limit in "${limits[@]}"; do
  e2e_prepare
  cp "$E2E_HERE/fixtures/small.cat" "$E2E_CWD/NT4_1_1.CAT"
  e2e_start 80 25 bash -c "ulimit -n $limit && exec \"\$0\"" "$BUILD_DIR/ntquery"
  e2e_wait_exit
  e2e_check "status with $limit descriptors" "$E2E_STATUS" != 0
  grep -q "Too many open files" <<<"$(e2e_stderr)" || e2e_fail "ulimit -n $limit: $(e2e_stderr)"
  grep -q "sconosciuto" <<<"$(e2e_stderr)" && e2e_fail "ulimit -n $limit: an unknown terminal type claimed"
  e2e_expect_restored
done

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
