#!/usr/bin/env node
// Development stand-in for ntserve: serves build/web by its MANIFEST and answers query (GeoJSON)
// and count by filtering the whole catalogue's GeoJSON from ntsearch.
// Usage: node mock_service.mjs --listen 127.0.0.1:0 BUILD_DIR/cpti15.cat
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";

const catalogue = process.argv[4];
const build = path.dirname(catalogue);
const all = JSON.parse(execFileSync(path.join(build, "ntsearch"), ["--all", "--format", "geojson", catalogue], { maxBuffer: 1 << 26, stdio: ["ignore", "pipe", "ignore"] })).features;
const manifest = new Set(fs.readFileSync(path.join(build, "web", "MANIFEST"), "utf8").split("\n").filter(Boolean));
const types = { html: "text/html; charset=utf-8", css: "text/css", js: "text/javascript", json: "application/json", txt: "text/plain" };

const pref = (p, type) => (type === "Mm" ? p.mm : type === "Ms" ? p.ms : p.mm ?? p.ms);
function matches(p, q) {
  const num = (k) => (q.has(k) ? Number(q.get(k)) : null);
  const within = (v, lo, hi) => (lo == null || (v != null && v >= lo)) && (hi == null || (v != null && v <= hi));
  if (q.has("starttime") && p.year < Number(q.get("starttime").slice(0, 4))) return false;
  if (q.has("endtime") && p.year > Number(q.get("endtime").slice(0, 4))) return false;
  if (!within(pref(p, q.get("magnitudetype")), num("minmagnitude"), num("maxmagnitude"))) return false;
  if (!within(p.ix, num("minintensity"), num("maxintensity"))) return false;
  if (!within(p.depth, num("mindepth"), num("maxdepth"))) return false;
  if (!within(p.lat, num("minlatitude"), num("maxlatitude"))) return false;
  if (!within(p.lon, num("minlongitude"), num("maxlongitude"))) return false;
  if (q.has("area") && !(p.area || "").includes(q.get("area").toUpperCase())) return false;
  if (q.has("latitude") && q.has("maxradiuskm")) {
    const r = Math.PI / 180, a = Number(q.get("latitude")) * r, b = p.lat * r, d = (p.lon - Number(q.get("longitude"))) * r;
    const km = 6371 * Math.acos(Math.min(1, Math.sin(a) * Math.sin(b) + Math.cos(a) * Math.cos(b) * Math.cos(d)));
    if (km > Number(q.get("maxradiuskm"))) return false;
  }
  return true;
}

http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/" || url.pathname.startsWith("/static/")) {
    const name = url.pathname === "/" ? "index.html" : url.pathname.slice(8);
    if (!manifest.has(name)) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { "Content-Type": types[path.extname(name).slice(1)] || "application/octet-stream" });
    return res.end(fs.readFileSync(path.join(build, "web", name)));
  }
  const found = all.filter((f) => matches(f.properties, url.searchParams));
  if (url.pathname === "/fdsnws/event/1/count") { res.writeHead(200, { "Content-Type": "text/plain" }); return res.end(found.length + "\n"); }
  if (url.pathname === "/fdsnws/event/1/query") {
    const limit = url.searchParams.has("limit") ? Number(url.searchParams.get("limit")) : Infinity;
    const key = (p) => p.year * 1e10 + (p.month ?? 0) * 1e8 + (p.day ?? 0) * 1e6 + (p.hour ?? 0) * 1e4 + (p.minute ?? 0) * 100 + (p.second ?? 0);
    const order = url.searchParams.get("orderby");
    const m = (f) => pref(f.properties, url.searchParams.get("magnitudetype")) ?? -1;
    if (order === "magnitude") found.sort((a, b) => m(b) - m(a));
    if (order === "magnitude-asc") found.sort((a, b) => m(a) - m(b));
    if (order === "time") found.sort((a, b) => key(b.properties) - key(a.properties));
    if (order === "time-asc") found.sort((a, b) => key(a.properties) - key(b.properties));
    const out = found.slice(0, limit);
    if (out.length === 0) { res.writeHead(204); return res.end(); }
    res.writeHead(200, { "Content-Type": "application/geo+json" });
    return res.end(JSON.stringify({ type: "FeatureCollection", features: out }));
  }
  res.writeHead(404); res.end();
}).listen(Number(process.argv[3].split(":")[1]), "127.0.0.1", function () { console.log(`http://127.0.0.1:${this.address().port}/`); });
