'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const CHORDS = E.parseChords('Am F C G', 4).chords;
const KEY = { root: 9, scale: 0 };
const n = (s, l, m, extra) => Object.assign({ s, l, m, v: 0.8 }, extra);
const locksAt = (steps, ...at) => Array.from({ length: steps }, (_, s) => at.includes(s));

/** Frozen all the way down: a tool that writes to its input throws (the engine runs in strict mode). */
function deepFreeze(x) {
  if (x && typeof x === 'object') { Object.values(x).forEach(deepFreeze); Object.freeze(x); }
  return x;
}

test('comping two identical picks gives that source\'s bars with no joins', () => {
  const a = aMinorLine(4, 2);
  const r = E.compBars([a, aMinorLine(4, 9)], [0, 0, 0, 0], { key: KEY });
  assert.deepStrictEqual(r.joins, []);
  assert.deepStrictEqual(r.notes, E.makeContext(a, { bars: 4 }).notes.map((x) => ({ s: x.s, l: x.l, m: x.m, v: +x.v.toFixed(2) })));
});

test('comping joins each change of source: clean, octave, approach, octave of the new part, or a jump', () => {
  const cases = [
    ['a fifth is clean', [n(0, 16, 33)], [n(16, 4, 40)], null, 'clean', null],
    ['an octave is clean', [n(0, 16, 33)], [n(16, 4, 45)], null, 'clean', null],
    ['the last beat moves an octave', [n(12, 4, 33)], [n(16, 4, 50)], null, 'octave', (ns) => assert.strictEqual(ns.find((x) => x.s === 12).m, 45)],
    ['a held note is cut for an approach', [n(0, 16, 33)], [n(16, 4, 43)], null, 'approach',
      (ns) => { assert.strictEqual(ns[0].l, 14); assert.deepStrictEqual(ns.find((x) => x.s === 14), { s: 14, l: 2, m: 41, v: 0.8 }); }],
    ['a locked note before: the new part moves', [n(0, 16, 33)], [n(16, 4, 52)], [0], 'octave (new part)', (ns) => assert.strictEqual(ns.find((x) => x.s === 16).m, 40)],
    ['a locked note before and no octave fits', [n(0, 16, 33)], [n(16, 4, 56)], [0], 'jump (locked, left as is)', null],
  ];
  for (const [what, a, b, locks, how, check] of cases) {
    const line = (ns) => ns.concat([n(32, 4, 33)]);
    const r = E.compBars([line(a), b.concat([n(20, 4, 45)])], [0, 1], { key: KEY, locks: locks ? locksAt(32, ...locks) : null });
    assert.deepStrictEqual(r.joins, [{ bar: 1, how }], what);
    if (check) check(r.notes);
  }
});

test('double time: step 3 to steps 1 and half the loop + 1 with nudge 0.5; step 5 with nudge 0.4 to step 3 with nudge -0.3', () => {
  const r = E.doubleTimeLine([n(3, 2, 33), n(5, 1, 36, { nd: 0.4 })], { bars: 1 });
  assert.deepStrictEqual(r.map((x) => [x.s, x.nd]), [[1, 0.5], [3, -0.3], [9, 0.5], [11, -0.3]]);
  // Half time: the first half at half speed, the nudge folded into the start.
  assert.deepStrictEqual(E.halfTimeLine([n(1, 2, 33, { nd: 0.5 }), n(4, 1, 36), n(9, 1, 40)], { bars: 1 }).map((x) => [x.s, x.l]), [[3, 4], [8, 2]]);
});

test('roots: every note on its chord\'s root near it, with no slides; locked steps keep their notes', () => {
  const line = [n(0, 4, 36, { sl: true }), n(16, 4, 38), n(20, 4, 31)];
  const r = E.rootsLine(line, { bars: 2, chords: CHORDS, key: KEY, locks: locksAt(32, 20) });
  assert.deepStrictEqual(r, [{ s: 0, l: 4, m: 33, v: 0.8 }, { s: 16, l: 4, m: 41, v: 0.8 }, { s: 20, l: 4, m: 31, v: 0.8 }]);
});

