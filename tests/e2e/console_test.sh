# A screen drawn through the console: code page 437 glyphs, the 16 colours on terminals of 256
# and of 8 colours, and catalogue-like text holding escape sequences that must change nothing.
source "$(dirname "$0")/lib.sh"

esc=$'\e'

check_screen() {
  e2e_wait_text "Fine riga 7" || return
  local screen
  screen=$(e2e_screen)
  # 0x85 0xF8 0x1B 0x01 0x00 0x7F 0xB0 0xDB
  grep -qF "Glifi:[à°←☺ ⌂░█]" <<<"$screen" || e2e_fail "wrong glyphs"
  # ESC ] 0 ; X BEL, ESC [ ? 5 h, ESC [ 2 J, 0x9B: shown as glyphs (the BEL rings instead)
  grep -qF "Ostili:[←]0;X←[?5h←[2J¢31m]" <<<"$screen" || e2e_fail "escape sequences not shown as glyphs"
  # The title and every mode as before, but for the alternate screen the program works in.
  e2e_check "the pane title or modes changed" "$(e2e_modes)" = "${E2E_MODES_BEFORE/alternate=0/alternate=1}"
}

e2e_case "256 colours"
e2e_start 80 25 "$BUILD_DIR/console_demo" screen
check_screen
colours=$(e2e_screen -e)
for want in "${esc}[37m${esc}[44mGlifi" "${esc}[93mGIALLO-SU-BLU" "${esc}[97m BIANCO-SU-BLU" \
    "${esc}[37m${esc}[40m GRIGIO-SU-NERO" "${esc}[93m${esc}[41m GIALLO-SU-ROSSO"; do
  grep -qF -- "$want" <<<"$colours" || e2e_fail "colours: no \"${want//$esc/ESC}\""
done
e2e_keys x
e2e_wait_text "Tasto: 120"
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_case "8 colours"
e2e_start 80 25 env TERM=screen "$BUILD_DIR/console_demo" screen
check_screen
colours=$(e2e_screen -e)
for want in "${esc}[1m${esc}[33mGIALLO-SU-BLU" "${esc}[1m${esc}[33m${esc}[41m GIALLO-SU-ROSSO"; do
  grep -qF -- "$want" <<<"$colours" || e2e_fail "colours: no \"${want//$esc/ESC}\""
done
e2e_keys q
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_case "a locale that is not UTF-8"
e2e_start 80 25 env LANG=C LC_ALL=C "$BUILD_DIR/console_demo" screen
check_screen
e2e_keys q
e2e_wait_exit
e2e_expect_status 0

e2e_case "text before the screen is taken over"
e2e_start 80 25 "$BUILD_DIR/console_demo" plain
e2e_wait_exit
e2e_expect_status 0
grep -A1 -x "Testo semplice à°" <<<"$(e2e_screen)" | grep -q "^E2E-READY>" || e2e_fail "plain text not at the cursor"
e2e_expect_restored

e2e_finish
