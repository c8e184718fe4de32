# The program itself (not only the console demo) gives the terminal back on every way out: every
# signal that ends a program, at the menu and in the middle of long work, and a stop with its
# return; tiny windows at the menu and in a report break nothing.
source "$(dirname "$0")/lib.sh"

for signal in TERM:143 HUP:129 QUIT:131 USR1:138 USR2:140 ALRM:142 VTALRM:154 PROF:155 IO:157 PWR:158 \
              SEGV:139 ABRT:134 BUS:135 FPE:136 ILL:132 XCPU:152 SYS:159 TRAP:133; do
  e2e_case "SIG${signal%:*} at the menu"
  e2e_start_small || continue
  e2e_signal "${signal%:*}"
  e2e_wait_exit
  e2e_expect_status "${signal#*:}"
  e2e_expect_restored
done

# Two GiB without a line end (sparse): the start-up survey and each search read it whole, which
# takes a moment; the signal comes during that work.
huge_catalogue() {
  e2e_prepare
  truncate -s 2G "$E2E_CWD/huge.cat"
}

e2e_case "SIGTERM during the start-up survey"
huge_catalogue
e2e_start 80 25 "$BUILD_DIR/ntquery" huge.cat
e2e_signal TERM
e2e_wait_exit 10
e2e_expect_status 143
e2e_expect_restored

e2e_case "SIGHUP during a printed search"
huge_catalogue
e2e_start 80 25 "$BUILD_DIR/ntquery" huge.cat
e2e_wait_text "Scegli --->" 20
e2e_keys 5
e2e_wait_text "(s/N)"
e2e_keys s
# The signal comes once the printout is under way, not before the "s" is read.
for ((i = 0; i < 200; i++)); do [ -s "$E2E_CWD/LPT1" ] && break; sleep 0.05; done
e2e_check "the printout started" -s "$E2E_CWD/LPT1"
e2e_signal HUP
e2e_wait_exit 10
e2e_expect_status 129
e2e_expect_restored

e2e_case "SIGTSTP at the menu, then back"
e2e_start_small
e2e_signal TSTP
e2e_wait_text "E2E-STOPPED 1"
cmp -s "$E2E_RUN/stty.before" "$E2E_RUN/stty.stop1" || e2e_fail "modes not given back while stopped"
e2e_check "the alternate screen kept while stopped" "$(e2e_pane '#{alternate_on}')" = 0
e2e_resume
e2e_wait_text "TUTTI i Terremoti nell'intervallo" || e2e_fail "the menu was not drawn again"
e2e_check "not the alternate screen after the return" "$(e2e_pane '#{alternate_on}')" = 1
e2e_leave

e2e_case "tiny windows at the menu and in a report"
e2e_start_small
for size in "1 1" "2 10" "79 24"; do
  e2e_resize $size
  e2e_wait_gone "Scegli --->" || break
done
e2e_wait_text "Finestra troppo piccola"
e2e_resize 80 25
e2e_wait_text "Scegli --->"
e2e_keys 5
e2e_wait_text "(s/N)"
e2e_keys n
e2e_wait_text "Premi un tasto..."
for size in "1 1" "2 10" "79 24"; do
  e2e_resize $size
  e2e_wait_gone "Premi un tasto..." || break
done
e2e_resize 80 25
e2e_wait_text "Premi un tasto..."
e2e_wait_text "Epicentro" || e2e_fail "the report page was not drawn again"
e2e_keys x
e2e_wait_text "TOTALE EVENTI: 30"
e2e_keys x
e2e_leave

e2e_finish
