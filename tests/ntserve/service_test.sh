#!/usr/bin/env bash
# ntserve over curl: every method, status, header and error body that does not need a search,
# the page's files, the program's own command line, and a clean end on SIGTERM.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD_DIR=$1
source "$here/lib.sh"
SAMPLE=$BUILD_DIR/cpti15.cat
NTSERVE=$BUILD_DIR/ntserve

# --- the command line -----------------------------------------------------------------------
out=$("$NTSERVE" --version)
expect_eq "--version" "$out" "ntserve $(sed -n 's/^project(ntquery VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")"
expect_in "--help" "$("$NTSERVE" --help)" "--listen ADDRESS:PORT"
"$NTSERVE" --listen nowhere >/dev/null 2>"$TMP/err"
expect_eq "a bad --listen exits 2" "$?" 2
expect_in "a bad --listen says why" "$(cat "$TMP/err")" "ntserve: --listen: \"nowhere\" is not ADDRESS:PORT"
"$NTSERVE" --listen 127.0.0.1:0 "$TMP/none.cat" >/dev/null 2>"$TMP/err"
expect_eq "a missing catalogue exits 1" "$?" 1
expect_in "a missing catalogue says why" "$(cat "$TMP/err")" "cannot open the catalogue \"$TMP/none.cat\": No such file or directory"

start_server "$SAMPLE"
api=fdsnws/event/1

# --- the methods that need no search --------------------------------------------------------
expect_eq "version" "$(curl -s "${URL}$api/version")" "1.2.0"
headers=$(curl -s -D - -o /dev/null "${URL}$api/version" | tr -d '\r')
expect_in "version type" "$headers" "Content-Type: text/plain; charset=UTF-8"
expect_in "nosniff" "$headers" "X-Content-Type-Options: nosniff"
for method in application.wadl catalogs contributors; do
  curl -s -D "$TMP/h" -o "$TMP/body" "${URL}$api/$method"
  expect_in "$method status" "$(head -n 1 "$TMP/h")" "200 OK"
  expect_in "$method type" "$(tr -d '\r' <"$TMP/h")" "Content-Type: application/xml"
  python3 -c 'import sys, xml.etree.ElementTree as e; e.parse(sys.argv[1])' "$TMP/body" || fail "$method is not well-formed XML"
done
expect_in "catalogs names the file" "$(curl -s "${URL}$api/catalogs")" "<Catalog>cpti15.cat</Catalog>"
expect_in "wadl base" "$(curl -s "${URL}$api/application.wadl")" "<resources base=\"${URL}$api/\">"

# --- statuses and the error body -------------------------------------------------------------
expect_eq "unknown path" "$(status nothing)" 404
expect_eq "unknown method" "$(status $api/stations)" 404
expect_eq "version with a parameter" "$(status "$api/version?x=1")" 400
for m in POST PUT DELETE PATCH OPTIONS; do
  expect_eq "$m" "$(status $api/version -X $m)" 405
done
headers=$(curl -s -D - -o "$TMP/body" -X POST --data 'a=1' "${URL}$api/query?minmagnitude=6" | tr -d '\r')
expect_in "405 Allow" "$headers" "Allow: GET, HEAD"
body=$(cat "$TMP/body")
expect_in "error body: first line" "$(head -n 1 "$TMP/body")" "Error 405: Method Not Allowed"
expect_eq "error body: blank second line" "$(sed -n 2p "$TMP/body")" ""
expect_in "error body: usage" "$body" "Usage details are available from ${URL}$api/application.wadl"
expect_in "error body: request" "$body" "$(printf 'Request:\n%s' "${URL}$api/query?minmagnitude=6")"
expect_in "error body: submitted" "$body" "Request Submitted:"
expect_in "error body: version" "$body" "$(printf 'Service version:\n1.2.0')"
date_line=$(grep -A1 '^Request Submitted:$' "$TMP/body" | tail -n 1)
[[ "$date_line" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z$ ]] || fail "submitted time: $date_line"
expect_in "error type" "$headers" "Content-Type: text/plain"

# --- the page -----------------------------------------------------------------------------------
manifest=$BUILD_DIR/web/MANIFEST
[ -f "$manifest" ] || manifest=$here/page/MANIFEST
page_dir=$(dirname "$manifest")
curl -s -o "$TMP/index" "$URL"
cmp -s "$TMP/index" "$page_dir/index.html" || fail "/ is not index.html"
expect_in "/ type" "$(curl -s -D - -o /dev/null "$URL" | tr -d '\r')" "Content-Type: text/html; charset=UTF-8"
expect_in "/ policy" "$(curl -s -D - -o /dev/null "$URL" | tr -d '\r')" "Content-Security-Policy: default-src 'self'"
while read -r name; do
  [ -n "$name" ] || continue
  curl -s -o "$TMP/file" "${URL}static/$name"
  cmp -s "$TMP/file" "$page_dir/$name" || fail "static/$name differs from the manifest's file"
  curl -s --compressed -o "$TMP/file" "${URL}static/$name"
  cmp -s "$TMP/file" "$page_dir/$name" || fail "static/$name differs when gzipped"
done <"$manifest"
expect_eq "a name outside the manifest" "$(status static/MANIFEST)" 404
expect_eq "index.html only at /" "$(status index.html)" 404
expect_eq "a source file" "$(status static/../CMakeLists.txt --path-as-is)" 404
# HEAD: the headers of GET, no body.
get_length=$(curl -s -D - -o /dev/null "$URL" | tr -d '\r' | sed -n 's/^Content-Length: //p')
head_out=$(curl -s -I "$URL" | tr -d '\r')
expect_in "HEAD length" "$head_out" "Content-Length: $get_length"
expect_eq "HEAD body" "$(curl -s -I -w '%{size_download}' -o /dev/null "$URL")" 0

# --- the log -------------------------------------------------------------------------------------
curl -s -o /dev/null "${URL}$api/version?area=%1b%5b31m%0a"
curl -s -o /dev/null "${URL}$api/version"
sleep 0.2
last=$(grep " GET /$api/version " "$TMP/log" | tail -n 1)
[[ "$last" =~ ^[0-9-]{10}T[0-9:.]{12}Z\ 127\.0\.0\.1:[0-9]+\ GET\ /$api/version\ 200\ 6\ [0-9.]+ms$ ]] || fail "log line: $last"
LC_ALL=C grep -q '[^ -~]' "$TMP/log" && fail "a log line holds a byte that is not printable"

# --- a clean end ---------------------------------------------------------------------------------
stop_server
finish
