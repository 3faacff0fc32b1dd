// The piano roll's geometry and edits under node: the page file is run in a
// bare context (it needs no window), so these reach the same functions the
// canvas uses.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const ctx = vm.createContext({});
vm.runInContext(fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'page', 'rollgeom.js'), 'utf8'), ctx);
/** The page's functions, their results copied into this realm (objects passed in come back as themselves). */
const own = v => (v && typeof v === 'object' && ![Object.prototype, Array.prototype].includes(Object.getPrototypeOf(v)) ? structuredClone(v) : v);
const R = new Proxy(ctx, { get: (c, k) => (typeof c[k] === 'function' ? (...a) => own(c[k](...a)) : c[k]) });

const n = (s, l, m, extra) => Object.assign({ s, l, m, v: 0.85 }, extra);
const plain = notes => notes.map(x => [x.s, x.l, x.m]);

test('normalize: sorted, inside the loop, the later of two on one step, lengths cut at the next start', () => {
  const out = R.normalizeLine([n(8, 4, 40), n(-1, 2, 30), n(0, 20, 33), n(8, 2, 41), n(64, 2, 30), n(12, 9.6, 36)], 16);
  assert.deepEqual(plain(out), [[0, 8, 33], [8, 2, 41], [12, 4, 36]]);
});

test('normalize: a slide stays only where the note before ends on its start; the first note never slides', () => {
  const out = R.normalizeLine([n(0, 2, 33, { sl: true }), n(2, 2, 36, { sl: true }), n(6, 2, 38, { sl: true })], 16);
  assert.deepEqual(out.map(x => !!x.sl), [false, true, false]);
});

test('normalize: a length that is not a number becomes one step', () => {
  assert.equal(R.normalizeLine([n(0, NaN, 33)], 16)[0].l, 1);
});

test('pitch range: 3 rows of room, widened to 24 rows, then held inside 12..84, 24..48 without notes', () => {
  for (const [lines, want] of [
    [[], { lo: 24, hi: 48 }],
    [[[n(0, 1, 40)]], { lo: 28, hi: 52 }],
    [[[n(0, 1, 30)], [n(0, 1, 70)]], { lo: 27, hi: 73 }],
    [[[n(0, 1, 13)]], { lo: 12, hi: 25 }],
    [[[n(0, 1, 84)]], { lo: 72, hi: 84 }]
  ]) assert.deepEqual(R.rangeOf(lines), want, JSON.stringify(lines));
});

test('snap unit: two steps at 1/8, one at 1/16, 1/32 and Off (never zero)', () => {
  assert.deepEqual([4, 2, 1, 0].map(R.snapUnit), [2, 1, 1, 1]);
});

test('geometry: pixels and steps and pitches map both ways, zoomed or not', () => {
  const g = R.rollGeom(46 + 640, 400, 64, 0, 0, { lo: 24, hi: 48 });
  assert.equal(g.stepW, 10);
  assert.equal(R.xStep(g, R.stepX(g, 17)), 17);
  assert.equal(R.yPitch(g, R.rowY(g, 30) + g.rowH / 2), 30);
  assert.equal(g.velTop, 400 - 20 - 50);
  assert.equal(g.noteBottom, g.velTop - 6);
  const z = R.rollGeom(46 + 640, 400, 256, 4, 100, { lo: 24, hi: 48 });
  assert.equal(z.start, 100);
  assert.equal(z.stepW, 10);
  assert.equal(R.xStep(z, 46), 100);
  assert.equal(R.rollGeom(686, 400, 64, 8, 0, { lo: 24, hi: 48 }).visible, 64, 'a zoom at or above the loop shows all');
  assert.equal(R.rollGeom(686, 400, 256, 4, 999, { lo: 24, hi: 48 }).start, 192, 'the start stays inside the loop');
});

test('zones and hit testing: the note row and span, the right end only on wide notes', () => {
  const g = R.rollGeom(46 + 640, 400, 64, 0, 0, { lo: 24, hi: 48 });
  const line = [n(4, 4, 30), n(10, 1, 30)];
  const y = R.rowY(g, 30) + 1;
  assert.equal(R.rollZone(g, 10, 100), 'keys');
  assert.equal(R.rollZone(g, 100, 5), 'ruler');
  assert.equal(R.rollZone(g, 100, g.velTop + 5), 'vel');
  assert.equal(R.rollZone(g, 100, g.kickTop + 5), 'kick');
  assert.equal(R.hitNote(g, line, R.stepX(g, 5), y).i, 0);
  assert.equal(R.hitNote(g, line, R.stepX(g, 5), y).edge, false);
  assert.equal(R.hitNote(g, line, R.stepX(g, 8) - 2, y).edge, true);
  assert.equal(R.hitNote(g, line, R.stepX(g, 11) - 1, y).edge, false, 'a 10 px note has no end grip');
  assert.equal(R.hitNote(g, line, R.stepX(g, 5), R.rowY(g, 31) + 1), null, 'another row');
});