test('a pickup into two locked steps gives null; otherwise the 2 steps before the bar lead into it', () => {
  const line = aMinorLine(4, 2);
  assert.strictEqual(E.pickupLine(line, { bars: 4, bar: 1, locks: locksAt(64, 14, 15) }), null);
  assert.strictEqual(E.pickupLine(line, { bars: 4, bar: 1, locks: locksAt(64, 15) }), null);
  assert.strictEqual(E.pickupLine([], { bars: 4, bar: 1 }), null);
  // Bar 0 wraps: the pickup sits at the loop's end.
  for (const [bar, at] of [[1, 14], [0, 62], [5, 14], [-1, 46]]) {
    const r = E.pickupLine(line, { bars: 4, bar, seed: 4 });
    assert.ok(r.some((x) => x.s === at), 'bar ' + bar);
    assert.ok(r.filter((x) => x.s >= at && x.s < at + 2).every((x) => x.m >= 23 && x.m <= 62));
  }
});

test('quantize: the grid, the start before the loop, one note per step, and the end where it was played', () => {
  const q = (notes, snap, bars) => E.quantize(notes, bars || 1, snap);
  const cases = [
    ['snap 4: 2.9 to 2', [{ start: 2.9, end: 4, m: 33 }], 4, [{ s: 2, l: 2, m: 33, v: 0.8 }]],
    ['snap 4: 3.1 to 4', [{ start: 3.1, end: 5.2, m: 33 }], 4, [{ s: 4, l: 1, m: 33, v: 0.8 }]],
    ['-0.5 to 0', [{ start: -0.5, end: 2, m: 33 }], 4, [{ s: 0, l: 2, m: 33, v: 0.8 }]],
    ['-0.7 dropped', [{ start: -0.7, end: 2, m: 33 }], 4, []],
    ['at the loop end dropped', [{ start: 15.6, end: 17, m: 33 }], 2, []],
    ['snap 0 keeps the feel as a nudge', [{ start: 4.23, end: 6, m: 33, v: 1.4 }], 0, [{ s: 4, l: 2, m: 33, v: 1, nd: 0.23 }]],
    ['the end stays where it was played: snapped start', [{ start: 3.7, end: 6.3, m: 33 }], 2, [{ s: 4, l: 2, m: 33, v: 0.8 }]],
    ['the end stays where it was played: start kept as a nudge', [{ start: 3.7, end: 6.3, m: 33 }], 0, [{ s: 4, l: 3, m: 33, v: 0.8, nd: -0.3 }]],
    ['snap 1 nudges by halves', [{ start: 4.3, end: 6, m: 33, v: 0.1, slide: true }], 1, [{ s: 4, l: 2, m: 33, v: 0.2, sl: true, nd: 0.5 }]],
    ['one note a step, the lowest', [{ start: 4.1, end: 5, m: 40 }, { start: 3.9, end: 5, m: 36 }], 2, [{ s: 4, l: 1, m: 36, v: 0.8 }]],
    ['no end: to the loop end, cut at the next', [{ start: 0, m: 33 }, { start: 8, m: 36 }], 2, [{ s: 0, l: 8, m: 33, v: 0.8 }, { s: 8, l: 8, m: 36, v: 0.8 }]],
    ['broken notes dropped', [{ start: NaN, end: 2, m: 33 }, { start: 1, end: 2, m: Infinity }, null], 2, []],
  ];
  for (const [what, notes, snap, want] of cases) assert.deepStrictEqual(q(notes, snap), want, what);
  for (const [notes, bars] of [[[], 1], [[{ start: 0, end: 16.4 }], 1], [[{ start: 0, end: 17 }], 2], [[{ start: 40 }], 4], [[{ start: 600, end: 700 }], 32]]) {
    assert.strictEqual(E.suggestBars(notes), bars, JSON.stringify(notes));
  }
});

test('fit to chords leaves skipped bars exactly as they were and puts each segment\'s riff on its root', () => {
  const line = [n(0, 2, 35), n(4, 2, 38), n(16, 2, 35), n(20, 2, 37), n(24, 2, 40), n(32, 4, 40), n(48, 2, 47)];
  const inSkipped = (x) => (x.s >= 16 && x.s < 32) || x.s >= 48;
  // The skip comes as a function of the bar (as the page gives it), an array or an object of bars.
  const skips = [['function', (b) => b === 1 || b === 3], ['array', [false, true, false, true]], ['object', { 1: true, 3: true }]];
  for (const [form, skip] of skips) {
    const r = E.fitToChords(line, CHORDS, KEY, 4, skip);
    assert.deepStrictEqual(r.filter(inSkipped), line.filter(inSkipped), form + ': skipped bars kept');
    // Bar 1 (Am): B moves down a tone onto A and the riff keeps its shape.
    assert.deepStrictEqual(r.filter((x) => x.s < 16).map((x) => x.m), [33, 36], form);
    // Bar 3 (C): E is the third, on the downbeat and a chord tone: the segment moves so it starts on C.
    assert.strictEqual(r.find((x) => x.s === 32).m % 12, 0, form);
  }
  // A function that skips nothing fits every bar, as no skip does.
  assert.deepStrictEqual(E.fitToChords(line, CHORDS, KEY, 4, () => false), E.fitToChords(line, CHORDS, KEY, 4, null));
  assert.notDeepStrictEqual(E.fitToChords(line, CHORDS, KEY, 4, null).filter(inSkipped), line.filter(inSkipped));
  assert.deepStrictEqual(E.fitToChords(line, [], KEY, 4, null), line);
  assert.deepStrictEqual(E.fitToChords([], CHORDS, KEY, 4, null), []);
});

