// The map page's pure parts, run under node's test runner: dates as far as they are known, values
// as shown, the service's CSV read into events, the preferred magnitude, the two plots' numbers,
// the criteria in the page's URL, colours, sizes and order.
import { test } from "node:test";
import assert from "node:assert/strict";
import { eventDate, magnitudeLabels, preferredMagnitude, timeKey, valueText } from "../../web/js/events.js";
import { texts } from "../../web/js/i18n.js";
import { eventsOfCsv, parseCsv } from "../../web/js/csv.js";
import { timeBins, magnitudeFrequency, plotsOfEvents, plotsOfStats, steppPlot } from "../../web/js/stats.js";
import { MAP_CAP, MARK_CLUSTERS, cappedCriteria, criteriaOf, errorReason, pageQuery, serviceUrl, statsUrl } from "../../web/js/search.js";
import { bText } from "../../web/js/plots.js";
import { SCALES, colourOf, UNKNOWN_COLOUR, radiusOf } from "../../web/js/symbols.js";
import { compareBy } from "../../web/js/table.js";

const event = (fields) => ({ year: 1900, month: null, day: null, hour: null, minute: null, second: null, ...fields });

test("a date shows the parts the catalogue knows, never a later part without the earlier", () => {
  const cases = [
    [{ year: 1005 }, "1005"],
    [{ year: 1019, month: 4 }, "1019-04"],
    [{ year: 1019, day: 1 }, "1019"],
    [{ year: 1908, month: 12, day: 28 }, "1908-12-28"],
    [{ year: 1044, month: 4, day: 19, hour: 9 }, "1044-04-19 09h"],
    [{ year: 1044, month: 4, day: 19, minute: 9 }, "1044-04-19"],
    [{ year: 1908, month: 12, day: 28, hour: 4, minute: 20 }, "1908-12-28 04:20"],
    [{ year: 1908, month: 12, day: 28, hour: 4, minute: 20, second: 27 }, "1908-12-28 04:20:27"],
    [{ year: 2016, month: 10, day: 30, hour: 6, minute: 40, second: 17.5 }, "2016-10-30 06:40:17.5"],
    [{ year: 2016, month: 10, day: 30, hour: 0, minute: 0, second: 0 }, "2016-10-30 00:00:00"],
    // Parts that do not read as numbers are shown as their text.
    [{ year: "19X8", month: 12 }, "19X8-12"],
    [{ year: 1908, month: "1A", day: 28 }, "1908-1A-28"],
    [{ year: 1908, month: 12, day: 28, hour: 4, minute: 20, second: "2?" }, "1908-12-28 04:20:2?"],
  ];
  for (const [fields, text] of cases) assert.equal(eventDate(event(fields)), text, JSON.stringify(fields));
});

test("every value shows as text: a dash when unknown, a number rounded, anything else as it is", () => {
  const cases = [
    [null, 1, "–"], [undefined, 1, "–"], [NaN, 1, "–"], [Infinity, 1, "–"],
    [5.6, 1, "5.6"], [5.65, 1, "5.7"], [38.1851, 3, "38.185"], [7, 1, "7"], [0, 1, "0"], [-3, 0, "-3"], [12.6, 0, "13"],
    ["5.X", 1, "5.X"], ["<b>6.", 1, "<b>6."], ["", 1, ""], ["MESSINA", 1, "MESSINA"],
  ];
  for (const [value, digits, text] of cases) assert.equal(valueText(value, digits), text, `${value} with ${digits}`);
});

test("time keys order a known part after the unknown within the same year", () => {
  const order = [event({ year: 1900 }), event({ year: 1900, month: 1 }), event({ year: 1900, month: 1, day: 1, hour: 0 }),
    event({ year: 1900, month: 12, day: 31, hour: 23, minute: 59, second: 59 }), event({ year: 1901 })];
  for (let i = 1; i < order.length; i++) assert.ok(timeKey(order[i - 1]) < timeKey(order[i]), `case ${i}`);
});

