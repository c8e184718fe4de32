#!/usr/bin/env python3
"""Hostile requests to ntserve, over raw sockets on 127.0.0.1: each row of the table gets its
status (or the connection is closed when no answer is due), and after every row the service
still answers. Then the slow and idle clients, cut at the timeout, and the connection limit.

Usage: hostile_test.py BUILD_DIR"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 2  # the server's --timeout
# Set for a build under AddressSanitizer, which keeps freed memory aside for a while by design and
# cannot run under a limit on the address space: the figures of memory are printed, not checked
# (LeakSanitizer checks instead that nothing is kept), the memory-limit test is left out, and the
# oversized requests are fewer (each takes several times as long).
SANITIZED = False
CONNECTIONS = 8  # the server's --max-connections
failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message, file=sys.stderr)


def start(build, log):
    server = subprocess.Popen(
        [os.path.join(build, 'ntserve'), '--listen', '127.0.0.1:0', '--timeout', str(TIMEOUT),
         '--max-connections', str(CONNECTIONS), os.path.join(build, 'cpti15.cat')],
        stdout=subprocess.PIPE, stderr=log)
    url = server.stdout.readline().decode().strip()
    if not url.startswith('http://127.0.0.1:'):
        raise SystemExit('ntserve did not start')
    return server, int(url.rsplit(':', 1)[1].rstrip('/'))


def exchange(port, raw, wait=5.0):
    """Sends `raw`, half-closes, reads until the server closes; the answer's bytes."""
    with socket.create_connection(('127.0.0.1', port), timeout=wait) as s:
        try:
            s.sendall(raw)
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        chunks = []
        try:
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
        except (ConnectionResetError, socket.timeout):
            pass
        return b''.join(chunks)


def receive_until(s, done):
    """Reads from socket `s` until done(bytes so far), the server closes, or an error."""
    answer = b''
    try:
        while not done(answer):
            b = s.recv(1000)
            if not b:
                break
            answer += b
    except OSError:
        pass
    return answer


def status_of(answer):
    if not answer.startswith(b'HTTP/1.'):
        return None
    return int(answer.split(b' ', 2)[1])


def get(path, headers=b''):
    return b'GET ' + path + b' HTTP/1.1\r\nHost: 127.0.0.1\r\n' + headers + b'Connection: close\r\n\r\n'


def still_serving(port, after):
    answer = exchange(port, get(b'/fdsnws/event/1/version'))
    if status_of(answer) != 200 or not answer.endswith(b'1.2.0\n'):
        fail('not serving after: ' + after)


