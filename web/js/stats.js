// The two plots' numbers, from the events found. Pure functions.

// Events per time bin. The bin is a century, a decade or a year as the span of years suits (at
// most about 30 bins); every event falls in exactly one bin, so the counts add up to the events
// given. Returns { unit: "century" | "decade" | "year", bins: [{ start, count }] } with every bin
// from the first to the last, empty ones included, or null when there are no events.
export function timeBins(years) {
  if (years.length === 0) return null;
  let first = Infinity;
  let last = -Infinity;
  for (const y of years) {
    if (y < first) first = y;
    if (y > last) last = y;
  }
  const span = last - first + 1;
  const [unit, width] = span > 300 ? ["century", 100] : span > 30 ? ["decade", 10] : ["year", 1];
  const start = Math.floor(first / width) * width;
  const bins = [];
  for (let s = start; s <= last; s += width) bins.push({ start: s, count: 0 });
  for (const y of years) bins[Math.floor((y - start) / width)].count += 1;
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
