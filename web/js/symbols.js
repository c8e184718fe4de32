// How an event is drawn: the circle's radius from its magnitude and the map's zoom, and its colour
// from its depth or its age, in classes that the legend lists. Pure functions.
import { isNumber } from "./events.js";

export const UNKNOWN_COLOUR = "#9a9a9a";

// One sequential ramp for both scales, pale to dark: the quartiles of the inferno colour map
// (Smith and van der Walt, 2015), whose lightness falls evenly and whose hue turns from yellow
// through orange and red to purple and black, so that neighbouring classes differ in both, also
// for readers with a red-green or blue-yellow deficiency (tests/web hold it to that).
const RAMP = ["#fcffa4", "#f98e09", "#bc3754", "#57106e", "#000004"];

// Classes by lower bound; the last one is open above. Colours run from shallow (pale) to deep
// (dark), and from old (pale) to recent (dark).
export const SCALES = {
  depth: {
    field: "depth",
    classes: [
      { from: 0, to: 10, colour: RAMP[0] },
      { from: 10, to: 20, colour: RAMP[1] },
      { from: 20, to: 35, colour: RAMP[2] },
      { from: 35, to: 70, colour: RAMP[3] },
      { from: 70, to: null, colour: RAMP[4] },
    ],
  },
  age: {
    field: "year",
    classes: [
      { from: null, to: 1500, colour: RAMP[0] },
      { from: 1500, to: 1700, colour: RAMP[1] },
      { from: 1700, to: 1900, colour: RAMP[2] },
      { from: 1900, to: 1980, colour: RAMP[3] },
      { from: 1980, to: null, colour: RAMP[4] },
    ],
  },
};

// The colour of an event's properties on a scale: the class whose range holds the value (lower
// bound included), or the colour of the unknown when the value is not known.
export function colourOf(scale, properties) {
  const v = properties[scale.field];
  if (!isNumber(v)) return UNKNOWN_COLOUR;
  for (const c of scale.classes) {
    if ((c.from == null || v >= c.from) && (c.to == null || v < c.to)) return c.colour;
  }
  return UNKNOWN_COLOUR;
}

// The zoom from which circles have their full size. Below it they shrink by a quarter a step, less
// than the map (a half), so that the whole country's thousands of circles overlap less and each
// still shows.
export const FULL_SIZE_ZOOM = 8;

// The circle's radius in pixels at a zoom: its area grows with the magnitude, so that a magnitude 7
// stands out from a 5 without hiding its neighbours; an unknown magnitude is the smallest dot. Never
// under one pixel.
export function radiusOf(magnitude, zoom = FULL_SIZE_ZOOM) {
  const scale = Math.pow(0.75, Math.max(0, FULL_SIZE_ZOOM - zoom));
  // An unknown magnitude is drawn as the smallest known one, 2.
  const m = magnitude == null ? 2 : Math.min(Math.max(magnitude, 2), 8);
  const full = 2 + Math.pow(m - 2, 1.6) * 1.1;
  return Math.max(1, Math.round(full * scale * 10) / 10);
}

// The magnitudes the legend shows as sample circles.
export const LEGEND_MAGNITUDES = [4, 5, 6, 7];
