# The whole program on a real terminal: the menu, the six searches on the screen and on the
# printer, the interval dialogue, the ways out, and type-ahead.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

# Compares the printout with its golden file (E2E_UPDATE_GOLDEN=1 writes it instead).
expect_printout() {
  local golden="$here/golden/$1.lpt"
  if [ -n "${E2E_UPDATE_GOLDEN:-}" ]; then cp "$E2E_CWD/LPT1" "$golden"; return; fi
  cmp -s "$E2E_CWD/LPT1" "$golden" || e2e_fail "LPT1 differs from golden/$1.lpt"
}

e2e_case "the menu after start-up"
e2e_start_small
expected=$(cat <<'MENU'
                                                                      NTQ 1.0.0
               Interrogazione catalogo terremoti italiani NT 4.1

         0) - Set intervallo di tempo per la ricerca (Attuale: anni 1005-2020)

         1) - Terremoti per AREA EPICENTRALE (Nomi Città, Regioni)

         2) - Terremoti per N° ZONA SISMOGENETICA (Da 1 a 80, 91,98)

         3) - Terremoti per INTENSITA' OSSERVATA (Ix - Scala Mercalli MCS)

         4) - Terremoti per MAGNITUDO MACROSISMICA (Mm)

         5) - TUTTI i Terremoti nell'intervallo di tempo: anni 1005-2020

         6) - Terremoti per un PARAMETRO definibile dall'utente

         U) - Termina programma

         Scegli --->
