# End-to-end test helpers: a program run on a real terminal inside tmux.
#
# A test file is tests/e2e/NAME_test.sh; `tests/e2e/run BUILD_DIR [NAME_test.sh...]` runs them
# (all by default, several at once) with bash, with BUILD_DIR exported as an absolute path; ctest
# runs it as the test "e2e". A test file looks like:
#
#     source "$(dirname "$0")/lib.sh"
#     e2e_case "missing catalogue"                      # names what follows in messages
#     e2e_start 80 25 "$BUILD_DIR/ntquery" nothing.cat   # width, height, command and arguments
#     e2e_wait_text "Catalogo non trovato" || e2e_fail "no message"
#     e2e_wait_exit && e2e_expect_status 1
#     e2e_expect_restored
#     e2e_finish                                        # the last line: cleans up, sets the status
#
# Every test file has its own tmux server (socket `-L`, no configuration file) and temporary
# directory ($E2E_TMP); both go when the file ends, however it ends. Each e2e_start opens a new
# session, which the other functions then act on, running the command through a small wrapper:
#   - the command runs in a fresh directory, $E2E_CWD (put catalogues there; LPT1 lands there),
#     with LANG=C.UTF-8 and the TERM of tmux (give `env TERM=screen cmd` for another);
#   - before it, the wrapper records `stty -g` and writes the line "E2E-BEGIN";
#   - the command is a foreground job of a job-control shell, so Ctrl-C, Ctrl-Z and signals
#     reach it as they would from a user's shell; when it stops, the wrapper writes
#     "E2E-STOPPED N" (N counts the stops; `stty -g` then is in $E2E_RUN/stty.stopN) and waits
#     for e2e_resume to bring it back with `fg`;
#   - after it, the wrapper records the exit status and `stty -g` again, then prompts
#     "E2E-READY> " and reads one line with the terminal's own line editing, echoing it back as
#     "E2E-GOT[line]": e2e_expect_restored uses that to prove the terminal is usable.
# Waits poll the screen every 50 ms up to a timeout (5 s unless given): never sleep for a fixed
# time. The wrapper's shell trace is kept in $E2E_RUN/xtrace; E2E_KEEP=1 keeps $E2E_TMP.
# A failed check prints the case, the message and the screen, and the file goes on; its
# status is non-zero when any check failed.
#
# Functions:
#   e2e_case NAME                  names the checks that follow
#   e2e_prepare                    makes the next command's directory now, as $E2E_CWD, so that
#                                  files can be put there before e2e_start (else e2e_start does)
#   e2e_start W H CMD [ARG...]     starts CMD in a new session of W x H; waits until it runs
#   e2e_keys KEY...                tmux send-keys: key names (Enter, Escape, BSpace, Left, C-c,
#                                  F1) or literal text
#   e2e_type TEXT                  sends TEXT literally (UTF-8 as typed)
#   e2e_screen [-e]                the screen as text (-e: with colour escape sequences)
#   e2e_wait_text TEXT [SECONDS]   waits until TEXT (fixed string) is on the screen
#   e2e_wait_gone TEXT [SECONDS]   waits until TEXT is no longer on the screen
#   e2e_wait_exit [SECONDS]        waits for the command to end; its status in $E2E_STATUS
#   e2e_expect_status N            checks $E2E_STATUS
#   e2e_expect_restored            checks the terminal was given back: the same stty modes,
#                                  cursor visible, normal screen, and a line typed is echoed and
#                                  read (after the command ended)
#   e2e_pane FORMAT                a tmux format for the pane (#{pane_title}, #{alternate_on})
#   e2e_modes                      the pane's modes and title as one line, to compare
#   e2e_stderr                     what the command wrote to standard error (kept off the screen)
#   e2e_pid                        the command's process id
#   e2e_signal SIG                 sends SIG (TERM, HUP, ...) to the command
#   e2e_resume                     continues a command that stopped (the wrapper's `fg`)
#   e2e_resize W H                 resizes the window
#   e2e_check MESSAGE EXPR...      records a failure when `test EXPR...` is false
#   e2e_fail MESSAGE               records a failure (with the screen); returns 1, and so does
#                                  every wait and check that fails (`e2e_wait_text X || break`)
#   e2e_start_small [PREFIX...]    ntquery (after PREFIX: a command that runs it, such as setpriv)
#                                  on fixtures/small.cat as NT4_1_1.CAT; waits for the menu
#   e2e_leave                      at the menu: "u", then exit status 0 and the terminal given back
#   e2e_tmux ARG...                any tmux command on the file's own server
#   E2E_RECORD=1 (set before e2e_start) keeps every byte the pane's programs write to the
#                                  terminal in $E2E_RUN/output
#   e2e_finish                     the file's last call: exit status 0 only when all passed

