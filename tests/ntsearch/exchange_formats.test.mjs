// ntsearch's exchange formats read back by readers nobody here wrote: the QuakeML by the
// seisplotjs parser (under node, with a DOM from jsdom), the KML by jsdom's XML parser, the
// FDSN text split into its columns. Each must give the events of ntsearch's CSV for the same
// search, with the same times, coordinates, depths and magnitudes.
// Environment: NTQUERY_BINARY_DIR (ntsearch and the sample catalogue cpti15.cat).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { sp } from '../support/seisplotjs_node.mjs';

const bin = process.env.NTQUERY_BINARY_DIR;
const catalogue = `${bin}/cpti15.cat`;


function ntsearch(args) {
  return execFileSync(`${bin}/ntsearch`, [...args, catalogue], { encoding: 'utf8', maxBuffer: 1 << 28 });
}

function parseXml(text) {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  assert.equal(doc.getElementsByTagName('parsererror').length, 0, 'well-formed XML');
  return doc;
}

// RFC 4180 rows as objects keyed by the header row.
function csvRows(text) {
  const rows = [];
  let row = [], cell = '', quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; ++i; }
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cell); cell = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { row.push(cell); rows.push(row); row = []; cell = ''; ++i; }
    else cell += c;
  }
  const [header, ...data] = rows;
  return data.map((r) => Object.fromEntries(header.map((name, k) => [name, r[k]])));
}

const pad = (v, n = 2) => String(v).padStart(n, '0');

// The parts of an event's date that are known: each up to the first that is not.
function knownParts(row) {
  const parts = [];
  for (const name of ['year', 'month', 'day', 'hour', 'minute', 'second']) {
    if (row[name] === '') break;
    parts.push(Math.floor(Number(row[name])));
  }
  return parts;
}

const isLeap = (y) => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;