test("the preferred magnitude is the macroseismic one where known, else the instrumental one", () => {
  assert.equal(preferredMagnitude({ mm: 5.8, ms: 6.1 }), 5.8);
  assert.equal(preferredMagnitude({ mm: null, ms: 6.1 }), 6.1);
  assert.equal(preferredMagnitude({ mm: 0, ms: 6.1 }), 0);
  assert.equal(preferredMagnitude({ mm: null, ms: null }), null);
  // A field that does not read as a number is no magnitude.
  assert.equal(preferredMagnitude({ mm: "<b>6.", ms: 6.1 }), 6.1);
  assert.equal(preferredMagnitude({ mm: "5.X", ms: "x" }), null);
});

test("the magnitude columns are named by the types the events carry, by their own names without one", () => {
  const f = (properties) => ({ properties });
  const cases = [
    // [what, events, Italian labels, English labels]
    ["both Mw: which of the two is said", [f({ mm: 6.7, mm_type: "Mw", ms: 6.5, ms_type: "Mw" })],
      ["Mw (preferita)", "Mw strumentale"], ["Mw (preferred)", "Mw (instrumental)"]],
    ["types that differ: the type alone", [f({ mm: 6.7, mm_type: "Mw", ms: 6.1, ms_type: "Ms" })], ["Mw", "Ms"], ["Mw", "Ms"]],
    ["a catalogue without a magnitude line", [f({ mm: 5.1, mm_type: "Mm", ms: 4.8, ms_type: "Ms" })], ["Mm", "Ms"], ["Mm", "Ms"]],
    ["no type columns (an older service)", [f({ mm: 5.1, ms: 4.8 })], ["Mm", "Ms"], ["Mm", "Ms"]],
    ["no events", [], ["Mm", "Ms"], ["Mm", "Ms"]],
    // A blank magnitude has a blank type: the type comes from the first event that gives one.
    ["the first event without values", [f({ mm: null, mm_type: null, ms: null, ms_type: null }),
      f({ mm: null, mm_type: null, ms: 5.9, ms_type: "Mw" }), f({ mm: 6.2, mm_type: "Mw", ms: null, ms_type: null })],
      ["Mw (preferita)", "Mw strumentale"], ["Mw (preferred)", "Mw (instrumental)"]],
    // Without a type for one column, it keeps its own name; the two are still told apart.
    ["only one column typed", [f({ mm: 6.2, mm_type: "Mw", ms: null, ms_type: null })], ["Mw", "Ms"], ["Mw", "Ms"]],
    ["a column typed as the other's own name", [f({ mm: null, mm_type: null, ms: 4.1, ms_type: "Mm" })],
      ["Mm (preferita)", "Mm strumentale"], ["Mm (preferred)", "Mm (instrumental)"]],
    ["a blank type is no type", [f({ mm: 6.2, mm_type: "  ", ms: 6.0, ms_type: "" })], ["Mm", "Ms"], ["Mm", "Ms"]],
  ];
  for (const [what, events, it, en] of cases) {
    const labels = (lang) => Object.values(magnitudeLabels(events, texts(lang)));
    assert.deepEqual(labels("it"), it, what);
    assert.deepEqual(labels("en"), en, what);
  }
});

test("CSV: quoted fields, doubled quotes, line ends inside quotes, CR LF or LF, empty fields", () => {
  const cases = [
    ["a,b\r\n1,2\r\n", [["a", "b"], ["1", "2"]]],
    ["a,b\n1,2", [["a", "b"], ["1", "2"]]],
    ['a,b\r\n"x, y","say ""hi"""\r\n', [["a", "b"], ["x, y", 'say "hi"']]],
    ['a\r\n"two\r\nlines"\r\n', [["a"], ["two\r\nlines"]]],
    ["a,b,c\r\n,,\r\n1,,3\r\n", [["a", "b", "c"], ["", "", ""], ["1", "", "3"]]],
    ["a,b\r\n1,", [["a", "b"], ["1", ""]]],
    ['a\r\n""\r\n', [["a"], [""]]],
    ["a\r\n\r\n1\r\n", [["a"], ["1"]]],
    ["", []],
  ];
  for (const [text, rows] of cases) assert.deepEqual(parseCsv(text), rows, JSON.stringify(text));
});

