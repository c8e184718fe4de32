// The map page in a real browser: Debian's Chromium, headless, driven by puppeteer-core, against
// ntserve on 127.0.0.1 at a free port serving the build's sample catalogue.
// Environment: NTQUERY_BINARY_DIR (the build: ntserve, ntsearch, cpti15.cat), NTQUERY_SOURCE_DIR
// (the reference screenshot doc/map.png), NTQUERY_CHROMIUM (the browser; default: chromium on
// PATH). The screenshot is written to NTQUERY_BINARY_DIR/map-page.png.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { eventsOfCsv } from "../../web/js/csv.js";
import { MARK_CLUSTERS } from "../../web/js/search.js";
import { binary, openBrowser, pageState as stateOf, shown as shownAfter, startService } from "./browser_session.mjs";

const source = process.env.NTQUERY_SOURCE_DIR;
const catalogue = path.join(binary, "cpti15.cat");
const ntsearch = path.join(binary, "ntsearch");

let service;
let base;
let session;
let browser;
let page;
let outside;
let problems;
// The one search made wrong on purpose: the browser reports its failed answers on the console.
const DELIBERATE = "starttime=18OO";
const unexpected = () => problems.filter((p) => !p.includes(DELIBERATE));

async function serviceText(method, query) {
  const response = await fetch(`${base}fdsnws/event/1/${method}${query ? "?" + query : ""}`);
  return { status: response.status, text: await response.text() };
}

async function countOf(query) {
  const { status, text } = await serviceText("count", query);
  if (status === 204) return 0;
  assert.equal(status, 200, `count?${query}: ${text}`);
  return Number(text.trim());
}

async function featuresOf(query) {
  const { status, text } = await serviceText("query", `${query}${query ? "&" : ""}format=geojson`);
  return status === 204 ? [] : JSON.parse(text).features;
}

const shown = (since) => shownAfter(page, since);
const shownMark = () => page.evaluate(() => document.body.dataset.shown ?? "");
const pageState = () => stateOf(page);

// Types criteria into the form (every other field emptied) and presses the search button.
async function typeSearch(criteria) {
  const since = await shownMark();
  await page.click("#clear");
  for (const [name, value] of Object.entries(criteria)) {
    const selector = `#search [name=${name}]`;
    if (await page.$eval(selector, (e) => e.tagName === "SELECT")) await page.select(selector, value);
    else await page.type(selector, value);
  }
  await page.click("#submit");
  await shown(since);
}

before(async () => {
  service = await startService(catalogue);
  base = service.base;
  session = await openBrowser(base);
  ({ browser, page, outside, problems } = session);
});

after(async () => {
  if (session) await session.close();
  if (service) service.stop();
});

test("the whole sample shows within a second of its arrival, with no error and nothing from outside", async () => {
  const times = [];
  for (let run = 0; run < 2; run++) {
    await page.goto(base);
    await shown();
    const state = await pageState();
    times.push(state.timing.shownMs);
    assert.equal(state.circles, (await featuresOf("")).length);
    assert.equal(state.rows, await countOf(""), "every event found is in the table");
  }
  const best = Math.min(...times);
  console.log(`# whole sample: ${(await pageState()).circles} events shown ${times[0].toFixed(0)} ms after the answer arrived on the first load, ${best.toFixed(0)} ms at best (runs: ${times.map((t) => t.toFixed(0)).join(", ")} ms)`);
  assert.ok(best < 1000, `shown after ${best} ms`);
  // Panning: the circles are drawn again at the end of each move; time five moves to the next frame.
  const pans = await page.evaluate(async () => {
    const map = window.ntquery.map;
    const times = [];
    for (const [x, y] of [[200, 0], [0, 150], [-200, 0], [0, -150], [120, 80]]) {
      const t0 = performance.now();
      map.panBy([x, y], { animate: false });
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      times.push(performance.now() - t0);
    }
    return times;
  });
  const median = [...pans].sort((a, b) => a - b)[2];
  console.log(`# whole sample: a pan is drawn in ${median.toFixed(0)} ms (median; ${pans.map((t) => t.toFixed(0)).join(", ")} ms)`);
  // The circles are pixels of one canvas, not thousands of SVG paths that each move would lay out
  // again. The time is a bound on gross faults only: a loaded 2-core machine takes several times
  // what a quiet one does (about 60 ms here, up to 430 ms under CI's parallel tests).
  const drawn = await page.evaluate(() => ({
    paths: document.querySelectorAll(".leaflet-overlay-pane path").length,
    canvases: document.querySelectorAll(".leaflet-overlay-pane canvas").length,
  }));
  assert.deepEqual(drawn, { paths: 0, canvases: 1 }, "the circles are drawn on one canvas");
  assert.ok(median < 1000, `pans drawn in ${pans} ms`);
  // The count names the events found and, as some have no epicentre, those on the map.
  const total = await countOf("");
  const { circles, count } = await pageState();
  assert.ok(total > circles);
  assert.equal(count, `${total.toLocaleString("it-IT")} eventi trovati, ${circles.toLocaleString("it-IT")} in mappa`);
  assert.deepEqual(outside, []);
  assert.deepEqual(unexpected(), []);
});

