// ---- small helpers shared by every page file ----

/** The first element matching a CSS selector, or null. */
function $(sel, root) { return (root || document).querySelector(sel); }

/** Every element matching a CSS selector, as an array. */
function $$(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }

/**
 * Runs a page function that another feature's file defines, when it is part
 * of this build; returns its result, or undefined when it is not there.
 * Features define such functions as plain top-level function declarations,
 * which makes them properties of the global object.
 */
function later(name, ...args) {
  const f = globalThis[name];
  return typeof f === 'function' ? f.apply(null, args) : undefined;
}

/** Redraws the named canvases on the next animation frame (one frame per burst). */
const redrawQueue = new Set();
function redrawSoon(...names) {
  const empty = redrawQueue.size === 0;
  for (const n of names) redrawQueue.add(n);
  if (!empty) return;
  requestAnimationFrame(() => {
    const todo = Array.from(redrawQueue);
    redrawQueue.clear();
    for (const n of todo) later(n);
  });
}

function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

/**
 * Makes an element with a class and text. Text always goes in as text, never
 * as markup: names from files and from the user reach the page this way.
 */
function makeEl(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

/** Local storage that never throws (it may be switched off in a web view). */
function prefGet(key) {
  try { return window.localStorage.getItem(key); } catch (e) { return null; }
}
function prefSet(key, value) {
  try { window.localStorage.setItem(key, value); return true; } catch (e) { return false; }
}

/** "1 bar", "3 bars": the count and its word, the plural given or made with an s. */
function plural(n, one, many) { return n + ' ' + (n === 1 ? one : (many === undefined ? one + 's' : many)); }
