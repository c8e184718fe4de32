# A terminal smaller than 80x25: the notice, then the screen as soon as the window is large enough;
# tiny windows do not break anything, and keys typed while the notice is shown are dropped (they
# would act where the user cannot see), but Ctrl-C still ends the program.
source "$(dirname "$0")/lib.sh"

notice="Finestra troppo piccola: servono 80x25 caratteri"

e2e_case "start small, then grow"
e2e_start 70 20 "$BUILD_DIR/console_demo" screen
e2e_wait_text "$notice"
e2e_resize 80 25
e2e_wait_text "Fine riga 7"
e2e_wait_gone "$notice"

e2e_case "shrink to tiny windows and back"
for size in "1 1" "2 10" "10 2" "79 24" "80 24"; do
  e2e_resize $size
  e2e_wait_gone "Fine riga 7" || break
done
e2e_resize 79 24
e2e_wait_text "$notice"
e2e_keys x  # typed blind: dropped
e2e_resize 100 30
e2e_wait_text "Fine riga 7"
e2e_wait_gone "$notice"
e2e_check "a key typed under the notice counted" -z "$(e2e_screen | grep -F "Tasto: 120")"
e2e_keys y
e2e_wait_text "Tasto: 121"
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_case "the menu in a window of 80x24"
e2e_prepare
cp "$E2E_HERE/fixtures/small.cat" "$E2E_CWD/NT4_1_1.CAT"
e2e_start 80 24 "$BUILD_DIR/ntquery"
e2e_wait_text "$notice"
e2e_type "5sU"  # every event to the printer, then the end: none of it may happen unseen
e2e_resize 80 25
e2e_wait_text "Scegli --->"
e2e_check "printed from under the notice" ! -e "$E2E_CWD/LPT1"
e2e_check "ended from under the notice" ! -e "$E2E_RUN/status"
e2e_resize 80 24
e2e_wait_text "$notice"
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 255
e2e_expect_restored

e2e_finish
