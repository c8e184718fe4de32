// The small plots beside the map, drawn as SVG: events per time bin (bars, the declustered
// count beside each where known), the cumulative magnitude-frequency distribution on a logarithmic
// axis (points joined by a line, with the fitted Gutenberg-Richter line, the Mc marker and the
// b-value where known), the largest magnitude of each time bin, and the completeness analysis:
// σ_λ against the window's length per magnitude class on log-log axes. An empty search writes a
// sentence in place of axes.

const SVG = "http://www.w3.org/2000/svg";
const W = 300, H = 150;
const M = { left: 40, right: 8, top: 8, bottom: 26 };

function el(name, attrs, text) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  if (text != null) node.textContent = text;
  return node;
}

function frame(container, label, height = H) {
  container.replaceChildren();
  const svg = el("svg", { viewBox: `0 0 ${W} ${height}`, role: "img", "aria-label": label });
  container.append(svg);
  return svg;
}

function empty(container, sentence) {
  container.replaceChildren();
  const p = document.createElement("p");
  p.className = "plot-empty";
  p.textContent = sentence;
  container.append(p);
}

// A few round steps between lo and hi for a linear axis.
function linearTicks(hi) {
  if (hi <= 0) return [0];
  const raw = hi / 4;
  const pow = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((k) => k * pow).find((s) => s >= raw);
  const ticks = [];
  for (let v = 0; v <= hi + 1e-9; v += step) ticks.push(v);
  return ticks;
}

// "b = 1.02 ± 0.05": the b-value and its uncertainty to the hundredth.
export function bText(fit) {
  return `b = ${fit.b.toFixed(2)} ± ${fit.sigma.toFixed(2)}`;
}

function axes(svg, x0, x1, y0, y1) {
  svg.append(el("line", { x1: x0, y1: y1, x2: x1, y2: y1, class: "axis" }));
  svg.append(el("line", { x1: x0, y1: y0, x2: x0, y2: y1, class: "axis" }));
}

// Bars of events per bin; each bar carries its bin's count in data-count and a title. Where the
// bins know their declustered counts, a second, narrower bar beside each (class "declustered")
// carries that count, and a key names the two.
export function drawTimePlot(container, binned, t) {
  if (!binned) return empty(container, t.noEvents);
  const { bins, width, unit } = binned;
  const declustered = bins.some((b) => b.declustered != null);
  const svg = frame(container, t.perTime[unit]);
  const x0 = M.left, x1 = W - M.right, y0 = M.top + (declustered ? 10 : 0), y1 = H - M.bottom;
  const top = Math.max(...bins.map((b) => b.count));
  const ticks = linearTicks(top);
  const yMax = Math.max(top, ticks[ticks.length - 1]);
  const y = (v) => y1 - (v / yMax) * (y1 - y0);
  const slot = (x1 - x0) / bins.length;
  for (const v of ticks) {
    svg.append(el("line", { x1: x0 - 3, y1: y(v), x2: x1, y2: y(v), class: "grid" }));
    svg.append(el("text", { x: x0 - 5, y: y(v) + 3, class: "tick end" }, String(v)));
  }
  const span = (b) => `${b.start}${width > 1 ? "–" + (b.start + width - 1) : ""}`;
  bins.forEach((b, i) => {
    const left = x0 + i * slot + slot * 0.1;
    const full = Math.max(slot * 0.8, 0.8);
    const bar = el("rect", {
      x: left, width: declustered ? full * 0.55 : full,
      y: y(b.count), height: y1 - y(b.count), class: "bar", "data-count": b.count,
    });
    bar.append(el("title", {}, `${span(b)}: ${b.count}`));
    svg.append(bar);
    if (declustered) {
      const d = b.declustered ?? 0;
      const second = el("rect", {
        x: left + full * 0.45, width: full * 0.55, y: y(d), height: y1 - y(d), class: "bar declustered", "data-count": d,
      });
      second.append(el("title", {}, `${span(b)}: ${d} ${t.declusteredShort}`));
      svg.append(second);
    }
  });
  const every = Math.ceil(bins.length / 6);
  bins.forEach((b, i) => {
    if (i % every === 0) svg.append(el("text", { x: x0 + (i + 0.5) * slot, y: y1 + 14, class: "tick middle" }, String(b.start)));
  });
  if (declustered) {
    svg.append(el("rect", { x: x0 + 6, y: 2, width: 8, height: 8, class: "bar" }));
    svg.append(el("text", { x: x0 + 17, y: 9.5, class: "tick" }, t.allEvents));
    svg.append(el("rect", { x: x0 + 90, y: 2, width: 8, height: 8, class: "bar declustered" }));
    svg.append(el("text", { x: x0 + 101, y: 9.5, class: "tick" }, t.declusteredShort));
  }
  axes(svg, x0, x1, y0, y1);
}

