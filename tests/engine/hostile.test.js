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
