// The plots' numbers: from the service's statistics of the whole search where the service has its
// stats method, else from the events in the table. Pure functions.
import { preferredMagnitude, isNumber } from "./events.js";

// Events per time bin. The bin is a century, a decade or a year as the span of years suits (at
// most about 30 bins); every event falls in exactly one bin, so the counts add up to the events
// given. Returns { unit: "century" | "decade" | "year", width, bins: [{ start, count }] } with every
// bin from the first to the last, empty ones included, or null when there are no events.
// `magnitudes`, when given (one per year, null where unknown), adds each bin's largest magnitude
// (maxMagnitude, null in a bin without one).
export function timeBins(years, magnitudes) {
  const known = years.filter(isNumber);
  if (known.length === 0) return null;
  let first = Infinity;
  let last = -Infinity;
  for (const y of known) {
    if (y < first) first = y;
    if (y > last) last = y;
  }
  const span = last - first + 1;
  const [unit, width] = span > 300 ? ["century", 100] : span > 30 ? ["decade", 10] : ["year", 1];
  const start = Math.floor(first / width) * width;
  const bins = [];
  for (let s = start; s <= last; s += width) bins.push(magnitudes ? { start: s, count: 0, maxMagnitude: null } : { start: s, count: 0 });
  years.forEach((y, i) => {
    if (!isNumber(y)) return;
    const bin = bins[Math.floor((y - start) / width)];
    bin.count += 1;
    const m = magnitudes ? magnitudes[i] : null;
    if (m != null && (bin.maxMagnitude == null || m > bin.maxMagnitude)) bin.maxMagnitude = m;
  });
  return { unit, width, bins };
}

// The cumulative magnitude-frequency distribution: for each magnitude that occurs (to a tenth),
// the number of events at or above it, smallest magnitude first. Unknown magnitudes (null) are left
// out, so the first point is the number of events with a known magnitude.
export function magnitudeFrequency(magnitudes) {
  const tenths = new Map();
  for (const m of magnitudes) {
    if (m == null) continue;
    const t = Math.round(m * 10);
    tenths.set(t, (tenths.get(t) || 0) + 1);
  }
  const keys = [...tenths.keys()].sort((a, b) => a - b);
  let atOrAbove = 0;
  for (const t of keys) atOrAbove += tenths.get(t);
  const points = [];
  for (const t of keys) {
    points.push({ magnitude: t / 10, count: atOrAbove });
    atOrAbove -= tenths.get(t);
  }
  return points;
}

// What the plots draw: `events` (how many they describe), `series` (timeBins' shape, each bin
// with maxMagnitude and, when known, declustered: the bin's count once declustered), `fmd` (points
// of magnitude and events at or above it) and `fit` (a, b, sigma, mc of the Gutenberg-Richter law
// above Mc, or null), `stepp` (steppPlot of the stats method's table, or null) and `whole` (true
// when they describe the whole search).
export function plotsOfEvents(features) {
  const magnitudes = features.map((f) => preferredMagnitude(f.properties));
  return {
    events: features.length,
    series: timeBins(features.map((f) => f.properties.year), magnitudes),
    fmd: magnitudeFrequency(magnitudes),
    fit: null,
    stepp: null,
    whole: false,
  };
}

// The same from the service's statistics object (its members count, fmd, b, b_sigma, a, mc.used,
// series { unit, width, bins [{ start, count, declustered, max_magnitude }] }, stepp).
export function plotsOfStats(stats) {
  const series = stats.series && stats.series.bins && stats.series.bins.length > 0 ? {
    unit: stats.series.unit,
    width: stats.series.width,
    bins: stats.series.bins.map((b) => ({
      start: b.start, count: b.count, maxMagnitude: b.max_magnitude ?? null,
      ...(isNumber(b.declustered) ? { declustered: b.declustered } : {}),
    })),
  } : null;
  const fit = [stats.a, stats.b, stats.b_sigma, stats.mc && stats.mc.used].every(isNumber)
    ? { a: stats.a, b: stats.b, sigma: stats.b_sigma, mc: stats.mc.used } : null;
  return {
    events: stats.count,
    series,
    fmd: (stats.fmd || []).filter((p) => p.count > 0).map((p) => ({ magnitude: p.magnitude, count: p.cumulative })),
    fit,
    stepp: steppPlot(stats.stepp),
    whole: true,
  };
}

// In the span where a magnitude class is complete its rate λ holds still, so σ_λ = sqrt(λ/T)
// falls as T^(-1/2): on log-log axes a line of this slope (Stepp 1972, Bull. Seism. Soc. Am.).
export const STEPP_SLOPE = -0.5;

// The log-log plot of the stats method's stepp table ({ width, end_year, classes [{ from, to,
// windows [{ years, sigma }] }] }): per class the points x = log10 T, y = log10 σ_λ (windows
// without an event have no logarithm and are left out, so are classes without any), and the
// reference line of slope -1/2 through the largest σ of the shortest windows, across the windows'
// span. x is the axes' span of log10 T, from the whole decade below the shortest window to the
// longest; y the whole decades, [lowest, highest], covering points and line.
// Null without a table or without a point.
export function steppPlot(stepp) {
  if (!stepp || !Array.isArray(stepp.classes)) return null;
  const series = stepp.classes.map((c) => ({
    from: c.from, to: c.to,
    points: c.windows.filter((w) => w.years > 0 && w.sigma > 0)
      .map((w) => ({ years: w.years, sigma: w.sigma, x: Math.log10(w.years), y: Math.log10(w.sigma) })),
  })).filter((s) => s.points.length > 0);
  if (series.length === 0) return null;
  const points = series.flatMap((s) => s.points);
  const xLo = Math.min(...points.map((p) => p.x));
  const xHi = Math.max(...points.map((p) => p.x));
  const firsts = series.map((s) => s.points[0]);
  const anchor = firsts.reduce((a, p) => (p.y > a.y ? p : a));
  const at = (x) => anchor.y + STEPP_SLOPE * (x - anchor.x);
  const reference = { slope: STEPP_SLOPE, x1: xLo, y1: at(xLo), x2: xHi, y2: at(xHi) };
  const ys = [...points.map((p) => p.y), reference.y1, reference.y2];
  const decades = (lo, hi) => [Math.floor(lo), Math.max(Math.ceil(hi), Math.floor(lo) + 1)];
  return {
    width: stepp.width, endYear: stepp.end_year, series, reference,
    x: [Math.floor(xLo), Math.max(xHi, Math.floor(xLo) + 1)], y: decades(Math.min(...ys), Math.max(...ys)),
  };
}