test("CSV answers become events: numbers by column, a bad number as its text, unlocated events without a point", () => {
  const header = "record,type,year,month,day,hour,minute,second,area,dataset,dataset_status,nmo,nip,ix,io,lat,lon,pa,zone,ta,agm,ms,td,nio,sd,mm,depth";
  const rows = [
    "23,MA,1172,9,26,13,40,,MESSINA,CFTI4ME,,1,,8,8,38.185,15.555,MM,,BX,,,,,,5.6,",
    // No epicentre: in the table, not on the map.
    '24,MA,1180,,,,,,"ITALIA, MERIDIONALE",X,,1,,6,,,,MM,,BX,,,,,,4.5,',
    // Number fields that do not read as numbers, and a guarded text.
    "3001,CA,1970,4,2,21,26,39,'=HYPERLINK(x),ISC,,,,VII,,38.290,14.280,II,,,ISC,4.7,PRY_,,.30,<b>6.,ab",
    // Coordinates out of range or not numbers are no point.
    "5,MA,1200,,,,,,X,X,,,,,,91,10,,,,,,,,,,",
    "6,MA,1200,,,,,,X,X,,,,,,4A.1,10,,,,,,,,,,",
    "7,MA,1200,,,,,,-3,X,,,,,,-45.5,-179.9,,,,,,,,,,-3",
  ];
  const events = eventsOfCsv([header, ...rows].join("\r\n") + "\r\n");
  assert.equal(events.length, rows.length);
  const [messina, unlocated, bad, north, letters, negative] = events;
  assert.deepEqual(messina.geometry, { type: "Point", coordinates: [15.555, 38.185] });
  assert.equal(messina.properties.mm, 5.6);
  assert.equal(messina.properties.second, null);
  assert.equal(messina.properties.area, "MESSINA");
  assert.equal(unlocated.geometry, null);
  assert.equal(unlocated.properties.area, "ITALIA, MERIDIONALE");
  assert.equal(unlocated.properties.lat, null);
  assert.equal(bad.properties.area, "=HYPERLINK(x)");
  assert.equal(bad.properties.ix, "VII");
  assert.equal(bad.properties.mm, "<b>6.");
  assert.equal(bad.properties.depth, "ab");
  assert.equal(bad.properties.sd, ".30");
  assert.equal(bad.properties.ms, 4.7);
  assert.equal(bad.properties.td, "PRY_");
  assert.equal(north.geometry, null);
  assert.equal(letters.geometry, null);
  assert.equal(letters.properties.lat, "4A.1");
  assert.deepEqual(negative.geometry.coordinates, [-179.9, -45.5]);
  assert.equal(negative.properties.depth, -3);
  assert.equal(negative.properties.area, "-3", "a text column stays text");
  assert.deepEqual(eventsOfCsv(""), []);
  assert.deepEqual(eventsOfCsv(header + "\r\n"), []);
});

test("time bins suit the span and add up to the events given", () => {
  const cases = [
    { years: [1005, 1019, 1908, 2016], unit: "century", first: 1000, bins: 11 },
    { years: [1900, 1930, 1931], unit: "decade", first: 1900, bins: 4 },
    { years: [2001, 2001, 2030], unit: "year", first: 2001, bins: 30 },
    { years: [1999], unit: "year", first: 1999, bins: 1 },
    { years: [1099, 1100], unit: "year", first: 1099, bins: 2 },
  ];
  for (const c of cases) {
    const result = timeBins(c.years);
    assert.equal(result.unit, c.unit, String(c.years));
    assert.equal(result.bins[0].start, c.first, String(c.years));
    assert.equal(result.bins.length, c.bins, String(c.years));
    assert.equal(result.bins.reduce((n, b) => n + b.count, 0), c.years.length, String(c.years));
    for (const y of c.years) {
      const bin = result.bins.find((b) => y >= b.start && y < b.start + result.width);
      assert.ok(bin && bin.count > 0, `${y} in a bin`);
    }
  }
  assert.equal(timeBins([]), null);
});

