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

# SIGINT (Ctrl-C) ends it as SIGTERM does: exit status 0.
start_server "$SAMPLE"
kill -INT "$SERVER_PID"
wait "$SERVER_PID"
expect_eq "SIGINT ends it with 0" "$?" 0
SERVER_PID=""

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

# application.wadl lists exactly what query takes: each name it lists is known (a value may still
# be wrong for it), and no other name is, ntsearch's options of more than one value included.
curl -s -o "$TMP/wadl" "${URL}$api/application.wadl"
python3 - "$TMP/wadl" "${URL}$api/query" <<'PY' || fail "application.wadl and the parameters taken differ"
import sys, urllib.error, urllib.request, xml.etree.ElementTree as et
ns = {'w': 'http://wadl.dev.java.net/2009/02'}
query = [r for r in et.parse(sys.argv[1]).getroot().iterfind('.//w:resource', ns) if r.get('path') == 'query'][0]
listed = [p.get('name') for p in query.iterfind('.//w:param', ns)]
def says(name):
    try:
        urllib.request.urlopen(sys.argv[2] + '?' + name + '=x').read()
        return ''
    except urllib.error.HTTPError as e:
        return e.read().decode()
bad = [n for n in listed if 'Unknown parameter' in says(n)]
bad += [n for n in ['zone', 'intensity', 'magnitude', 'all', 'param', 'years', 'count', 'updatedafter', 'network']
        if n in listed or ('Unknown parameter' not in says(n) and n != 'updatedafter')]
if len(listed) < 30 or bad:
    print('listed %d; wrong: %s' % (len(listed), bad), file=sys.stderr)
    sys.exit(1)
PY

# --- the methods' page and a browser's preflight ---------------------------------------------
curl -s -D "$TMP/h" -o "$TMP/body" "${URL}$api/"
expect_in "methods page status" "$(head -n 1 "$TMP/h")" "200 OK"
expect_in "methods page links query" "$(cat "$TMP/body")" "<a href=\"${URL}$api/query\">query</a>"
headers=$(curl -s -D - -o /dev/null -X OPTIONS -H 'Origin: http://elsewhere.example' \
  -H 'Access-Control-Request-Method: GET' "${URL}$api/query" | tr -d '\r')
expect_in "preflight status" "$headers" "HTTP/1.1 204"
expect_in "preflight origin" "$headers" "Access-Control-Allow-Origin: *"
expect_in "preflight methods" "$headers" "Access-Control-Allow-Methods: GET, HEAD, OPTIONS"

# --- statuses and the error body -------------------------------------------------------------
expect_eq "unknown path" "$(status nothing)" 404
expect_eq "unknown method" "$(status $api/stations)" 404
expect_eq "version with a parameter" "$(status "$api/version?x=1")" 400
for m in POST PUT DELETE PATCH; do
  expect_eq "$m" "$(status $api/version -X $m)" 405
done
headers=$(curl -s -D - -o "$TMP/body" -X POST --data 'a=1' "${URL}$api/query?minmagnitude=6" | tr -d '\r')
expect_in "405 Allow" "$headers" "Allow: GET, HEAD, OPTIONS"
expect_in "a request with a body closes its connection" "$headers" "Connection: close"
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

# --- query and count: the same search as ntsearch -------------------------------------------------
# Without orderby the service answers newest first, ntsearch in file order: asked so here.
ntsearch() { "$BUILD_DIR/ntsearch" --orderby time "$@" "$SAMPLE"; }
curl -s -o "$TMP/got" "${URL}$api/query?minmagnitude=6&starttime=1900-01-01&format=text"
ntsearch --minmagnitude 6 --starttime 1900-01-01 --format text >"$TMP/want"
cmp -s "$TMP/got" "$TMP/want" || fail "magnitude 6 or more since 1900, text: not ntsearch's answer"
grep -q '|STRETTO DI MESSINA|earthquake$' "$TMP/got" || fail "the 1908 Messina event is not among them"
expect_eq "count" "$(curl -s "${URL}$api/count?minmag=6&start=1900-01-01")" "$(ntsearch --minmagnitude 6 --starttime 1900-01-01 --format count)"
expect_eq "count of nothing" "$(curl -s -w '%{http_code}' "${URL}$api/count?minmagnitude=9")" "0
200"
# Each format, its type, and ntsearch's bytes; xml is QuakeML and the default.
for pair in "xml:quakeml:application/xml" ":quakeml:application/xml" "text:text:text/plain; charset=UTF-8" \
    "geojson:geojson:application/geo+json" "csv:csv:text/csv; charset=UTF-8; header=present" \
    "kml:kml:application/vnd.google-earth.kml+xml" "hmtk:hmtk:text/csv; charset=UTF-8; header=present"; do
  IFS=: read -r format engine type <<<"$pair"
  query="area=aquila"
  [ -n "$format" ] && query="$query&format=$format"
  curl -s -D "$TMP/h" -o "$TMP/got" "${URL}$api/query?$query"
  ntsearch --area aquila --format "$engine" >"$TMP/want"
  cmp -s "$TMP/got" "$TMP/want" || fail "format=$format: not ntsearch's --format $engine"
  expect_in "format=$format type" "$(tr -d '\r' <"$TMP/h")" "Content-Type: $type"
  # gzip when asked for, the same bytes once unpacked.
  curl -s -H 'Accept-Encoding: gzip' -D "$TMP/h" -o "$TMP/got.gz" "${URL}$api/query?$query"
  expect_in "format=$format gzip" "$(tr -d '\r' <"$TMP/h")" "Content-Encoding: gzip"
  gzip -dc "$TMP/got.gz" | cmp -s - "$TMP/want" || fail "format=$format: the gzipped answer differs"