test('thin and more space: the lightest notes go, locked ones stay; a ratio that is not a number gives 0.7', () => {
  const line = aMinorLine(4, 6);
  const locks = locksAt(64, ...line.filter((x, i) => i % 5 === 1).map((x) => x.s));
  for (const ratio of [0.7, NaN, undefined]) assert.strictEqual(E.thinLine(line, { bars: 4, locks, ratio }).length, Math.round(line.length * 0.7));
  assert.strictEqual(E.thinLine(line, { bars: 4, ratio: 0 }).length, 4, 'at least a note a bar');
  for (const tool of ['thinLine', 'spaceLine']) {
    const r = E[tool](line, { bars: 4, locks, ratio: 0 });
    for (const u of line) if (locks[u.s]) assert.ok(r.some((x) => x.s === u.s && x.m === u.m), tool + ' keeps the locked note at ' + u.s);
  }
  assert.deepStrictEqual(E.thinLine([], { bars: 2 }), []);
});

test('thinning weighs the metre: the downbeat outlasts step 8, which outlasts the beats, the 8ths and the 16ths', () => {
  // One bar of A (the root of Am) on steps 0, 3, 4, 6 and 8, alike in all but their place.
  const line = [0, 3, 4, 6, 8].map((s) => n(s, 1, 33));
  const cases = [[0.8, [0, 4, 6, 8]], [0.6, [0, 4, 8]], [0.4, [0, 8]], [0.2, [0]]];
  for (const [ratio, want] of cases) {
    const got = E.thinLine(line, { bars: 1, key: KEY, chords: [CHORDS[0]], ratio }).map((x) => x.s);
    assert.deepStrictEqual(got, want, 'ratio ' + ratio);
  }
  // A louder, longer off-beat note does not outweigh the downbeat.
  const heavy = [n(0, 1, 33, { v: 0.3 }), n(6, 8, 33, { v: 1 })];
  assert.deepStrictEqual(E.thinLine(heavy, { bars: 1, key: KEY, chords: [CHORDS[0]], ratio: 0.5 }).map((x) => x.s), [0]);
});

test('splice: the new bars inside the range, the base outside, a base note reaching in stops at the first new note', () => {
  const base = [n(0, 20, 33), n(20, 4, 36), n(36, 4, 40)];
  const fresh = [n(16, 2, 45), n(22, 20, 47, { sl: true }), n(40, 4, 48)];
  assert.deepStrictEqual(E.spliceBars(base, fresh, 1, 2), [n(0, 16, 33), n(16, 2, 45), { s: 22, l: 10, m: 47, v: 0.8, sl: true }, n(36, 4, 40)]);
});

test('arrangement parts: every part from one keeper, seeded; an empty keeper gives an empty part', () => {
  const line = aMinorLine(4, 8);
  for (const part of E.ARRANGE_PARTS) {
    const a = E.arrangeLine(line, { bars: 4, chords: CHORDS, seed: 2 }, part);
    assert.ok(a.length > 0, part);
    assert.deepStrictEqual(E.arrangeLine(line, { bars: 4, chords: CHORDS, seed: 2 }, part), a, part);
    assert.deepStrictEqual(E.arrangeLine([], { bars: 4 }, part), [], part);
  }
  // The breakdown holds a root in a bar left empty.
  const sparse = [n(0, 2, 33), n(2, 2, 40)];
  assert.ok(E.arrangeLine(sparse, { bars: 2, chords: CHORDS }, 'breakdown').some((x) => x.s === 16 && x.l === 16));
});

/** Every tool on one line, with its options: [name, run(line, opts), locks honoured]. Fitting to chords
    moves pitches only, so it keeps the line's rhythm as it came (mono when the line was). */