test("the magnitude-frequency points count the events at or above each magnitude, unknown ones left out", () => {
  const points = magnitudeFrequency([4.6, null, 5.1, 4.6, 7.1, null, 4.6000000001, 5.1]);
  assert.deepEqual(points, [
    { magnitude: 4.6, count: 6 },
    { magnitude: 5.1, count: 3 },
    { magnitude: 7.1, count: 1 },
  ]);
  assert.deepEqual(magnitudeFrequency([null, null]), []);
});

test("the plots' numbers from the events in the table: bins with their largest magnitude, no fit", () => {
  const f = (year, mm, ms = null) => ({ properties: { year, mm, ms } });
  const plots = plotsOfEvents([f(1905, 5.1), f(1907, null, 6.2), f(1931, null), f(1938, 4.4), f("19X8", 7)]);
  assert.equal(plots.events, 5);
  assert.equal(plots.whole, false);
  assert.equal(plots.fit, null);
  assert.deepEqual(plots.series, { unit: "decade", width: 10, bins: [
    { start: 1900, count: 2, maxMagnitude: 6.2 }, { start: 1910, count: 0, maxMagnitude: null },
    { start: 1920, count: 0, maxMagnitude: null }, { start: 1930, count: 2, maxMagnitude: 4.4 }] });
  assert.deepEqual(plots.fmd.map((p) => p.count), [4, 3, 2, 1]);
});

test("the plots' numbers from the service's statistics: the cumulative counts, the fit above Mc, both series", () => {
  const stats = {
    found: 120, count: 100, dm: 0.1, mc: { maxc: 4.4, gft90: null, gft95: null, bstability: null, used: 4.6 },
    b: 1.0213, b_sigma: 0.0512, a: 6.1,
    fmd: [{ magnitude: 4.5, count: 50, cumulative: 100 }, { magnitude: 4.6, count: 0, cumulative: 50 }, { magnitude: 4.7, count: 50, cumulative: 50 }],
    series: { unit: "century", width: 100, bins: [
      { start: 1800, count: 70, cumulative: 70, declustered: 60, declustered_cumulative: 60, max_magnitude: 6.1 },
      { start: 1900, count: 50, cumulative: 120, declustered: 40, declustered_cumulative: 100, max_magnitude: null }] },
  };
  const plots = plotsOfStats(stats);
  assert.equal(plots.whole, true);
  assert.equal(plots.events, 100);
  assert.deepEqual(plots.fmd, [{ magnitude: 4.5, count: 100 }, { magnitude: 4.7, count: 50 }], "empty bins are no points");
  assert.deepEqual(plots.fit, { a: 6.1, b: 1.0213, sigma: 0.0512, mc: 4.6 });
  assert.equal(bText(plots.fit), "b = 1.02 ± 0.05");
  assert.deepEqual(plots.series.bins, [
    { start: 1800, count: 70, maxMagnitude: 6.1, declustered: 60 }, { start: 1900, count: 50, maxMagnitude: null, declustered: 40 }]);
  // Without a b-value (too few events above Mc), without declustering, without events.
  const bare = plotsOfStats({ ...stats, b: null, b_sigma: null, a: null, series: { unit: "century", width: 100, bins: [{ start: 1800, count: 3, cumulative: 3, max_magnitude: 5 }] } });
  assert.equal(bare.fit, null);
  assert.equal("declustered" in bare.series.bins[0], false);
  assert.equal(plotsOfStats({ ...stats, count: 0, fmd: [], series: { unit: null, width: 0, bins: [] } }).series, null);
});

