# Terminal safety: catalogue text holding escape sequences (a window title, reverse video, a clear
# of the screen, the one-byte CSI 0x9B) reaches the terminal only as code page 437 glyphs.
source "$(dirname "$0")/lib.sh"

e2e_case "escape sequences in an area field"
e2e_prepare
area=$'AREA \e]0;X\a\e[?5h\e[2J\x9b'
# Columns 11-14 the year, 32-53 the epicentral area.
LC_ALL=C printf '%s\r\n%10s%-4s%17s%-22s\r\n%10s%-4s%17s%-22s\r\n' "Intestazione" \
  "" 1900 "" "$area" "" 1901 "" "ALTRA" >"$E2E_CWD/hostile.cat"
e2e_start 80 25 "$BUILD_DIR/ntquery" hostile.cat
e2e_wait_text "Scegli"
e2e_keys 5
e2e_wait_text "(s/N)"
e2e_keys n
e2e_wait_text "TOTALE EVENTI: 2"
screen=$(e2e_screen)
grep -qF "AREA ←]0;X←[?5h←[2J¢" <<<"$screen" || e2e_fail "the area is not shown as glyphs"
grep -q "Epicentro" <<<"$screen" || e2e_fail "the heading was cleared"
grep -q "ALTRA" <<<"$screen" || e2e_fail "the line after it was lost"
# The title and every mode as before, but for the alternate screen the program works in.
e2e_check "the pane title or modes changed" "$(e2e_modes)" = "${E2E_MODES_BEFORE/alternate=0/alternate=1}"
e2e_keys x
e2e_wait_text "Scegli"
e2e_keys U
e2e_wait_exit
e2e_expect_status 0
e2e_expect_restored

e2e_finish
