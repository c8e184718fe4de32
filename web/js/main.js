// The page: the form and the page's URL kept as one, the search sent to the service's query and
// count methods, and the answer shown on the map, in the table and in the plots.
import { CRITERIA, criteriaOf, errorReason, pageQuery, serviceUrl } from "./search.js";
import { LANGUAGES, texts, applyTexts } from "./i18n.js";
import { EventMap } from "./map.js";
import { EventTable } from "./table.js";
import { drawTimePlot, drawMagnitudePlot } from "./plots.js";
import { timeBins, magnitudeFrequency } from "./stats.js";
import { eventDate, numberText, preferredMagnitude } from "./events.js";

const DEFAULTS = { lang: "it", colour: "age" };
const form = document.getElementById("search");
const settings = { ...DEFAULTS };
let t = texts(settings.lang);
let features = [];
let markers = [];
let notOnMap = 0;
let generation = 0;

// What the tests (and a curious user at the console) can read of the last search.
// markers() in the features' order, drawn() in the order drawn (the last on top).
// notOnMap() is the number of events found that have no epicentre (the count method's number less
// the GeoJSON's features).
const state = { features: () => features, markers: () => markers.filter(Boolean), notOnMap: () => notOnMap, drawn: null, timing: null, map: null };
window.ntquery = state;

function popupContent(f) {
  const p = f.properties;
  const box = document.createElement("div");
  box.className = "event";
  const h = document.createElement("h3");
  h.textContent = p.area ?? "";
  box.append(h);
  const dl = document.createElement("dl");
  const item = (name, label, value) => {
    const dt = document.createElement("dt");
    dt.textContent = label;
    const dd = document.createElement("dd");
    dd.dataset.field = name;
    dd.textContent = value;
    dl.append(dt, dd);
  };
  item("date", t.date, eventDate(p));
  item("magnitudes", t.magnitudes, `Mm ${numberText(p.mm, 2)} · Ms ${numberText(p.ms, 2)}`);
  item("intensities", t.intensities, `Io ${numberText(p.io)} (${t.epicentral}) · Imax ${numberText(p.ix)} (${t.maximum})`);
  item("depth", t.depthKm, p.depth == null ? t.unknown : `${numberText(p.depth)} ${t.km}`);
  item("record", t.record, String(p.record));
  box.append(dl);
  return box;
}

const eventMap = new EventMap(document.getElementById("map"), popupContent);
state.map = eventMap.map;
state.drawn = () => eventMap.layer.getLayers();
const table = new EventTable(document.getElementById("events"));

function readUrl() {
  const query = new URLSearchParams(location.search);
  settings.lang = LANGUAGES.includes(query.get("lang")) ? query.get("lang") : DEFAULTS.lang;
  settings.colour = ["age", "depth"].includes(query.get("colour")) ? query.get("colour") : DEFAULTS.colour;
  const criteria = criteriaOf(query);
  for (const name of CRITERIA) form.elements[name].value = criteria.get(name) || "";
  document.getElementById("colour").value = settings.colour;
  return criteria;
}

function formCriteria() {
  return criteriaOf(new URLSearchParams(new FormData(form)));
}

function writeUrl(criteria, push) {
  const url = location.pathname + pageQuery(criteria, settings, DEFAULTS);
  if (url !== location.pathname + location.search) history[push ? "pushState" : "replaceState"](null, "", url);
}

function setLanguage(lang) {
  settings.lang = lang;
  t = texts(lang);
  document.documentElement.lang = lang;
  document.title = t.title;
  applyTexts(document, t);
  const other = lang === "it" ? "en" : "it";
  document.getElementById("language").lang = other;
  eventMap.setTexts(t, settings.colour);
  showCount();
  drawPlots();
}

function showCount() {
  const count = document.getElementById("count");
  if (document.body.dataset.state !== "ready") count.textContent = "";
  else count.textContent = t.found(features.length) + (notOnMap > 0 ? ` (${t.noCoordinates(notOnMap)})` : "");
}

