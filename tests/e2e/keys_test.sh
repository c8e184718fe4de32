# Keys on a real terminal: line editing with the keys a terminal sends (UTF-8 text, Backspace as
# 127, Esc alone, arrows and function keys as escape sequences), and Ctrl-C as the break.
source "$(dirname "$0")/lib.sh"

e2e_case "line editing"
e2e_start 80 25 "$BUILD_DIR/console_demo" line
e2e_wait_text "Testo:"
e2e_type "ab"
e2e_keys C-s
e2e_type "cd"
e2e_keys Left F1 Home Tab BSpace
e2e_wait_text "Testo: ac"
e2e_keys Escape  # alone: erases the line once the short wait has passed
e2e_wait_gone "Testo: ac"
e2e_type "à°☺€x"  # the smiley and the euro sign: not typed characters of the line
e2e_keys C-a
e2e_wait_gone "Testo: à°x"
e2e_type "à°☺€x"
e2e_keys Enter
e2e_wait_text "Letto: [85 f8 78]"
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

# Every control key but Ctrl-C and the editing ones is ignored in a typed value: none ends the
# program (Ctrl-\ is no quit key), stops the output (Ctrl-S, Ctrl-Q) or quotes the next key.
e2e_case "control keys in a typed value"
e2e_start 80 25 "$BUILD_DIR/console_demo" line
e2e_wait_text "Testo:"
e2e_type "a"
e2e_keys C-@ C-b C-d C-e C-f C-g C-i C-k C-l C-n C-o C-p C-q C-r C-t C-u C-v C-w C-x C-y C-z 'C-\' C-] C-^ C-_
e2e_type "b"
e2e_keys Enter
e2e_wait_text "Letto: [61 62]"
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

# Keys without a character (arrows, function keys) are a key of code 0: ignored in a typed value,
# "no" to the printer question, and a key that turns a page.
e2e_case "keys without a character in the program"
e2e_start_small
e2e_keys 1
e2e_wait_text "Area Epicentro ?"
e2e_type "mess"
e2e_keys Left F1 Up Home
e2e_type "ina"
e2e_keys Enter
e2e_wait_text "(s/N) ?"
e2e_keys Down
e2e_wait_text "* TOTALE EVENTI: 6 *"
e2e_check "the value typed" -n "$(e2e_screen | grep -F 'Area Epicentrale (Ax)=MESSINA negli anni')"
e2e_check "printed" ! -e "$E2E_CWD/LPT1"
e2e_keys F5
e2e_wait_text "Scegli --->"
e2e_keys 5
e2e_wait_text "(s/N) ?"
e2e_keys Right
e2e_wait_text "Premi un tasto..."
e2e_keys NPage
e2e_wait_text "* TOTALE EVENTI: 30 *"
e2e_keys End
e2e_leave

e2e_case "key codes"
e2e_start 80 25 "$BUILD_DIR/console_demo" keys
e2e_wait_text "Codici dei tasti"
e2e_keys Up
e2e_wait_text "byte [1b 5b 41] tasti: 0"
# Nothing the program sent made the terminal answer: the first bytes read are the key's.
e2e_check "bytes arrived that nobody typed" "$(e2e_screen | grep -c "^byte")" = 1
e2e_type "è"
e2e_wait_text "byte [c3 a8] tasti: 138"
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_case "Ctrl-C inside a line"
e2e_start 80 25 "$BUILD_DIR/console_demo" line
e2e_wait_text "Testo:"
e2e_type "12"
e2e_wait_text "Testo: 12"
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 255
e2e_expect_restored

e2e_case "Ctrl-C at the menu"
e2e_prepare
printf 'Catalogo di prova\r\n%10s1908 12 28\r\n' "" >"$E2E_CWD/cat.txt"
e2e_start 80 25 "$BUILD_DIR/ntquery" cat.txt
e2e_wait_text "1908"
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 255
e2e_expect_restored

e2e_finish
