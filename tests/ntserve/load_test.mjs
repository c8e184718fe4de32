// A bounded load test of ntserve on 127.0.0.1: 50 clients at once send 2,000 requests in all
// (queries in every format, counts, bad requests), every answer checked against ntsearch's for
// the same criteria; then the service must still answer and its memory must not have grown.
// The clients run on 5 threads of 10 connections each, so that the clients' own work does not
// become the latency measured. Prints p50 and p99 latency, as the service took to answer (its
// log) and as the clients saw it, and requests per second. Stops by itself (60 s at most).
// Usage: node load_test.mjs BUILD_DIR
import { spawn, execFileSync } from 'node:child_process';
import http from 'node:http';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

const THREADS = 5;
const CLIENTS = 50;
const REQUESTS = 2000;
const WARM_UP = 2000;  // one whole pass first: the threads and their buffers reach their usual number
// How much more the service may hold at rest after the second pass than after the first: the
// allocator gives back only whole free pages, and a page of each of its four arenas may still
// hold a small live block (a log line, a kept answer) where it held none before. Runs on a loaded
// machine differ by 0.3 MB at most; a leak of 2 KB a request is 4 MB over the pass, twice this.
const REST_MARGIN_MB = 2;

// The searches, as query parameters and as ntsearch options.
const SEARCHES = [
  ['minmagnitude=6&starttime=1900-01-01&format=text', ['--minmagnitude', '6', '--starttime', '1900-01-01', '--format', 'text']],
  ['minmag=5.5&format=geojson', ['--minmagnitude', '5.5', '--format', 'geojson']],
  ['latitude=42.35&longitude=13.40&maxradiuskm=50&minmagnitude=5', ['--latitude', '42.35', '--longitude', '13.40', '--maxradiuskm', '50', '--minmagnitude', '5', '--format', 'quakeml']],
  ['area=messina&format=csv', ['--area', 'messina', '--format', 'csv']],
  ['minlat=44&maxlat=46&minlon=7&maxlon=12&orderby=magnitude&limit=20&format=text', ['--minlatitude', '44', '--maxlatitude', '46', '--minlongitude', '7', '--maxlongitude', '12', '--orderby', 'magnitude', '--limit', '20', '--format', 'text']],
];
const COUNTS = [
  ['minmagnitude=6', ['--minmagnitude', '6', '--format', 'count']],
  ['starttime=1600&endtime=1700', ['--starttime', '1600', '--endtime', '1700', '--format', 'count']],
  ['mindepth=0&maxdepth=10', ['--mindepth', '0', '--maxdepth', '10', '--format', 'count']],
];
const BAD = ['minmagnitude=six', 'minlatitude=91', 'limit=-1', 'colour=red', 'minmag=6&minmagnitude=6', 'starttime=18OO'];

// The plan: half queries, three tenths counts, a fifth bad requests, interleaved.
function step(k) {
  const r = k % 10;
  if (r < 5) return { kind: 'query', index: k % SEARCHES.length, target: '/fdsnws/event/1/query?' + SEARCHES[k % SEARCHES.length][0] };
  if (r < 8) return { kind: 'count', index: k % COUNTS.length, target: '/fdsnws/event/1/count?' + COUNTS[k % COUNTS.length][0] };
  return { kind: 'bad', index: k % BAD.length, target: '/fdsnws/event/1/query?' + BAD[k % BAD.length] };
}