function drawPlots() {
  if (document.body.dataset.state !== "ready") {
    document.getElementById("time-plot").replaceChildren();
    document.getElementById("mfd-plot").replaceChildren();
    return;
  }
  drawTimePlot(document.getElementById("time-plot"), timeBins(features.map((f) => f.properties.year)), t);
  drawMagnitudePlot(document.getElementById("mfd-plot"),
    magnitudeFrequency(features.map((f) => preferredMagnitude(f.properties))), features.length, t);
  const unit = timeBins(features.map((f) => f.properties.year));
  document.getElementById("time-title").textContent = unit ? t.perTime[unit.unit] : t.perTimeTitle;
}

function setDownloads(criteria) {
  for (const a of document.querySelectorAll("#downloads a")) {
    a.href = serviceUrl("query", criteria, a.dataset.format);
    a.setAttribute("download", "");
  }
}

// An error in the box above the map: the reason in a sentence, the service's whole answer under it.
function showError(reason, answer) {
  const box = document.getElementById("error");
  box.hidden = reason == null;
  box.replaceChildren();
  if (reason == null) return;
  const p = document.createElement("p");
  p.textContent = reason;
  box.append(p);
  if (answer) {
    const details = document.createElement("details");
    const summary = document.createElement("summary");
    summary.textContent = t.serviceAnswer;
    const pre = document.createElement("pre");
    pre.textContent = answer;
    details.append(summary, pre);
    box.append(details);
  }
}

// Runs a search: the GeoJSON answer (204: no events) and, beside it, the count, which also tells
// how many events found have no epicentre (the GeoJSON leaves them out).
async function search(criteria) {
  const mine = ++generation;
  document.body.dataset.state = "searching";
  form.setAttribute("aria-busy", "true");
  document.getElementById("status").textContent = t.searching;
  showError(null);
  setDownloads(criteria);
  const counted = criteria.has("limit") ? null : fetch(serviceUrl("count", criteria)).then((r) => (r.ok ? r.text() : "0")).catch(() => null);
  let answer;
  let arrived;
  try {
    const response = await fetch(serviceUrl("query", criteria, "geojson"));
    const body = await response.text();
    arrived = performance.now();
    if (response.status === 204 || response.status === 404) {
      answer = { features: [] };
    } else if (!response.ok) {
      const error = new Error(`${t.serviceError} ${errorReason(body)}`);
      error.answer = body;
      throw error;
    } else {
      answer = JSON.parse(body);
    }
  } catch (e) {
    if (counted) await counted;
    if (mine !== generation) return;
    showError(e instanceof TypeError ? t.networkError : e.message, e.answer);
    features = [];
    notOnMap = 0;
    markers = eventMap.show(features, settings.colour);
    table.show(features);
    document.getElementById("status").textContent = "";
    form.removeAttribute("aria-busy");
    document.body.dataset.state = "error";
    showCount();
    drawPlots();
    return;
  }
  if (mine !== generation) return;
  const parsed = performance.now();
  features = answer.features;
  notOnMap = 0;
  markers = eventMap.show(features, settings.colour);
  table.show(features);
  document.body.dataset.state = "ready";
  showCount();
  drawPlots();
  firstRowFocusable();
  document.getElementById("status").textContent = "";
  form.removeAttribute("aria-busy");
  // The time to show the answer, up to the first frame painted with it.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  if (mine !== generation) return;
  state.timing = { events: features.length, parseMs: parsed - arrived, shownMs: performance.now() - arrived };
  // Then the count says how many of the events found have no epicentre.
  const total = counted ? Number(await counted) : NaN;
  if (mine !== generation) return;
  notOnMap = Number.isFinite(total) && total > features.length ? total - features.length : 0;
  showCount();
  document.body.dataset.shown = String(mine);
}