Q = b'/fdsnws/event/1/query'
ROWS = [
    # (name, request bytes, expected status; None: the connection is closed without an answer)
    ('an oversized URL', get(Q + b'?area=' + b'a' * 10000), 414),
    ('a URL past the memory limit', get(Q + b'?area=' + b'a' * 100000), 414),
    ('a header flood', get(b'/fdsnws/event/1/version', b''.join(b'X-F%d: 1\r\n' % k for k in range(300))), 431),
    ('one huge header', get(b'/fdsnws/event/1/version', b'X-Big: ' + b'b' * 70000 + b'\r\n'), 431),
    ('.. in the path', get(b'/static/../../../etc/passwd'), 404),
    ('.. percent-encoded', get(b'/static/%2e%2e/%2e%2e/etc/passwd'), 404),
    ('an encoded slash', get(b'/static/..%2fMANIFEST'), 404),
    ('the manifest itself', get(b'/static/MANIFEST'), 404),
    ('a method path climbing out', get(b'/fdsnws/event/1/../../../version'), 404),
    ('an encoded letter of a method', get(b'/fdsnws/event/1/%76ersion'), 200),
    ('an encoded NUL in the path', get(b'/static/index.html%00.png'), 400),
    ('an encoded NUL in a value', get(Q + b'?area=ROMA%00'), 400),
    ('an encoded escape in a value', get(Q + b'?area=%1b%5b2J'), 400),
    ('a line end in a value', get(Q + b'?area=A%0d%0aX-Injected:%201'), 400),
    ('a control byte in a name', get(Q + b'?ar%01ea=ROMA'), 400),
    ('a raw NUL in the request line', b'GET /fdsnws/event/1/version?a=\x00 HTTP/1.1\r\nHost: x\r\n\r\n', 400),
    ('a repeated parameter', get(Q + b'?nodata=404&nodata=404'), 400),
    ('a parameter and its short form', get(Q + b'?minmag=6&minmagnitude=6'), 400),
    ('a huge limit', get(Q + b'?limit=1000000000&minmagnitude=6&format=text'), 200),
    ('a limit past any number', get(Q + b'?limit=18446744073709551615'), 400),
    ('an exponent as a number', get(Q + b'?minmagnitude=1e64'), 400),
    ('a huge offset', get(Q + b'?offset=9000000000000000000'), 204),
    ('a radius without its centre', get(Q + b'?maxradiuskm=50'), 400),
    ('invalid UTF-8 in a value', get(Q + b'?area=%ff%fe'), 400),
    ('an unknown parameter', get(Q + b'?color=red'), 400),
    ('a method that is not HTTP', b'G\x01T / HTTP/1.1\r\nHost: x\r\n\r\n', 400),
    ('POST with a body', b'POST ' + Q + b' HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde', 405),
    # A body nobody reads could be taken for the next request (smuggled past a proxy): refused.
    ('a body with GET', b'GET /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde', 400),
    ('a chunked body with HEAD', b'HEAD /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 400),
    ('two different lengths', b'GET /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 7\r\n\r\n', 400),
    ('an empty body with GET', get(b'/fdsnws/event/1/version', b'Content-Length: 0\r\n'), 200),
    # Many short parameters: past the limit, each is a 414, never a connection given up.
    ('1,500 short parameters', get(Q + b'?' + b'&'.join([b'a=1'] * 2200)), 414),
    ('5,500 empty parameters', get(Q + b'?' + b'&'.join([b'a'] * 5500)), 414),
    ('4,000 parameters within the limit', get(Q + b'?' + b'&'.join([b'a'] * 4000)), 400),
    ('not HTTP at all (the library closes it)', b'HELLO\r\n\r\n', None),
    ('HTTP/1.0 without Host', b'GET /fdsnws/event/1/version HTTP/1.0\r\n\r\n', 200),
    ('an absolute URL', get(b'http://elsewhere.example/fdsnws/event/1/version'), 200),
    ('an absolute URL with a query', get(b'HTTP://elsewhere.example/fdsnws/event/1/count?minmagnitude=6'), 200),
    ('a Host header with markup', b'GET /fdsnws/event/1/application.wadl HTTP/1.1\r\nHost: "><x>\r\nConnection: close\r\n\r\n', 200),
]


def error_bodies(port):
    """What an error body says: the service's own address (never the Host sent), every byte of
    the request escaped once, and a number too large named as such with the largest taken."""
    own = b'http://127.0.0.1:%d/fdsnws/event/1/application.wadl' % port
    cases = [
        (get(Q + b'?color=red', b'X-Forwarded-Host: evil.example\r\n').replace(b'Host: 127.0.0.1', b'Host: evil.example'),
         [own], [b'evil.example']),
        (get(Q + b'?area=a%5C%01'), [b'("a\\x5c\\x01")'], [b'\\\\']),
        (get(Q + b'?limit=18446744073709551615'), [b'is too large (the largest accepted is 9223372036854775807)'], []),
        (get(b'http://elsewhere.example/fdsnws/event/1/nothing'), [b'There is nothing at "/fdsnws/event/1/nothing"'], [b'elsewhere']),
    ]
    for raw, present, absent in cases:
        body = exchange(port, raw).partition(b'\r\n\r\n')[2]
        for text in present:
            if text not in body:
                fail('%r not in the error body %r' % (text, body))
        for text in absent:
            if text in body:
                fail('%r in the error body %r' % (text, body))


def keep_alive_10(port):
    """An HTTP/1.0 client that asks to keep its connection has it kept: three counts on one."""
    with socket.create_connection(('127.0.0.1', port), timeout=3) as s:
        for k in range(3):
            s.sendall(b'GET /fdsnws/event/1/count?minmagnitude=6 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n')
            answer = receive_until(s, lambda a: b'\r\n\r\n' in a and a.endswith(b'\n'))
            if status_of(answer) != 200 or b'Content-Length:' not in answer:
                fail('HTTP/1.0 keep-alive, request %d: %r' % (k + 1, answer[-200:]))
                return


def body_closes(port):
    """A request with a body is answered and its connection closed, the body never read as a
    request of its own."""
    with socket.create_connection(('127.0.0.1', port), timeout=3) as s:
        s.sendall(b'GET /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\nContent-Length: 41\r\n\r\n'
                  b'GET /fdsnws/event/1/catalogs HTTP/1.1\r\n\r\n')
        answer = b''
        try:
            while True:
                b = s.recv(65536)
                if not b:
                    break
                answer += b
        except OSError:
            answer += b'(not closed)'
    if status_of(answer) != 400 or answer.count(b'HTTP/1.') != 1 or answer.endswith(b'(not closed)'):
        fail('a request with a body: %r' % answer[-200:])


def oversized_flood(port, pid, requests=20000, threads=4):
    """20,000 requests past the limits (many short parameters, many or long header fields) from 4
    clients at once (half the connections the server takes): each is answered (414, 431) or closed, and the service keeps nothing of them."""
    def rss_kb():
        with open('/proc/%d/status' % pid) as f:
            return next(int(l.split()[1]) for l in f if l.startswith('VmRSS:'))
    kinds = [
        get(Q + b'?' + b'&'.join([b'a=1'] * 2200)),
        get(Q + b'?' + b'&'.join([b'ab'] * 3600)),
        get(b'/fdsnws/event/1/version', b''.join(b'X-F%d: 1\r\n' % k for k in range(300))),
        get(b'/fdsnws/event/1/version', b'X-Big: ' + b'b' * 20000 + b'\r\n'),
    ]
    for raw in kinds:  # the server's threads and buffers reach their usual size
        exchange(port, raw)
    before = rss_kb()
    unanswered = []
    deadline = time.monotonic() + 150

    def client(k):
        for i in range(k, requests, threads):
            if time.monotonic() > deadline:
                unanswered.append('out of time')
                return
            status = status_of(exchange(port, kinds[i % len(kinds)]))
            if status not in (414, 431):
                unanswered.append((i % len(kinds), status))
    workers = [threading.Thread(target=client, args=(k,)) for k in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    time.sleep(0.5)
    after = rss_kb()
    print('memory after %d oversized requests: %d kB (before: %d kB)' % (requests, after, before))
    if unanswered:
        fail('%d oversized requests without their 414 or 431: %r' % (len(unanswered), unanswered[:5]))
    if after - before > 4096 and not SANITIZED:
        fail('memory grew from %d kB to %d kB over %d oversized requests' % (before, after, requests))


def slow_client(port):
    """One header byte a second: cut once the timeout has passed, however busy it keeps."""
    s = socket.create_connection(('127.0.0.1', port), timeout=10)
    s.sendall(b'GET /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\n')
    start = time.monotonic()
    closed = None
    try:
        for _ in range(3 * TIMEOUT + 5):
            s.sendall(b'X')
            s.settimeout(1.0)
            try:
                if s.recv(100) == b'':
                    closed = time.monotonic() - start
                    break
            except socket.timeout:
                pass
    except (BrokenPipeError, ConnectionResetError):
        closed = time.monotonic() - start
    s.close()
    if closed is None or closed > TIMEOUT + 2:
        fail('a client sending one byte a second was not cut (%s s)' % closed)


def idle_client(port):
    s = socket.create_connection(('127.0.0.1', port), timeout=3 * TIMEOUT + 5)
    start = time.monotonic()
    try:
        data = s.recv(100)
    except (ConnectionResetError, socket.timeout):
        data = None
    took = time.monotonic() - start
    s.close()
    if data != b'' or took > TIMEOUT + 2:
        fail('an idle connection was not closed in time (%.1f s, %r)' % (took, data))


def slow_reader(build, workdir):
    """A client that takes a large answer a few bytes at a time: the service lets it go (its log
    line comes, the answer cut short) once no whole block has gone for the timeout."""
    sample = open(os.path.join(build, 'cpti15.cat'), 'rb').read()
    events = b''.join(l for l in sample.splitlines(True) if not l.startswith(b'*'))
    path = os.path.join(workdir, 'four.cat')
    with open(path, 'wb') as f:
        f.write(sample + events * 3)  # 13 MB of QuakeML: more than the sockets' buffers hold
    log_path = os.path.join(workdir, 'slow.log')
    with open(log_path, 'wb') as log:
        server = subprocess.Popen(
            [os.path.join(build, 'ntserve'), '--listen', '127.0.0.1:0', '--timeout', str(TIMEOUT), path],
            stdout=subprocess.PIPE, stderr=log)
        port = int(server.stdout.readline().decode().strip().rsplit(':', 1)[1].rstrip('/'))
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(('127.0.0.1', port))
        s.sendall(b'GET /fdsnws/event/1/query?starttime=1000 HTTP/1.1\r\nHost: x\r\n\r\n')
        start = time.monotonic()
        line = b''
        while time.monotonic() - start < TIMEOUT + 6 and not line:
            s.recv(10)
            time.sleep(0.05)
            line = next((l for l in open(log_path, 'rb').read().splitlines() if b' GET /fdsnws/event/1/query' in l), b'')
        took = time.monotonic() - start
        answered = status_of(exchange(port, get(b'/fdsnws/event/1/version')))
        s.close()
        server.terminate()
        server.wait(timeout=30)
    if not line or took > TIMEOUT + 4:
        fail('a client taking its answer a few bytes at a time was not let go (%.1f s)' % took)
    elif int(line.split(b' ')[5]) >= 13000000:
        fail('the slow client got its whole answer: ' + line.decode('ascii', 'replace'))
    if answered != 200:
        fail('not serving beside the slow reader')


def flood(build, workdir, seconds=7):
    """70 connections from one address (127.0.0.2) that each send a header line every 0.5 s and
    connect again when cut, against a service with its usual limits and a 2 s head deadline:
    another client (127.0.0.1) still has at least 90% of its requests answered within 2 s, and
    the library's complaints are counted in a few lines, not written one per connection."""
    log_path = os.path.join(workdir, 'flood.log')
    with open(log_path, 'wb') as log:
        server = subprocess.Popen(
            [os.path.join(build, 'ntserve'), '--listen', '127.0.0.1:0', '--timeout', '2', os.path.join(build, 'cpti15.cat')],
            stdout=subprocess.PIPE, stderr=log)
        port = int(server.stdout.readline().decode().strip().rsplit(':', 1)[1].rstrip('/'))
        end = time.monotonic() + seconds
        cut = [0]

        def holder():
            while time.monotonic() < end:
                s = socket.socket()
                try:
                    s.bind(('127.0.0.2', 0))
                    s.settimeout(2)
                    s.connect(('127.0.0.1', port))
                    s.sendall(b'GET /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\n')
                    k = 0
                    while time.monotonic() < end:
                        time.sleep(0.5)
                        s.sendall(b'X-Slow-%d: 1\r\n' % k)
                        k += 1
                except OSError:
                    cut[0] += 1
                finally:
                    s.close()
        holders = [threading.Thread(target=holder) for _ in range(70)]
        for h in holders:
            h.start()
        time.sleep(1)
        asked = answered = 0
        while time.monotonic() < end - 0.5:
            asked += 1
            start = time.monotonic()
            try:
                with socket.create_connection(('127.0.0.1', port), timeout=2, source_address=('127.0.0.1', 0)) as s:
                    s.sendall(get(b'/fdsnws/event/1/version'))
                    answer = receive_until(s, lambda a: a.endswith(b'1.2.0\n'))
                if status_of(answer) == 200 and time.monotonic() - start <= 2:
                    answered += 1
            except OSError:
                pass
            time.sleep(0.05)
        for h in holders:
            h.join()
        server.terminate()
        server.wait(timeout=30)
    lines = open(log_path, 'rb').read().splitlines()
    complaints = [l for l in lines if b' ntserve: http: ' in l]
    print('flood: %d of %d requests answered within 2 s beside 70 holders (%d cut); %d lines of the library'
          % (answered, asked, cut[0], len(complaints)))
    if asked == 0 or answered < 0.9 * asked:
        fail('during the flood only %d of %d requests were answered within 2 s' % (answered, asked))
    if len(complaints) > 6 * (seconds + 2):
        fail('the flood wrote %d lines of the library\'s messages' % len(complaints))
    for line in lines:
        if not line[:4].isdigit():
            fail('a log line without its time: %r' % line[:100])
            break


def status_of_file(path, kind):
    with open('/proc/%d/status' % path) as f:
        return next(int(l.split()[1]) for l in f if l.startswith(kind + ':'))


def big_catalogue(build, workdir, name, copies):
    sample = open(os.path.join(build, 'cpti15.cat'), 'rb').read()
    events = b''.join(l for l in sample.splitlines(True) if not l.startswith(b'*'))
    path = os.path.join(workdir, name)
    with open(path, 'wb') as f:
        f.write(sample + events * copies)
    return path


def serve(build, args, log, prefix=()):
    server = subprocess.Popen(list(prefix) + [os.path.join(build, 'ntserve'), '--listen', '127.0.0.1:0'] + args,
                              stdout=subprocess.PIPE, stderr=log)
    return server, int(server.stdout.readline().decode().strip().rsplit(':', 1)[1].rstrip('/'))


def sort_memory(build, workdir):
    """8 clients ask at once for every event of a 20 MB catalogue ordered by magnitude (about
    40 MB to keep each) and never read: within --sort-memory 64 the peak stays within the budget
    and the service's usual size (measured at rest before them), with 4 MiB of slack for the
    allocator, since the budget counts each sorting search's reading and writing buffers (its
    thread team's included) with its events. Each gets its answer started or a 413 that says what
    to do; the service goes on. With the events alone counted, the peak was 40 MB past that."""
    path = big_catalogue(build, workdir, 'sort.cat', 30)
    budget_mb = 64
    slack_mb = 4
    with open(os.path.join(workdir, 'sort.log'), 'wb') as log:
        server, port = serve(build, ['--timeout', '2', '--sort-memory', str(budget_mb), path], log)
        exchange(port, get(b'/fdsnws/event/1/count?minmagnitude=6'))  # the catalogue is read and held
        exchange(port, get(b'/fdsnws/event/1/query?orderby=magnitude&limit=5&format=text'))
        usual = status_of_file(server.pid, 'VmRSS')
        clients = []
        for _ in range(8):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(('127.0.0.1', port))
            s.sendall(get(b'/fdsnws/event/1/query?orderby=magnitude&format=text'))
            clients.append(s)
        time.sleep(7)
        peak = status_of_file(server.pid, 'VmHWM')
        statuses = []
        for s in clients:
            s.settimeout(3)
            try:
                statuses.append(status_of(s.recv(200)))
            except OSError:
                statuses.append(None)
            s.close()
        refused = exchange(port, get(b'/fdsnws/event/1/query?orderby=magnitude&format=text'))
        answered = status_of(exchange(port, get(b'/fdsnws/event/1/version')))
        server.terminate()
        server.wait(timeout=30)
    print('sort memory: peak %d kB with 8 sorting clients that never read (usual %d kB, budget %d MiB, %+d kB beyond both); statuses %r'
          % (peak, usual, budget_mb, peak - usual - budget_mb * 1024, statuses))
    if peak - usual > (budget_mb + slack_mb) * 1024 and not SANITIZED:
        fail('8 sorting clients took the service from %d kB to a peak of %d kB: more than the budget of %d MiB and %d MiB of slack'
             % (usual, peak, budget_mb, slack_mb))
    if any(st not in (200, 413) for st in statuses) or 413 not in statuses:
        fail('the sorting clients got %r' % statuses)
    if answered != 200:
        fail('not serving after the sorting clients')
    body = refused.partition(b'\r\n\r\n')[2]
    if status_of(refused) not in (200, 413) or (status_of(refused) == 413 and b'add limit=N' not in body):
        fail('a sort past the budget: %r' % refused[:300])


def out_of_memory(build, workdir):
    """Under a limit on its address space, a sort of every event of a 100 MB catalogue runs out
    of memory: that request gets a 413 or a 500, and the service goes on."""
    path = big_catalogue(build, workdir, 'huge.cat', 150)
    with open(os.path.join(workdir, 'oom.log'), 'wb') as log:
        server, port = serve(build, [path], log)
        size = status_of_file(server.pid, 'VmSize')
        server.terminate()
        server.wait(timeout=30)
        limit = size + 160 * 1024
        server, port = serve(build, ['--sort-memory', '4096', path], log, prefix=('bash', '-c', 'ulimit -v %d; exec "$@"' % limit, 'ulimit'))
        first = status_of(exchange(port, get(b'/fdsnws/event/1/query?orderby=magnitude&format=text'), wait=60))
        answered = status_of(exchange(port, get(b'/fdsnws/event/1/version')))
        counted = status_of(exchange(port, get(b'/fdsnws/event/1/count?minmagnitude=6'), wait=60))
        server.terminate()
        code = server.wait(timeout=30)
    print('out of memory: the sort got %s, then version %s and count %s' % (first, answered, counted))
    if first not in (413, 500) or answered != 200 or counted != 200 or code != 0:
        fail('under a memory limit: sort %s, version %s, count %s, exit %s' % (first, answered, counted, code))


def held_connection(port):
    """A connection the service has taken: one request answered on it, kept alive."""
    s = socket.create_connection(('127.0.0.1', port), timeout=5)
    s.sendall(b'GET /fdsnws/event/1/version HTTP/1.1\r\nHost: x\r\n\r\n')
    answer = receive_until(s, lambda a: a.endswith(b'1.2.0\n'))
    return s, answer.endswith(b'1.2.0\n')


def connection_limit(port):
    # Connections closed just before may still count for a moment: wait until all are taken.
    for _ in range(20):
        held = [held_connection(port) for _ in range(CONNECTIONS)]
        if all(ok for _, ok in held):
            break
        for s, _ in held:
            s.close()
        time.sleep(0.5)
    held = [s for s, _ in held]
    answer = b''
    try:
        answer = exchange(port, get(b'/fdsnws/event/1/version'), wait=1.0)
    except OSError:
        pass
    if status_of(answer) is not None:
        fail('a connection past the limit was answered')
    for s in held:
        s.close()
    time.sleep(0.3)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    global SANITIZED
    try:
        SANITIZED = 'NTQUERY_SANITIZE:BOOL=ON' in open(os.path.join(build, 'CMakeCache.txt')).read()
    except OSError:
        pass
    with tempfile.TemporaryFile() as log:
        server, port = start(build, log)
        try:
            for name, raw, expected in ROWS:
                got = status_of(exchange(port, raw))
                if got != expected:
                    fail('%s: status %s, expected %s' % (name, got, expected))
                still_serving(port, name)
            error_bodies(port)
            body_closes(port)
            keep_alive_10(port)
            still_serving(port, 'a request with a body')
            oversized_flood(port, server.pid, requests=4000 if SANITIZED else 20000)
            still_serving(port, 'the oversized requests')
            # The slow and idle clients do not hold the service up meanwhile.
            threads = [threading.Thread(target=slow_client, args=(port,)), threading.Thread(target=idle_client, args=(port,))]
            for t in threads:
                t.start()
            time.sleep(0.5)
            still_serving(port, 'a slow and an idle client, while they are there')
            for t in threads:
                t.join()
            still_serving(port, 'a slow and an idle client')
            connection_limit(port)
            still_serving(port, 'the connection limit')
            with tempfile.TemporaryDirectory() as workdir:
                slow_reader(build, workdir)
                flood(build, workdir)
                sort_memory(build, workdir)
                if not SANITIZED:
                    out_of_memory(build, workdir)
        finally:
            server.terminate()
            code = server.wait(timeout=30)
            if code != 0:
                fail('ntserve ended with status %d' % code)
        log.seek(0)
        text = log.read()
        if any(b < 32 and b != 10 or b > 126 for b in text):
            fail('the log holds a byte that is not printable')
        if failures:
            sys.stderr.write(text[-4000:].decode('ascii', 'replace'))
            return 1
    print('passed: %d hostile requests, a slow sender, an idle client, the connection limit and a slow reader' % len(ROWS))
    return 0


if __name__ == '__main__':
    sys.exit(main())
