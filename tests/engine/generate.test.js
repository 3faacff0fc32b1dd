'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const KEY = { root: 9, scale: 0 };
const NO_VERSION = 'No different version fits these settings. Raise the amount, turn off a Preserve option, or unlock more bars.';
const noMs = (r) => Object.assign({}, r, { ms: 0 });

test('the same line, options and base seed give the same cards, and each card rebuilds from its seed', () => {
  const line = aMinorLine(4, 17);
  for (const opts of [{ style: 'groove' }, { style: 'random', ranking: 'composer', kick: [1, 0, 0, 0] }, { style: 'melodic', ranking: 'musical', section: 'drop' }]) {
    const o = Object.assign({ bars: 4, baseSeed: 2024, amount: 0.6 }, opts);
    const a = E.generate(line, o), b = E.generate(line, o);
    assert.deepStrictEqual(noMs(a), noMs(b));
    assert.strictEqual(a.variations.length, 8);
    for (const c of a.variations) {
      assert.deepStrictEqual(E.generateOne(line, o, c.style, c.seed).notes, c.notes, c.name);
      assert.strictEqual(c.id, c.seed.toString(36));
    }
  }
});

test('a line whose every step is locked gets no cards and the no-version notice', () => {
  const line = aMinorLine(2, 3);
  for (const style of ['groove', 'chord', 'random']) {
    const r = E.generate(line, { bars: 2, baseSeed: 5, style, locks: new Array(32).fill(true), count: 3, pool: 4 });
    assert.deepStrictEqual(r.variations, []);
    assert.strictEqual(r.notice, NO_VERSION);
  }
  const empty = E.generate([], { bars: 2, baseSeed: 5 });
  assert.deepStrictEqual(empty.variations, []);
  assert.ok(!('notice' in empty));
  assert.strictEqual(empty.ms, 0);
});

test('a fill-in notice counts exactly the fill-in cards', () => {
  // a line of chord roots under a mostly locked loop leaves Chord Tones little to change
  const line = [{ s: 0, l: 8, m: 33, v: 0.9 }, { s: 8, l: 8, m: 40, v: 0.9 }, { s: 16, l: 8, m: 29, v: 0.9 }, { s: 24, l: 8, m: 36, v: 0.9 }];
  const locks = new Array(32).fill(true);
  for (let s = 24; s < 32; s++) locks[s] = false;
  let seen = 0;
  for (const baseSeed of [1, 2, 3]) {
    const r = E.generate(line, { bars: 2, baseSeed, style: 'chord', genre: 'none', locks, count: 6, pool: 6 });
    const fills = r.variations.filter((c) => c.fill).length;
    if (!fills) continue;
    seen++;
    const m = /The other (\d+) (is a|are) /.exec(r.notice);
    assert.ok(m, r.notice);
    assert.strictEqual(+m[1], fills);
    assert.ok(r.notice.startsWith('Chord Tones found '), r.notice);
    assert.ok(r.notice.includes('because your line already sits on the chord tones.'), r.notice);
    assert.ok(r.notice.endsWith(', marked "fill-in".'), r.notice);
    for (const c of r.variations.filter((x) => x.fill)) {
      assert.ok(c.why.startsWith('Fill-in · '));
      assert.ok(['melodic', 'step', 'octave'].includes(c.style));
    }
  }
  assert.ok(seen > 0, 'no generation needed fill-ins');
});

test('genre "none" never writes an idiom, and push idioms only appear under the composer ranking', () => {
  const line = aMinorLine(2, 44);
  const push = new Set(['Motown Push', 'Tumbao', 'Dotted Drive', 'Skip the One', 'Sixteenth Anticipation', 'Offbeat Push', 'Charleston', 'Clave Bass', 'Ghost Sixteenths', 'Laid-Back Two']);
  const idiomNames = new Set(E.IDIOMS.map((d) => d.name));
  let idioms = 0, pushSeen = 0;
  for (let seed = 1; seed <= 300; seed++) {
    const style = E.STYLE_IDS[seed % 12];
    assert.strictEqual(E.generateOne(line, { bars: 2, genre: 'none' }, style, seed).idiom, null);
    const c = E.generateOne(line, { bars: 2, ranking: seed % 2 ? 'classic' : 'musical' }, style, seed);
    if (c.idiom) { idioms++; assert.ok(idiomNames.has(c.idiom) && !push.has(c.idiom), c.idiom); }
    const k = E.generateOne(line, { bars: 2, ranking: 'composer', genre: 'funk' }, style, seed);
    if (push.has(k.idiom)) pushSeen++;
  }
  assert.ok(idioms > 30 && pushSeen > 0);
});

test('kick relationship "answer": no note holds a kick inside it', () => {
  const line = aMinorLine(2, 8);
  const kick = [1, 0, 0, 0];
  const r = E.generate(line, { bars: 2, baseSeed: 77, style: 'random', kick, kickRel: 'answer', ranking: 'composer' });
  assert.ok(r.variations.length > 0);
  for (const c of r.variations) for (const n of c.notes) {
    for (let s = n.s + 1; s < n.s + n.l; s++) assert.notStrictEqual(s % 4, 0, `${c.name}: note ${n.s}+${n.l}`);
  }
});

