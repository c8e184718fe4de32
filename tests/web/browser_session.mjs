// What the page's browser tests share: ntserve on a free port of 127.0.0.1 over a catalogue, and
// Debian's Chromium, headless, driven by puppeteer-core, with a fresh profile, no request let out
// of the service, and every console error and page error kept.
// Environment: NTQUERY_BINARY_DIR (the build: ntserve), NTQUERY_CHROMIUM (the browser; default:
// chromium on PATH).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import puppeteer from "puppeteer-core";

export const binary = process.env.NTQUERY_BINARY_DIR;

function findChromium() {
  if (process.env.NTQUERY_CHROMIUM) return process.env.NTQUERY_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = path.join(dir, "chromium");
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error("no chromium on PATH (scripts/deps installs it; NTQUERY_CHROMIUM names another)");
}

// Starts ntserve over a catalogue; resolves with { base (the URL it prints), stop() }.
export function startService(catalogue) {
  const service = spawn(path.join(binary, "ntserve"), ["--listen", "127.0.0.1:0", catalogue], { stdio: ["ignore", "pipe", "pipe"] });
  // Its log, one line per request, is kept short: only the end is shown if it stops.
  let log = "";
  service.stderr.on("data", (chunk) => { log = (log + chunk).slice(-4000); });
  return new Promise((resolve, reject) => {
    service.once("error", reject);
    service.once("exit", (code) => reject(new Error(`ntserve ended at once (${code}): ${log}`)));
    readline.createInterface({ input: service.stdout }).once("line", (line) => resolve({
      base: line.trim(),
      stop: () => service.kill("SIGTERM"),
    }));
  });
}

// Opens the browser with one page of 1280 x 800 that reaches only `base`. Resolves with
// { browser, page, outside (the URLs refused), problems (console errors, page errors, failed
// requests), close() }.
export async function openBrowser(base) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ntquery-chromium-"));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  // "shell" makes puppeteer pass --headless as it stands; it downloads no browser.
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: "shell", args });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.setRequestInterception(true);
  const outside = [];
  const problems = [];
  page.on("request", (request) => {
    const url = request.url();
    if (url.startsWith(base) || url.startsWith("data:")) return request.continue();
    outside.push(url);
    request.abort();
  });
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()} (${message.location()?.url ?? ""})`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => {
    if (!outside.includes(request.url())) problems.push(`failed: ${request.url()}`);
  });
  return {
    browser, page, outside, problems,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits until the page has shown a search after `since` (the value of body[data-shown] before):
// its map, table and plots, the land drawn too.
export async function shown(page, since, timeout = 15000) {
  await page.waitForFunction((s) => document.body.dataset.shown && document.body.dataset.shown !== s
    && document.body.dataset.plotted === document.body.dataset.shown
    && document.body.dataset.basemap === "ready", { timeout }, since ?? "");
}

// What the page shows of its last search.
export function pageState(page) {
  return page.evaluate(() => ({
    circles: window.ntquery.markers().length,
    notOnMap: window.ntquery.notOnMap(),
    found: window.ntquery.found(),
    rows: Number(document.getElementById("events").getAttribute("aria-rowcount")) - 1,
    count: document.getElementById("count").textContent,
    notice: document.getElementById("notice").hidden ? "" : document.getElementById("notice").textContent,
    plotsNote: document.getElementById("plots-note").hidden ? "" : document.getElementById("plots-note").textContent,
    status: document.getElementById("status").textContent,
    search: location.search,
    timing: window.ntquery.timing,
    bars: [...document.querySelectorAll("#time-plot .bar:not(.declustered)[data-count]")].map((b) => Number(b.dataset.count)),
    mfd: [...document.querySelectorAll("#mfd-plot .point")].map((p) => ({ m: Number(p.dataset.magnitude), n: Number(p.dataset.count) })),
    emptyPlots: [...document.querySelectorAll("#plots .plot-empty")].map((p) => p.textContent),
  }));
}