// The largest magnitude of each time bin that has one, as a stem from the axis with a dot; each dot
// carries its bin's start and magnitude in data-start and data-magnitude.
export function drawMagnitudeTimePlot(container, binned, t) {
  if (!binned) return empty(container, t.noEvents);
  const magnitudes = binned.bins.map((b) => b.maxMagnitude).filter((m) => m != null);
  if (magnitudes.length === 0) return empty(container, t.noMagnitudes);
  const svg = frame(container, t.largestPer[binned.unit]);
  const x0 = M.left, x1 = W - M.right, y0 = M.top, y1 = H - M.bottom;
  const mLo = Math.floor(Math.min(...magnitudes));
  const mHi = Math.max(Math.ceil(Math.max(...magnitudes)), mLo + 1);
  const y = (m) => y1 - ((m - mLo) / (mHi - mLo)) * (y1 - y0);
  const slot = (x1 - x0) / binned.bins.length;
  const step = mHi - mLo > 4 ? 2 : 1;
  for (let m = mLo; m <= mHi; m += step) {
    svg.append(el("line", { x1: x0 - 3, y1: y(m), x2: x1, y2: y(m), class: "grid" }));
    svg.append(el("text", { x: x0 - 5, y: y(m) + 3, class: "tick end" }, String(m)));
  }
  binned.bins.forEach((b, i) => {
    const x = x0 + (i + 0.5) * slot;
    if (b.maxMagnitude != null) {
      svg.append(el("line", { x1: x, y1: y1, x2: x, y2: y(b.maxMagnitude), class: "stem" }));
      const dot = el("circle", { cx: x, cy: y(b.maxMagnitude), r: 2.4, class: "point", "data-start": b.start, "data-magnitude": b.maxMagnitude });
      dot.append(el("title", {}, `${b.start}: M ${b.maxMagnitude}`));
      svg.append(dot);
    }
  });
  const every = Math.ceil(binned.bins.length / 6);
  binned.bins.forEach((b, i) => {
    if (i % every === 0) svg.append(el("text", { x: x0 + (i + 0.5) * slot, y: y1 + 14, class: "tick middle" }, String(b.start)));
  });
  axes(svg, x0, x1, y0, y1);
}

// The points of the cumulative magnitude-frequency distribution on a log axis; each point carries
// its magnitude and count in data-magnitude and data-count. With a fit ({ a, b, sigma, mc }): the
// line log10 N = a - b M from Mc up (class "fit"), a dashed marker at Mc and "b = 1.02 ± 0.05".
export function drawMagnitudePlot(container, points, eventCount, t, fit = null) {
  if (eventCount === 0) return empty(container, t.noEvents);
  if (points.length === 0) return empty(container, t.noMagnitudes);
  const svg = frame(container, t.mfd);
  const x0 = M.left, x1 = W - M.right, y0 = M.top, y1 = H - M.bottom;
  const mLo = Math.floor(points[0].magnitude * 2) / 2;
  const mHi = Math.max(Math.ceil(points[points.length - 1].magnitude * 2) / 2, mLo + 0.5);
  const decades = Math.max(1, Math.ceil(Math.log10(points[0].count)));
  const x = (m) => x0 + ((m - mLo) / (mHi - mLo)) * (x1 - x0);
  const y = (n) => y1 - (Math.log10(n) / decades) * (y1 - y0);
  for (let d = 0; d <= decades; d++) {
    const v = Math.pow(10, d);
    svg.append(el("line", { x1: x0 - 3, y1: y(v), x2: x1, y2: y(v), class: "grid" }));
    svg.append(el("text", { x: x0 - 5, y: y(v) + 3, class: "tick end" }, String(v)));
  }
  const step = mHi - mLo <= 2 ? 0.5 : 1;
  for (let m = Math.ceil(mLo / step) * step; m <= mHi + 1e-9; m += step) {
    svg.append(el("text", { x: x(m), y: y1 + 14, class: "tick middle" }, String(m)));
  }
  svg.append(el("polyline", { points: points.map((p) => `${x(p.magnitude)},${y(p.count)}`).join(" "), class: "line" }));
  if (fit) {
    // Only where the line stays within the plot: from Mc to where it falls to one event.
    const last = Math.min(mHi, fit.a / fit.b);
    const n = (m) => Math.pow(10, fit.a - fit.b * m);
    if (fit.mc < last && fit.mc >= mLo) {
      const line = el("line", { x1: x(fit.mc), y1: y(Math.min(n(fit.mc), Math.pow(10, decades))), x2: x(last), y2: y(Math.max(n(last), 1)), class: "fit" });
      line.append(el("title", {}, `log N = ${fit.a.toFixed(2)} − ${fit.b.toFixed(2)} M (Gutenberg-Richter)`));
      svg.append(line);
    }
    if (fit.mc >= mLo && fit.mc <= mHi) {
      svg.append(el("line", { x1: x(fit.mc), y1: y0, x2: x(fit.mc), y2: y1, class: "mc", "data-mc": fit.mc }));
      svg.append(el("text", { x: x(fit.mc) + 3, y: y1 - 4, class: "tick" }, `Mc ${fit.mc}`));
    }
    svg.append(el("text", { x: x1 - 2, y: y0 + 10, class: "b-value end", "data-b": fit.b, "data-sigma": fit.sigma }, bText(fit)));
  }
  for (const p of points) {
    const dot = el("circle", { cx: x(p.magnitude), cy: y(p.count), r: 2.2, class: "point", "data-magnitude": p.magnitude, "data-count": p.count });
    dot.append(el("title", {}, `M ≥ ${p.magnitude}: ${p.count}`));
    svg.append(dot);
  }
  axes(svg, x0, x1, y0, y1);
}

