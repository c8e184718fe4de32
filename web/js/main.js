// The page: the form and the page's URL kept as one, the search sent to the service's query and
// count methods, and the answer shown on the map, in the table and in the plots.
import { CRITERIA, MAP_CAP, cappedCriteria, criteriaOf, errorReason, pageQuery, serviceUrl, statsUrl } from "./search.js";
import { LANGUAGES, texts, applyTexts } from "./i18n.js";
import { EventMap } from "./map.js";
import { EventTable } from "./table.js";
import { drawTimePlot, drawMagnitudePlot, drawMagnitudeTimePlot, drawSteppPlot } from "./plots.js";
import { plotsOfEvents, plotsOfStats } from "./stats.js";
import { eventDate, magnitudeLabels, valueText } from "./events.js";
import { eventsOfCsv } from "./csv.js";

const DEFAULTS = { lang: "it", colour: "age" };
const form = document.getElementById("search");
const settings = { ...DEFAULTS };
let t = texts(settings.lang);
let features = [];
let markers = [];
let found = 0;
let plots = null;
let labels = { mm: "Mm", ms: "Ms" };
let generation = 0;

// What the tests (and a curious user at the console) can read of the last search.
// features() are the events shown in the table (every event found, or the largest MAP_CAP of
// them), markers() their circles in the features' order, drawn() in the order drawn (the last on
// top); notOnMap() the events in the table without an epicentre; found() the count method's number.
const state = {
  features: () => features, markers: () => markers.filter(Boolean), notOnMap: () => features.length - state.markers().length,
  found: () => found, plots: () => plots, drawn: null, timing: null, map: null,
};
window.ntquery = state;

function popupContent(f) {
  const p = f.properties;
  const box = document.createElement("div");
  box.className = "event";
  const h = document.createElement("h3");
  h.textContent = valueText(p.area);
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
  item("magnitudes", t.magnitudes, `${labels.mm} ${valueText(p.mm, 2)} · ${labels.ms} ${valueText(p.ms, 2)}`);
  item("intensities", t.intensities, `Io ${valueText(p.io)} (${t.epicentral}) · Imax ${valueText(p.ix)} (${t.maximum})`);
  item("depth", t.depthKm, p.depth == null ? t.unknown : `${valueText(p.depth)} ${t.km}`);
  item("record", t.record, valueText(p.record, 0));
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
  for (const name of CRITERIA) setField(name, criteria.get(name) || "");
  document.getElementById("colour").value = settings.colour;
  return criteria;
}

// A field of the form set to a value; a checkbox is on for its own value.
function setField(name, value) {
  const field = form.elements[name];
  if (field.type === "checkbox") field.checked = value === field.value;
  else field.value = value;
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
  showLabels();
  showCount();
  drawPlots();
}

// The magnitude columns' headings name the magnitudes by the types the events found carry.
function showLabels() {
  labels = magnitudeLabels(features, t);
  for (const key of ["mm", "ms"]) document.querySelector(`#events th[data-key=${key}] button`).textContent = labels[key];
}

// The count says how many events were found and, when not all of them have a circle, how many
// are on the map; a search past the cap says above the map that only its largest are shown.
function showCount() {
  const count = document.getElementById("count");
  const notice = document.getElementById("notice");
  const ready = document.body.dataset.state === "ready";
  const onMap = state.markers().length;
  count.textContent = !ready ? "" : t.found(found) + (onMap < found ? `, ${t.onMap(onMap)}` : "");
  const capped = ready && features.length < found;
  notice.hidden = !capped;
  notice.textContent = capped ? t.capped(features.length, found) : "";
}

// The plots of the search: the service's statistics of the whole search, or, where it has none,
// the events in the table, with a note when those are only the largest of a capped search.
function drawPlots() {
  const note = document.getElementById("plots-note");
  const ready = document.body.dataset.state === "ready" && plots != null;
  note.hidden = !(ready && !plots.whole && features.length < found);
  note.textContent = note.hidden ? "" : t.plotsShownOnly(features.length);
  const ids = ["time-plot", "mfd-plot", "magnitude-time-plot", "stepp-plot"];
  document.getElementById("stepp-figure").hidden = !(ready && plots.stepp);
  if (!ready) {
    for (const id of ids) document.getElementById(id).replaceChildren();
    if (document.body.dataset.state === "ready") {
      const wait = document.createElement("p");
      wait.className = "plot-empty";
      wait.textContent = t.computing;
      document.getElementById("time-plot").append(wait);
    }
    return;
  }
  drawTimePlot(document.getElementById("time-plot"), plots.series, t);
  drawMagnitudePlot(document.getElementById("mfd-plot"), plots.fmd, plots.events, t, plots.fit);
  drawMagnitudeTimePlot(document.getElementById("magnitude-time-plot"), plots.series, t);
  drawSteppPlot(document.getElementById("stepp-plot"), plots.stepp, t);
  const unit = plots.series && plots.series.unit;
  document.getElementById("time-title").textContent = unit ? t.perTime[unit] : t.perTimeTitle;
  document.getElementById("magnitude-time-title").textContent = unit ? t.largestPer[unit] : t.largestTitle;
}