test("searches typed in the form give as many table rows as the count method, and a circle for each epicentre", async () => {
  // The GeoJSON leaves out the events without an epicentre, which the count counts: the table
  // lists them all, the map those it can place, and the count says both. A search by region takes
  // only events with an epicentre, so there they agree.
  const searches = [
    { criteria: { area: "messina" }, says: "50 eventi trovati, 48 in mappa" },
    { criteria: { minmagnitude: "6", minlatitude: "36", maxlatitude: "47.5", minlongitude: "6", maxlongitude: "19" }, region: true },
    { criteria: { area: "messina", starttime: "1700" } },
    { criteria: { minlatitude: "41.5", maxlatitude: "43", minlongitude: "12.5", maxlongitude: "14", mindepth: "5" }, region: true },
    { criteria: { latitude: "42.35", longitude: "13.4", maxradiuskm: "50", minmagnitude: "5" }, region: true },
    { criteria: { minmagnitude: "9.5" }, region: true },
  ];
  let empty = 0;
  for (const { criteria, region, says } of searches) {
    await typeSearch(criteria);
    const query = new URLSearchParams(criteria).toString();
    const expected = await countOf(query);
    const state = await pageState();
    assert.equal(state.circles, (await featuresOf(query)).length, query);
    assert.equal(state.rows, expected, query);
    assert.equal(state.circles + state.notOnMap, expected, query);
    if (region) assert.equal(state.circles, expected, query);
    const found = expected === 1 ? "1 evento trovato" : `${expected.toLocaleString("it-IT")} eventi trovati`;
    assert.equal(state.count, expected === 0 ? "0 eventi trovati" : state.notOnMap > 0 ? `${found}, ${state.circles} in mappa` : found, query);
    if (says) assert.equal(state.count, says);
    // The search is in the page's URL, as typed.
    assert.deepEqual(Object.fromEntries(new URLSearchParams(state.search)), criteria, query);
    if (expected === 0) {
      empty++;
      assert.equal(state.emptyPlots.length, 3, "every plot says there is nothing");
      assert.equal(state.bars.length, 0);
    }
  }
  assert.equal(empty, 1, "one search finds nothing");
  // The last row of the table, scrolled to, is the last event.
  await typeSearch(searches[2].criteria);
  const last = await page.evaluate(() => {
    const wrap = document.querySelector(".table-wrap");
    wrap.scrollTop = wrap.scrollHeight;
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const rows = document.querySelectorAll("#events tbody tr[data-index]");
      resolve(Number(rows[rows.length - 1].getAttribute("aria-rowindex")) - 1);
    })));
  });
  assert.equal(last, await countOf(new URLSearchParams(searches[2].criteria).toString()));
  assert.deepEqual(unexpected(), []);
});

// The event of a record number, as ntsearch gives it.
function ntsearchEvent(record) {
  const out = execFileSync(ntsearch, ["--eventid", String(record), "--format", "geojson", catalogue],
    { stdio: ["ignore", "pipe", "ignore"] });
  const features = JSON.parse(out).features;
  assert.equal(features.length, 1, `record ${record}`);
  return features[0].properties;
}

const shownNumber = (v) => (v == null ? "–" : String(v));