test('human feel 0 gives the same cards as no human feel', () => {
  const line = aMinorLine(2, 9);
  const o = { bars: 2, baseSeed: 31, style: 'random', ranking: 'composer' };
  assert.deepStrictEqual(E.generate(line, Object.assign({ humanFeel: 0 }, o)).variations, E.generate(line, o).variations);
  const h = E.generate(line, Object.assign({ humanFeel: 0.8 }, o));
  assert.ok(h.variations.every((c) => typeof c.parts.Hf === 'number'));
});

test('an unknown style gives Groove cards; ideas with rhythm preserved give a mix of styles', () => {
  const line = aMinorLine(2, 10);
  const r = E.generate(line, { bars: 2, baseSeed: 8, style: 'nonsense', genre: 'none' });
  assert.ok(r.variations.length > 0 && r.variations.every((c) => c.style === 'groove'));
  const grooveNames = E.STYLES.find((s) => s.id === 'groove').names;
  for (const c of r.variations) assert.ok(grooveNames.includes(c.name.replace(/ \d+$/, '')), c.name);
  const mix = E.generate(line, { bars: 2, baseSeed: 8, style: 'ideas', preserve: { rhythm: true } });
  assert.ok(new Set(mix.variations.map((c) => c.style)).size > 2);
  assert.ok(mix.variations.every((c) => !c.role));
});

test('style "random" names cards from each style\'s own list, counting each style on its own', () => {
  const line = aMinorLine(2, 12);
  const base = 96;
  const r = E.generate(line, { bars: 2, baseSeed: base, style: 'random', genre: 'none', count: 12 });
  const k = {};
  for (const c of r.variations) {
    const list = E.STYLES.find((s) => s.id === c.style).names;
    const n = k[c.style] || 0;
    k[c.style] = n + 1;
    assert.strictEqual(c.name, list[((base >>> 3) + n) % 6]);
  }
});

test('a section puts its name first and in the explanation', () => {
  const r = E.generate(aMinorLine(4, 2), { bars: 4, baseSeed: 3, style: 'step', section: 'build', genre: 'none', count: 3 });
  for (const c of r.variations) {
    assert.ok(c.name.startsWith('Build '), c.name);
    assert.ok(c.why.startsWith('Build · Step · keeps '), c.why);
    assert.strictEqual(c.section, 'build');
  }
});

test('cards differ from the excluded lines and from each other', () => {
  const line = aMinorLine(2, 13);
  const first = E.generate(line, { bars: 2, baseSeed: 40, style: 'groove', count: 4 });
  const again = E.generate(line, { bars: 2, baseSeed: 40, style: 'groove', count: 4, exclude: first.variations });
  const sigs = (r) => r.variations.map((c) => JSON.stringify(c.notes));
  for (const s of sigs(again)) assert.ok(!sigs(first).includes(s));
  assert.strictEqual(new Set(sigs(first)).size, first.variations.length);
});

test('the summary carries the key, chords in sharps and the line measures', () => {
  const chords = E.parseChords('Bbm Gb', 2).chords;
  const r = E.generate(aMinorLine(2, 1), { bars: 2, baseSeed: 1, chords, key: { root: 10, scale: 0 }, count: 1, pool: 2 });
  assert.deepStrictEqual(r.ctx.chords.map((c) => c.name), ['A♯m', 'F♯']);
  assert.deepStrictEqual(r.ctx.key, { root: 10, scale: 0, fit: 0 });
  for (const k of ['kickRatio', 'density', 'legato', 'autoChords']) assert.ok(k in r.ctx);
});

test('malformed lines and options give cards or nothing, never a throw or a bad note', () => {
  const line = [{ s: 0, l: 4, m: 33, v: 0.9 }, { s: 4, l: 2, m: NaN, v: 0.8 }, { s: 6, l: 2, m: 1e12 }, { s: 8, m: 40 }, { s: -3, l: 2, m: 36 },
    { s: 'x', m: 40 }, null, { s: 12, l: Infinity, m: 38, v: 'loud' }, { s: 999, l: 1, m: 40 }];
  const opts = { bars: 'two', key: { root: 'A' }, chords: ['Am', null, 5], kick: 'yes', locks: { 3: true }, rewrite: [1], drums: { mid: [1], hi: null },
    exclude: [null, 5, { notes: 'x' }], preserve: null, amount: 'lots', count: 3, pool: 3, baseSeed: 9 };
  for (const style of ['random', 'ideas', 'groove']) {
    const r = E.generate(line, Object.assign({ style }, opts));
    assert.ok(Array.isArray(r.variations));
    for (const c of r.variations) for (const n of c.notes) {
      for (const k of ['s', 'l', 'm', 'v']) assert.ok(Number.isFinite(n[k]), style + ' ' + k);
      assert.ok(n.m >= 0 && n.m <= 127);
    }
  }
  assert.deepStrictEqual(E.generate(null, null).variations, []);
  assert.deepStrictEqual(E.generate('nonsense').variations, []);
});