// --- a client thread: its share of the plan over its connections -------------------------------
async function clientThread({ port, first, count, connections, expected }) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
  const get = (target) => new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    http.get({ host: '127.0.0.1', port, path: target, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8'), ms: Number(process.hrtime.bigint() - start) / 1e6 }));
      res.on('error', reject);
    }).on('error', reject);
  });
  const latencies = [];
  const errors = [];
  let next = first;
  const worker = async () => {
    while (next < first + count) {
      const s = step(next++);
      let answer;
      try {
        answer = await get(s.target);
      } catch (e) {
        errors.push(`${s.target}: ${e}`);
        continue;
      }
      latencies.push(answer.ms);
      if (s.kind === 'bad') {
        if (answer.status !== 400 || !answer.body.startsWith('Error 400: Bad Request\n')) errors.push(`${s.target}: ${answer.status}`);
      } else if (answer.status !== 200 || answer.body !== expected[s.kind][s.index]) {
        errors.push(`${s.target}: status ${answer.status}, ${answer.body.length} bytes, expected ${expected[s.kind][s.index].length}`);
      }
    }
  };
  await Promise.all(Array.from({ length: connections }, worker));
  agent.destroy();
  return { latencies, errors };
}

if (!isMainThread) {
  parentPort.postMessage(await clientThread(workerData));
} else {
  const build = process.argv[2];
  const catalogue = path.join(build, 'cpti15.cat');
  const deadline = setTimeout(() => { console.error('load test: still running after 60 s'); process.exit(1); }, 60000);
  // The service answers newest first where no order is asked for; ntsearch keeps the file's order.
  const ntsearch = (args) => execFileSync(path.join(build, 'ntsearch'), [...(args.includes('--orderby') ? [] : ['--orderby', 'time']), ...args, catalogue], { maxBuffer: 64 << 20 }).toString('utf8');
  const expected = { query: SEARCHES.map(([, args]) => ntsearch(args)), count: COUNTS.map(([, args]) => ntsearch(args)) };

  const server = spawn(path.join(build, 'ntserve'), ['--listen', '127.0.0.1:0', '--max-client-connections', String(CLIENTS), catalogue], { stdio: ['ignore', 'pipe', 'pipe'] });
  // The service's own log: one line per request, ending in the milliseconds it took to answer.
  let log = '';
  server.stderr.on('data', (d) => { log += d; });
  const serviceMs = () => log.split('\n').map((l) => /^\S+ \S+ GET \S+ \d+ \d+ ([0-9.]+)ms$/.exec(l)).filter(Boolean).map((m) => Number(m[1]));
  const logLines = async (n) => {  // a line is written once its answer has gone
    for (let k = 0; k < 100 && serviceMs().length < n; ++k) await new Promise((r) => setTimeout(r, 20));
    return serviceMs().length;
  };
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    server.on('exit', () => reject(new Error('ntserve did not start')));
  });
  const port = Number(new URL(url).port);
  const cpuSeconds = () => {  // user and system time of the service so far
    const fields = readFileSync(`/proc/${server.pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  };
  // The service's resident memory now, and its peak so far, in MB.
  const memoryMb = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${server.pid}/status`, 'utf8'))[1]) / 1024;
  const residentMb = () => memoryMb('VmRSS');
  const peakMb = () => memoryMb('VmHWM');
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // The service gives what its searches left free back to the system once a second: at rest, its
  // resident memory falls to what it holds (the catalogue, the kept answers, the threads' stacks)
  // within a tick or two. The lowest over `ms`, or as soon as it is at `enough` or below.
  const atRestMb = async (ms, enough = 0) => {
    let lowest = residentMb();
    for (const end = Date.now() + ms; Date.now() < end && lowest > enough;) {
      await pause(100);
      lowest = Math.min(lowest, residentMb());
    }
    return lowest;
  };

  // `total` requests from step `first` on, shared by the threads.
  const runAll = async (first, total) => {
    const start = process.hrtime.bigint();
    const share = total / THREADS;
    const results = await Promise.all(Array.from({ length: THREADS }, (_, t) => new Promise((resolve, reject) => {
      const w = new Worker(new URL(import.meta.url), { workerData: { port, first: first + t * share, count: share, connections: CLIENTS / THREADS, expected } });
      w.on('message', resolve);
      w.on('error', reject);
    })));
    return { latencies: results.flatMap((r) => r.latencies), errors: results.flatMap((r) => r.errors), seconds: Number(process.hrtime.bigint() - start) / 1e9 };
  };

  const errors = [];
  try {
    await runAll(0, WARM_UP);
    const warmUpLines = await logLines(WARM_UP);
    const before = await atRestMb(2500);  // two ticks of the return at least
    const peakBefore = peakMb();
    const cpuBefore = cpuSeconds();
    const { latencies, errors: wrong, seconds } = await runAll(0, REQUESTS);
    errors.push(...wrong);
    const cpuMs = ((cpuSeconds() - cpuBefore) * 1000) / REQUESTS;
    await logLines(warmUpLines + REQUESTS);
    const peakAfter = peakMb();
    const after = await atRestMb(8000, before + REST_MARGIN_MB);
    const service = serviceMs().slice(warmUpLines);
    if (service.length !== REQUESTS) errors.push(`${service.length} log lines for ${REQUESTS} requests`);
    if (latencies.length !== REQUESTS) errors.push(`${latencies.length} answers for ${REQUESTS} requests`);
    const percentile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
    const again = await fetch(`${url}fdsnws/event/1/version`);
    if (again.status !== 200 || (await again.text()) !== '1.2.0\n') errors.push('the service no longer answers');
    const cores = os.cpus().length;
    console.log(`load: ${REQUESTS} requests from ${CLIENTS} clients on ${cores} cores (load average ${os.loadavg()[0].toFixed(1)}): ` +
      `${(REQUESTS / seconds).toFixed(0)} requests/s; answered by the service in p50 ${percentile(service, 0.5).toFixed(2)} ms, ` +
      `p99 ${percentile(service, 0.99).toFixed(2)} ms; seen by the clients p50 ${percentile(latencies, 0.5).toFixed(2)} ms, ` +
      `p99 ${percentile(latencies, 0.99).toFixed(2)} ms; ${cpuMs.toFixed(2)} ms of the service's processor time a request; ` +
      `resident memory at rest ${before.toFixed(1)} MB, then ${after.toFixed(1)} MB, at its peak ${peakBefore.toFixed(1)} MB, ` +
      `then ${peakAfter.toFixed(1)} MB`);
    // A second pass like the first leaves the service holding no more at rest than the first
    // did: what every request left behind would show here. The peak is printed, not checked: it
    // is the buffers of the searches in flight at once, and how many of those run together, on
    // which of the allocator's arenas, depends on how the machine schedules the clients (47 to
    // 82 MB over runs of this very test on a loaded machine, with growths of 13 MB between two
    // passes). (Under the sanitizers freed memory is held back on purpose; LeakSanitizer checks
    // leaks at the end.)
    const sanitized = Boolean(process.env.ASAN_OPTIONS);
    if (!sanitized && after - before > REST_MARGIN_MB) errors.push(`the memory at rest grew from ${before.toFixed(1)} MB to ${after.toFixed(1)} MB`);
    // A query answers within 5 ms at p50, from its arrival to its answer's end, on a machine with
    // cores enough for 50 clients and not already busy with more than as many other runnable
    // tasks (machines are shared); the sanitizers' build is slower by design. What the clients
    // see adds their own queue: 50 requests always in flight.
    const timed = cores >= 8 && os.loadavg()[0] < cores && !sanitized;
    if (!timed) console.log('load: the 5 ms figure is not checked on this machine now');
    if (timed && percentile(service, 0.5) > 5) errors.push(`p50 ${percentile(service, 0.5).toFixed(2)} ms is above 5 ms`);
  } catch (e) {
    errors.push(String(e));
  }
  for (const e of errors.slice(0, 20)) console.error('FAIL: ' + e);
  server.kill('SIGTERM');
  const code = await new Promise((resolve) => server.on('exit', (c) => resolve(c)));
  if (code !== 0) errors.push(`ntserve ended with ${code}`);
  clearTimeout(deadline);
  process.exit(errors.length ? 1 : 0);
}