set -u

: "${BUILD_DIR:?BUILD_DIR must name the build folder}"
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/ntquery-e2e.XXXXXX")
E2E_SOCKET="ntq-e2e-$$-${RANDOM}"
E2E_FAILURES=0
E2E_CASE=""
E2E_SESSION=""
E2E_RUN=""
E2E_CWD=""
E2E_STATUS=""
E2E_COUNT=0

e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
  e2e_tmux kill-server >/dev/null 2>&1 || true
  if [ -n "${E2E_KEEP:-}" ]; then echo "e2e: kept $E2E_TMP" >&2; else rm -rf "$E2E_TMP"; fi
}
trap e2e_cleanup EXIT

cat >"$E2E_TMP/wrapper" <<'WRAPPER'
#!/usr/bin/env bash
run=$1
shift
while [ ! -e "$run/go" ]; do sleep 0.02; done
cd "$run/cwd" || exit 1
stty -g >"$run/stty.before"
exec 9>"$run/xtrace"; BASH_XTRACEFD=9; PS4='+ $EPOCHREALTIME '; set -x
echo "E2E-BEGIN"
set -m
bash -c 'echo $$ >"$0/pid.tmp" && mv "$0/pid.tmp" "$0/pid" && exec "$@" 2>"$0/stderr"' "$run" "$@"
status=$?
pid=$(cat "$run/pid")
# A job that stopped is still there, in state T: `fg` brings it back. (No loop: bash leaves a
# loop when a job it brought back with fg stops again.)
stops=0
bring_back() {
  case $(ps -o stat= -p "$pid" 2>/dev/null) in T*) ;; *) return ;; esac
  stops=$((stops + 1))
  stty -g >"$run/stty.stop$stops"
  echo "E2E-STOPPED $stops"
  while [ ! -e "$run/resume" ]; do sleep 0.02; done
  rm -f "$run/resume"
  fg %1 >/dev/null
  status=$?
  bring_back
}
bring_back
set +m
stty -g >"$run/stty.after"
echo "$status" >"$run/status.tmp" && mv "$run/status.tmp" "$run/status"
printf 'E2E-READY> '
IFS= read -r line
echo "E2E-GOT[$line]"
exec sleep 3600
WRAPPER
chmod +x "$E2E_TMP/wrapper"

e2e_case() { E2E_CASE=$1; }

e2e_fail() {
  E2E_FAILURES=$((E2E_FAILURES + 1))
  {
    echo "FAIL: $(basename "$0")${E2E_CASE:+: $E2E_CASE}: $1"
    if [ -n "$E2E_SESSION" ]; then
      echo "--- screen ---"
      e2e_screen 2>/dev/null | sed 's/[[:space:]]*$//'
      echo "--------------"
    fi
  } >&2
  return 1
}

e2e_check() {
  local message=$1
  shift
  if ! test "$@"; then e2e_fail "$message ($*)"; return 1; fi
}

E2E_PREPARED=0
e2e_prepare() {
  E2E_COUNT=$((E2E_COUNT + 1))
  E2E_RUN="$E2E_TMP/run$E2E_COUNT"
  E2E_CWD="$E2E_RUN/cwd"
  mkdir -p "$E2E_CWD"
  E2E_PREPARED=1
}

