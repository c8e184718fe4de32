// What the page reads from one event of the service's GeoJSON: the preferred magnitude, the date
// as far as it is known, and the numbers shown in the table and the popup. Pure functions over
// the feature's properties (the catalogue's fields by their exchange names).

// The macroseismic magnitude where the event has one, else the instrumental one; null when
// neither is known.
export function preferredMagnitude(p) {
  if (p.mm != null) return p.mm;
  if (p.ms != null) return p.ms;
  return null;
}

const two = (n) => String(n).padStart(2, "0");

// The date and time as far as the catalogue knows them: "1005", "1019-04", "1908-12-28",
// "1908-12-28 04:20", "1908-12-28 04:20:27". Each part is written only when the parts before it
// are known, so a missing month never shows a day as if it were the month.
export function eventDate(p) {
  let text = String(p.year).padStart(4, "0");
  if (p.month == null) return text;
  text += "-" + two(p.month);
  if (p.day == null) return text;
  text += "-" + two(p.day);
  if (p.hour == null) return text;
  text += " " + two(p.hour);
  if (p.minute == null) return text + "h";
  text += ":" + two(p.minute);
  if (p.second == null) return text;
  const whole = Math.floor(p.second);
  let seconds = two(whole);
  if (p.second !== whole) seconds += (p.second - whole).toFixed(1).slice(1);
  return text + ":" + seconds;
}

// A key that sorts events by time, an unknown part before every known one of the same place
// (each part shifted by one so that unknown is 0: months 0..12, days 0..31, hours 0..24, ...).
export function timeKey(p) {
  const part = (v) => (v == null ? 0 : v + 1);
  return ((((p.year * 14 + part(p.month)) * 33 + part(p.day)) * 25 + part(p.hour)) * 61
    + part(p.minute)) * 61 + part(p.second);
}

// A number as the page shows it: "–" when unknown, else with at most `digits` decimals.
export function numberText(v, digits = 1) {
  if (v == null) return "–";
  return String(Number(v.toFixed(digits)));
}