// The service's statistics of a search, or null where it has no stats method or gives none.
async function statsOf(criteria) {
  try {
    const response = await fetch(statsUrl(criteria));
    return response.ok && response.status !== 204 ? await response.json() : null;
  } catch {
    return null;
  }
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

// The text of a service's answer: "" for no events (204, or 404 where nodata asks for it); an
// error answer is thrown with its reason in a sentence and the whole answer beside it.
async function answerText(url) {
  const response = await fetch(url);
  const body = await response.text();
  if (response.status === 204 || response.status === 404) return "";
  if (!response.ok) {
    const error = new Error(`${t.serviceError} ${errorReason(body)}`);
    error.answer = body;
    throw error;
  }
  return body;
}

// Runs a search: the count first, then the events as CSV (every event found, with or without an
// epicentre), or, past MAP_CAP events, the largest MAP_CAP of them.
async function search(criteria) {
  const mine = ++generation;
  document.body.dataset.state = "searching";
  form.setAttribute("aria-busy", "true");
  document.getElementById("status").textContent = t.searching;
  showError(null);
  setDownloads(criteria);
  let answer;
  let arrived;
  let total;
  let statistics = null;
  try {
    const counted = (await answerText(serviceUrl("count", criteria))).trim();
    total = counted === "" ? 0 : Number(counted);
    if (!Number.isSafeInteger(total)) throw Object.assign(new Error(`${t.serviceError} ${counted}`), { answer: counted });
    const drawn = total > MAP_CAP ? cappedCriteria(criteria) : criteria;
    statistics = total === 0 ? null : statsOf(criteria);
    answer = total === 0 ? "" : await answerText(serviceUrl("query", drawn, "csv"));
    arrived = performance.now();
  } catch (e) {
    if (mine !== generation) return;
    showError(e instanceof TypeError ? t.networkError : e.message, e.answer);
    features = [];
    found = 0;
    plots = null;
    markers = eventMap.show(features, settings.colour);
    table.show(features);
    showLabels();
    document.getElementById("status").textContent = "";
    form.removeAttribute("aria-busy");
    document.body.dataset.state = "error";
    showCount();
    drawPlots();
    return;
  }
  if (mine !== generation) return;
  features = eventsOfCsv(answer);
  found = Math.max(total, features.length);
  // The plots wait for the statistics, which may come after the events: until then they say so.
  plots = statistics ? null : plotsOfEvents(features);
  const parsed = performance.now();
  showLabels();
  markers = eventMap.show(features, settings.colour);
  table.show(features);
  // Past the cap the service gives the largest first; a search in time order keeps it in the table.
  const order = { time: -1, "time-asc": 1 }[criteria.get("orderby")];
  if (features.length < found && order) table.sortBy("date", order);
  document.body.dataset.state = "ready";
  showCount();
  drawPlots();
  firstRowFocusable();
  document.getElementById("status").textContent = "";
  form.removeAttribute("aria-busy");
  // The time to show the answer, up to the first frame painted with it.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  if (mine !== generation) return;
  // shownAt: since the page began to load.
  state.timing = { events: features.length, parseMs: parsed - arrived, shownMs: performance.now() - arrived, shownAt: performance.now() };
  document.body.dataset.shown = String(mine);
  if (statistics) {
    const stats = await statistics;
    if (mine !== generation) return;
    plots = stats ? plotsOfStats(stats) : plotsOfEvents(features);
    drawPlots();
  }
  document.body.dataset.plotted = String(mine);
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
  for (const name of CRITERIA) setField(name, "");
  form.elements.starttime.focus();
});

document.getElementById("language").addEventListener("click", () => {
  setLanguage(settings.lang === "it" ? "en" : "it");
  writeUrl(criteriaOf(location.search), false);
});

// The declustering switch searches again at once: map, table and plots of the declustered events.
form.elements.decluster.addEventListener("change", () => {
  const criteria = formCriteria();
  writeUrl(criteria, true);
  search(criteria);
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
