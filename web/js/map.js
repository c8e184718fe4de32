// The map: land, coastlines and borders from the Natural Earth data of the world-atlas package
// (no tiles, nothing from outside), one circle per epicentre, a legend, and the tools that draw a
// box or pick a point for the form. Uses the Leaflet and topojson globals the page loads.
import { SCALES, LEGEND_MAGNITUDES, colourOf, radiusOf, UNKNOWN_COLOUR } from "./symbols.js";
import { preferredMagnitude } from "./events.js";

const ITALY = [[35.3, 6.4], [47.2, 19.0]];
const HIGHLIGHT = { color: "#000", weight: 3, opacity: 1 };
const NORMAL = { color: "#333", weight: 0.6, opacity: 0.9 };

export class EventMap {
  // element: the map's container; popupContent(feature) returns the node shown on a click.
  constructor(element, popupContent) {
    this.popupContent = popupContent;
    this.map = L.map(element, {
      zoomSnap: 0.25,
      minZoom: 2,
      maxZoom: 12,
      worldCopyJump: false,
      zoomControl: false,
      attributionControl: true,
      keyboard: true,
    });
    this.map.attributionControl.setPrefix(false);
    this.map.attributionControl.addAttribution("Natural Earth");
    this.map.fitBounds(ITALY);
    // The circles on one canvas: thousands of them pan and zoom smoothly, which SVG paths do not.
    this.renderer = L.canvas({ padding: 0.3, tolerance: 3 });
    // Land and borders in their own pane under the circles, whenever they arrive.
    this.map.createPane("base").style.zIndex = 350;
    this.baseRenderer = L.canvas({ padding: 0.3, pane: "base" });
    this.layer = L.featureGroup().addTo(this.map);
    // One popup for every circle: thousands of popups made in advance would slow each search.
    this.popup = L.popup({ maxWidth: 320 });
    this.layer.on("click", (e) => this.open(e.layer));
    this.markers = [];
    this.highlighted = null;
    this.legend = L.control({ position: "topright" });
    this.legend.onAdd = () => L.DomUtil.create("div", "legend");
    this.legend.addTo(this.map);
    L.DomEvent.disableClickPropagation(this.legend.getContainer());
    this.scaleName = "age";
    // Sizes follow the zoom: the circles and the legend's samples are resized at the end of each.
    this.map.on("zoomend", () => this.resize());
  }

  // Draws the Natural Earth TopoJSON (countries-50m of world-atlas): land filled, coastlines,
  // and the borders between countries as thinner lines.
  setBasemap(topology) {
    const land = topojson.feature(topology, topology.objects.land);
    const borders = topojson.mesh(topology, topology.objects.countries, (a, b) => a !== b);
    L.geoJSON(land, {
      renderer: this.baseRenderer, interactive: false,
      style: { stroke: true, color: "#5b6b73", weight: 0.8, fillColor: "#f4f1e8", fillOpacity: 1 },
    }).addTo(this.map);
    L.geoJSON(borders, {
      renderer: this.baseRenderer, interactive: false,
      style: { color: "#8a8a8a", weight: 0.8, dashArray: "4 3", fill: false },
    }).addTo(this.map);
  }

  // Replaces the circles with those of the features (those with a point), largest first so that
  // small ones stay on top, visible and clickable; fits the view to them. Returns the markers in
  // the order of the features, null for a feature without a point.
  show(features, scaleName) {
    this.closeTools();
    this.map.closePopup();
    this.layer.remove();
    this.layer.clearLayers();
    this.markers = [];
    this.highlighted = null;
    const scale = SCALES[scaleName];
    const placed = (f) => f.geometry != null;
    // The view first, so that the circles are placed once, at the zoom they are shown at.
    let south = 90, north = -90, west = 180, east = -180;
    for (const f of features) {
      if (!placed(f)) continue;
      const [lon, lat] = f.geometry.coordinates;
      south = Math.min(south, lat); north = Math.max(north, lat);
      west = Math.min(west, lon); east = Math.max(east, lon);
    }
    if (south <= north) {
      this.map.fitBounds([[south, west], [north, east]], { padding: [24, 24], maxZoom: 7, animate: false });
    }
    const zoom = this.map.getZoom();
    this.sizedAt = zoom;
    // By magnitude, the unknown last: the radius grows with the magnitude at every zoom, so the
    // order stays largest first however the map is zoomed.
    const order = features.map((f, i) => i);
    const magnitude = features.map((f) => preferredMagnitude(f.properties));
    const key = magnitude.map((m) => (m == null ? -Infinity : m));
    order.sort((a, b) => key[b] - key[a]);
    this.markers = new Array(features.length).fill(null);
    for (const i of order) {
      const f = features[i];
      if (!placed(f)) continue;
      const [lon, lat] = f.geometry.coordinates;
      const marker = L.circleMarker([lat, lon], {
        renderer: this.renderer,
        radius: radiusOf(magnitude[i], zoom),
        fillColor: colourOf(scale, f.properties),
        fillOpacity: 0.8,
        ...NORMAL,
      });
      marker.feature = f;
      marker.magnitude = magnitude[i];
      this.layer.addLayer(marker);
      this.markers[i] = marker;
    }
    this.layer.addTo(this.map);
    this.setLegend(scaleName);
    return this.markers;
  }

  // Gives the circles and the legend the sizes of the map's zoom, when it has changed.
  resize() {
    const zoom = this.map.getZoom();
    if (zoom === this.sizedAt) return;
    this.sizedAt = zoom;
    for (const m of this.markers) if (m) m.setRadius(radiusOf(m.magnitude, zoom));
    this.setLegend(this.scaleName);
  }

