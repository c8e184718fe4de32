// How an event is drawn: the circle's radius from its magnitude and its colour from its depth or
// its age, in classes that the legend lists. Pure functions.

export const UNKNOWN_COLOUR = "#9a9a9a";

// Classes by lower bound; the last one is open above. Colours run from shallow (warm) to deep
// (cool), and from old (pale) to recent (dark).
export const SCALES = {
  depth: {
    field: "depth",
    classes: [
      { from: 0, to: 10, colour: "#d7191c" },
      { from: 10, to: 20, colour: "#fdae61" },
      { from: 20, to: 35, colour: "#ffffbf" },
      { from: 35, to: 70, colour: "#abd9e9" },
      { from: 70, to: null, colour: "#2c7bb6" },
    ],
  },
  age: {
    field: "year",
    classes: [
      { from: null, to: 1500, colour: "#ffffb2" },
      { from: 1500, to: 1700, colour: "#fecc5c" },
      { from: 1700, to: 1900, colour: "#fd8d3c" },
      { from: 1900, to: 1980, colour: "#f03b20" },
      { from: 1980, to: null, colour: "#bd0026" },
    ],
  },
};

// The colour of an event's properties on a scale: the class whose range holds the value (lower
// bound included), or the colour of the unknown when the value is not known.
export function colourOf(scale, properties) {
  const v = properties[scale.field];
  if (v == null) return UNKNOWN_COLOUR;
  for (const c of scale.classes) {
    if ((c.from == null || v >= c.from) && (c.to == null || v < c.to)) return c.colour;
  }
  return UNKNOWN_COLOUR;
}

// The circle's radius in pixels: its area grows with the magnitude, so that a magnitude 7 stands out
// from a 5 without hiding its neighbours; an unknown magnitude is a small dot.
export function radiusOf(magnitude) {
  if (magnitude == null) return 2.5;
  const m = Math.min(Math.max(magnitude, 2), 8);
  return Math.round((2 + Math.pow(m - 2, 1.6) * 1.1) * 10) / 10;
}

// The magnitudes the legend shows as sample circles.
export const LEGEND_MAGNITUDES = [4, 5, 6, 7];