// Colours of the completeness plot's classes, told apart in the common colour-vision deficiencies
// (Okabe and Ito's set, without the yellow that fades on white); past the seventh class the
// colours come again with a dash pattern, so each class keeps a look of its own.
const CLASS_COLOURS = ["#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000"];
const CLASS_DASHES = ["none", "5 2", "1.5 1.5", "6 2 1.5 2"];

// The plot of steppPlot's numbers: a line of points per magnitude class (class "series", its
// bounds in data-from and data-to, its count of points in data-points), each in a colour and dash
// of its own and labelled at its right end, and the dashed reference line of slope -1/2 (class "reference", data-slope). Nothing without
// numbers: the figure is hidden by the caller.
export function drawSteppPlot(container, plot, t) {
  container.replaceChildren();
  if (!plot) return;
  const height = 190;
  const svg = frame(container, t.steppTitle, height);
  const x0 = M.left, x1 = W - 44, y0 = M.top, y1 = height - M.bottom - 8;
  const [xLo, xHi] = plot.x, [yLo, yHi] = plot.y;
  const x = (v) => x0 + ((v - xLo) / (xHi - xLo)) * (x1 - x0);
  const y = (v) => y1 - ((v - yLo) / (yHi - yLo)) * (y1 - y0);
  const power = (k) => String(Number(Math.pow(10, k).toPrecision(1)));
  for (let k = yLo; k <= yHi; k++) {
    svg.append(el("line", { x1: x0 - 3, y1: y(k), x2: x1, y2: y(k), class: "grid" }));
    svg.append(el("text", { x: x0 - 5, y: y(k) + 3, class: "tick end" }, power(k)));
  }
  for (let k = Math.ceil(xLo); k <= xHi + 1e-9; k++) {
    svg.append(el("line", { x1: x(k), y1: y0, x2: x(k), y2: y1 + 3, class: "grid" }));
    svg.append(el("text", { x: x(k), y: y1 + 14, class: "tick middle" }, power(k)));
  }
  svg.append(el("text", { x: (x0 + x1) / 2, y: y1 + 26, class: "tick middle" }, t.steppYears(plot.endYear)));
  const r = plot.reference;
  const reference = el("line", { x1: x(r.x1), y1: y(r.y1), x2: x(r.x2), y2: y(r.y2), class: "reference", "data-slope": r.slope });
  reference.append(el("title", {}, t.steppReference));
  svg.append(reference);
  const labels = [];
  plot.series.forEach((s, i) => {
    const colour = CLASS_COLOURS[i % CLASS_COLOURS.length];
    const dash = CLASS_DASHES[Math.floor(i / CLASS_COLOURS.length) % CLASS_DASHES.length];
    const line = el("polyline", {
      points: s.points.map((p) => `${x(p.x)},${y(p.y)}`).join(" "), class: "series", stroke: colour, "stroke-dasharray": dash,
      "data-from": s.from, "data-to": s.to, "data-points": s.points.length,
    });
    line.append(el("title", {}, `M ${s.from.toFixed(1)}–${s.to.toFixed(1)}`));
    svg.append(line);
    const last = s.points[s.points.length - 1];
    labels.push({ x: x(last.x) + 3, y: y(last.y) + 3, colour, text: s.from.toFixed(1) });
  });
  // The labels at the lines' ends, moved apart where they would overlap.
  labels.sort((a, b) => a.y - b.y);
  for (let i = 1; i < labels.length; i++) labels[i].y = Math.max(labels[i].y, labels[i - 1].y + 8);
  const over = labels.length ? labels[labels.length - 1].y - (y1 + 3) : 0;
  for (const l of labels) svg.append(el("text", { x: l.x, y: l.y - Math.max(over, 0), class: "tick", fill: l.colour }, l.text));
  axes(svg, x0, x1, y0, y1);
}