done
# Nothing found: 204 with no body, or 404 with the error body.
expect_eq "nodata 204" "$(curl -s -w '%{http_code} %{size_download}' -o /dev/null "${URL}$api/query?minmagnitude=9")" "204 0"
curl -s -o "$TMP/body" -w '%{http_code}' "${URL}$api/query?minmagnitude=9&nodata=404" >"$TMP/code"
expect_eq "nodata 404" "$(cat "$TMP/code")" 404
expect_eq "nodata 404 body" "$(head -n 1 "$TMP/body")" "Error 404: Not Found"
# HEAD of a search: its status and type, no body.
head_out=$(curl -s -I "${URL}$api/query?minmagnitude=6" | tr -d '\r')
expect_in "HEAD query" "$head_out" "HTTP/1.1 200 OK"
expect_in "HEAD query type" "$head_out" "Content-Type: application/xml"
expect_in "HEAD of nothing" "$(curl -s -I "${URL}$api/query?minmagnitude=9" | head -n 1)" "204"
# Errors name the parameter and the value.
for case in "minmagnitude=six|minmagnitude" "minlatitude=91|91" "limit=-1|limit" "starttime=18OO|18OO" \
    "colour=red|Unknown parameter \"colour\"" "minmag=6&minmagnitude=6|more than once" \
    "includearrivals=true|no phase arrivals" "updatedafter=2020-01-01|no update times" \
    "minmagnitude=7&maxmagnitude=6|maxmagnitude" "format=report|format" "nodata=200|nodata"; do
  query=${case%%|*}
  says=${case#*|}
  curl -s -o "$TMP/body" -w '%{http_code}' "${URL}$api/query?$query" >"$TMP/code"
  expect_eq "$query status" "$(cat "$TMP/code")" 400
  expect_in "$query says" "$(sed -n 3p "$TMP/body")" "$says"
done

# --- the catalogue changes, goes away and comes back ------------------------------------------------
stop_server
cp "$SAMPLE" "$TMP/live.cat"
start_server "$TMP/live.cat"
all=$(curl -s "${URL}$api/count?starttime=1000")
head -n 1000 "$SAMPLE" >"$TMP/live.cat"
fewer=$(curl -s "${URL}$api/count?starttime=1000")
[ "$fewer" -lt "$all" ] || fail "a shorter catalogue is not seen: $fewer after $all"
expect_eq "the shorter catalogue" "$fewer" "$("$BUILD_DIR/ntsearch" --starttime 1000 --format count "$TMP/live.cat")"
# Rewritten in place, the same size, its modification time put back: the change time tells, and
# neither the copy held in memory nor an answer kept from it is given again.
messina=$(curl -s "${URL}$api/count?area=messina")
touch -r "$TMP/live.cat" "$TMP/stamp"
python3 - "$TMP/live.cat" <<'PY'
import sys
with open(sys.argv[1], 'r+b') as f:
    data = f.read()
    f.seek(0)
    f.write(data.replace(b'MESSINA', b'MESSINX'))
PY
touch -r "$TMP/stamp" "$TMP/live.cat"
expect_eq "rewritten in place" "$(curl -s "${URL}$api/count?area=messina")" "$("$BUILD_DIR/ntsearch" --area messina --format count "$TMP/live.cat")"
[ "$messina" -gt 0 ] || fail "no MESSINA before the rewrite"
mv "$TMP/live.cat" "$TMP/away.cat"
curl -s -o "$TMP/body" -w '%{http_code}' "${URL}$api/query?minmagnitude=6" >"$TMP/code"
expect_eq "a catalogue gone" "$(cat "$TMP/code")" 503
expect_in "503 says why" "$(cat "$TMP/body")" "The catalogue cannot be read now: No such file or directory."
expect_eq "the other methods go on" "$(status $api/version)" 200
cp "$SAMPLE" "$TMP/live.cat"
expect_eq "the catalogue back" "$(curl -s "${URL}$api/count?starttime=1000")" "$all"

# --- a clean end, after the request in flight ------------------------------------------------------
# A client that reads its answer slowly: SIGTERM comes while the answer is on its way, and the
# answer still arrives whole before the service ends with 0.
# The catalogue four times over gives 13 MB of QuakeML, more than the sockets' buffers hold; the
# client takes nothing for a second, so the answer is still on its way at the signal.
stop_server
{ cat "$SAMPLE"; for _ in 1 2 3; do grep -av '^\*' "$SAMPLE"; done; } >"$TMP/four.cat"
start_server "$TMP/four.cat"
python3 - "${URL#http://127.0.0.1:}" "$TMP/slow" "$TMP/asked" <<'PY' &
import socket, sys, time
port = int(sys.argv[1].rstrip('/'))
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(('127.0.0.1', port))
s.sendall(b'GET /fdsnws/event/1/query?starttime=1000 HTTP/1.0\r\nHost: x\r\n\r\n')
s.recv(1)  # the answer has started
open(sys.argv[3], 'w').close()
time.sleep(1.5)
with open(sys.argv[2], 'wb') as out:
    out.write(b'H')
    while True:
        b = s.recv(1 << 20)
        if not b:
            break
        out.write(b)
PY
reader=$!
for _ in $(seq 200); do
  [ -e "$TMP/asked" ] && break
  sleep 0.05
done
kill -TERM "$SERVER_PID"
sleep 0.5
kill -0 "$SERVER_PID" 2>/dev/null || fail "ntserve ended before the answer in flight"
wait "$reader"
"$BUILD_DIR/ntsearch" --starttime 1000 --orderby time --format quakeml "$TMP/four.cat" >"$TMP/want"
sed '1,/^\r$/d' "$TMP/slow" | cmp -s - "$TMP/want" || fail "the answer in flight did not arrive whole"
stop_server
finish
