// seisplotjs loaded under node: it expects a browser's globals when it loads, so a jsdom window
// lends them first (DOMParser among them). Import `sp` from here.
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!DOCTYPE html><html><body></body></html>');
for (const name of Object.getOwnPropertyNames(dom.window)) {
  if (name in globalThis) continue;
  try {
    globalThis[name] = dom.window[name];
  } catch {
    // a property the global object refuses: seisplotjs does not need it
  }
}

export const sp = await import('seisplotjs');
