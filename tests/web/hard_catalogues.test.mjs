// The map page in Chromium over catalogues that once broke it: number fields that do not read as
// numbers (the service gives their text as it stands), and two million events, far more than a
// browser takes in one answer. Each test makes its catalogue in a temporary folder and serves it.
// Environment: as browser_session.mjs, and NTQUERY_BINARY_DIR holds cpti15.cat and gen_catalogue.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { binary, openBrowser, pageState, shown, startService } from "./browser_session.mjs";

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "ntquery-page-"));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

// Runs `body(session, base)` with the page's browser over a service of `catalogue`; then asserts
// that nothing went wrong in the page and nothing was asked of another host.
async function withPage(catalogue, body) {
  const service = await startService(catalogue);
  const session = await openBrowser(service.base);
  try {
    await body(session, service.base);
    assert.deepEqual(session.outside, []);
    assert.deepEqual(session.problems, []);
  } finally {
    await session.close();
    service.stop();
  }
}

async function count(base, query) {
  const response = await fetch(`${base}fdsnws/event/1/count${query ? "?" + query : ""}`);
  return response.status === 204 ? 0 : Number(await response.text());
}

// A part of the sample (its header and 21 events, all in the table's view) with some number fields
// replaced by texts: field (start column, width) and text.
const DAMAGE = {
  3001: [[128, 5, "<b>6."], [133, 2, "ab"], [79, 5, "VII"]], // Mm, depth, Io
  3002: [[84, 7, "4A.123"]], // the latitude: no epicentre
  3003: [[16, 3, "XX"], [115, 3, "x.5"]], // the month, Ms
  3004: [[32, 22, "=HYPERLINK(\"X\")".padEnd(22)]], // an area a spreadsheet would take for a formula
};

function damagedSample() {
  const file = path.join(folder, "damaged.cat");
  const lines = fs.readFileSync(path.join(binary, "cpti15.cat"), "latin1").split("\r\n")
    .filter((line) => line.startsWith("*") || Math.abs(Number(line.slice(0, 6)) - 3000) <= 10);
  for (let i = 0; i < lines.length; i++) {
    const record = Number(lines[i].slice(0, 6));
    if (lines[i].startsWith("*") || !DAMAGE[record]) continue;
    for (const [start, width, text] of DAMAGE[record]) {
      lines[i] = lines[i].slice(0, start - 1) + text.padStart(width) + lines[i].slice(start - 1 + width);
    }
  }
  fs.writeFileSync(file, lines.join("\r\n"), "latin1");
  return file;
}

test("number fields that do not read as numbers show as their text, and the rest of the page works", async () => {
  await withPage(damagedSample(), async ({ page }, base) => {
    // Every event in the table, the search done.
    await page.goto(base);
    await shown(page);
    const state = await pageState(page);
    assert.equal(state.rows, 21);
    assert.equal(state.count, "21 eventi trovati, 20 in mappa");
    assert.equal(state.status, "");
    // Each damaged event's row and popup show the texts, as text: no element made of them.
    const expected = {
      3001: { mm: "<b>6.", depth: "ab", io: "VII" },
      3002: { lat: "4A.123" },
      3003: { ms: "x.5" },
      3004: { area: '=HYPERLINK("X")' },
    };
    const columns = ["date", "area", "lat", "lon", "io", "ix", "mm", "ms", "depth"];
    const shownOf = (record) => page.evaluate((record) => {
      const index = window.ntquery.features().findIndex((f) => f.properties.record === record);
      const tr = document.querySelector(`#events tbody tr[data-index="${index}"]`);
      return { cells: [...tr.cells].map((td) => td.textContent), elements: tr.querySelectorAll("td *").length };
    }, record);
    for (const [record, cells] of Object.entries(expected)) {
      const row = await shownOf(Number(record));
      assert.equal(row.elements, 0, `${record}: nothing in a cell but text`);
      for (const [name, text] of Object.entries(cells)) assert.equal(row.cells[columns.indexOf(name)], text, `${record} ${name}`);
      if (record === "3003") assert.match(row.cells[0], /^1970-XX-\d\d /, "a month that is not a number");
      const located = await page.evaluate((record) => {
        const marker = window.ntquery.markers().find((m) => m.feature.properties.record === record);
        if (marker) marker.fire("click", { latlng: marker.getLatLng() }, true);
        return Boolean(marker);
      }, Number(record));
      assert.equal(located, record !== "3002", record);
      if (record === "3004") {
        // The page shows the area itself; the CSV download guards it for a spreadsheet.
        const csv = await (await fetch(`${base}${await page.$eval("#downloads a[data-format=csv]", (a) => a.getAttribute("href"))}`)).text();
        assert.ok(csv.includes(`"'=HYPERLINK(""X"")"`), "the downloaded cell starts with an apostrophe");
      }
      if (!located) continue;
      await page.waitForSelector(".leaflet-popup .event");
      const popup = await page.$eval(".leaflet-popup .event", (e) => ({ text: e.textContent, elements: e.querySelectorAll("dd *").length }));
      assert.equal(popup.elements, 0);
      for (const text of Object.values(cells)) assert.ok(popup.text.includes(text), `${record}: ${text} in ${popup.text}`);
      await page.evaluate(() => window.ntquery.map.closePopup());
    }
    // Sorting by the damaged columns and the date works: the texts after the numbers.
    await page.click("#events th[data-key=mm] button");
    const mm = await page.$$eval("#events tbody tr[data-index]", (rows) => rows.map((r) => r.cells[6].textContent));
    assert.equal(mm.indexOf("<b>6."), mm.length - 1 - mm.filter((t) => t === "–").length, mm.join(" "));
    for (const key of ["depth", "date", "io", "lat"]) await page.click(`#events th[data-key=${key}] button`);
    assert.equal(await page.$eval("#events th[data-key=lat]", (e) => e.getAttribute("aria-sort")), "ascending");
  });
});

