// The search's criteria as the service's query parameters: one list of the form's fields, read
// from and written to a URL's query string. Pure functions over URLSearchParams.

// The query method's parameters the form offers, in the order the page's URL writes them.
export const CRITERIA = [
  "starttime", "endtime",
  "minmagnitude", "maxmagnitude", "magnitudetype",
  "minintensity", "maxintensity",
  "mindepth", "maxdepth",
  "area",
  "minlatitude", "maxlatitude", "minlongitude", "maxlongitude",
  "latitude", "longitude", "maxradiuskm",
  "orderby", "limit",
  "decluster",
];

// The page's own settings, kept in its URL beside the criteria but never sent to the service.
export const SETTINGS = ["lang", "colour"];

// The criteria of a query string (the page's URL or a form's values): only the known names, only
// non-empty values, trimmed.
export function criteriaOf(search) {
  const given = new URLSearchParams(search);
  const criteria = new URLSearchParams();
  for (const name of CRITERIA) {
    const value = (given.get(name) || "").trim();
    if (value !== "") criteria.set(name, value);
  }
  return criteria;
}

// The page's own query string: the criteria, then the settings that differ from their defaults.
export function pageQuery(criteria, settings, defaults) {
  const query = new URLSearchParams(criteria);
  for (const name of SETTINGS) {
    if (settings[name] != null && settings[name] !== defaults[name]) query.set(name, settings[name]);
  }
  const text = query.toString();
  return text === "" ? "" : "?" + text;
}

// The service's URL (relative to the page) of a method for these criteria, in a format.
export function serviceUrl(method, criteria, format) {
  const query = new URLSearchParams(criteria);
  if (format) query.set("format", format);
  const text = query.toString();
  return "fdsnws/event/1/" + method + (text === "" ? "" : "?" + text);
}

// The parameter of the stats method that declusters the series beside the raw one and keeps
// every event in the other statistics.
export const MARK_CLUSTERS = "mark-clusters";

// The URL (relative to the page) of the service's statistics of the search (the user's own order
// and limit included, never the page's cap): its own method, beside the standard's. The
// declustered time series comes beside the raw one: a declustered search gives it itself, any
// other asks for the clusters to be marked. Stepp's table comes with them: one more pass over the
// events already in memory, no second request.
export function statsUrl(criteria) {
  const query = new URLSearchParams(criteria);
  if (!query.has("decluster")) query.set(MARK_CLUSTERS, "gk");
  query.set("stepp", "true");
  return "ntquery/1/stats?" + query.toString();
}

// The reason of a service's error answer: the description between the status line and the line
// that points to the usage details (the standard's error body), or the whole text when it has
// another shape.
export function errorReason(body) {
  const lines = body.replace(/\r/g, "").split("\n");
  if (!/^Error \d{3}\b/.test(lines[0] || "")) return body.trim();
  const reason = [];
  for (const line of lines.slice(1)) {
    if (/^Usage details\b|^Request:$/.test(line)) break;
    reason.push(line);
  }
  return reason.join("\n").trim() || lines[0];
}

// The most events the page draws of one search: a search that finds more shows the largest of
// them, up to this many, and says so; the downloads still give every event found.
export const MAP_CAP = 50000;

// The criteria of the part of a search the page draws when it finds more than `cap` events: the
// same criteria, the largest magnitudes first, at most `cap` of them.
export function cappedCriteria(criteria, cap = MAP_CAP) {
  const capped = new URLSearchParams(criteria);
  capped.set("orderby", "magnitude");
  capped.set("limit", String(cap));
  return capped;
}
