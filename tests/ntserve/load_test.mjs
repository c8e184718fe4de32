// A bounded load test of ntserve on 127.0.0.1: 50 clients at once send 2,000 requests in all
// (queries in every format, counts, bad requests), every answer checked against ntsearch's for
// the same criteria; then the service must still answer and its memory must not have grown.
// Prints p50 and p99 latency and requests per second. Stops by itself (60 s at most).
// Usage: node load_test.mjs BUILD_DIR
import { spawn, execFileSync } from 'node:child_process';
import http from 'node:http';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const build = process.argv[2];
const CLIENTS = 50;
const REQUESTS = 2000;
const WARM_UP = 200;
const catalogue = path.join(build, 'cpti15.cat');
const deadline = setTimeout(() => { console.error('load test: still running after 60 s'); process.exit(1); }, 60000);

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

function ntsearch(args) {
  return execFileSync(path.join(build, 'ntsearch'), [...args, catalogue], { maxBuffer: 64 << 20 }).toString('utf8');
}

const plan = [];
for (let k = 0; k < REQUESTS; ++k) {
  const r = k % 10;
  if (r < 5) plan.push({ kind: 'query', index: k % SEARCHES.length });
  else if (r < 8) plan.push({ kind: 'count', index: k % COUNTS.length });
  else plan.push({ kind: 'bad', index: k % BAD.length });
}
const expected = {
  query: SEARCHES.map(([, args]) => ntsearch(args)),
  count: COUNTS.map(([, args]) => ntsearch(args)),
};
function target(step) {
  if (step.kind === 'query') return '/fdsnws/event/1/query?' + SEARCHES[step.index][0];
  if (step.kind === 'count') return '/fdsnws/event/1/count?' + COUNTS[step.index][0];
  return '/fdsnws/event/1/query?' + BAD[step.index];
}

const server = spawn(path.join(build, 'ntserve'), ['--listen', '127.0.0.1:0', catalogue], { stdio: ['ignore', 'pipe', 'pipe'] });
// The service's own log: one line per request, ending in the milliseconds it took to answer.
let log = '';
server.stderr.on('data', (d) => { log += d; });
const serviceMs = () => log.split('\n').map((l) => /^\S+ \S+ GET \S+ \d+ \d+ ([0-9.]+)ms$/.exec(l)).filter(Boolean).map((m) => Number(m[1]));
const url = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
  server.on('exit', () => reject(new Error('ntserve did not start')));
});
const { port } = new URL(url);
const agent = new http.Agent({ keepAlive: true, maxSockets: CLIENTS });

function get(pathAndQuery) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    http.get({ host: '127.0.0.1', port, path: pathAndQuery, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks).toString('utf8'), ms: Number(process.hrtime.bigint() - start) / 1e6 }));
      res.on('error', reject);
    }).on('error', reject);
  });
}

function residentMb() {
  const status = readFileSync(`/proc/${server.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

const errors = [];
function check(step, answer) {
  const want = step.kind === 'bad' ? null : expected[step.kind][step.index];
  if (step.kind === 'bad') {
    if (answer.status !== 400 || !answer.body.startsWith('Error 400: Bad Request\n')) errors.push(`${target(step)}: ${answer.status}`);
  } else if (answer.status !== 200 || answer.body !== want) {
    errors.push(`${target(step)}: status ${answer.status}, ${answer.body.length} bytes, expected ${want.length}`);
  }
}

async function runAll(steps) {
  const latencies = [];
  let next = 0;
  const worker = async () => {
    while (next < steps.length) {
      const step = steps[next++];
      const answer = await get(target(step));
      latencies.push(answer.ms);
      check(step, answer);
    }
  };
  const start = process.hrtime.bigint();
  await Promise.all(Array.from({ length: CLIENTS }, worker));
  return { latencies, seconds: Number(process.hrtime.bigint() - start) / 1e9 };
}

let status = 0;
try {
  // A request's log line is written once its answer has gone: wait for them all.
  const logLines = async (n) => {
    for (let k = 0; k < 100 && serviceMs().length < n; ++k) await new Promise((r) => setTimeout(r, 20));
    return serviceMs().length;
  };
  await runAll(plan.slice(0, WARM_UP));
  const warmUpLines = await logLines(WARM_UP);
  const before = residentMb();
  const { latencies, seconds } = await runAll(plan);
  const after = residentMb();
  await logLines(warmUpLines + REQUESTS);
  const service = serviceMs().slice(warmUpLines);
  const percentile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
  const p = (q) => percentile(latencies, q);
  const s = (q) => percentile(service, q);
  if (service.length !== REQUESTS) errors.push(`${service.length} log lines for ${REQUESTS} requests`);
  const again = await get('/fdsnws/event/1/version');
  if (again.status !== 200 || again.body !== '1.2.0\n') errors.push('the service no longer answers');
  const load = os.loadavg()[0].toFixed(1);
  console.log(`load: ${REQUESTS} requests from ${CLIENTS} clients on ${os.cpus().length} cores (load average ${load}): ` +
    `${(REQUESTS / seconds).toFixed(0)} requests/s; answered by the service in p50 ${s(0.5).toFixed(2)} ms, ` +
    `p99 ${s(0.99).toFixed(2)} ms; seen by the clients p50 ${p(0.5).toFixed(2)} ms, p99 ${p(0.99).toFixed(2)} ms; ` +
    `resident memory ${before.toFixed(1)} MB, then ${after.toFixed(1)} MB`);
  if (after - before > 16) errors.push(`memory grew from ${before.toFixed(1)} MB to ${after.toFixed(1)} MB`);
  // The service answers within 5 ms at p50, on a machine with cores enough for 50 clients and
  // not already busy with more than twice as many other runnable tasks (machines are shared); the
  // sanitizers' build is slower by design.
  const cores = os.cpus().length;
  const timed = cores >= 8 && os.loadavg()[0] < 2 * cores && !process.env.ASAN_OPTIONS;
  if (!timed) console.log('load: the 5 ms figure is not checked on this machine now');
  if (timed && s(0.5) > 5) errors.push(`the service's p50 ${s(0.5).toFixed(2)} ms is above 5 ms`);
} catch (e) {
  errors.push(String(e));
}
for (const e of errors.slice(0, 20)) console.error('FAIL: ' + e);
if (errors.length) status = 1;
agent.destroy();
server.kill('SIGTERM');
const code = await new Promise((resolve) => server.on('exit', (c) => resolve(c)));
if (code !== 0) { console.error(`FAIL: ntserve ended with ${code}`); status = 1; }
clearTimeout(deadline);
process.exit(status);