const TOOLS = [
  ['thinLine', (l, o) => E.thinLine(l, o), true],
  ['spaceLine', (l, o) => E.spaceLine(l, o), true],
  ['rootsLine', (l, o) => E.rootsLine(l, o), true],
  ['halfTimeLine', (l, o) => E.halfTimeLine(l, o), true],
  ['doubleTimeLine', (l, o) => E.doubleTimeLine(l, o), true],
  ...E.ARRANGE_PARTS.map((p) => ['arrangeLine ' + p, (l, o) => E.arrangeLine(l, o, p), true]),
  ['pickupLine', (l, o) => E.pickupLine(l, Object.assign({ bar: o.seed % o.bars }, o)), true],
  ['fitToChords', (l, o) => E.fitToChords(l, o.chords, o.key, o.bars, (b) => b === 1), false],
  ['compBars', (l, o) => E.compBars([l, E.thinLine(l, o)], Array.from({ length: o.bars }, (_, b) => b % 2), o).notes, true],
  ['spliceBars', (l, o) => E.spliceBars(l, E.rootsLine(l, { bars: o.bars }), 0, 1), false],
  ['fillLine', (l, o) => E.fillLine(l, Object.assign({ genre: o.seed % 2 ? 'house' : 'funk' }, o)).notes, false],
];

function randomLine(rng, bars) {
  const out = [];
  for (let s = rng.int(0, 3); s < bars * 16; s += rng.pick([1, 1, 2, 3, 4])) {
    const x = { s, l: rng.pick([1, 2, 4, 9]), m: rng.int(20, 70), v: Math.round(rng.next() * 100) / 100 };
    if (rng.chance(0.1)) x.sl = true;
    if (rng.chance(0.1)) x.nd = rng.pick([-0.4, 0.25, 0.5]);
    if (rng.chance(0.1)) x.gh = true;
    if (rng.chance(0.05)) out.push({ s, l: 3, m: x.m + 7, v: 0.5 }); // two notes on one step: not mono
    out.push(x);
  }
  return out;
}

test('every tool over every style\'s output and random lines: mono, inside the loop, locked steps kept, inputs untouched, seeded', () => {
  const rng = new E.Rng(77), lines = [];
  for (const bars of [1, 2, 4]) {
    const src = aMinorLine(bars, bars);
    for (const style of E.STYLE_IDS) {
      const v = E.generate(src, { bars, style, count: 1, pool: 2, baseSeed: 5 }).variations[0];
      if (v) lines.push([bars, style, v.notes]);
    }
    for (let k = 0; k < 4; k++) lines.push([bars, 'random ' + k, randomLine(rng, bars)]);
  }
  for (const [bars, what, line] of lines) {
    const steps = bars * 16;
    const locks = Array.from({ length: steps }, () => rng.chance(0.15));
    const opts = { bars, key: KEY, chords: CHORDS.slice(0, bars), locks, seed: rng.int(0, 99) };
    const frozenLine = deepFreeze(JSON.parse(JSON.stringify(line))), frozenOpts = deepFreeze(JSON.parse(JSON.stringify(opts)));
    // The locked notes as the engine reads them: at each locked step the first (the loudest), rounded.
    const lockedNotes = E.makeContext(line, { bars }).notes.filter((x, i, all) => locks[x.s] && (!i || all[i - 1].s !== x.s));
    for (const [name, run, honoursLocks] of TOOLS) {
      const label = name + ' on ' + what + ' (' + bars + ' bars)';
      const out = run(frozenLine, frozenOpts);
      assert.deepStrictEqual(run(frozenLine, frozenOpts), out, label + ': same seed, same line');
      if (out === null) { assert.strictEqual(name, 'pickupLine'); continue; }
      const loop = name === 'fillLine' ? Math.min(32, Math.max(bars, 4) * 4) * 16 : steps;
      for (let i = 0; i < out.length; i++) {
        const x = out[i];
        assert.ok(x.s >= 0 && x.l >= 1 && (name === 'spliceBars' || x.s + x.l <= loop), label + ': inside the loop ' + JSON.stringify(x));
        // Comping keeps a note held into a slide (the voice glides), and two locked notes stay as the user wrote them;
        // every other overlap is cut.
        const glide = i > 0 && ((name === 'compBars' && x.sl && out[i - 1].s < x.s) || (locks[x.s] && locks[out[i - 1].s]));
        if (i && name !== 'spliceBars' && name !== 'fitToChords' && !glide) assert.ok(out[i - 1].s + out[i - 1].l <= x.s, label + ': mono at ' + x.s);
        assert.ok(Number.isFinite(x.m) && Number.isFinite(x.v), label);
      }
      if (name === 'fitToChords') {
        const rhythm = (ns) => ns.map((x) => [x.s, x.l, x.v]);
        assert.deepStrictEqual(rhythm(out), rhythm(E.makeContext(line, { bars }).notes.map((x) => ({ s: x.s, l: x.l, v: +x.v.toFixed(2) }))), label + ': rhythm kept');
        const bar2 = (ns) => ns.filter((x) => x.s >= 16 && x.s < 32).map((x) => [x.s, x.m]);
        assert.deepStrictEqual(bar2(out), bar2(E.makeContext(line, { bars }).notes), label + ': the skipped bar as it was');
      }
      if (!honoursLocks) continue;
      for (const u of lockedNotes) {
        const o = out.filter((x) => x.s === u.s);
        assert.strictEqual(o.length, 1, label + ': the locked note at ' + u.s);
        assert.strictEqual(o[0].m, u.m, label + ': locked pitch at ' + u.s);
      }
      for (const x of out) if (locks[x.s]) assert.ok(lockedNotes.some((u) => u.s === x.s), label + ': a new note on locked step ' + x.s);
    }
  }
});

