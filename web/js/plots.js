// The two small plots beside the map, drawn as SVG: events per time bin (bars), and the
// cumulative magnitude-frequency distribution on a logarithmic axis (points joined by a line).
// An empty search writes a sentence in place of axes.

const SVG = "http://www.w3.org/2000/svg";
const W = 300, H = 150;
const M = { left: 40, right: 8, top: 8, bottom: 26 };

function el(name, attrs, text) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  if (text != null) node.textContent = text;
  return node;
}

function frame(container, label) {
  container.replaceChildren();
  const svg = el("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": label });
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

function axes(svg, x0, x1, y0, y1) {
  svg.append(el("line", { x1: x0, y1: y1, x2: x1, y2: y1, class: "axis" }));
  svg.append(el("line", { x1: x0, y1: y0, x2: x0, y2: y1, class: "axis" }));
}

// Bars of events per bin; each bar carries its bin's count in data-count and a title.
export function drawTimePlot(container, binned, t) {
  if (!binned) return empty(container, t.noEvents);
  const { bins, width, unit } = binned;
  const svg = frame(container, t.perTime[unit]);
  const x0 = M.left, x1 = W - M.right, y0 = M.top, y1 = H - M.bottom;
  const top = Math.max(...bins.map((b) => b.count));
  const ticks = linearTicks(top);
  const yMax = Math.max(top, ticks[ticks.length - 1]);
  const y = (v) => y1 - (v / yMax) * (y1 - y0);
  const slot = (x1 - x0) / bins.length;
  for (const v of ticks) {
    svg.append(el("line", { x1: x0 - 3, y1: y(v), x2: x1, y2: y(v), class: "grid" }));
    svg.append(el("text", { x: x0 - 5, y: y(v) + 3, class: "tick end" }, String(v)));
  }
  bins.forEach((b, i) => {
    const bar = el("rect", {
      x: x0 + i * slot + slot * 0.1, width: Math.max(slot * 0.8, 0.8),
      y: y(b.count), height: y1 - y(b.count), class: "bar", "data-count": b.count,
    });
    bar.append(el("title", {}, `${b.start}${width > 1 ? "–" + (b.start + width - 1) : ""}: ${b.count}`));
    svg.append(bar);
  });
  const every = Math.ceil(bins.length / 6);
  bins.forEach((b, i) => {
    if (i % every === 0) svg.append(el("text", { x: x0 + (i + 0.5) * slot, y: y1 + 14, class: "tick middle" }, String(b.start)));
  });
  axes(svg, x0, x1, y0, y1);
  container.querySelector("svg").setAttribute("aria-label", t.perTime[unit]);
}

// The points of the cumulative magnitude-frequency distribution on a log axis; each point carries
// its magnitude and count in data-magnitude and data-count.
export function drawMagnitudePlot(container, points, eventCount, t) {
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
  for (const p of points) {
    const dot = el("circle", { cx: x(p.magnitude), cy: y(p.count), r: 2.2, class: "point", "data-magnitude": p.magnitude, "data-count": p.count });
    dot.append(el("title", {}, `M ≥ ${p.magnitude}: ${p.count}`));
    svg.append(dot);
  }
  axes(svg, x0, x1, y0, y1);
}
