// The map page's pure parts, run under node's test runner: dates as far as they are known, the
// preferred magnitude, the two plots' numbers, the criteria in the page's URL, colours and order.
import { test } from "node:test";
import assert from "node:assert/strict";
import { eventDate, preferredMagnitude, timeKey } from "../../web/js/events.js";
import { timeBins, magnitudeFrequency } from "../../web/js/stats.js";
import { criteriaOf, errorReason, pageQuery, serviceUrl } from "../../web/js/search.js";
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
  ];
  for (const [fields, text] of cases) assert.equal(eventDate(event(fields)), text, JSON.stringify(fields));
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

test("criteria come from a query string by the service's names, empty and unknown ones left out", () => {
  const c = criteriaOf("?minmagnitude=6&starttime=+1900+&area=&lang=en&colour=depth&bogus=1&orderby=time");
  assert.equal(c.toString(), "starttime=1900&minmagnitude=6&orderby=time");
  assert.equal(serviceUrl("query", c, "geojson"), "fdsnws/event/1/query?starttime=1900&minmagnitude=6&orderby=time&format=geojson");
  assert.equal(serviceUrl("count", c), "fdsnws/event/1/count?starttime=1900&minmagnitude=6&orderby=time");
  assert.equal(serviceUrl("count", new URLSearchParams()), "fdsnws/event/1/count");
  const area = criteriaOf("area=" + encodeURIComponent("SANT'AGATA & C.") + "&maxradiuskm=50");
  assert.equal(new URLSearchParams(serviceUrl("query", area, "xml").split("?")[1]).get("area"), "SANT'AGATA & C.");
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
  const age = SCALES.age;
  assert.equal(colourOf(age, { year: 1005 }), age.classes[0].colour);
  assert.equal(colourOf(age, { year: 1980 }), age.classes[4].colour);
});

test("circles grow with the magnitude; an unknown magnitude is the smallest", () => {
  const sizes = [null, 3, 4, 5, 6, 7].map(radiusOf);
  for (let i = 1; i < sizes.length; i++) assert.ok(sizes[i] > sizes[i - 1], `radius ${i}`);
  assert.equal(radiusOf(12), radiusOf(8));
});

test("a column sorts unknown values last in either direction", () => {
  const rows = [{ mm: 5 }, { mm: null }, { mm: 7 }, { mm: 6 }].map((properties) => ({ properties }));
  assert.deepEqual([...rows].sort(compareBy("mm", 1)).map((r) => r.properties.mm), [5, 6, 7, null]);
  assert.deepEqual([...rows].sort(compareBy("mm", -1)).map((r) => r.properties.mm), [7, 6, 5, null]);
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