test('drawing: inside a held note cuts it; 1/8 on step 3 lands on 2; never past the next note or the loop', () => {
  const o = (unit, extra) => Object.assign({ unit, lastLen: 2, loop: 16 }, extra);
  let r = R.drawNoteAt([n(0, 8, 33)], 4, 36, o(1));
  assert.deepEqual(plain(r.notes), [[0, 4, 33], [4, 2, 36]]);
  assert.equal(r.note.v, 0.85);
  r = R.drawNoteAt([], 3, 36, o(2));
  assert.deepEqual(plain(r.notes), [[2, 2, 36]]);
  assert.deepEqual(plain(R.drawNoteAt([n(5, 2, 33)], 4, 36, o(1)).notes), [[4, 1, 36], [5, 2, 33]]);
  assert.deepEqual(plain(R.drawNoteAt([], 15, 36, o(1)).notes), [[15, 1, 36]]);
  assert.deepEqual(plain(R.drawNoteAt([], 2, 36, o(1, { lastLen: 6 })).notes), [[2, 6, 36]], 'the last dragged length');
  assert.deepEqual(plain(R.drawNoteAt([n(4, 3, 33)], 4, 50, o(1)).notes), [[4, 2, 50]], 'a note on the step is replaced');
  assert.equal(R.drawNoteAt([], 16, 36, o(1)), null, 'outside the loop');
  assert.equal(R.drawNoteAt([], 0, 99, o(1)).note.m, 84);
});

test('move drag: whole units, a taken start is refused (the note stays on its last free step), no note is lost', () => {
  const a = n(0, 2, 33), b = n(4, 2, 36, { nd: 0.2 });
  const line = [a, b];
  const from = { s: b.s, m: b.m };
  const o = { unit: 1, loop: 16 };
  R.moveNoteBy(line, b, from, -1, 0, o);
  assert.equal(b.s, 3);
  assert.equal(b.nd, 0, 'a new start resets the timing offset');
  R.moveNoteBy(line, b, from, -4, 0, o);
  assert.equal(b.s, 3, 'onto the other note\'s start: refused');
  assert.equal(R.normalizeLine(line, 16).length, 2);
  assert.equal(R.moveNoteBy(line, b, from, -3.6, 2, o), true, 'a pitch change is reported');
  assert.deepEqual([b.s, b.m], [3, 38], 'still refused at 0 (rounded), pitch moves');
  R.moveNoteBy(line, b, from, 40, 0, o);
  assert.equal(b.s, 15, 'kept inside the loop');
  const c = n(4, 2, 36);
  R.moveNoteBy([c], c, { s: 4, m: 36 }, 1.2, -99, { unit: 2, loop: 16 });
  assert.deepEqual([c.s, c.m], [6, 12], 'rounded to whole 1/8 units; pitch clamped');
});

test('length drag: the pointer step rounded to the unit (one more at unit 1), at least one step, inside the loop', () => {
  const note = n(4, 2, 33);
  for (const [xs, unit, want] of [[7.3, 1, 4], [7.3, 2, 4], [9.2, 2, 6], [8.6, 2, 4], [2, 1, 1], [99, 1, 12], [4.1, 2, 1]]) {
    assert.equal(R.lengthAt(note, xs, { unit, loop: 16 }), want, xs + ' at ' + unit);
  }
});

test('arrow-key move: one unit onto a free step only, shortened to the loop', () => {
  const a = n(0, 2, 33), b = n(2, 4, 36);
  assert.equal(R.nudgeNote([a, b], a, 1, { unit: 2, loop: 16 }), false);
  assert.equal(R.nudgeNote([a, b], b, 1, { unit: 1, loop: 16 }), true);
  assert.equal(b.s, 3);
  const c = n(14, 2, 30);
  assert.equal(R.nudgeNote([c], c, 1, { unit: 1, loop: 16 }), true);
  assert.deepEqual([c.s, c.l], [15, 1]);
  assert.equal(R.nudgeNote([c], c, 1, { unit: 1, loop: 16 }), false);
});

test('velocity: the stroke finds the note from half a step early; the bottom of the lane is 0.1', () => {
  const line = [n(0, 2, 33), n(4, 4, 36)];
  assert.equal(R.velocityNote(line, 3.6), line[1]);
  assert.equal(R.velocityNote(line, 2.5), null);
  assert.equal(R.velocityAt(50), 0.1);
  assert.equal(R.velocityAt(-5), 1);
  assert.equal(R.velocityAt(22), 0.5);
});

test('locks: painting a span either way, whole bars, runs', () => {
  const locks = R.paintLocks([], 64, 31, 16, true);
  assert.equal(locks.length, 64);
  assert.equal(R.barIsLocked(locks, 1), true);
  assert.equal(R.barIsLocked(locks, 0), false);
  assert.deepEqual(R.lockRuns(locks), [[16, 32]]);
  assert.equal(R.barIsLocked(R.paintLocks(locks, 64, 20, 20, false), 1), false);
});

test('zoom: sizes below the loop, the middle kept, spans to whole bars, the wheel around the pointer, page turns', () => {
  assert.deepEqual(R.zoomSizes(4), [0, 1, 2]);
  assert.deepEqual(R.zoomSizes(16), [0, 1, 2, 4, 8]);
  assert.equal(R.keepMiddle(256, 64, 64, 16), 88);
  assert.equal(R.keepMiddle(256, 0, 256, 64), 96);
  assert.deepEqual(R.zoomSpan(20, 40, 16), { zoom: 2, start: 16 });
  assert.deepEqual(R.zoomSpan(5, 5, 16), { zoom: 1, start: 0 });
  assert.deepEqual(R.zoomSpan(0, 256, 16), { zoom: 0, start: 0 });
  const inz = R.wheelZoom(16, 16, 0, 128, false);
  assert.equal(inz.zoom, 13);
  assert.equal((128 - inz.start) / (inz.zoom * 16), 128 / 256, 'the step under the pointer stays under it');
  assert.deepEqual(R.wheelZoom(16, 14, 0, 10, true), { zoom: 0, start: 0 });
  assert.equal(R.wheelZoom(16, 1, 0, 3, false).zoom, 1);
  assert.equal(R.pageFor(0, 64, 70, 256), 64);
  assert.equal(R.pageFor(64, 64, 70, 256), 64);
  assert.equal(R.pageFor(0, 48, 250, 256), 208);
});
