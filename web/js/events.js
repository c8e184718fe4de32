// What the page reads from one event of the service's GeoJSON: the preferred magnitude, the date
// as far as it is known, and the numbers shown in the table and the popup. Pure functions over
// the feature's properties (the catalogue's fields by their exchange names).

// A field holds a number, null (blank), or the text of a field that does not read as a number,
// as the service gives it. Only a number takes part in sizes, colours, bins and sorting.
export const isNumber = (v) => typeof v === "number" && Number.isFinite(v);

// The macroseismic magnitude where the event has one, else the instrumental one; null when
// neither is known as a number.
export function preferredMagnitude(p) {
  if (isNumber(p.mm)) return p.mm;
  if (isNumber(p.ms)) return p.ms;
  return null;
}

// The names of the two magnitude columns, from the types the events carry beside them
// (mm_type, ms_type; the first given across the events, as the catalogue names its fields once):
// the type alone when the two differ, the type with which of the two it is when they share one
// ("Mw (preferita)", "Mw strumentale"). Without a type in the data a column keeps its own
// name, Mm or Ms. t: the page's labels (preferredOf, instrumentalOf).
export function magnitudeLabels(features, t) {
  const typeOf = (column, fallback) => {
    for (const f of features) {
      const type = f.properties[column];
      if (typeof type === "string" && type.trim() !== "") return type.trim();
    }
    return fallback;
  };
  const mm = typeOf("mm_type", "Mm");
  const ms = typeOf("ms_type", "Ms");
  return mm === ms ? { mm: t.preferredOf(mm), ms: t.instrumentalOf(ms) } : { mm, ms };
}

// A date part: two digits when it is a number, else its text as it stands.
const two = (n) => (isNumber(n) ? String(n).padStart(2, "0") : String(n));

// The date and time as far as the catalogue knows them: "1005", "1019-04", "1908-12-28",
// "1908-12-28 04:20", "1908-12-28 04:20:27". Each part is written only when the parts before it
// are known, so a missing month never shows a day as if it were the month.
export function eventDate(p) {
  let text = isNumber(p.year) ? String(p.year).padStart(4, "0") : valueText(p.year);
  if (p.month == null) return text;
  text += "-" + two(p.month);
  if (p.day == null) return text;
  text += "-" + two(p.day);
  if (p.hour == null) return text;
  text += " " + two(p.hour);
  if (p.minute == null) return text + "h";
  text += ":" + two(p.minute);
  if (p.second == null) return text;
  if (!isNumber(p.second)) return text + ":" + p.second;
  const whole = Math.floor(p.second);
  let seconds = two(whole);
  if (p.second !== whole) seconds += (p.second - whole).toFixed(1).slice(1);
  return text + ":" + seconds;
}

// A key that sorts events by time, an unknown part before every known one of the same place
// (each part shifted by one so that unknown is 0: months 0..12, days 0..31, hours 0..24, ...).
// A part that is not a number sorts as unknown; a year that is not one sorts after every year.
export function timeKey(p) {
  const part = (v) => (isNumber(v) ? v + 1 : 0);
  const year = isNumber(p.year) ? p.year : 1e6;
  return ((((year * 14 + part(p.month)) * 33 + part(p.day)) * 25 + part(p.hour)) * 61
    + part(p.minute)) * 61 + part(p.second);
}

// Every value the page shows, as text: "–" when unknown, a number with at most `digits`
// decimals, and anything else (a field that does not read as a number) as its text. The text is
// plain: whoever puts it into HTML escapes it.
export function valueText(v, digits = 1) {
  if (v == null) return "–";
  if (typeof v === "number") return Number.isFinite(v) ? String(Number(v.toFixed(digits))) : "–";
  return String(v);
}
