# The bundled sample catalogue, imported by the build, on a real terminal.
source "$(dirname "$0")/lib.sh"

sample="$BUILD_DIR/cpti15.cat"
e2e_case "sample catalogue"
e2e_check "the build made the sample" -f "$sample"
e2e_prepare
cp "$sample" "$E2E_CWD/cpti15.cat"
e2e_start 80 25 "$BUILD_DIR/ntquery" cpti15.cat
e2e_wait_text "(Attuale: anni 1005-2020)"
e2e_check "menu line 5" -n "$(e2e_screen | grep -F "intervallo di tempo: anni 1005-2020")"

# An area search typed in lower case, to the screen: the first page, then to the end.
e2e_keys 1
e2e_wait_text "Area Epicentro ?"
e2e_type "messina"
e2e_keys Enter
e2e_wait_text "(s/N) ?"
e2e_keys n
e2e_wait_text "Area Epicentrale (Ax)=MESSINA negli anni 1005-2020"
# Every event whose area (columns 32-53) holds MESSINA, counted here independently.
expected=$(awk '{ y = substr($0, 11, 4) } y ~ /^[0-9]+$/ && y + 0 > 0 && index(substr($0, 32, 22), "MESSINA")' "$sample" | wc -l)
e2e_check "the sample has events at Messina" "$expected" -gt 21
seen=0
for ((page = 0; page < 60; page++)); do
  e2e_wait_text "Premi un tasto..." 10 || break
  screen=$(e2e_screen)
  grep -q "^28/12/1908" <<<"$screen" && seen=1
  grep -qF "* TOTALE EVENTI:" <<<"$screen" && break
  e2e_keys Space
  for ((i = 0; i < 100; i++)); do [ "$(e2e_screen)" != "$screen" ] && break; sleep 0.05; done
done
e2e_check "the event of 28/12/1908 is listed" "$seen" = 1
e2e_check "the count" -n "$(e2e_screen | grep -F "* TOTALE EVENTI: $expected *")"
e2e_keys Space
e2e_leave

e2e_finish
