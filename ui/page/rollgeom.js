// ---- the piano roll's geometry and edits: plain functions of a line and a view, no canvas, no page state ----

/** Lane sizes in frame pixels, and the pitch bounds of a drawn note. */
const ROLL = Object.freeze({ KEYS: 46, RULER: 20, VEL: 50, KICK: 20, GAP: 6, EDGE: 6, LO: 12, HI: 84 });

/**
 * The snap unit in steps: 2 at 1/8; 1 for 1/16, 1/32 and Off. The grid is
 * 16ths, so 1/32 and Off cannot place a note between steps: they draw and
 * move by one step like 1/16.
 */
function snapUnit(snap) { return snap === 4 ? 2 : 1; }

/**
 * The clean-up of a line: sorted by start, inside 0..end, one note per start
 * step (the later in the list wins), lengths whole and ending by the next
 * note (or the loop's end), a slide only onto a note that starts where the
 * one before ends. Kept notes are the same objects, their fields fixed in place.
 */
function normalizeLine(notes, end) {
  const sorted = notes.map((n, i) => [n, i]).sort((a, b) => (a[0].s - b[0].s) || (a[1] - b[1])).map(p => p[0]);
  const kept = [];
  for (const n of sorted) {
    if (!(n.s >= 0) || !(n.s < end)) continue;
    if (kept.length && kept[kept.length - 1].s === n.s) kept.pop();
    kept.push(n);
  }
  for (let i = 0; i < kept.length; i++) {
    const n = kept[i];
    const next = i + 1 < kept.length ? kept[i + 1].s : end;
    const l = Math.round(n.l);
    n.l = Math.max(1, Math.min(Number.isFinite(l) ? l : 1, next - n.s));
    if (n.sl) {
      const prev = i > 0 ? kept[i - 1] : null;
      if (!prev || prev.s + prev.l !== n.s) n.sl = false;
    }
  }
  return kept;
}

/** The pitch rows to show for some lines: 3 rows of room, at least 24 rows, inside 12..84. */
function rangeOf(lines) {
  let lo = Infinity, hi = -Infinity;
  for (const line of lines) for (const n of line || []) if (Number.isFinite(n.m)) { lo = Math.min(lo, n.m); hi = Math.max(hi, n.m); }
  if (lo === Infinity) return { lo: 24, hi: 48 };
  lo -= 3; hi += 3;
  while (hi - lo < 24) { lo--; if (hi - lo < 24) hi++; }
  return { lo: Math.max(ROLL.LO, lo), hi: Math.min(ROLL.HI, hi) };
}

/** The steps shown: the zoom's bars when shorter than the loop, else all; the first step kept inside the loop. */
function rollWindow(loop, zoomBars, viewStart) {
  const visible = zoomBars > 0 && zoomBars * 16 < loop ? zoomBars * 16 : loop;
  const start = Math.max(0, Math.min(loop - visible, Math.round(viewStart) || 0));
  return { start, visible };
}

/**
 * The bars a view shows, counted from 1 as "{first}–{last}": the bars mostly in view, so a view
 * scrolled part of a bar still names whole bars, as many as it holds.
 */
function viewBarsText(start, visible) {
  return (Math.round(start / 16) + 1) + '–' + Math.round((start + visible) / 16);
}

/** Where everything sits on a roll of w x h frame pixels. */
function rollGeom(w, h, loop, zoomBars, viewStart, range) {
  const win = rollWindow(loop, zoomBars, viewStart);
  const kickTop = h - ROLL.KICK, velTop = kickTop - ROLL.VEL, noteBottom = velTop - ROLL.GAP;
  const rows = range.hi - range.lo + 1;
  return {
    w, h, loop, start: win.start, visible: win.visible, lo: range.lo, hi: range.hi, rows,
    top: ROLL.RULER, noteBottom, velTop, kickTop,
    stepW: (w - ROLL.KEYS) / win.visible, rowH: (noteBottom - ROLL.RULER) / rows
  };
}

function stepX(g, s) { return ROLL.KEYS + (s - g.start) * g.stepW; }
/** The (fractional) step under x. */
function xStep(g, x) { return g.start + (x - ROLL.KEYS) / g.stepW; }
function rowY(g, m) { return g.top + (g.hi - m) * g.rowH; }
function yPitch(g, y) { return g.hi - Math.floor((y - g.top) / g.rowH); }

/** Which part of the roll a point is on: keys, ruler, notes, gap, vel or kick. */
function rollZone(g, x, y) {
  if (y < g.top) return x < ROLL.KEYS ? 'keys' : 'ruler';
  if (x < ROLL.KEYS) return 'keys';
  if (y < g.noteBottom) return 'notes';
  if (y < g.velTop) return 'gap';
  return y < g.kickTop ? 'vel' : 'kick';
}

/** The note drawn under a point (its row, inside its span), and whether the point is on its right end. */
function hitNote(g, notes, x, y) {
  const m = yPitch(g, y);
  for (let i = notes.length - 1; i >= 0; i--) {
    const n = notes[i];
    if (n.m !== m) continue;
    const a = stepX(g, n.s + (n.nd || 0));
    const wPx = Math.max(3, n.l * g.stepW);
    if (x < a || x > a + wPx) continue;
    return { i, note: n, edge: wPx > 10 && x >= a + wPx - ROLL.EDGE };
  }
  return null;
}

function byStart(a, b) { return a.s - b.s; }

/**
 * Draws a note at a step (rounded down to the unit) and pitch: a note sounding
 * over the step is cut there, one starting on it is replaced, and the new one
 * ends by the next note and the loop's end. Null outside the loop.
 */