// The parts as the exchange formats write them: a day the Gregorian calendar lacks (29 February
// of a Julian year such as 1400) leaves the month alone.
function exchangeParts(parts) {
  const [y, mo, d] = parts;
  if (parts.length < 3) return parts;
  const days = [31, isLeap(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][mo - 1];
  return d > days ? [y, mo] : parts;
}

function firstMoment(parts) {
  const [y, mo = 1, d = 1, h = 0, mi = 0, s = 0] = parts;
  return `${pad(y, 4)}-${pad(mo)}-${pad(d)}T${pad(h)}:${pad(mi)}:${pad(s)}.000Z`;
}

function isoText(parts) {
  const separators = ['', '-', '-', 'T', ':', ':'];
  return parts.map((v, i) => separators[i] + pad(v, i === 0 ? 4 : 2)).join('');
}

function periodSeconds(parts) {
  const [y, mo] = parts;
  const leap = isLeap(y);
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return [leap ? 366 * 86400 : 365 * 86400, days[mo - 1] * 86400, 86400, 3600, 60][parts.length - 1];
}

// The preferred magnitude and its type, as the CSV names the type beside each value.
function preferred(row) {
  if (row.mm !== '') return { type: row.mm_type, value: Number(row.mm) };
  if (row.ms !== '') return { type: row.ms_type, value: Number(row.ms) };
  return null;
}

const hasPlace = (row) => row.lat !== '' && row.lon !== '';

// Searches with partial dates and events without coordinates (before 1650), instrumental
// events with depths (since 2012), and criteria combined.
const searches = [
  ['--endtime', '1650'],
  ['--starttime', '2012'],
  ['--minmagnitude', '6', '--starttime', '1900', '--maxdepth', '30'],
  ['--latitude', '42.35', '--longitude', '13.40', '--maxradiuskm', '50', '--orderby', 'magnitude'],
];

for (const search of searches) {
  const rows = csvRows(ntsearch([...search, '--format', 'csv']));

  test(`seisplotjs reads the QuakeML of ${search.join(' ')} back`, () => {
    const xml = ntsearch([...search, '--format', 'quakeml']);
    const doc = parseXml(xml);
    const events = Array.from(doc.getElementsByTagNameNS('http://quakeml.org/xmlns/bed/1.2', 'event'));
    const quakes = sp.quakeml.parseQuakeML(doc).eventList;
    assert.ok(rows.length > 0);
    assert.equal(quakes.length, rows.length);
    quakes.forEach((q, i) => {
      const row = rows[i];
      const where = `record ${row.record}`;
      assert.equal(q.eventId, row.record, where);
      assert.equal(q.descriptionList[0].text, row.area, where);
      if (!hasPlace(row)) {
        assert.equal(q.originList.length, 0, `${where}: no origin without coordinates`);
      } else {
        const o = q.origin;
        const stated = knownParts(row);
        const parts = exchangeParts(stated);
        assert.equal(o.time.toISO(), firstMoment(parts), where);
        assert.equal(o.latitude, Number(row.lat), where);
        assert.equal(o.longitude, Number(row.lon), where);
        if (row.depth === '') assert.ok(Number.isNaN(o.depth), `${where}: no depth when it is unknown`);
        else assert.equal(o.depth, Number(row.depth) * 1000, where);
        // A date known in part: its known parts only, and its period as the uncertainty.
        const origin = events[i].getElementsByTagName('origin')[0];
        const composite = origin.getElementsByTagName('compositeTime');
        const upper = origin.getElementsByTagName('upperUncertainty');
        if (parts.length === 6) {
          assert.equal(composite.length, 0, where);
          assert.equal(upper.length, 0, where);
        } else {
          const names = Array.from(composite[0].children).map((e) => `${e.localName}=${e.textContent}`);
          const expected = stated.map((v, k) => `${['year', 'month', 'day', 'hour', 'minute', 'second'][k]}=${v}`);
          assert.deepEqual(names, expected, where);
          assert.equal(Number(upper[0].textContent), periodSeconds(parts), where);
        }
      }
      const m = preferred(row);
      const known = ['mm', 'ms'].filter((k) => row[k] !== '');
      assert.equal(q.magnitudeList.length, known.length, where);
      // Both magnitudes of the sample are Mw, told apart by their method.
      q.magnitudeList.forEach((mag, k) => {
        assert.equal(mag.type, 'Mw', where);
        assert.equal(mag.mag, Number(row[known[k]]), where);
      });
      const methods = Array.from(events[i].getElementsByTagName('methodID')).map((e) => e.textContent);
      assert.deepEqual(methods, known.map((k) => k === 'mm' ? 'smi:local/ntquery/magnitude-method/preferred'
        : 'smi:local/ntquery/magnitude-method/instrumental' + (row.td ? `/${row.td}` : '')), where);
      if (!m) {
        assert.equal(q.hasPreferredMagnitude(), false, where);
      } else {
        assert.equal(q.preferredMagnitude.mag, m.value, where);
        assert.equal(q.preferredMagnitude.type, m.type, where);
      }
    });
  });

  test(`the text format of ${search.join(' ')} has 14 columns and the same events with an epicentre`, () => {
    const lines = ntsearch([...search, '--format', 'text']).split('\n');
    assert.equal(lines.pop(), '');
    assert.equal(lines.shift(),
      '#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|MagAuthor|EventLocationName|EventType');
    const placed = rows.filter(hasPlace);
    assert.equal(lines.length, placed.length);
    lines.forEach((line, i) => {
      const row = placed[i];
      const c = line.split('|');
      assert.equal(c.length, 14, line);
      const m = preferred(row);
      assert.deepEqual(
        [c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[9], c[10], c[12], c[13]],
        [row.record, firstMoment(exchangeParts(knownParts(row))).replace('.000Z', ''), row.lat, row.lon, row.depth,
          row.dataset, 'cpti15.cat', 'INGV', m ? m.type : '', m ? String(m.value) : '', row.area.replaceAll('|', '\u00a6'), 'earthquake'],
        line);
    });
  });

  test(`the KML of ${search.join(' ')} has a placemark for each event with coordinates`, () => {
    const doc = parseXml(ntsearch([...search, '--format', 'kml']));
    const placemarks = Array.from(doc.getElementsByTagName('Placemark'));
    const placed = rows.filter(hasPlace);
    assert.equal(placemarks.length, placed.length);
    placemarks.forEach((p, i) => {
      const row = placed[i];
      assert.equal(p.getElementsByTagName('name')[0].textContent, row.area);
      assert.equal(p.getElementsByTagName('coordinates')[0].textContent, `${row.lon},${row.lat}`);
      const parts = exchangeParts(knownParts(row));
      const when = p.getElementsByTagName('when')[0];
      if (when) assert.equal(when.textContent, isoText(parts) + (parts.length === 6 ? 'Z' : ''));
      else assert.equal(p.getElementsByTagName('begin')[0].textContent, firstMoment(parts).replace('.000', ''));
    });
  });
}

// The hazard modeller's CSV: the same events as the CSV, the date to the precision the exchange
// formats give it, the preferred magnitude with its type, unknown values empty.
for (const search of searches) {
  test(`the hmtk CSV of ${search.join(' ')} holds the CSV's events in its own columns`, () => {
    const rows = csvRows(ntsearch([...search, '--format', 'csv']));
    const text = ntsearch([...search, '--format', 'hmtk']);
    assert.ok(text.startsWith('eventID,Agency,year,month,day,hour,minute,second,longitude,latitude,depth,magnitude,magnitudeType\r\n'));
    const events = csvRows(text);
    assert.ok(rows.length > 0);
    assert.equal(events.length, rows.length);
    events.forEach((e, i) => {
      const row = rows[i];
      const parts = exchangeParts(knownParts(row));
      const date = ['year', 'month', 'day', 'hour', 'minute'].map((_, k) => (k < parts.length ? String(parts[k]) : ''));
      const m = preferred(row);
      assert.deepEqual(
        [e.eventID, e.Agency, e.year, e.month, e.day, e.hour, e.minute, e.second, e.longitude, e.latitude, e.depth, e.magnitude, e.magnitudeType],
        [row.record, row.dataset, ...date, parts.length === 6 ? row.second : '', row.lon, row.lat, row.depth, m ? String(m.value) : '', m ? m.type : ''],
        `record ${row.record}`);
    });
  });
}
