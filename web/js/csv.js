// The service's CSV answer read into events: the page asks for CSV because it holds every event
// found, those without an epicentre too (the GeoJSON leaves them out), in a quarter of the
// GeoJSON's bytes. Each event has the shape of a GeoJSON feature: its fields by column name in
// `properties`, and a `geometry` that is a point, or null for an event with no epicentre (an
// unlocated feature). Pure functions.

// The columns that hold numbers; every other column is text.
const NUMBER_COLUMNS = new Set(["record", "year", "month", "day", "hour", "minute", "second", "nmo", "nip",
  "ix", "io", "lat", "lon", "zone", "ms", "nio", "sd", "mm", "depth"]);

// How the service writes a number: a plain decimal. Anything else in a number column is the text of
// a field that does not read as a number, and stays text.
const PLAIN_DECIMAL = /^-?\d+(\.\d+)?$/;

// A text cell that would start with = + - @ tab or CR is written with an apostrophe before it, so
// that a spreadsheet takes it as text and not as a formula; the page shows the field itself.
const GUARDED = /^'[=+\-@\t\r]/;

// The rows of an RFC 4180 text (comma-separated, fields with commas, quotes or line ends in double
// quotes, a doubled quote for a quote; CR LF or LF line ends), each an array of strings. Empty
// lines are left out.
export function parseCsv(text) {
  const rows = [];
  const n = text.length;
  let row = [];
  let i = 0;
  while (i < n) {
    let value;
    const quoted = text.charCodeAt(i) === 34;
    if (quoted) {
      value = "";
      let from = i + 1;
      for (;;) {
        const quote = text.indexOf('"', from);
        if (quote < 0) {
          value += text.slice(from);
          i = n;
          break;
        }
        if (text.charCodeAt(quote + 1) === 34) {
          value += text.slice(from, quote + 1);
          from = quote + 2;
          continue;
        }
        value += text.slice(from, quote);
        i = quote + 1;
        break;
      }
    } else {
      let end = i;
      for (let c = text.charCodeAt(end); end < n && c !== 44 && c !== 10 && c !== 13; c = text.charCodeAt(++end));
      value = text.slice(i, end);
      i = end;
    }
    row.push(value);
    if (text.charCodeAt(i) === 44) {
      i++;
      if (i === n) row.push("");
      if (i < n) continue;
    }
    if (text.charCodeAt(i) === 13) i++;
    if (text.charCodeAt(i) === 10) i++;
    if (row.length > 1 || quoted || row[0] !== "") rows.push(row);
    row = [];
  }
  return rows;
}

// A cell's value: null when empty, a number in a number column when it reads as one, else its text.
function cellValue(cell, number) {
  if (cell == null || cell === "") return null;
  const text = GUARDED.test(cell) ? cell.slice(1) : cell;
  return number && PLAIN_DECIMAL.test(text) ? Number(text) : text;
}

// A point where both coordinates are numbers in range, as the service's GeoJSON places events.
function pointOf(lat, lon) {
  if (typeof lat !== "number" || typeof lon !== "number" || Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
  return { type: "Point", coordinates: [lon, lat] };
}

// The events of a CSV answer (a header row, then one row per event); an empty answer has none.
export function eventsOfCsv(text) {
  const rows = parseCsv(text);
  if (rows.length === 0) return [];
  const names = rows[0];
  const numbers = names.map((name) => NUMBER_COLUMNS.has(name));
  const events = new Array(rows.length - 1);
  for (let r = 1; r < rows.length; r++) {
    const cells = rows[r];
    const properties = {};
    for (let k = 0; k < names.length; k++) properties[names[k]] = cellValue(cells[k], numbers[k]);
    events[r - 1] = { type: "Feature", geometry: pointOf(properties.lat, properties.lon), properties };
  }
  return events;
}