function drawNoteAt(notes, step, m, o) {
  const s = Math.floor(step / o.unit) * o.unit;
  if (!(s >= 0) || s >= o.loop) return null;
  const rest = notes.filter(n => n.s !== s);
  for (const n of rest) if (n.s < s && n.s + n.l > s) n.l = s - n.s;
  const next = rest.reduce((best, n) => (n.s > s && n.s < best ? n.s : best), o.loop);
  const l = Math.max(1, Math.min(Math.max(o.unit, o.lastLen), next - s, o.loop - s));
  const note = { s, l, m: Math.max(ROLL.LO, Math.min(ROLL.HI, Math.round(m))), v: 0.85 };
  return { notes: rest.concat([note]).sort(byStart), note };
}

/** Whether a note other than `self` starts on step s. */
function startTaken(notes, self, s) { return notes.some(n => n !== self && n.s === s); }

/**
 * One step of a move drag: from where the note was pressed (`from`) by dSteps
 * (rounded to whole units) and dRows. A start where another note starts is
 * refused: the note stays on the last free step it had, as the arrow keys do.
 * Returns whether the pitch changed.
 */
function moveNoteBy(notes, note, from, dSteps, dRows, o) {
  const want = Math.max(0, Math.min(o.loop - 1, from.s + Math.round(dSteps / o.unit) * o.unit));
  const s = startTaken(notes, note, want) ? note.s : want;
  const m = Math.max(ROLL.LO, Math.min(ROLL.HI, from.m + dRows));
  const pitched = m !== note.m;
  if (s !== note.s) note.nd = 0;
  note.s = s;
  note.m = m;
  return pitched;
}

/** A length drag: the note's length for the pointer at (fractional) step xs. */
function lengthAt(note, xs, o) {
  const end = o.unit === 1 ? Math.floor(xs) + 1 : Math.round(xs / o.unit) * o.unit;
  return Math.max(1, Math.min(o.loop - note.s, Math.max(note.s + 1, end) - note.s));
}

/** The arrow-key move: by one unit, only onto a free step inside the loop; false when refused. */
function nudgeNote(notes, note, dir, o) {
  const s = note.s + dir * o.unit;
  if (s < 0 || s >= o.loop || startTaken(notes, note, s)) return false;
  note.s = s;
  note.nd = 0;
  note.l = Math.min(note.l, o.loop - s);
  return true;
}

/** The note a velocity stroke at step xs paints, or null: its span runs from half a step early to its end. */
function velocityNote(notes, xs) {
  for (let i = notes.length - 1; i >= 0; i--) {
    const n = notes[i];
    if (xs >= n.s - 0.5 && xs < n.s + Math.max(1, n.l)) return n;
  }
  return null;
}

/** The velocity for a point dy pixels below the velocity lane's top: never below 0.1. */
function velocityAt(dy) { return Math.max(0.1, Math.min(1, 1 - dy / 44)); }

/** Sets every step from a to b (either order) to v; the list grows to the loop when empty. */
function paintLocks(locks, loop, a, b, v) {
  const out = Array.from({ length: loop }, (_, i) => !!locks[i]);
  for (let s = Math.max(0, Math.min(a, b)); s <= Math.min(loop - 1, Math.max(a, b)); s++) out[s] = v;
  return out;
}

/** Whether all 16 steps of bar b are locked. */
function barIsLocked(locks, b) {
  if (!Array.isArray(locks) || locks.length < (b + 1) * 16) return false;
  for (let s = b * 16; s < b * 16 + 16; s++) if (!locks[s]) return false;
  return true;
}

/** The runs of locked steps as [from, to) pairs. */
function lockRuns(locks) {
  const runs = [];
  for (let s = 0; s < locks.length; s++) {
    if (!locks[s]) continue;
    const a = s;
    while (s < locks.length && locks[s]) s++;
    runs.push([a, s]);
  }
  return runs;
}

/** The zoom sizes offered for a loop: All (0) and every size shorter than the loop. */
function zoomSizes(bars) { return [0, 1, 2, 4, 8, 16].filter(n => n === 0 || n < bars); }

/** A new view size that keeps the old view's middle: the start on a multiple of 4 steps. */
function keepMiddle(loop, start, visible, nextVisible) {
  const s = Math.round((start + visible / 2 - nextVisible / 2) / 4) * 4;
  return Math.max(0, Math.min(loop - nextVisible, s));
}

/** The whole bars that show steps a..b: {zoom, start}; a span covering the loop is All. */
function zoomSpan(a, b, bars) {
  const first = Math.max(0, Math.min(bars - 1, Math.floor(Math.min(a, b) / 16)));
  const n = Math.max(1, Math.min(bars, Math.ceil(Math.max(a, b) / 16) - first));
  return n >= bars ? { zoom: 0, start: 0 } : { zoom: n, start: first * 16 };
}

/**
 * The wheel's zoom around the step under the pointer: out by a quarter of
 * the bars shown, in by a fifth (at least one bar), within 1..the loop.
 */
function wheelZoom(bars, shownBars, start, pointerStep, out) {
  const next = Math.max(1, Math.min(bars, out ? shownBars + Math.max(1, Math.round(0.25 * shownBars))
    : shownBars - Math.max(1, Math.round(0.2 * shownBars))));
  if (next >= bars) return { zoom: 0, start: 0 };
  const s = Math.round(pointerStep - (pointerStep - start) * next / shownBars);
  return { zoom: next, start: Math.max(0, Math.min(bars * 16 - next * 16, s)) };
}

/** The view start that holds a playhead at pos: the visible span's multiple, unchanged while it is in view. */
function pageFor(start, visible, pos, loop) {
  if (pos >= start && pos < start + visible) return start;
  return Math.max(0, Math.min(loop - visible, Math.floor(pos / visible) * visible));
}