test("the completeness plot: log10 T against log10 σ per class, empty windows and classes left out, the reference of slope -1/2", () => {
  const w = (years, count) => ({ years, count, rate: count / years, sigma: Math.sqrt(count / years / years) });
  const stepp = { width: 0.5, window_years: 10, end_year: 2020, classes: [
    { from: 4, to: 4.5, windows: [w(10, 100), w(100, 400), w(1000, 500)] },
    { from: 4.5, to: 5, windows: [w(10, 0), w(100, 10), w(1000, 90)] },
    { from: 5, to: 5.5, windows: [w(10, 0), w(100, 0), w(1000, 0)] },
  ] };
  const plot = steppPlot(stepp);
  assert.equal(plot.endYear, 2020);
  assert.deepEqual(plot.series.map((s) => [s.from, s.to, s.points.map((p) => p.years)]), [[4, 4.5, [10, 100, 1000]], [4.5, 5, [100, 1000]]]);
  const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-12, `${what}: ${a} against ${b}`);
  // 100 events in 10 years: λ = 10, σ = sqrt(10 / 10) = 1; 400 in 100 years: σ = sqrt(4 / 100) = 0.2.
  const [first, second] = plot.series[0].points;
  close(first.x, 1, "log10 10"); close(first.y, 0, "log10 σ of 100 events in 10 years");
  close(second.x, 2, "log10 100"); close(second.y, Math.log10(0.2), "log10 σ of 400 events in 100 years");
  // The reference falls half a decade per decade, through the largest σ of the shortest windows.
  const r = plot.reference;
  close((r.y2 - r.y1) / (r.x2 - r.x1), -0.5, "slope");
  assert.equal(r.slope, -0.5);
  assert.deepEqual([r.x1, r.x2], [1, 3]);
  close(r.y1, 0, "through the class of 4.0 at 10 years"); close(r.y2, -1, "a decade down over two");
  // The axes are whole decades holding every point and the line: σ from 0.0095 (90 in 1000 years) to 1.
  assert.deepEqual(plot.x, [1, 3]);
  assert.deepEqual(plot.y, [-3, 0]);
  // No table, or nothing but empty windows: nothing to draw.
  for (const none of [undefined, null, { ...stepp, classes: [] }, { ...stepp, classes: [stepp.classes[2]] }]) assert.equal(steppPlot(none), null);
  assert.equal(plotsOfStats({ count: 3, fmd: [], stepp }).stepp.series.length, 2);
  assert.equal(plotsOfEvents([]).stepp, null);
});

test("criteria come from a query string by the service's names, empty and unknown ones left out", () => {
  const c = criteriaOf("?minmagnitude=6&starttime=+1900+&area=&lang=en&colour=depth&bogus=1&orderby=time");
  assert.equal(c.toString(), "starttime=1900&minmagnitude=6&orderby=time");
  assert.equal(serviceUrl("query", c, "geojson"), "fdsnws/event/1/query?starttime=1900&minmagnitude=6&orderby=time&format=geojson");
  assert.equal(serviceUrl("count", c), "fdsnws/event/1/count?starttime=1900&minmagnitude=6&orderby=time");
  assert.equal(serviceUrl("count", new URLSearchParams()), "fdsnws/event/1/count");
  assert.equal(statsUrl(criteriaOf("minmagnitude=6&decluster=gk&limit=5")), "ntquery/1/stats?minmagnitude=6&limit=5&decluster=gk&stepp=true");
  assert.equal(statsUrl(criteriaOf("minmagnitude=6")), `ntquery/1/stats?minmagnitude=6&${MARK_CLUSTERS}=gk&stepp=true`);
  const area = criteriaOf("area=" + encodeURIComponent("SANT'AGATA & C.") + "&maxradiuskm=50");
  assert.equal(new URLSearchParams(serviceUrl("query", area, "xml").split("?")[1]).get("area"), "SANT'AGATA & C.");
});

test("past the cap the page asks for the largest events of the same search, as many as the cap", () => {
  const criteria = criteriaOf("starttime=1900&orderby=time&limit=900000&area=x");
  const capped = cappedCriteria(criteria, 10);
  assert.equal(capped.toString(), "starttime=1900&area=x&orderby=magnitude&limit=10");
  assert.equal(criteria.get("orderby"), "time", "the search itself is left as it was");
  assert.equal(cappedCriteria(new URLSearchParams()).get("limit"), String(MAP_CAP));
});

