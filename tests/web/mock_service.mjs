#!/usr/bin/env node
// Development stand-in for ntserve: serves build/web by its MANIFEST and answers query (GeoJSON)
// and count by running ntsearch with the same parameters as options.
// Usage: node mock_service.mjs --listen 127.0.0.1:0 BUILD_DIR/cpti15.cat
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";

const catalogue = process.argv[4];
const build = path.dirname(catalogue);
const manifest = new Set(fs.readFileSync(path.join(build, "web", "MANIFEST"), "utf8").split("\n").filter(Boolean));
const types = { html: "text/html; charset=utf-8", css: "text/css", js: "text/javascript", json: "application/json", txt: "text/plain" };

function ntsearch(params, format) {
  const args = [];
  for (const [k, v] of params) if (k !== "format" && k !== "nodata") args.push(`--${k}`, v);
  if (args.length === 0) args.push("--all");
  args.push(...(format === "count" ? ["--count"] : ["--format", format]), catalogue);
  return execFileSync(path.join(build, "ntsearch"), args, { maxBuffer: 1 << 26, stdio: ["ignore", "pipe", "pipe"] });
}

http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/" || url.pathname.startsWith("/static/")) {
    const name = url.pathname === "/" ? "index.html" : url.pathname.slice(8);
    if (!manifest.has(name)) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { "Content-Type": types[path.extname(name).slice(1)] || "application/octet-stream" });
    return res.end(fs.readFileSync(path.join(build, "web", name)));
  }
  const method = url.pathname.replace("/fdsnws/event/1/", "");
  if (method !== "query" && method !== "count") { res.writeHead(404); return res.end(); }
  let out;
  try {
    out = ntsearch(url.searchParams, method === "count" ? "count" : (url.searchParams.get("format") || "quakeml").replace("xml", "quakeml"));
  } catch (e) {
    res.writeHead(400, { "Content-Type": "text/plain" });
    return res.end(`Error 400: Bad Request\n\n${e.stderr}`);
  }
  if (method === "query" && url.searchParams.get("format") === "geojson" && JSON.parse(out).features.length === 0) {
    res.writeHead(204); return res.end();
  }
  res.writeHead(200, { "Content-Type": method === "count" ? "text/plain" : "application/octet-stream" });
  res.end(out);
}).listen(Number(process.argv[3].split(":")[1]), "127.0.0.1", function () { console.log(`http://127.0.0.1:${this.address().port}/`); });