MENU
)
# The corner label shows the project's version (CMake's), as --version does.
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
e2e_check "the project's version is known" -n "$project_version"
expected=${expected/NTQ 1.0.0/NTQ $project_version}
got=$(e2e_screen | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
[ "$got" = "$expected" ] || e2e_fail "menu text: $(diff <(echo "$expected") <(echo "$got"))"
colours=$(e2e_screen -e)
e2e_check "menu lines in yellow on blue" -n "$(grep -F 'Interrogazione' <<<"$colours" | grep -E $'\e\\[[0-9;]*(93|38;5;11)[;m]')"
e2e_check "blue background" -n "$(grep -E $'\e\\[[0-9;]*(44|48;5;4)[;m]' <<<"$colours")"
e2e_leave

e2e_case "searches on the screen"
e2e_start_small
e2e_keys 1
e2e_wait_text "Area Epicentro ?"
e2e_type "messina"
e2e_keys Enter
e2e_wait_text "(s/N) ?"
e2e_keys n
e2e_wait_text "* TOTALE EVENTI: 6 *"
e2e_check "area heading" -n "$(e2e_screen | grep -F 'Area Epicentrale (Ax)=MESSINA negli anni 1005-2020')"
e2e_keys Space
e2e_wait_text "Scegli --->"
# Every event: a full page of 21, the pause on row 25, then the rest and the total.
e2e_keys 5
e2e_wait_text "(s/N) ?"
e2e_keys N
e2e_wait_text "Premi un tasto..."
page=$(e2e_screen)
e2e_check "pause prompt on row 25" "$(sed -n 25p <<<"$page" | cut -c1-17)" = "Premi un tasto..."
e2e_check "heading on row 1" -n "$(sed -n 1p <<<"$page" | grep -F 'Tutti i terremoti  negli anni 1005-2020')"
e2e_check "column heading on row 3" -n "$(sed -n 3p <<<"$page" | grep -F 'GG MM Anno Ora   Epicentro')"
e2e_check "21 events on rows 4-24" "$(sed -n 4,24p <<<"$page" | grep -c 'N°')" -eq 21
e2e_check "dates as day/month/year" -n "$(sed -n 5p <<<"$page" | grep -E '^[0-9]{2}/[0-9]{2}/1044 ')"
e2e_keys Space
e2e_wait_text "* TOTALE EVENTI: 30 *"
e2e_keys Space
for search in "2:Zona Sismogenetica:dal N°:50:al N°:80:TOTALE EVENTI" \
              "3:Intensità:da un minimo di:6:a un massimo di:8:TOTALE EVENTI" \
              "4:Magnitudo:da un minimo di:5,5:a un massimo di:7:TOTALE EVENTI"; do
  IFS=: read -r key prompt first v1 second v2 total <<<"$search"
  e2e_wait_text "Scegli --->"
  e2e_keys "$key"
  e2e_wait_text "$first"
  e2e_type "$v1"
  e2e_keys Enter
  e2e_wait_text "$second"
  e2e_type "$v2"
  e2e_keys Enter
  e2e_wait_text "(s/N) ?"
  e2e_keys n
  e2e_wait_text "$total"
  e2e_keys Space
done
e2e_wait_text "Scegli --->"
e2e_keys 6
e2e_wait_text "Quale parametro scegli [1-27] ?"
e2e_check "choice screen years" -n "$(e2e_screen | grep -F 'Anni selezionati 1005-2020')"
e2e_type "8"
e2e_keys Enter
e2e_wait_text "Secondo: da un minimo di"
e2e_type "0"
e2e_keys Enter
e2e_wait_text "a un massimo di"
e2e_type "59"
e2e_keys Enter
e2e_wait_text "(s/N) ?"
e2e_keys n
e2e_wait_text "Premi un tasto..."
e2e_check "extra column heading" -n "$(e2e_screen | sed -n 3p | grep -F 'Zona M(Ix) Mm  P.Km Secondo')"
screen=$(e2e_screen)
e2e_keys Space
for ((i = 0; i < 100; i++)); do [ "$(e2e_screen)" != "$screen" ] && break; sleep 0.05; done
e2e_wait_text "* TOTALE EVENTI: 30 *"
e2e_keys Space
e2e_leave

e2e_case "searches on the printer"
e2e_start_small
print_search() {  # KEYS...: the menu key and the answers, each followed by Enter
  local key=$1
  shift
  e2e_wait_text "Scegli --->"
  e2e_keys "$key"
  local answer
  for answer in "$@"; do
    sleep 0.1
    e2e_type "$answer"
    e2e_keys Enter
  done
  e2e_wait_text "(s/N) ?"
  e2e_keys s
}
print_search 1 "messina"
print_search 2 "1" "80"
print_search 3 "6" "8"
print_search 4 "5.5" "7"
print_search 5
print_search 6 "9" "citt"
e2e_leave
expect_printout six-searches

e2e_case "type-ahead gives the same printout"
e2e_prepare
cp "$here/fixtures/small.cat" "$E2E_CWD/NT4_1_1.CAT"
e2e_start 80 25 "$BUILD_DIR/ntquery"
e2e_type $'1messina\rs'"2"$'1\r80\rs'"3"$'6\r8\rs'"4"$'5.5\r7\rs5s6'$'9\rcitt\rsu'
e2e_wait_exit
e2e_expect_status 0
expect_printout six-searches
e2e_expect_restored

e2e_case "ntsearch prints the same bytes for the same searches"
(
  cd "$E2E_CWD" || exit 1
  "$BUILD_DIR/ntsearch" --area messina
  "$BUILD_DIR/ntsearch" --zone 1 80
  "$BUILD_DIR/ntsearch" --intensity 6 8
  "$BUILD_DIR/ntsearch" --magnitude 5.5 7
  "$BUILD_DIR/ntsearch" --all
  "$BUILD_DIR/ntsearch" --param 9 citt
) >"$E2E_TMP/twin.lpt"
cmp -s "$E2E_TMP/twin.lpt" "$E2E_CWD/LPT1" || e2e_fail "ntsearch's report differs from the menu's printout"

e2e_case "interval dialogue"
e2e_start_small
e2e_keys 0
e2e_wait_text "Intervallo [1005-2020]: dall'anno"
e2e_type "10055"
e2e_keys Enter
e2e_wait_text "all'anno"
e2e_type "19999"
e2e_keys Enter
e2e_wait_text "(Attuale: anni 1005-1999)"
e2e_check "menu line 5" -n "$(e2e_screen | grep -F "intervallo di tempo: anni 1005-1999")"
e2e_keys 0
e2e_wait_text "Intervallo [1005-1999]: dall'anno"
e2e_keys Enter
e2e_wait_text "all'anno"
e2e_type "1500"
e2e_keys Enter
e2e_wait_text "(Attuale: anni 0-1500)"
e2e_keys 5
e2e_wait_text "(s/N) ?"
e2e_keys n
e2e_wait_text "Tutti i terremoti  negli anni -1500"
e2e_keys Space
e2e_leave

e2e_case "Ctrl-C at the menu"
e2e_start_small
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 255
e2e_expect_restored

e2e_case "Ctrl-C inside a line"
e2e_start_small
e2e_keys 1
e2e_wait_text "Area Epicentro ?"
e2e_type "mes"
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 255
e2e_expect_restored

e2e_case "Ctrl-C during a screen report"
e2e_start_small
e2e_keys 5
e2e_wait_text "(s/N) ?"
e2e_keys n
e2e_wait_text "Premi un tasto..."
e2e_keys C-c
e2e_wait_exit
e2e_expect_status 255
e2e_expect_restored

e2e_case "missing catalogue"
e2e_start 80 25 "$BUILD_DIR/ntquery" nowhere.cat
e2e_wait_exit
e2e_expect_status 1

e2e_case "--help and --version"
help=$("$BUILD_DIR/ntquery" --help </dev/null)
e2e_check "--help exits 0" "$?" -eq 0
for word in NT4_1_1.CAT LPT1 Ctrl-C 255 Backspace Esc; do
  grep -qF -- "$word" <<<"$help" || e2e_fail "--help does not mention $word"
done
e2e_check "--version is $project_version" "$("$BUILD_DIR/ntquery" --version </dev/null)" = "ntquery $project_version"

e2e_finish