test("two million events: the count and the cap said, the largest 50,000 drawn within 10 s, plots and downloads of the whole search", async () => {
  const file = path.join(folder, "two-million.cat");
  const total = 2000000;
  const started = Date.now();
  fs.writeFileSync(file, execFileSync(path.join(binary, "gen_catalogue"), [String(total)], { maxBuffer: 1 << 30 }));
  console.log(`# ${total} events generated in ${Date.now() - started} ms (${(fs.statSync(file).size / 1e6).toFixed(0)} MB)`);
  try {
    await withPage(file, async ({ page }, base) => {
      const loads = [];
      for (let run = 0; run < 2; run++) {
        const t0 = Date.now();
        await page.goto(base);
        await shown(page, undefined, 60000);
        // all: the map and the table painted, since the page began to load; plots: the plots too.
        const timing = (await pageState(page)).timing;
        loads.push({ ...timing, all: Math.round(timing.shownAt), plots: Date.now() - t0 });
      }
      const state = await pageState(page);
      console.log(`# ${total} events: the map shown ${loads.map((l) => l.all).join(" and ")} ms after the page was asked for,`
        + ` the plots ${loads.map((l) => l.plots).join(" and ")} ms`
        + ` (the 50,000 events parsed in ${loads.map((l) => l.parseMs.toFixed(0)).join(" and ")} ms, drawn`
        + ` ${loads.map((l) => l.shownMs.toFixed(0)).join(" and ")} ms after they arrived)`);
      assert.ok(Math.min(...loads.map((l) => l.all)) < 10000, JSON.stringify(loads));
      assert.equal(state.found, total);
      assert.equal(state.rows, 50000);
      assert.equal(state.circles + state.notOnMap, 50000);
      assert.equal(state.notice, "mostrati i 50.000 più forti di 2.000.000: restringi la ricerca per vederli tutti");
      assert.equal(state.count, `2.000.000 eventi trovati, ${state.circles.toLocaleString("it-IT")} in mappa`);
      // The plots describe the whole search, from the service's statistics.
      assert.equal(state.plotsNote, "");
      assert.equal(state.bars.reduce((a, b) => a + b, 0), total);
      assert.equal(state.mfd[0].n, total - (await page.evaluate(async () => (await (await fetch("ntquery/1/stats")).json()).without_magnitude)));
      assert.match(await page.$eval("#mfd-plot .b-value", (e) => e.textContent), /^b = \d\.\d\d ± \d\.\d\d$/);
      // The largest: every event above the smallest magnitude drawn is drawn.
      const smallest = await page.evaluate(() => Math.min(...window.ntquery.features().map((f) => f.properties.mm ?? f.properties.ms)));
      assert.ok(await count(base, `minmagnitude=${(smallest + 0.05).toFixed(2)}`) < 50000);
      assert.ok(await count(base, `minmagnitude=${smallest}`) >= 50000);
      // The downloads are of the search itself, not of the part drawn.
      const links = await page.$$eval("#downloads a", (as) => as.map((a) => a.getAttribute("href")));
      for (const link of links) {
        const query = new URLSearchParams(link.split("?")[1]);
        assert.ok(!query.has("limit") && !query.has("orderby"), link);
      }
      // A search in time order shows the largest in time order, newest first.
      await page.goto(`${base}?orderby=time`);
      await shown(page, undefined, 60000);
      assert.equal(await page.$eval("#events th[data-key=date]", (e) => e.getAttribute("aria-sort")), "descending");
      const years = await page.$$eval("#events tbody tr[data-index]", (rows) => rows.map((r) => Number(r.cells[0].textContent.slice(0, 4))));
      assert.ok(years.length > 10 && years.every((y, i) => i === 0 || years[i - 1] >= y), years.join(" "));
      assert.equal((await pageState(page)).notice, "mostrati i 50.000 più forti di 2.000.000: restringi la ricerca per vederli tutti");
      // In English too.
      await page.click("#language");
      assert.equal((await pageState(page)).notice, "showing the 50,000 largest of 2,000,000: narrow the search to see them all");
      await page.screenshot({ path: path.join(binary, "map-page-two-million.png") });
    });
  } finally {
    fs.rmSync(file, { force: true });
  }
});
