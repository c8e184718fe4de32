// ntserve asked by a client nobody here wrote: seisplotjs's fdsnevent.EventQuery (under node,
// with a DOM from jsdom), pointed at the service on 127.0.0.1. For the same criteria it must get
// the events ntsearch gives, with the same times, coordinates, depths and magnitudes: in QuakeML
// through the client's own parser, and in the FDSN text format at the URL the client forms.
// Environment: NTQUERY_BINARY_DIR (ntserve, ntsearch and the sample catalogue cpti15.cat).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { sp } from '../support/seisplotjs_node.mjs';

const bin = process.env.NTQUERY_BINARY_DIR;
const catalogue = `${bin}/cpti15.cat`;

// jsdom's window has no fetch: the client is given node's own, without the referrer the client
// names itself by ("seisplotjs" is no URL, which node's fetch refuses).
sp.util.setDefaultFetch((url, init) => globalThis.fetch(url, { ...init, referrer: undefined }));

let server;
let port;
before(async () => {
  server = spawn(`${bin}/ntserve`, ['--listen', '127.0.0.1:0', catalogue], { stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    server.on('exit', () => reject(new Error('ntserve did not start')));
  });
  port = Number(new URL(url).port);
});
after(async () => {
  server.kill('SIGTERM');
  const code = await new Promise((resolve) => server.on('exit', resolve));
  assert.equal(code, 0, 'ntserve ends with 0 on SIGTERM');
});

// The service answers newest first where no order is asked for; ntsearch keeps the file's order.
function ntsearch(args) {
  const order = args.includes('--orderby') ? [] : ['--orderby', 'time'];
  return execFileSync(`${bin}/ntsearch`, [...order, ...args, catalogue], { encoding: 'utf8', maxBuffer: 1 << 28 });
}

// The client's abort timer keeps node up until it fires, and this version takes its timeout
// times 1000 twice over: 0.005 "seconds" is five seconds.
function client() {
  return new sp.fdsnevent.EventQuery().protocol('http:').host('127.0.0.1').port(port).timeout(0.005);
}

// The FDSN text format's lines after the header, each split into its 14 columns.
function textRows(text) {
  const [header, ...lines] = text.split('\n').filter((l) => l !== '');
  assert.equal(header, '#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|MagAuthor|EventLocationName|EventType');
  return lines.map((l) => {
    const columns = l.split('|');
    assert.equal(columns.length, 14, l);
    return columns;
  });
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} and ${b}`);

// The searches: the client's setters, and ntsearch's options for the same criteria.
const SEARCHES = [
  {
    name: 'magnitude 6 or more since 1900',
    set: (q) => q.minMag(6).startTime('1900-01-01T00:00:00'),
    args: ['--minmagnitude', '6', '--starttime', '1900-01-01T00:00:00'],
  },
  {
    name: 'within 0.5 degrees of L\'Aquila, magnitude 5 or more',
    set: (q) => q.latitude(42.35).longitude(13.40).maxRadius(0.5).minMag(5),
    args: ['--latitude', '42.35', '--longitude', '13.40', '--maxradius', '0.5', '--minmagnitude', '5'],
  },
  {
    name: 'a box, deeper than 10 km, by magnitude, the first 15',
    set: (q) => q.minLat(37).maxLat(42).minLon(12).maxLon(17).minDepth(10).orderBy('magnitude').limit(15),
    args: ['--minlatitude', '37', '--maxlatitude', '42', '--minlongitude', '12', '--maxlongitude', '17', '--mindepth', '10', '--orderby', 'magnitude', '--limit', '15'],
  },
];

for (const search of SEARCHES) {
  test(`seisplotjs gets ntsearch's events: ${search.name}`, async () => {
    const expected = textRows(ntsearch([...search.args, '--format', 'text']));
    assert.ok(expected.length > 0, 'the search finds events');

    // QuakeML, read by the client's own parser.
    const quakes = await search.set(client()).query();
    assert.equal(quakes.length, expected.length, 'as many events');
    quakes.forEach((quake, k) => {
      const [id, time, lat, lon, depth, , , , , magType, mag] = expected[k];
      assert.ok(quake.publicId.endsWith(`eventid=${id}`), `event ${k}: ${quake.publicId} for ${id}`);
      const origin = quake.preferredOrigin ?? quake.origins[0];
      near(origin.latitude, Number(lat), `latitude of ${id}`);
      near(origin.longitude, Number(lon), `longitude of ${id}`);
      if (depth !== '') near(origin.depth, Number(depth) * 1000, `depth of ${id}`);
      assert.equal(origin.time.toISO({ includeOffset: false }).slice(0, time.length), time.slice(0, 23), `time of ${id}`);
      const magnitude = quake.preferredMagnitude ?? quake.magnitudes[0];
      if (mag !== '') {
        near(magnitude.mag, Number(mag), `magnitude of ${id}`);
        assert.equal(magnitude.type, magType, `magnitude type of ${id}`);
      }
    });

    // The very bytes ntsearch writes, at the URL the client forms.
    const xml = await fetch(search.set(client()).formURL());
    assert.equal(xml.headers.get('content-type'), 'application/xml');
    assert.equal(await xml.text(), ntsearch([...search.args, '--format', 'quakeml']));

    // The text format at the URL the client forms for the same criteria.
    const url = search.set(client()).format('text').formURL();
    const response = await fetch(url);
    assert.equal(response.status, 200);
    assert.match(response.headers.get('content-type'), /^text\/plain/);
    assert.equal(await response.text(), ntsearch([...search.args, '--format', 'text']));
  });
}

test('seisplotjs takes an empty answer (204) as no events', async () => {
  const quakes = await client().minMag(9.5).query();
  assert.equal(quakes.length, 0);
});

test('a parameter the catalogue cannot honour is refused, not ignored', async () => {
  await assert.rejects(client().minMag(6).includeArrivals(true).query(), /400/);
});
