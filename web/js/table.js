// The table of the events found, sorted by a column on a click (or Enter) on its heading, a second
// click reversing the order. Only the rows in view (and a margin) are in the document, so that
// thousands of events show at once and scroll smoothly: the rows have one fixed height, and two
// spacer rows stand for the others. aria-rowcount and aria-rowindex give every row's place. Rows
// carry their event's index in data-index, so the page can link a row with its circle.
import { eventDate, isNumber, timeKey, valueText } from "./events.js";

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
const escape = (s) => String(s).replace(/[&<>"']/g, (c) => ESCAPES[c]);

// The value a column sorts by. Numbers sort as numbers, then the texts of fields that do not read
// as numbers, then unknown values, in either direction.
const SORT_KEYS = {
  date: (p) => timeKey(p),
  area: (p) => p.area,
  lat: (p) => p.lat,
  lon: (p) => p.lon,
  io: (p) => p.io,
  ix: (p) => p.ix,
  mm: (p) => p.mm,
  ms: (p) => p.ms,
  depth: (p) => p.depth,
};

const rank = (v) => (v == null ? 2 : isNumber(v) ? 0 : 1);

export function compareBy(key, direction) {
  const value = SORT_KEYS[key];
  return (a, b) => {
    const va = value(a.properties), vb = value(b.properties);
    const ra = rank(va), rb = rank(vb);
    if (ra !== rb || ra === 2) return ra - rb;
    const c = ra === 0 ? va - vb : String(va).localeCompare(String(vb));
    return c * direction;
  };
}

const ROW_HEIGHT = 24; // px, as page.css sets it
const MARGIN = 30; // rows kept beyond each edge of the view

// The columns after the date: the field, the decimals a number is shown with, and its class.
const COLUMNS = [["area", 1, ""], ["lat", 3, "num"], ["lon", 3, "num"], ["io", 1, "num"], ["ix", 1, "num"],
  ["mm", 2, "num"], ["ms", 2, "num"], ["depth", 0, "num"]];

function rowHtml(f, index, position) {
  const p = f.properties;
  let html = `<tr data-index="${index}" aria-rowindex="${position + 2}" tabindex="-1"><td>${escape(eventDate(p))}</td>`;
  for (const [name, digits, kind] of COLUMNS) html += `<td${kind ? ` class="${kind}"` : ""}>${escape(valueText(p[name], digits))}</td>`;
  return html + "</tr>";
}

export class EventTable {
  // table: the <table>, inside a scrolling container of a bounded height.
  constructor(table) {
    this.table = table;
    this.body = table.tBodies[0];
    this.scroller = table.parentElement;
    this.features = [];
    this.order = [];
    this.sort = null;
    this.window = null;
    for (const th of table.tHead.rows[0].cells) {
      th.querySelector("button").addEventListener("click", () => this.sortBy(th.dataset.key));
    }
    let pending = false;
    this.scroller.addEventListener("scroll", () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; this.render(); });
    });
  }

  // Shows the features in the order the service gave them.
  show(features) {
    this.features = features;
    this.sort = null;
    this.markHeadings();
    this.order = features.map((f, i) => i);
    this.scroller.scrollTop = 0;
    this.table.setAttribute("aria-rowcount", String(features.length + 1));
    this.render(true);
  }

  // Sorts by a column: in `direction` (1 up, -1 down), or by default up, or reversed when it is
  // already sorted by that column.
  sortBy(key, direction = this.sort && this.sort.key === key ? -this.sort.direction : 1) {
    this.sort = { key, direction };
    const compare = compareBy(key, direction);
    this.order.sort((a, b) => compare(this.features[a], this.features[b]) || a - b);
    this.markHeadings();
    this.render(true);
  }

  markHeadings() {
    for (const th of this.table.tHead.rows[0].cells) {
      if (this.sort && this.sort.key === th.dataset.key) {
        th.setAttribute("aria-sort", this.sort.direction > 0 ? "ascending" : "descending");
      } else {
        th.removeAttribute("aria-sort");
      }
    }
  }

  // Puts the rows in view into the document (all of them anew when `again`).
  render(again = false) {
    const total = this.order.length;
    const top = Math.floor(this.scroller.scrollTop / ROW_HEIGHT);
    const seen = Math.ceil(this.scroller.clientHeight / ROW_HEIGHT) + 1;
    const first = Math.max(0, top - MARGIN);
    const last = Math.min(total, top + seen + MARGIN);
    if (!again && this.window && this.window.first === first && this.window.last === last) return;
    const focused = this.body.contains(document.activeElement) ? document.activeElement.dataset.index : null;
    this.window = { first, last };
    let html = `<tr class="spacer" aria-hidden="true" style="height:${first * ROW_HEIGHT}px"></tr>`;
    for (let k = first; k < last; k++) html += rowHtml(this.features[this.order[k]], this.order[k], k);
    html += `<tr class="spacer" aria-hidden="true" style="height:${(total - last) * ROW_HEIGHT}px"></tr>`;
    this.body.innerHTML = html;
    if (focused != null) {
      const row = this.row(focused);
      if (row) { row.tabIndex = 0; row.focus({ preventScroll: true }); }
    }
  }

  // The row of an event's index if it is in the document, or null.
  row(index) {
    return this.body.querySelector(`tr[data-index="${index}"]`);
  }

  // The position of an event's index in the table's order.
  position(index) {
    return this.order.indexOf(Number(index));
  }

  // Brings the row at a position into view and into the document; returns it.
  reveal(position) {
    const y = position * ROW_HEIGHT;
    const head = this.table.tHead.offsetHeight;
    if (y < this.scroller.scrollTop) this.scroller.scrollTop = y;
    else if (y + ROW_HEIGHT > this.scroller.scrollTop + this.scroller.clientHeight - head) {
      this.scroller.scrollTop = y + ROW_HEIGHT - this.scroller.clientHeight + head;
    }
    this.render();
    return this.row(this.order[position]);
  }
}