test("the whole country: the largest circles drawn first, smaller at the country's zoom, the legend's colours on the map", async () => {
  await page.goto(base);
  await shown();
  const view = () => page.evaluate(() => {
    const drawn = window.ntquery.drawn();
    const radius = (m) => m.options.radius;
    const largest = drawn.filter((m) => m.feature.properties.mm >= 7).map(radius);
    return {
      zoom: window.ntquery.map.getZoom(),
      order: drawn.every((m, i) => i === 0 || radius(drawn[i - 1]) >= radius(m)),
      largest: largest.length ? Math.max(...largest) : 0,
      legend: [...document.querySelectorAll(".legend .sizes i")].map((i) => parseFloat(i.style.width)),
      swatches: [...document.querySelectorAll(".legend li i")].map((i) => i.style.background),
      fills: [...new Set(drawn.map((m) => m.options.fillColor))],
    };
  });
  const country = await view();
  assert.ok(country.zoom < 7, `the whole sample fits at zoom ${country.zoom}`);
  assert.ok(country.order, "largest first: the small ones on top");
  // Every circle's colour is one of the legend's five classes, all five in use.
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
  assert.equal(country.swatches.length, 5);
  assert.deepEqual(country.fills.map(rgb).sort(), [...country.swatches].sort());
  // Zoomed in, the circles and the legend's samples grow; the order stays.
  await page.evaluate(() => window.ntquery.map.setZoom(window.ntquery.map.getZoom() + 2, { animate: false }));
  const close = await view();
  assert.ok(close.largest > 1.3 * country.largest, `magnitude 7: ${country.largest} px at zoom ${country.zoom}, ${close.largest} px at ${close.zoom}`);
  close.legend.forEach((w, i) => assert.ok(w > country.legend[i], `legend sample ${i}`));
  assert.ok(close.order);
  assert.deepEqual(unexpected(), []);
});

test("a click on a circle shows that event's date, area, magnitudes, intensities and depth as ntsearch gives them", async () => {
  await page.goto(`${base}?minmagnitude=6.5`);
  await shown();
  // The last circles drawn (the smallest) are on top: take three of them that no circle drawn
  // after covers. A popup may pan the map, so each place on the screen is taken just before its click.
  const count = await page.evaluate(() => window.ntquery.drawn().length);
  assert.ok(count >= 3);
  for (let k = count - 1, clicked = 0; k >= 0 && clicked < 3; k--) {
    const pick = await page.evaluate((k) => {
      const map = window.ntquery.map;
      const box = map.getContainer().getBoundingClientRect();
      const drawn = window.ntquery.drawn();
      const at = (m) => map.latLngToContainerPoint(m.getLatLng());
      const point = at(drawn[k]);
      const covered = drawn.slice(k + 1).some((m) => at(m).distanceTo(point) <= m.options.radius + 3);
      return { x: box.left + point.x, y: box.top + point.y, record: drawn[k].feature.properties.record, covered };
    }, k);
    if (pick.covered) continue;
    clicked++;
    await page.mouse.click(pick.x, pick.y);
    await page.waitForSelector(".leaflet-popup .event");
    const shownFields = await page.evaluate(() => {
      const popup = document.querySelector(".leaflet-popup .event");
      const fields = { area: popup.querySelector("h3").textContent };
      for (const dd of popup.querySelectorAll("dd")) fields[dd.dataset.field] = dd.textContent;
      return fields;
    });
    const record = Number(shownFields.record);
    assert.equal(record, pick.record, "the circle under the pointer");
    const p = ntsearchEvent(record);
    assert.equal(shownFields.area, p.area);
    const date = [String(p.year), p.month && String(p.month).padStart(2, "0"), p.day && String(p.day).padStart(2, "0")]
      .filter(Boolean).join("-");
    assert.ok(shownFields.date.startsWith(date), `${shownFields.date} starts with ${date}`);
    if (p.hour != null && p.minute != null) {
      assert.ok(shownFields.date.includes(`${String(p.hour).padStart(2, "0")}:${String(p.minute).padStart(2, "0")}`), shownFields.date);
    }
    // (?![\\d.]): the whole number shown, never the start of a longer one
    // The sample's two fields are both Mw: the popup says which is which, as the table's headings do.
    assert.equal(p.mm_type ?? "Mw", "Mw");
    assert.match(shownFields.magnitudes, new RegExp(`^Mw \\(preferita\\) ${shownNumber(p.mm)}(?![\\d.]).*Mw strumentale ${shownNumber(p.ms)}(?![\\d.])`));
    assert.match(shownFields.intensities, new RegExp(`Io ${shownNumber(p.io)}(?![\\d.]).*Imax ${shownNumber(p.ix)}(?![\\d.])`));
    if (p.depth != null) assert.match(shownFields.depth, new RegExp(`^${p.depth} km$`));
    else assert.doesNotMatch(shownFields.depth, /\d/);
    await page.evaluate(() => window.ntquery.map.closePopup());
    await page.waitForFunction(() => !document.querySelector(".leaflet-popup"));
  }
  // A table row under the pointer marks its circle.
  await page.hover("#events tbody tr[data-index]");
  const marked = await page.evaluate(() => {
    const row = document.querySelector("#events tbody tr[data-index]");
    const circle = window.ntquery.markers().find((m) => m.options.weight === 3);
    return { row: row.cells[1].textContent, circle: circle && circle.feature.properties.area, n: window.ntquery.markers().filter((m) => m.options.weight === 3).length };
  });
  assert.equal(marked.n, 1);
  assert.equal(marked.circle, marked.row);
  assert.deepEqual(unexpected(), []);
});