test('stem notes: a shared tuning taken out, quiet notes near loud ones dropped, starts 15 ms earlier, then 16ths', () => {
  const stem = [
    { t0: 0, t1: 0.24, m: 33, mf: 33.3, db: -6 }, { t0: 0.25, t1: 0.37, m: 36, mf: 36.28, db: -8 },
    { t0: 0.5, t1: 0.7, m: 40, mf: 39.7, db: -30 }, { t0: 1.01, t1: 1.2, m: 33, mf: 33.32, db: -7, slide: true },
  ];
  deepFreeze(stem);
  const clean = E.cleanStemNotes(stem, 120);
  assert.deepStrictEqual(clean.map((x) => [x.m, +x.t0.toFixed(3)]), [[33, 0], [36, 0.235], [33, 0.995]]);
  assert.ok(clean.every((x) => Math.abs(x.mf - Math.round(x.mf)) < 0.1), 'the tuning offset is gone');
  // Under 0.1 semitone, or fewer than 3 fractional pitches: no change of pitch.
  assert.deepStrictEqual(E.cleanStemNotes([{ t0: 0, m: 33, mf: 33.05 }, { t0: 1, m: 35, mf: 35.05 }, { t0: 2, m: 36, mf: 36.05 }], 120).map((x) => x.mf), [33.05, 35.05, 36.05]);
  assert.deepStrictEqual(E.cleanStemNotes([{ t0: 0, m: 33, mf: 33.4 }, { t0: 1, m: 35, mf: 35.4 }], 120).map((x) => x.mf), [33.4, 35.4]);
  // From t0 the notes are cleaned; without it they count from the first note as heard.
  assert.deepStrictEqual(E.fromStemNotes(stem, 120, 1, 0), [{ s: 0, l: 2, m: 33, v: 0.45 }, { s: 2, l: 1, m: 36, v: 0.4 }, { s: 8, l: 2, m: 33, v: 0.43, sl: true }]);
  assert.deepStrictEqual(E.fromStemNotes(stem, 120, 1).map((x) => x.s), [0, 2, 4, 8]);
  assert.deepStrictEqual(E.fromStemNotes([{ t0: NaN, m: 33 }, null], 120, 1, 0), []);
});

test('stem placement: the host tempo, then a tempo in the file name, then the heard one; else the bar line before the first note', () => {
  const notes = [{ t0: 3.1, m: 33 }];
  const cases = [
    ['the host tempo fits 2 bars', [notes, 4, 'bass.wav', 120, null], { bpm: 120, bars: 2, t0: 0, loop: true }],
    ['the name fits better', [notes, (4 * 240) / 124, 'bass 124bpm loop.wav', 120, null], { bpm: 124, bars: 4, t0: 0, loop: true }],
    ['a bare number in the name', [notes, (8 * 240) / 97, 'take_97_final', 120, null], { bpm: 97, bars: 8, t0: 0, loop: true }],
    ['out of range numbers are not tempos', [notes, (8 * 240) / 97, 'take_970_2024', 100, null], { bpm: 100, bars: 0, t0: 2.4, loop: false }],
    ['the heard tempo', [notes, (4 * 240) / 133, 'x', null, 133], { bpm: 133, bars: 4, t0: 0, loop: true }],
    ['nothing fits', [notes, 5.3, 'x', 100, null], { bpm: 100, bars: 0, t0: 2.4, loop: false }],
    ['no tempo at all', [[], 0, null, null, null], { bpm: 120, bars: 0, t0: 0, loop: false }],
  ];
  for (const [what, args, want] of cases) assert.deepStrictEqual(E.stemPlacement(...args), want, what);
});
