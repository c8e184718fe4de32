# Shared by the service's shell tests: a server of BUILD_DIR's ntserve on 127.0.0.1 at a free
# port, and small checks. Each test sources this, then calls start_server.
set -uo pipefail
: "${BUILD_DIR:?BUILD_DIR names the build folder}"
TMP=$(mktemp -d "${TMPDIR:-/tmp}/ntserve-test.XXXXXX")
SERVER_PID=""
trap 'stop_server; rm -rf "$TMP"' EXIT
FAILED=0

fail() {
  echo "FAIL: $*" >&2
  FAILED=1
}

# start_server [ARGS...]: ntserve ARGS on 127.0.0.1:0; sets URL (ending in /) and SERVER_PID,
# the log in $TMP/log.
start_server() {
  : >"$TMP/url"
  "$BUILD_DIR/ntserve" --listen 127.0.0.1:0 "$@" >"$TMP/url" 2>"$TMP/log" &
  SERVER_PID=$!
  for _ in $(seq 200); do
    [ -s "$TMP/url" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  URL=$(head -n 1 "$TMP/url")
  case "$URL" in
    http://127.0.0.1:*/) ;;
    *) echo "ntserve did not start: $(cat "$TMP/log")" >&2; exit 1 ;;
  esac
}

# stop_server: SIGTERM, and the exit status must be 0.
stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM "$SERVER_PID" 2>/dev/null
  local status=0
  wait "$SERVER_PID" || status=$?
  SERVER_PID=""
  [ "$status" -eq 0 ] || fail "ntserve ended with status $status"
}

# expect_eq WHAT GOT EXPECTED
expect_eq() {
  [ "$2" = "$3" ] || fail "$1: got [$2], expected [$3]"
}

# expect_in WHAT TEXT NEEDLE
expect_in() {
  case "$2" in
    *"$3"*) ;;
    *) fail "$1: [$3] not in [$2]" ;;
  esac
}

# status PATH [CURL OPTIONS...]: the HTTP status of a request for URL+PATH.
status() {
  local path=$1
  shift
  curl -s -o /dev/null -w '%{http_code}' "$@" "$URL$path"
}

finish() {
  if [ "$FAILED" -ne 0 ]; then
    echo "--- server log" >&2
    tail -n 50 "$TMP/log" >&2
    exit 1
  fi
  echo "passed"
}
