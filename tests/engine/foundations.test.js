'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E } = require('./fixtures');

test('hashSeed is FNV-1a over the values written one after another', () => {
  assert.strictEqual(E.hashSeed(), 2166136261);
  assert.strictEqual(E.hashSeed('a'), 3826002220);
  assert.strictEqual(E.hashSeed('ab', 'c'), E.hashSeed('a', 'bc'));
  assert.strictEqual(E.hashSeed(12, 'x'), E.hashSeed('12x'));
  assert.strictEqual(E.hashSeed(null, undefined), E.hashSeed('nullundefined'));
});

test('the seeded generator matches mulberry32 and takes its seed modulo 2^32', () => {
  assert.strictEqual(new E.Rng(0).next(), 0.26642920868471265);
  const a = new E.Rng(0), b = new E.Rng(4294967296);
  for (let i = 0; i < 20; i++) assert.strictEqual(a.next(), b.next());
  const r = new E.Rng(7);
  for (let i = 0; i < 200; i++) {
    const x = r.int(2, 5);
    assert.ok(x >= 2 && x <= 5 && Number.isInteger(x));
  }
  assert.strictEqual(new E.Rng(3).weighted(['a', 'b', 'c'], [0, 0, 0]), 'a');
});

test('output notes are rounded, folded into MIDI range and carry only set flags', () => {
  // snapToKey passes every note through the output normaliser; each pitch is in the key given
  const norm = (n) => E.snapToKey([n], { root: n.m === 128 ? 8 : 0, scale: 1 })[0];
  const cases = [
    [{ s: 0, l: 2, m: 128, v: 0.855, nd: 0, sl: false }, { s: 0, l: 2, m: 116, v: 0.86 }],
    [{ s: 1, l: 1, m: -1, v: 0.5, gh: true, ch: false }, { s: 1, l: 1, m: 11, v: 0.5, gh: true }],
    [{ s: 2, l: 1, m: 40, v: 0.5, nd: 0.123, sl: true }, { s: 2, l: 1, m: 40, v: 0.5, sl: true, nd: 0.12 }],
    [{ s: 3, l: 1.005, m: 60, v: 1 }, { s: 3, l: 1.01, m: 60, v: 1 }],
  ];
  for (const [inp, want] of cases) assert.deepStrictEqual(norm(inp), want);
});

test('a huge or non-finite pitch never hangs the normaliser and a non-finite one is dropped', () => {
  const out = E.snapToKey([{ s: 0, l: 1, m: 1e12, v: 0.5 }, { s: 1, l: 1, m: NaN, v: 0.5 }, { s: 2, l: 1, m: Infinity, v: 0.5 },
    { s: 3, l: 1, m: -Infinity, v: 0.5 }], { root: 0, scale: 6 });
  assert.strictEqual(out.length, 1);
  assert.ok(out[0].m >= 0 && out[0].m <= 127);
});

test('pitches too large for exact octave counts still fold into MIDI range and the bass register', () => {
  const huge = [1e12, -1e12, 1e17, -1e17, 2 ** 53 + 2, 1e300, -1e300, Number.MAX_VALUE, -Number.MAX_VALUE];
  const ctx = E.makeContext([{ s: 0, l: 4, m: 33, v: 0.9 }], { bars: 1, key: { root: 9, scale: 0 } });
  for (const m of huge) {
    const out = E.snapToKey([{ s: 0, l: 1, m, v: 0.5 }], { root: 0, scale: 1 });
    assert.strictEqual(out.length, 1, String(m));
    assert.ok(Number.isInteger(out[0].m) && out[0].m >= 0 && out[0].m <= 127, m + ' -> ' + out[0].m);
    const rep = E.repair([{ s: 0, l: 2, m, v: 0.9 }], ctx);
    assert.strictEqual(rep.length, 1, String(m));
    assert.ok(rep[0].m >= E.LO && rep[0].m <= E.HI, m + ' -> ' + rep[0].m);
  }
});

test('note names', () => {
  assert.strictEqual(E.noteName(21), 'A0');
  assert.strictEqual(E.noteName(-1), 'B-2');
  assert.strictEqual(E.noteName(60), 'C4');
  assert.strictEqual(E.noteName(61), 'C♯4');
});

test('the engine exports the names the page calls', () => {
  for (const k of ['SCALES', 'SCALE_NAMES', 'PC', 'LO', 'HI', 'STYLES', 'STYLE_IDS', 'MB_BARS', 'GENRES', 'IDIOMS', 'PRIOR', 'BASELINE',
    'hashSeed', 'Rng', 'parseChords', 'makeContext', 'generateOne', 'repair', 'score', 'lineSim', 'chordName', 'noteName']) {
    assert.ok(k in E, k);
  }
  assert.strictEqual(E.BASELINE, E.PRIOR);
  assert.strictEqual(E.LO, 23);
  assert.strictEqual(E.HI, 62);
  assert.strictEqual(E.MB_BARS.length, 45);
  assert.strictEqual(E.IDIOMS.length, 49);
  assert.deepStrictEqual(E.STYLE_IDS, ['groove', 'melodic', 'funky', 'octave', 'minimal', 'creative', 'drive', 'step', 'roll', 'chord', 'rhythmic', 'evolve']);
});
