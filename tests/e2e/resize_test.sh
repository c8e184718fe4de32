# A terminal smaller than 80x25: the notice, then the screen as soon as the window is large enough;
# tiny windows do not break anything, and keys typed meanwhile still count.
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
e2e_keys x  # read while the notice is shown: the screen behind it follows
e2e_resize 100 30
e2e_wait_text "Tasto: 120"
e2e_wait_text "Fine riga 7"
e2e_wait_gone "$notice"
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_finish
