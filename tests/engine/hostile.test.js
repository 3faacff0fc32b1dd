'use strict';
// Requests no page sends but a damaged project or message could: each gives cards or a message,
// finishes (a count or a bar number of a billion must not make the engine loop for good) and
// never shows NaN or a throw.
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const shownText = (r) => r.variations.map((c) => c.name + ' ' + c.why).concat(r.notice ? [r.notice] : []).join('\n');

test('absurd card counts, pools and line sizes are cut to what the engine can write', () => {
  const line = aMinorLine(2, 5);
  for (const style of ['groove', 'ideas']) {
    const r = E.generate(line, { bars: 2, style, baseSeed: 3, count: 1e9, pool: 1e9 });
    assert.ok(r.variations.length >= 1 && r.variations.length <= 64, style + ': ' + r.variations.length);
  }
  // A hundred thousand notes in two bars: kept to four a step, so generating still ends.
  const flood = Array.from({ length: 100000 }, (_, i) => ({ s: (i * 7) % 32, l: 1, m: 30 + (i % 20) }));
  const r = E.generate(flood, { bars: 2, style: 'groove', baseSeed: 3, count: 2 });
  assert.ok(Array.isArray(r.variations));
  for (const c of r.variations) assert.ok(c.notes.every((n) => Number.isFinite(n.m) && n.s < 32));
});

test('genre and section names that every object has, or that are not text, count as none', () => {
  const line = aMinorLine(2, 5);
  const table = [['genre', '__proto__'], ['genre', 'constructor'], ['genre', 'toString'], ['genre', 7],
    ['section', { a: 1 }], ['section', 5], ['section', 'hasOwnProperty']];
  for (const [k, v] of table) {
    for (const style of ['groove', 'ideas']) {
      const o = { bars: 2, style, baseSeed: 3, count: 3, ranking: 'composer', ideaPick: 'v2', [k]: v };
      const r = E.generate(line, o);
      assert.ok(r.variations.length > 0, k + '=' + String(v) + ' ' + style);
      assert.doesNotMatch(shownText(r), /NaN|undefined|\[object/, k + '=' + String(v));
    }
  }
});

test('a line without one usable pitch explains its cards without NaN', () => {
  for (const m of [NaN, Infinity, 'E1', null]) {
    const r = E.generate([{ s: 0, l: 2, m }], { bars: 2, style: 'groove', baseSeed: 3, count: 3 });
    assert.doesNotMatch(shownText(r), /NaN/, String(m));
  }
});

test('chord text for a billion bars gives the engine\'s longest loop, and odd text a message', () => {
  assert.strictEqual(E.parseChords('Am F', 1e9).chords.length, 32);
  assert.strictEqual(E.parseChords('Am F', Infinity).chords.length, 32);
  assert.strictEqual(E.parseChords('Am F', NaN).chords.length, 2);
  const long = E.parseChords(Array(5000).fill('Am').join(' '), 4);
  assert.strictEqual(long.chords.length, 4);
  for (const text of ['🎸 Am', '\u202eAm', '__proto__']) assert.match(E.parseChords(text, 4).error, /isn't a chord Tarnwell knows/);
  // Ten thousand characters in one word are quoted by their start.
  for (const text of ['-'.repeat(10000), 'Am' + '-Zq'.repeat(3000), 'X' + '🎸'.repeat(5000)]) {
    const { error } = E.parseChords(text, 4);
    assert.ok(error.length < 200, error.length);
    assert.match(error, /^"[^"]{24}…"/u);
  }
});

test('the starters, fills, rhythm cards and line tools take damaged arguments without a throw, NaN or an endless loop', () => {
  const line = aMinorLine(2, 5);
  const junk = [null, undefined, 'x', 7, {}, [null, 5, 'n', { s: NaN }, { s: 1e12, m: 33 }, { s: 0, m: 1e300, l: -4, v: Infinity }]];
  const optJunk = [null, undefined, 'x', { bars: 1e9, phrase: -3, chords: 'Am', kick: 'x', key: { root: NaN }, locks: 7, seed: NaN, bar: 1e12, ratio: -1, genre: '__proto__', count: 1e9 },
    { bars: -5, chords: [null, { root: 'C' }], kick: [NaN], drums: { mid: 'x' }, register: Infinity, foundation: 'toString' }];
  const calls = [];
  for (const l of junk.concat([line])) {
    for (const o of optJunk) {
      calls.push(['starterLine', () => E.starterLine(o)], ['fillLine', () => E.fillLine(l, o).notes]);
      for (const t of ['thinLine', 'spaceLine', 'rootsLine', 'halfTimeLine', 'doubleTimeLine', 'pickupLine']) calls.push([t, () => E[t](l, o)]);
      calls.push(['arrangeLine', () => E.arrangeLine(l, o, 'chorus')], ['compBars', () => E.compBars([l, l], o && o.locks ? [0, 1] : o, o).notes]);
    }
    for (const bars of [NaN, -1, 1e9, '4', 2]) {
      calls.push(['rhythmCards', () => E.rhythmCards(l, new Array(32).fill(1), bars, 1e9, NaN).flatMap((c) => c.notes)]);
      calls.push(['fitToChords', () => E.fitToChords(l, [null, 'Am', { root: 9 }], { root: 'x' }, bars, 'skip')]);
      calls.push(['spliceBars', () => E.spliceBars(l, l, bars, 1e12)]);
      calls.push(['quantize', () => E.quantize(Array.isArray(l) ? l.map((n) => n && { start: n.s, end: n.l, m: n.m, v: n.v }) : l, bars, 'x')]);
      calls.push(['fromStemNotes', () => E.fromStemNotes(Array.isArray(l) ? l.map((n) => n && { t0: n.s, t1: n.l, m: n.m, db: n.v }) : l, bars, bars, bars)]);
    }
  }
  calls.push(['writeCards', () => E.writeCards({ bars: 2, count: 3, chords: 'x', genre: 7, baseSeed: NaN }).variations.flatMap((c) => c.notes)]);
  calls.push(['stemPlacement', () => [E.stemPlacement(null, NaN, { toString: null }, -1, Infinity)]]);
  for (const [name, run] of calls) {
    const out = run();
    if (out === null) continue;
    assert.ok(Array.isArray(out), name);
    assert.doesNotMatch(JSON.stringify(out), /null|NaN/, name + ': ' + JSON.stringify(out).slice(0, 200));
  }
});