  // Colours the circles on another scale, without drawing them anew.
  recolour(scaleName) {
    const scale = SCALES[scaleName];
    for (const m of this.markers) if (m) m.setStyle({ fillColor: colourOf(scale, m.feature.properties) });
    this.setLegend(scaleName);
  }

  // Marks one circle (the one of a table row under the pointer), or none.
  highlight(marker) {
    if (this.highlighted === marker) return;
    if (this.highlighted) this.highlighted.setStyle(NORMAL);
    this.highlighted = marker;
    if (marker) {
      marker.setStyle(HIGHLIGHT);
      marker.bringToFront();
    }
  }

  // Opens a circle's popup, bringing it into view.
  open(marker) {
    if (!this.map.getBounds().contains(marker.getLatLng())) this.map.panTo(marker.getLatLng(), { animate: false });
    this.popup.setLatLng(marker.getLatLng()).setContent(this.popupContent(marker.feature)).openOn(this.map);
  }

  setLegend(scaleName) {
    this.scaleName = scaleName;
    const t = this.texts;
    const box = this.legend.getContainer();
    box.replaceChildren();
    const title = (text) => {
      const h = document.createElement("h3");
      h.textContent = text;
      box.append(h);
    };
    title(t.legendMagnitude);
    const sizes = document.createElement("div");
    sizes.className = "sizes";
    for (const m of LEGEND_MAGNITUDES) {
      const r = radiusOf(m, this.map.getZoom());
      const item = document.createElement("span");
      const dot = document.createElement("i");
      dot.style.width = dot.style.height = `${2 * r}px`;
      item.append(dot, String(m));
      sizes.append(item);
    }
    box.append(sizes);
    const scale = SCALES[scaleName];
    title(scaleName === "depth" ? t.legendDepth : t.legendAge);
    const list = document.createElement("ul");
    const entry = (colour, text) => {
      const li = document.createElement("li");
      const swatch = document.createElement("i");
      swatch.style.background = colour;
      li.append(swatch, text);
      list.append(li);
    };
    for (const c of scale.classes) {
      entry(c.colour, c.from == null ? `< ${c.to}` : c.to == null ? `≥ ${c.from}` : `${c.from}–${c.to}`);
    }
    if (scaleName === "depth") entry(UNKNOWN_COLOUR, t.unknown);
    box.append(list);
  }

  // The labels of a language: the legend's, the zoom buttons' and the map's own name.
  setTexts(t, scaleName) {
    this.texts = t;
    this.setLegend(scaleName);
    if (this.zoom) this.zoom.remove();
    this.zoom = L.control.zoom({ zoomInTitle: t.zoomIn, zoomOutTitle: t.zoomOut }).addTo(this.map);
    this.map.getContainer().setAttribute("aria-label", t.map);
  }

  // While a tool is in use, a press on a circle is a press on the map: no popup takes it.
  setCirclesInteractive(on) {
    for (const m of this.markers) if (m) m.options.interactive = on;
  }

  // Lets the user drag a box on the map; done(south, west, north, east) gets it, rounded to the
  // thousandth of a degree as the catalogue keeps coordinates. Esc or a second press cancels.
  drawBox(done) {
    this.closeTools();
    const map = this.map;
    this.setCirclesInteractive(false);
    map.dragging.disable();
    map.boxZoom.disable();
    map.getContainer().classList.add("drawing");
    let start = null;
    let box = null;
    const down = (e) => {
      start = e.latlng;
      box = L.rectangle(L.latLngBounds(start, start), { color: "#0b4f8a", weight: 2, fillOpacity: 0.08, interactive: false }).addTo(map);
    };
    const move = (e) => { if (box) box.setBounds(L.latLngBounds(start, e.latlng)); };
    const up = (e) => {
      if (!start) return;
      const b = L.latLngBounds(start, e.latlng);
      this.closeTools();
      if (b.getSouth() !== b.getNorth() && b.getWest() !== b.getEast()) {
        done(round(b.getSouth()), round(b.getWest()), round(b.getNorth()), round(b.getEast()));
      }
    };
    map.on("mousedown", down).on("mousemove", move).on("mouseup", up);
    this.tool = () => {
      map.off("mousedown", down).off("mousemove", move).off("mouseup", up);
      if (box) box.remove();
      map.dragging.enable();
      map.boxZoom.enable();
      map.getContainer().classList.remove("drawing");
    };
  }

  // Lets the user click a point on the map; done(latitude, longitude) gets it.
  pickPoint(done) {
    this.closeTools();
    const map = this.map;
    this.setCirclesInteractive(false);
    map.getContainer().classList.add("drawing");
    const click = (e) => {
      this.closeTools();
      done(round(e.latlng.lat), round(L.Util.wrapNum(e.latlng.lng, [-180, 180], true)));
    };
    map.once("click", click);
    this.tool = () => {
      map.off("click", click);
      map.getContainer().classList.remove("drawing");
    };
  }

  // Ends a box or point tool in use; true when one was.
  closeTools() {
    if (!this.tool) return false;
    const end = this.tool;
    this.tool = null;
    end();
    // The circles take presses again once the press that ended the tool is over: the click that
    // follows the release of a dragged box must not open the popup of a circle under the pointer.
    setTimeout(() => { if (!this.tool) this.setCirclesInteractive(true); }, 0);
    if (this.onToolEnd) this.onToolEnd();
    return true;
  }
}

function round(degrees) {
  return Math.round(degrees * 1000) / 1000;
}