test("a URL with criteria fills the form and the map; the back button returns to the search before", async () => {
  const criteria = { starttime: "1900", minmagnitude: "6", orderby: "magnitude", magnitudetype: "Mw" };
  await page.goto(`${base}?${new URLSearchParams(criteria)}&lang=en&colour=depth`);
  await shown();
  const form = await page.evaluate(() => Object.fromEntries([...new FormData(document.getElementById("search"))].filter(([, v]) => v !== "")));
  assert.deepEqual(form, criteria);
  const state = await pageState();
  assert.equal(state.circles + state.notOnMap, await countOf(new URLSearchParams(criteria).toString()));
  assert.equal(await page.$eval("html", (e) => e.lang), "en");
  assert.equal(await page.$eval("#submit", (e) => e.textContent), "Search");
  assert.equal(await page.$eval("#colour", (e) => e.value), "depth");
  const headings = () => page.$$eval("#events th[data-key^=m] button", (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(await headings(), ["Mw (preferred)", "Mw (instrumental)"]);
  // The table keeps the service's order: largest magnitude first.
  const firstRows = await page.$$eval("#events tbody tr[data-index]", (rows) => rows.slice(0, 5).map((r) => Number(r.cells[6].textContent)));
  assert.deepEqual(firstRows, [...firstRows].sort((a, b) => b - a));
  // Download links are the service's URLs of the same search.
  const links = await page.$$eval("#downloads a", (as) => as.map((a) => a.getAttribute("href")));
  for (const format of ["xml", "text", "csv", "geojson"]) {
    const link = links.find((l) => new URLSearchParams(l.split("?")[1]).get("format") === format);
    assert.ok(link, format);
    const query = new URLSearchParams(link.split("?")[1]);
    for (const [k, v] of Object.entries(criteria)) assert.equal(query.get(k), v, `${format} ${k}`);
    const { status } = await serviceText("query", link.split("?")[1]);
    assert.equal(status, 200, link);
  }
  await typeSearch({ area: "irpinia" });
  assert.equal((await pageState()).circles + (await pageState()).notOnMap, await countOf("area=irpinia"));
  const since = await shownMark();
  await page.goBack();
  await shown(since);
  assert.equal((await pageState()).circles, state.circles);
  assert.equal(await page.$eval("#search [name=minmagnitude]", (e) => e.value), "6");
  // The headings follow the language, and name the same types.
  await page.click("#language");
  assert.deepEqual(await headings(), ["Mw (preferita)", "Mw strumentale"]);
  assert.deepEqual(unexpected(), []);
});

// Every event found, with or without an epicentre, as the service's CSV gives them.
async function eventsOf(query) {
  const { status, text } = await serviceText("query", `${query}${query ? "&" : ""}format=csv`);
  return status === 204 ? [] : eventsOfCsv(text);
}

test("the time plot's bins add up to the events found, the magnitude plot starts at the events with a magnitude", async () => {
  for (const query of ["", "area=MESSINA", "starttime=2000"]) {
    await page.goto(`${base}?${query}`);
    await shown();
    const state = await pageState();
    const features = await eventsOf(query);
    assert.equal(features.length, await countOf(query), query);
    assert.equal(state.bars.reduce((a, b) => a + b, 0), features.length, query);
    const known = features.filter((f) => f.properties.mm != null || f.properties.ms != null).length;
    assert.equal(state.mfd[0].n, known, query);
    for (let i = 1; i < state.mfd.length; i++) {
      assert.ok(state.mfd[i].m > state.mfd[i - 1].m && state.mfd[i].n < state.mfd[i - 1].n, `${query} point ${i}`);
    }
    const largest = Math.max(...features.map((f) => f.properties.mm ?? f.properties.ms ?? -1));
    assert.equal(state.mfd[state.mfd.length - 1].m, Math.round(largest * 10) / 10, query);  // binned to the tenth
  }
});

const sum = (list) => list.reduce((a, b) => a + b, 0);

test("the declustered switch redraws map, table and plots with the mainshocks and independent events, and keeps it in the URL", async () => {
  const query = "minmagnitude=4";
  await page.goto(`${base}?${query}`);
  await shown();
  const all = await countOf(query);
  const declustered = await countOf(`${query}&decluster=gk`);
  assert.ok(declustered > 0 && declustered < all);
  let since = await shownMark();
  await page.click("#map-panel [name=decluster]");
  await shown(since);
  let state = await pageState();
  assert.equal(new URLSearchParams(state.search).get("decluster"), "gk");
  assert.equal(state.rows, declustered);
  assert.equal(state.circles, (await featuresOf(`${query}&decluster=gk`)).length);
  // The time plot keeps every event found beside the declustered ones.
  const declusteredBars = () => page.$$eval("#time-plot .bar.declustered[data-count]", (bars) => bars.map((b) => Number(b.dataset.count)));
  assert.equal(sum(state.bars), all);
  assert.equal(sum(await declusteredBars()), declustered);
  const links = await page.$$eval("#downloads a", (as) => as.map((a) => new URLSearchParams(a.getAttribute("href").split("?")[1]).get("decluster")));
  assert.deepEqual(links, ["gk", "gk", "gk", "gk"]);
  // The address with the switch on opens with it on; off again, every event.
  await page.reload();
  await shown();
  assert.equal(await page.$eval("#map-panel [name=decluster]", (e) => e.checked), true);
  assert.equal((await pageState()).rows, declustered);
  since = await shownMark();
  await page.click("#map-panel [name=decluster]");
  await shown(since);
  state = await pageState();
  assert.equal(state.rows, all);
  assert.equal(sum(state.bars), all);
  assert.equal(new URLSearchParams(state.search).get("decluster"), null);
  assert.deepEqual(unexpected(), []);
});

async function statsOf(query) {
  const response = await fetch(`${base}ntquery/1/stats${query ? "?" + query : ""}`);
  assert.equal(response.status, 200, `stats?${query}`);
  return response.json();
}

// What the plots show of the fit and of the two series.
const plotsShown = () => page.evaluate(() => {
  const b = document.querySelector("#mfd-plot .b-value");
  const mc = document.querySelector("#mfd-plot .mc");
  const counts = (selector) => [...document.querySelectorAll(selector)].map((e) => Number(e.dataset.count));
  return {
    b: b && b.textContent, mc: mc && Number(mc.dataset.mc), fit: document.querySelectorAll("#mfd-plot .fit").length,
    raw: counts("#time-plot .bar:not(.declustered)[data-count]"), declustered: counts("#time-plot .bar.declustered[data-count]"),
    points: [...document.querySelectorAll("#mfd-plot .point")].map((e) => Number(e.dataset.count)),
    largest: [...document.querySelectorAll("#magnitude-time-plot .point")].map((e) => Number(e.dataset.magnitude)),
    noteHidden: document.getElementById("plots-note").hidden,
  };
});

test("the plots come from the service's statistics: the fit with Mc and b, the declustered series beside the raw one", async () => {
  for (const query of ["minmagnitude=4", "starttime=1900"]) {
    await page.goto(`${base}?${query}`);
    await shown();
    const stats = await statsOf(`${query}&${MARK_CLUSTERS}=gk`);
    const plots = await plotsShown();
    assert.equal(plots.b, `b = ${stats.b.toFixed(2)} ± ${stats.b_sigma.toFixed(2)}`, query);
    assert.equal(plots.mc, stats.mc.used, query);
    assert.equal(plots.fit, 1, query);
    assert.deepEqual(plots.points, stats.fmd.filter((p) => p.count > 0).map((p) => p.cumulative), query);
    assert.equal(sum(plots.raw), await countOf(query), query);
    assert.equal(sum(plots.declustered), await countOf(`${query}&decluster=gk`), query);
    assert.deepEqual(plots.largest, stats.series.bins.filter((b) => b.max_magnitude != null).map((b) => b.max_magnitude), query);
    assert.ok(plots.noteHidden, "no note: the plots describe the whole search");
  }
  // With the switch on, the statistics are those of the declustered events.
  const since = await shownMark();
  await page.click("#map-panel [name=decluster]");
  await shown(since);
  const declustered = await statsOf("starttime=1900&decluster=gk");
  assert.equal((await plotsShown()).b, `b = ${declustered.b.toFixed(2)} ± ${declustered.b_sigma.toFixed(2)}`);
  assert.deepEqual(unexpected(), []);
});

test("the completeness plot draws the stats method's Stepp table: a line per class with events, the reference of slope -1/2", async () => {
  for (const lang of ["it", "en"]) {
    const query = "starttime=1900";
    await page.goto(`${base}?${query}${lang === "en" ? "&lang=en" : ""}`);
    await shown();
    const stepp = (await statsOf(`${query}&${MARK_CLUSTERS}=gk&stepp=true`)).stepp;
    const drawn = await page.evaluate(() => {
      const figure = document.getElementById("stepp-figure");
      const reference = figure.querySelector(".reference");
      const box = figure.getBoundingClientRect();
      return {
        visible: !figure.hidden && box.width > 0 && box.height > 0, caption: figure.querySelector("figcaption").textContent,
        series: [...figure.querySelectorAll(".series")].map((s) => ({
          from: Number(s.dataset.from), to: Number(s.dataset.to), points: Number(s.dataset.points), look: `${s.getAttribute("stroke")} ${s.getAttribute("stroke-dasharray")}`,
        })),
        slope: reference && Number(reference.dataset.slope),
        falls: reference && Number(reference.getAttribute("y2")) > Number(reference.getAttribute("y1")),
      };
    });
    assert.ok(drawn.visible, lang);
    assert.match(drawn.caption, /Stepp \(1972\)/, lang);
    const withEvents = stepp.classes.filter((c) => c.windows.some((w) => w.count > 0));
    assert.ok(withEvents.length >= 3, "the sample since 1900 fills several classes");
    assert.deepEqual(drawn.series.map(({ from, to, points }) => ({ from, to, points })),
      withEvents.map((c) => ({ from: c.from, to: c.to, points: c.windows.filter((w) => w.count > 0).length })), lang);
    assert.equal(new Set(drawn.series.map((s) => s.look)).size, drawn.series.length, "each class its own colour and dash");
    assert.equal(drawn.slope, -0.5);
    assert.ok(drawn.falls, "the reference line falls to the right");
  }
  // An empty search has no table to draw: the figure is hidden.
  await page.goto(`${base}?minmagnitude=9.9`);
  await shown();
  assert.equal(await page.$eval("#stepp-figure", (f) => f.hidden), true);
  assert.deepEqual(unexpected(), []);
});

// Pixels of the picture in a grid of cells: each cell's average colour, and how many of its pixels
// are the strong reds and oranges of the circles (never the land's or the sea's pale tints).
async function pictureCells(png, columns, rows) {
  const other = await browser.newPage();
  try {
    return await other.evaluate(async (data, columns, rows) => {
      const image = new Image();
      image.src = data;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const g = canvas.getContext("2d");
      g.drawImage(image, 0, 0);
      const pixels = g.getImageData(0, 0, image.width, image.height).data;
      const cells = [];
      const colours = new Set();
      for (let r = 0; r < rows; r++) {
        for (let c = 0; c < columns; c++) {
          let sum = [0, 0, 0], n = 0, strong = 0;
          const x0 = Math.floor((c * image.width) / columns), x1 = Math.floor(((c + 1) * image.width) / columns);
          const y0 = Math.floor((r * image.height) / rows), y1 = Math.floor(((r + 1) * image.height) / rows);
          for (let y = y0; y < y1; y++) {
            for (let x = x0; x < x1; x++) {
              const i = (y * image.width + x) * 4;
              const [R, G, B] = [pixels[i], pixels[i + 1], pixels[i + 2]];
              sum[0] += R; sum[1] += G; sum[2] += B; n++;
              if (R - B > 90 && R > 150) strong++;
              colours.add((R >> 4) << 8 | (G >> 4) << 4 | (B >> 4));
            }
          }
          cells.push({ colour: sum.map((s) => s / n), strong: strong / n });
        }
      }
      return { width: image.width, height: image.height, cells, colours: colours.size };
    }, "data:image/png;base64," + png.toString("base64"), columns, rows);
  } finally {
    await other.close();
  }
}

test("a screenshot of magnitude 6 or more: not blank, circles where Italy is, close to the reference", async () => {
  await page.goto(`${base}?minmagnitude=6`);
  await shown();
  await page.evaluate(() => window.ntquery.map.closePopup());
  const file = path.join(binary, "map-page.png");
  await page.screenshot({ path: file });
  const png = fs.readFileSync(file);
  // The map's box on the screen, and Italy's inside it.
  const where = await page.evaluate(() => {
    const map = window.ntquery.map;
    const box = map.getContainer().getBoundingClientRect();
    const sw = map.latLngToContainerPoint([36.5, 7]), ne = map.latLngToContainerPoint([47, 18.6]);
    return { map: [box.left, box.top, box.right, box.bottom], italy: [box.left + sw.x, box.top + ne.y, box.left + ne.x, box.top + sw.y] };
  });
  const columns = 64, rows = 40;
  const picture = await pictureCells(png, columns, rows);
  assert.ok(picture.colours > 50, `${picture.colours} colours: the page is not blank`);
  const cellOf = (i) => ({ x: ((i % columns) + 0.5) * (picture.width / columns), y: (Math.floor(i / columns) + 0.5) * (picture.height / rows) });
  const inside = (p, [l, t, r, b]) => p.x >= l && p.x <= r && p.y >= t && p.y <= b;
  let italy = 0, elsewhere = 0;
  picture.cells.forEach((cell, i) => {
    const p = cellOf(i);
    if (!inside(p, where.map)) return;
    if (inside(p, where.italy)) italy += cell.strong;
    else elsewhere += cell.strong;
  });
  assert.ok(italy > 1, `circles over Italy (${italy.toFixed(2)} cells' worth of circle colour)`);
  assert.ok(italy > 5 * elsewhere, `few circles away from Italy (${italy.toFixed(2)} against ${elsewhere.toFixed(2)})`);
  // Loosely the reference: the same layout and colours, cell by cell on average.
  const reference = path.join(source, "doc", "map.png");
  const expected = await pictureCells(fs.readFileSync(reference), columns, rows);
  let difference = 0;
  picture.cells.forEach((cell, i) => {
    difference += cell.colour.reduce((d, v, k) => d + Math.abs(v - expected.cells[i].colour[k]), 0) / 3;
  });
  difference /= picture.cells.length;
  console.log(`# screenshot ${file}: mean difference from doc/map.png ${difference.toFixed(1)} of 255`);
  assert.ok(difference < 8, `mean difference ${difference.toFixed(1)}`);
  assert.deepEqual(outside, []);
  assert.deepEqual(unexpected(), []);
});

test("a box dragged on the map and a point clicked on it fill the form's region", async () => {
  await page.goto(base);
  await shown();
  const placeOfMap = () => page.$eval("#map", (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  const latLngAt = (p) => page.evaluate((p, b) => {
    const ll = window.ntquery.map.containerPointToLatLng([p.x - b.x, p.y - b.y]);
    return { lat: ll.lat, lng: ll.lng };
  }, p, mapBox);
  await page.click("#draw-box");
  assert.equal(await page.$eval("#draw-box", (e) => e.getAttribute("aria-pressed")), "true");
  // The map's place on the screen once the button has been pressed (the press may scroll the
  // page), as for the point below: the pointer's places are reckoned from it.
  await page.evaluate(() => window.scrollTo(0, 0));
  let mapBox = await placeOfMap();
  const from = { x: mapBox.x + mapBox.w * 0.3, y: mapBox.y + mapBox.h * 0.3 };
  const to = { x: mapBox.x + mapBox.w * 0.55, y: mapBox.y + mapBox.h * 0.6 };
  const [a, b] = [await latLngAt(from), await latLngAt(to)];
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
  const field = (name) => page.$eval(`#search [name=${name}]`, (e) => Number(e.value));
  // Within a few pixels of the pointer.
  const near = (value, expected, name) => assert.ok(Math.abs(value - expected) < 0.06, `${name} ${value} near ${expected}`);
  near(await field("minlatitude"), Math.min(a.lat, b.lat), "minlatitude");
  near(await field("maxlatitude"), Math.max(a.lat, b.lat), "maxlatitude");
  near(await field("minlongitude"), Math.min(a.lng, b.lng), "minlongitude");
  near(await field("maxlongitude"), Math.max(a.lng, b.lng), "maxlongitude");
  assert.equal(await page.$eval("#draw-box", (e) => e.getAttribute("aria-pressed")), "false");
  // Releasing the box opens no circle's popup.
  assert.equal(await page.$(".leaflet-popup"), null);
  // The map pans again once the box is drawn, and the search finds only events inside it.
  assert.ok(await page.evaluate(() => window.ntquery.map.dragging.enabled()));
  const since = await shownMark();
  await page.click("#submit");
  await shown(since);
  const box = { s: await field("minlatitude"), n: await field("maxlatitude"), w: await field("minlongitude"), e: await field("maxlongitude") };
  const points = await page.evaluate(() => window.ntquery.markers().map((m) => [m.getLatLng().lat, m.getLatLng().lng]));
  assert.ok(points.length > 0);
  for (const [lat, lng] of points) assert.ok(lat >= box.s && lat <= box.n && lng >= box.w && lng <= box.e, `${lat} ${lng} in the box`);
  // A point: one click on the map gives latitude and longitude.
  await page.click("#pick-point");
  await page.evaluate(() => window.scrollTo(0, 0));
  mapBox = await placeOfMap();
  const spot = { x: mapBox.x + mapBox.w * 0.5, y: mapBox.y + mapBox.h * 0.45 };
  const c = await latLngAt(spot);
  await page.mouse.click(spot.x, spot.y);
  near(await field("latitude"), c.lat, "latitude");
  near(await field("longitude"), c.lng, "longitude");
  assert.equal(await page.evaluate(() => document.activeElement.name), "maxradiuskm");
  assert.deepEqual(unexpected(), []);
});

test("a bad value shows the service's reason in place of the events", async () => {
  await page.goto(`${base}?minmagnitude=6`);
  await shown();
  await page.click("#clear");
  await page.type("#search [name=starttime]", "18OO");
  await page.click("#submit");
  await page.waitForFunction(() => document.body.dataset.state === "error");
  // The page asks for the count first: the answer shown is the count method's.
  const { status, text } = await serviceText("count", DELIBERATE);
  assert.equal(status, 400);
  const seen = await page.evaluate(() => ({
    reason: document.querySelector("#error p").textContent,
    answer: document.querySelector("#error pre").textContent,
    circles: window.ntquery.markers().length,
    count: document.getElementById("count").textContent,
  }));
  assert.match(seen.reason, /18OO/);
  assert.ok(text.includes(seen.reason.replace(/^[^:]*: /, "")), `${seen.reason} from the answer`);
  // The whole answer, but for the time it was submitted.
  const untimed = (body) => body.replace(/^\d{4}-\d\d-\d\dT[\d:.]+Z$/m, "TIME");
  assert.equal(untimed(seen.answer), untimed(text));
  assert.equal(seen.circles, 0);
  assert.equal(seen.count, "");
  assert.deepEqual(unexpected(), []);
});

test("readable on a phone: the map, the form and the table fit the width", async () => {
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  try {
    await page.goto(`${base}?minmagnitude=6`);
    await shown();
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      map: document.getElementById("map").getBoundingClientRect().width,
      form: document.getElementById("search").getBoundingClientRect().width,
    }));
    assert.ok(widths.page <= 390, `page ${widths.page} px wide`);
    assert.ok(widths.map > 300 && widths.form > 300, JSON.stringify(widths));
  } finally {
    await page.setViewport({ width: 1280, height: 800 });
  }
});

test("keyboard: the form, the search button and the table rows are reached with Tab and arrows", async () => {
  await page.goto(base);
  await shown();
  // Tab from the start reaches the first field of the form, then the language button, in order.
  const reached = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.name || document.activeElement.id || document.activeElement.tagName));
  }
  for (const name of ["language", "starttime", "minmagnitude", "area", "submit"]) assert.ok(reached.includes(name), `${name} in ${reached}`);
  // The typed search runs on Enter.
  await page.focus("#search [name=area]");
  await page.keyboard.type("ROMA");
  let since = await shownMark();
  await page.keyboard.press("Enter");
  await shown(since);
  assert.equal((await pageState()).circles + (await pageState()).notOnMap, await countOf("area=ROMA"));
  // A heading sorts on Enter; arrow keys walk the rows and each marks its circle.
  await page.focus("#events th[data-key=mm] button");
  await page.keyboard.press("Enter");
  assert.equal(await page.$eval("#events th[data-key=mm]", (e) => e.getAttribute("aria-sort")), "ascending");
  await page.focus("#events tbody tr[data-index]");
  await page.keyboard.press("ArrowDown");
  const focused = await page.evaluate(() => {
    const row = document.activeElement;
    const circle = window.ntquery.markers().find((m) => m.options.weight === 3);
    return { index: Number(row.getAttribute("aria-rowindex")), marked: circle && String(window.ntquery.features().indexOf(circle.feature)), row: row.dataset.index };
  });
  assert.equal(focused.index, 3, "the second row");
  assert.equal(focused.marked, focused.row);
  assert.deepEqual(unexpected(), []);
});