// Table rows and circles as one: a row under the pointer or with the focus marks its circle,
// a click or Enter on a row opens the circle's popup; arrow keys move between rows.
function firstRowFocusable() {
  const first = table.body.querySelector("tr[data-index]");
  if (first) first.tabIndex = 0;
}

function rowOf(target) {
  const row = target.closest && target.closest("tr[data-index]");
  return row ? { row, marker: markers[Number(row.dataset.index)] } : null;
}

table.body.addEventListener("mouseover", (e) => {
  const hit = rowOf(e.target);
  if (hit) eventMap.highlight(hit.marker);
});
table.body.addEventListener("mouseleave", () => eventMap.highlight(null));
table.body.addEventListener("focusin", (e) => {
  const hit = rowOf(e.target);
  if (hit) eventMap.highlight(hit.marker);
});
table.body.addEventListener("click", (e) => {
  const hit = rowOf(e.target);
  if (hit && hit.marker) eventMap.open(hit.marker);
});
table.body.addEventListener("keydown", (e) => {
  const hit = rowOf(e.target);
  if (!hit) return;
  const step = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 }[e.key];
  if (e.key === "Enter" && hit.marker) eventMap.open(hit.marker);
  if (!step) return;
  e.preventDefault();
  const position = table.position(hit.row.dataset.index) + step;
  const next = table.reveal(Math.min(Math.max(position, 0), table.order.length - 1));
  if (next) {
    hit.row.tabIndex = -1;
    next.tabIndex = 0;
    next.focus({ preventScroll: true });
  }
});
document.getElementById("events").tHead.addEventListener("click", () => firstRowFocusable());

form.addEventListener("submit", (e) => {
  e.preventDefault();
  const criteria = formCriteria();
  writeUrl(criteria, true);
  search(criteria);
});

document.getElementById("clear").addEventListener("click", () => {
  for (const name of CRITERIA) form.elements[name].value = "";
  form.elements.starttime.focus();
});

document.getElementById("language").addEventListener("click", () => {
  setLanguage(settings.lang === "it" ? "en" : "it");
  writeUrl(criteriaOf(location.search), false);
});

document.getElementById("colour").addEventListener("change", (e) => {
  settings.colour = e.target.value;
  eventMap.recolour(settings.colour);
  writeUrl(criteriaOf(location.search), false);
});

function toolButton(id, idle, busy, start) {
  const button = document.getElementById(id);
  button.addEventListener("click", () => {
    if (button.getAttribute("aria-pressed") === "true") {
      eventMap.closeTools();
      return;
    }
    start();
    button.setAttribute("aria-pressed", "true");
    button.dataset.i18n = busy;
    button.textContent = t[busy];
    eventMap.onToolEnd = () => {
      button.setAttribute("aria-pressed", "false");
      button.dataset.i18n = idle;
      button.textContent = t[idle];
      eventMap.onToolEnd = null;
    };
  });
}

toolButton("draw-box", "drawBox", "drawingBox", () => eventMap.drawBox((south, west, north, east) => {
  form.elements.minlatitude.value = south;
  form.elements.maxlatitude.value = north;
  form.elements.minlongitude.value = west;
  form.elements.maxlongitude.value = east;
  form.elements.minlatitude.focus();
}));
toolButton("pick-point", "pickPoint", "pickingPoint", () => eventMap.pickPoint((lat, lon) => {
  form.elements.latitude.value = lat;
  form.elements.longitude.value = lon;
  form.elements.maxradiuskm.focus();
}));
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") eventMap.closeTools();
});

window.addEventListener("popstate", () => {
  const criteria = readUrl();
  setLanguage(settings.lang);
  search(criteria);
});

const initial = readUrl();
setLanguage(settings.lang);
search(initial);
fetch("static/vendor/countries-50m.json").then((r) => r.json()).then((topology) => {
  eventMap.setBasemap(topology);
  document.body.dataset.basemap = "ready";
});
