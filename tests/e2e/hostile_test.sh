# Terminal safety: catalogue text holding escape sequences reaches the terminal only as code page
# 437 glyphs: a window title, reverse video, a clear of the screen, the one-byte CSI 0x9B; the
# requests that make a terminal answer (a reply would arrive as keys); mode, character-set and
# alternate-screen changes; 8-bit and UTF-8 C1 controls. And the program itself never asks the
# terminal anything.
source "$(dirname "$0")/lib.sh"

# A catalogue in $E2E_CWD/hostile.cat: a header line, then one event per area given, from 1900.
hostile_catalogue() {
  local year=1900 area
  {
    printf 'Intestazione\r\n'
    for area in "$@"; do
      # Columns 11-14 the year, 32-53 the epicentral area.
      LC_ALL=C printf '%10s%-4s%17s%-22s\r\n' "" "$year" "" "$area"
      year=$((year + 1))
    done
  } >"$E2E_CWD/hostile.cat"
}

# Every event on the screen (menu 5), up to the total of COUNT.
report_on_screen() {
  e2e_start 80 25 "$BUILD_DIR/ntquery" hostile.cat
  e2e_wait_text "Scegli"
  e2e_keys 5
  e2e_wait_text "(s/N)"
  e2e_keys n
  e2e_wait_text "TOTALE EVENTI: $1"
}

# The title and every mode as before, but for the alternate screen the program works in.
expect_modes_kept() {
  e2e_check "the pane title or modes changed" "$(e2e_modes)" = "${E2E_MODES_BEFORE/alternate=0/alternate=1}"
}

e2e_case "escape sequences in an area field"
e2e_prepare
hostile_catalogue $'AREA \e]0;X\a\e[?5h\e[2J\x9b' "ALTRA"
report_on_screen 2
screen=$(e2e_screen)
# The BEL is a glyph too: catalogue text never sounds the bell.
grep -qF "AREA ←]0;X•←[?5h←[2J¢" <<<"$screen" || e2e_fail "the area is not shown as glyphs"
grep -q "Epicentro" <<<"$screen" || e2e_fail "the heading was cleared"
grep -q "ALTRA" <<<"$screen" || e2e_fail "the line after it was lost"
expect_modes_kept
e2e_keys x
e2e_leave

# The requests a terminal answers: device status and attributes, identification, mode and
# setting reports, window reports, colour and capability queries, the answerback (ENQ), the
# version and keyboard-protocol queries.
queries=$'\e\\[\\??[0-9;]*n|\e\\[[>=]?[0-9;]*c|\eZ|\e\\[\\??[0-9;]*\\$p|\e\\[(1[1-9]|2[01])(;[0-9]*)*t|\e\\][0-9]+;[^\a\e]*\\?|\eP[$+]q|\e\\[>[0-9]*q|\e\\[\\?u|\x05'

areas=(
  $'\e[6n\e[c\e[>c\eZ\x05'         # cursor position, attributes, identity, answerback
  $'\e]11;?\e\\\e[?1$p\e[18t'      # colour, mode and window-size reports
  $'\eP+q544e\e\\\e[>q\e[?u'       # capability, version and keyboard queries
  $'\e[?1049l\e[?1000h'            # leave the alternate screen, mouse reports
  $'\e[?2004h\e[4h\e='              # bracketed paste, insert mode, keypad
  $'\e(0qqqq\e[?25l\e[?7l'          # line-drawing characters, hidden cursor, no wrap
  $'\e[?6h\e[1;24r\ec'              # origin mode, scroll region, full reset
  $'\x9b6n\x9d0;X\x9c\x90q\x9c'     # the same as 8-bit controls
  $'\xc2\x9b6n\xc2\x9d0;Y\xc2\x9c'  # ... and as UTF-8 C1 characters
)

e2e_case "requests and mode changes in area fields"
e2e_prepare
hostile_catalogue "${areas[@]}"
E2E_RECORD=1
report_on_screen "${#areas[@]}"
E2E_RECORD=
screen=$(e2e_screen)
grep -qF '←[6n←[c←[>c←Z♣' <<<"$screen" || e2e_fail "the requests are not shown as glyphs"
grep -qF '←(0qqqq←[?25l←[?7l' <<<"$screen" || e2e_fail "the character set changed"
grep -qF '¢6n¥0;X£Éq£' <<<"$screen" || e2e_fail "the 8-bit controls are not shown as glyphs"
grep -q "Epicentro" <<<"$screen" || e2e_fail "the heading was cleared"
expect_modes_kept
# A reply would be read as a key and end the wait at "Premi un tasto...": the total stays.
sleep 1
e2e_check "a key arrived that nobody typed" -n "$(e2e_screen | grep -F "TOTALE EVENTI: ${#areas[@]}")"
e2e_keys x
e2e_leave
output=$(cat "$E2E_RUN/output")
found=$(LC_ALL=C grep -aoE "$queries" <<<"$output" | od -An -c | head -3)
e2e_check "the program sent the terminal a request: $found" -z "$found"
for area in "${areas[@]}"; do
  LC_ALL=C grep -qaF -- "$area" <<<"$output" && e2e_fail "area bytes reached the terminal raw: $(od -An -c <<<"$area" | head -1)"
done

# The whole program, every kind of screen, asks the terminal nothing either.
e2e_case "no requests during a session"
E2E_RECORD=1
e2e_start_small
E2E_RECORD=
e2e_keys 6
e2e_wait_text "[1-27]"
e2e_keys 9 Enter
e2e_wait_text "Valore ?"
e2e_type "messina"
e2e_keys Enter
e2e_wait_text "(s/N)"
e2e_keys n
e2e_wait_text "TOTALE EVENTI"
e2e_resize 40 10
e2e_wait_text "Finestra troppo piccola"
e2e_resize 80 25
e2e_wait_text "TOTALE EVENTI"
e2e_keys x
e2e_leave
found=$(LC_ALL=C grep -aoE "$queries" "$E2E_RUN/output" | od -An -c | head -3)
e2e_check "the program sent the terminal a request: $found" -z "$found"

e2e_finish
