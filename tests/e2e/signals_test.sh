# Signals: the terminal is given back on SIGTERM, SIGHUP and SIGQUIT (status 128 + n), on a stop
# (SIGTSTP; Ctrl-Z is an ordinary key), after which the screen is drawn again, and after a fatal error.
source "$(dirname "$0")/lib.sh"

for signal in TERM:143 HUP:129 QUIT:131; do
  e2e_case "SIG${signal%:*}"
  e2e_start 80 25 "$BUILD_DIR/console_demo" screen
  e2e_wait_text "Fine riga 7"
  e2e_signal "${signal%:*}"
  e2e_wait_exit
  e2e_expect_status "${signal#*:}"
  e2e_expect_restored
done

e2e_case "SIGTSTP twice, then back; Ctrl-Z is a key"
e2e_start 80 25 "$BUILD_DIR/console_demo" screen
e2e_wait_text "Fine riga 7"
e2e_keys C-z
e2e_wait_text "Tasto: 26"
for stop in 1 2; do
  e2e_signal TSTP
  e2e_wait_text "E2E-STOPPED $stop" || break
  e2e_check "the alternate screen kept while stopped" "$(e2e_pane '#{alternate_on}')" = 0
  e2e_check "cursor not visible while stopped" "$(e2e_pane '#{cursor_flag}')" = 1
  cmp -s "$E2E_RUN/stty.before" "$E2E_RUN/stty.stop$stop" || e2e_fail "modes not given back while stopped"
  e2e_resume
  e2e_wait_text "Fine riga 7"
  e2e_check "not the alternate screen after the return" "$(e2e_pane '#{alternate_on}')" = 1
done
e2e_keys y
e2e_wait_text "Tasto: 121"
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_case "fatal error"
e2e_start 80 25 "$BUILD_DIR/console_demo" fatal
e2e_wait_text "Fine riga 7"
e2e_keys x  # the demo then fails with an exception nobody catches
e2e_wait_exit
e2e_expect_status 134
e2e_expect_restored

e2e_finish