test("the page's URL carries the criteria and the settings that differ from the defaults", () => {
  const defaults = { lang: "it", colour: "age" };
  const c = criteriaOf("minmagnitude=6");
  assert.equal(pageQuery(c, { lang: "it", colour: "age" }, defaults), "?minmagnitude=6");
  assert.equal(pageQuery(c, { lang: "en", colour: "depth" }, defaults), "?minmagnitude=6&lang=en&colour=depth");
  assert.equal(pageQuery(new URLSearchParams(), defaults, defaults), "");
  // Read back, the page's own URL gives the same criteria.
  assert.equal(criteriaOf(pageQuery(c, { lang: "en", colour: "depth" }, defaults)).toString(), c.toString());
});

test("colours: a class holds its lower bound, an unknown value has the colour of the unknown", () => {
  const depth = SCALES.depth;
  assert.equal(colourOf(depth, { depth: 0 }), depth.classes[0].colour);
  assert.equal(colourOf(depth, { depth: 9.9 }), depth.classes[0].colour);
  assert.equal(colourOf(depth, { depth: 10 }), depth.classes[1].colour);
  assert.equal(colourOf(depth, { depth: 600 }), depth.classes[4].colour);
  assert.equal(colourOf(depth, { depth: null }), UNKNOWN_COLOUR);
  assert.equal(colourOf(depth, { depth: "ab" }), UNKNOWN_COLOUR);
  const age = SCALES.age;
  assert.equal(colourOf(age, { year: 1005 }), age.classes[0].colour);
  assert.equal(colourOf(age, { year: 1980 }), age.classes[4].colour);
});

test("circles grow with the magnitude at every zoom, and shrink at the whole country's zoom", () => {
  for (const zoom of [8, 6, 5]) {
    const sizes = [null, 3, 4, 5, 6, 7].map((m) => radiusOf(m, zoom));
    for (let i = 1; i < sizes.length; i++) assert.ok(sizes[i] > sizes[i - 1], `radius ${i} at zoom ${zoom}`);
    // An unknown magnitude is never larger than a known one, however small.
    for (const m of [0, 1.5, 2, 2.2]) assert.ok(radiusOf(null, zoom) <= radiusOf(m, zoom), `unknown against ${m} at zoom ${zoom}`);
    assert.equal(radiusOf(12, zoom), radiusOf(8, zoom));
  }
  // Italy fills the map at a zoom near 6: a magnitude 7 there is about half its size close up,
  // and no circle vanishes however far out.
  assert.ok(radiusOf(7, 6) < 0.6 * radiusOf(7, 8), `${radiusOf(7, 6)} against ${radiusOf(7, 8)}`);
  assert.equal(radiusOf(7, 10), radiusOf(7, 8));
  assert.ok(radiusOf(null, 2) >= 1 && radiusOf(4, 2) >= 1);
  assert.ok(radiusOf(7, 6.5) < radiusOf(7, 7) && radiusOf(7, 7) < radiusOf(7, 7.5), "fractional zooms too");
});

// Colours as readers see them: sRGB to CIELAB (D65), with the common colour-vision deficiencies
// simulated first by the matrices of Machado, Oliveira and Fernandes (2009, IEEE TVCG 15(6),
// severity 1) on linear RGB.
const VISIONS = {
  normal: [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
  protanopia: [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216], [-0.003882, -0.048116, 1.051998]],
  deuteranopia: [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413], [-0.01182, 0.04294, 0.968881]],
  tritanopia: [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602], [0.004733, 0.691367, 0.3039]],
};
function lab(hex, vision) {
  const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const rgb = [1, 3, 5].map((i) => linear(parseInt(hex.slice(i, i + 2), 16) / 255));
  const [R, G, B] = vision.map((row) => Math.min(1, Math.max(0, row[0] * rgb[0] + row[1] * rgb[1] + row[2] * rgb[2])));
  const X = 0.4124 * R + 0.3576 * G + 0.1805 * B, Y = 0.2126 * R + 0.7152 * G + 0.0722 * B, Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116);
  const [fx, fy, fz] = [f(X / 0.95047), f(Y), f(Z / 1.08883)];
  return [116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)];
}
const difference = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