e2e_start() {
  local width=$1 height=$2
  shift 2
  [ "$E2E_PREPARED" = 1 ] || e2e_prepare
  E2E_PREPARED=0
  E2E_SESSION="s$E2E_COUNT"
  E2E_STATUS=""
  e2e_tmux new-session -d -s "$E2E_SESSION" -x "$width" -y "$height" \
    env LANG=C.UTF-8 LC_ALL= "$E2E_TMP/wrapper" "$E2E_RUN" "$@"
  e2e_tmux set-option -t "$E2E_SESSION" status off >/dev/null
  e2e_tmux set-option -t "$E2E_SESSION" default-size "${width}x${height}" >/dev/null
  e2e_tmux resize-window -t "$E2E_SESSION" -x "$width" -y "$height" >/dev/null 2>&1
  e2e_tmux select-pane -t "$E2E_SESSION" -T "e2e-title"
  E2E_MODES_BEFORE=$(e2e_modes)
  if [ -n "${E2E_RECORD:-}" ]; then
    : >"$E2E_RUN/output"
    e2e_tmux pipe-pane -t "$E2E_SESSION" "cat >>'$E2E_RUN/output'"
  fi
  touch "$E2E_RUN/go"
  local i
  for ((i = 0; i < 100; i++)); do
    [ -e "$E2E_RUN/pid" ] && return 0
    sleep 0.05
  done
  e2e_fail "the command did not start: $*"
}

e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }
e2e_type() { e2e_tmux send-keys -t "$E2E_SESSION" -l "$1"; }

e2e_screen() {
  if [ "${1:-}" = "-e" ]; then e2e_tmux capture-pane -p -e -t "$E2E_SESSION"
  else e2e_tmux capture-pane -p -t "$E2E_SESSION"; fi
}

e2e_pane() { e2e_tmux display-message -p -t "$E2E_SESSION" "$1"; }

e2e_modes() {
  e2e_pane 'title=#{pane_title} alternate=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} keypad=#{keypad_flag} keypad_cursor=#{keypad_cursor_flag} wrap=#{wrap_flag} origin=#{origin_flag} mouse=#{mouse_any_flag} paste=#{bracket_paste_flag}'
}

e2e_wait_text() {
  local text=$1 limit=${2:-5} i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  e2e_fail "waited ${limit}s for \"$text\""
}

e2e_wait_gone() {
  local text=$1 limit=${2:-5} i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  e2e_fail "waited ${limit}s for \"$text\" to go"
}

e2e_wait_exit() {
  local limit=${1:-5} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -e "$E2E_RUN/status" ]; then
      E2E_STATUS=$(cat "$E2E_RUN/status")
      return 0
    fi
    sleep 0.05
  done
  E2E_STATUS=""
  e2e_fail "the command did not end within ${limit}s"
}

e2e_expect_status() {
  [ "$E2E_STATUS" = "$1" ] || e2e_fail "exit status ${E2E_STATUS:-none}, expected $1"
}

e2e_pid() { cat "$E2E_RUN/pid"; }
e2e_stderr() { cat "$E2E_RUN/stderr" 2>/dev/null; }
e2e_signal() { kill -s "$1" "$(e2e_pid)"; }
e2e_resume() { touch "$E2E_RUN/resume"; }
e2e_resize() { e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

e2e_expect_restored() {
  [ -e "$E2E_RUN/stty.after" ] || { e2e_fail "the command has not ended"; return 1; }
  cmp -s "$E2E_RUN/stty.before" "$E2E_RUN/stty.after" ||
    e2e_fail "terminal modes changed: $(cat "$E2E_RUN/stty.before") -> $(cat "$E2E_RUN/stty.after")"
  local modes
  modes=$(e2e_modes)
  [ "$modes" = "$E2E_MODES_BEFORE" ] || e2e_fail "pane modes changed: $E2E_MODES_BEFORE -> $modes"
  e2e_wait_text "E2E-READY>" || return 1
  e2e_type "still usable"
  e2e_keys Enter
  e2e_wait_text "E2E-GOT[still usable]" || e2e_fail "a line typed after the end was not read back"
}

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

e2e_start_small() {
  [ "$E2E_PREPARED" = 1 ] || e2e_prepare
  [ -e "$E2E_CWD/NT4_1_1.CAT" ] || cp "$E2E_HERE/fixtures/small.cat" "$E2E_CWD/NT4_1_1.CAT"
  e2e_start 80 25 "$@" "$BUILD_DIR/ntquery"
  e2e_wait_text "Scegli --->"
}

e2e_leave() {
  e2e_wait_text "Scegli --->"
  e2e_keys u
  e2e_wait_exit
  e2e_expect_status 0
  e2e_expect_restored
}

e2e_finish() {
  if [ "$E2E_FAILURES" -gt 0 ]; then
    echo "$(basename "$0"): $E2E_FAILURES check(s) failed" >&2
    exit 1
  fi
  exit 0
}