test("each colour scale runs pale to dark, and neighbouring classes and the unknown are told apart in every vision", () => {
  // A CIELAB difference of 20 between small circles on a map is plain at a glance; the earlier
  // red classes of 1900-1980 and from 1980 were 13 apart for a deuteranope.
  for (const [name, scale] of Object.entries(SCALES)) {
    const colours = scale.classes.map((c) => c.colour);
    const lightness = colours.map((c) => lab(c, VISIONS.normal)[0]);
    for (let i = 1; i < lightness.length; i++) assert.ok(lightness[i] < lightness[i - 1] - 10, `${name}: class ${i} darker`);
    for (const [vision, matrix] of Object.entries(VISIONS)) {
      for (let i = 1; i < colours.length; i++) {
        const d = difference(lab(colours[i - 1], matrix), lab(colours[i], matrix));
        assert.ok(d >= 20, `${name}, ${vision}: classes ${i - 1} and ${i} differ by ${d.toFixed(1)}`);
      }
      if (name === "depth") {
        for (const c of colours) {
          const d = difference(lab(c, matrix), lab(UNKNOWN_COLOUR, matrix));
          assert.ok(d >= 20, `${vision}: ${c} and the unknown differ by ${d.toFixed(1)}`);
        }
      }
    }
  }
});

test("a column sorts unknown values last in either direction", () => {
  const rows = [{ mm: 5 }, { mm: null }, { mm: 7 }, { mm: 6 }].map((properties) => ({ properties }));
  assert.deepEqual([...rows].sort(compareBy("mm", 1)).map((r) => r.properties.mm), [5, 6, 7, null]);
  assert.deepEqual([...rows].sort(compareBy("mm", -1)).map((r) => r.properties.mm), [7, 6, 5, null]);
  // The text of a number field that does not read as one sorts after the numbers, before the unknown.
  const mixed = [{ mm: "5.X" }, { mm: null }, { mm: 7 }, { mm: 6 }].map((properties) => ({ properties }));
  assert.deepEqual([...mixed].sort(compareBy("mm", 1)).map((r) => r.properties.mm), [6, 7, "5.X", null]);
  assert.deepEqual([...mixed].sort(compareBy("mm", -1)).map((r) => r.properties.mm), [7, 6, "5.X", null]);
  const dates = [{ year: 1900, month: "1A" }, { year: 1900, month: 2 }, { year: "19X8" }, { year: 1899 }].map((properties) => ({ properties }));
  assert.deepEqual(dates.sort(compareBy("date", 1)).map((r) => r.properties.year), [1899, 1900, 1900, "19X8"]);
  const areas = [{ area: "ROMA" }, { area: "AREZZO" }].map((properties) => ({ properties }));
  assert.deepEqual(areas.sort(compareBy("area", 1)).map((r) => r.properties.area), ["AREZZO", "ROMA"]);
});

test("the reason of an error answer is its description, without the status line and the request", () => {
  const body = "Error 400: Bad Request\n\nstarttime: \"18OO\" is not a time\n\nUsage details are available from http://h/fdsnws/event/1/application.wadl\n\nRequest:\nhttp://h/q\n\nRequest Submitted:\n2026-01-01T00:00:00Z\n\nService version:\n1.2.0\n";
  assert.equal(errorReason(body), 'starttime: "18OO" is not a time');
  assert.equal(errorReason(body.replace(/\n/g, "\r\n")), 'starttime: "18OO" is not a time');
  assert.equal(errorReason("Error 503: Service Unavailable\n\n"), "Error 503: Service Unavailable");
  assert.equal(errorReason("  something else  "), "something else");
});
