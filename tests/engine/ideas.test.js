'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const noMs = (r) => Object.assign({}, r, { ms: 0 });

test('idea cards are named by role in turn and repeat exactly', () => {
  const line = aMinorLine(4, 7);
  for (const ideaPick of ['v2', undefined]) {
    const o = { bars: 4, baseSeed: 123, style: 'ideas', ideaPick, chords: E.parseChords('Am F C G', 4).chords };
    const a = E.generate(line, o), b = E.generate(line, o);
    assert.deepStrictEqual(noMs(a), noMs(b));
    assert.deepStrictEqual(a.variations.map((c) => c.name), ['Catchy', 'Groove', 'Melodic', 'Deep', 'Catchy 2', 'Groove 2', 'Melodic 2', 'Deep 2']);
    for (const c of a.variations) {
      assert.strictEqual(c.seed, E.hashSeed(123, 'idea-card', c.role, c.name.endsWith(' 2') ? 2 : 1));
      assert.strictEqual(c.style, c.role === 'deep' ? 'minimal' : c.role === 'melodic' ? 'melodic' : 'groove');
      assert.ok(c.why.startsWith(c.name.replace(/ 2$/, '') + ': '));
      assert.ok(typeof c.parts.hook === 'number' && typeof c.parts.sim === 'number');
      for (const n of c.notes) assert.ok(n.m >= 23 && n.m <= 62 && n.s >= 0 && n.s + n.l <= 64);
    }
    assert.strictEqual(a.notice, null);
  }
  const v2 = E.generate(line, { bars: 4, baseSeed: 123, style: 'ideas', ideaPick: 'v2' });
  assert.ok(v2.variations.some((c) => c.twin));
});

test('the earlier idea picker does not depend on the genre', () => {
  const line = aMinorLine(2, 8);
  const a = E.ideaCards(line, { bars: 2, baseSeed: 9, genre: 'tech' }), b = E.ideaCards(line, { bars: 2, baseSeed: 9, genre: 'house' });
  assert.deepStrictEqual(a.variations.map((c) => c.notes), b.variations.map((c) => c.notes));
});

test('an empty line gives no idea cards', () => {
  const r = E.generate([], { bars: 2, style: 'ideas', baseSeed: 1 });
  assert.deepStrictEqual(r.variations, []);
});

test('Deep is thinned below the sparsest other card, never under 2 notes', () => {
  const line = aMinorLine(2, 30);
  const r = E.generate(line, { bars: 2, baseSeed: 55, style: 'ideas', ideaPick: 'v2' });
  const real = (c) => c.notes.filter((n) => !n.gh).length;
  const others = r.variations.filter((c) => c.role !== 'deep').map(real);
  for (const c of r.variations.filter((x) => x.role === 'deep')) assert.ok(real(c) >= 2 && real(c) <= Math.max(2, Math.min(...others) - 1), String(real(c)));
});

test('describeIdea', () => {
  assert.strictEqual(E.describeIdea([], 1), 'empty');
  const d = E.describeIdea([{ s: 0, l: 4, m: 33 }, { s: 6, l: 2, m: 45 }, { s: 16, l: 4, m: 33 }, { s: 22, l: 2, m: 45 }], 2);
  assert.strictEqual(d, 'sparse, some syncopation, one note, 3 octave jumps, repeats');
});

test('no style and neither idea picker changes a note that starts on a locked step', () => {
  const styles = E.STYLE_IDS.concat(['ideas']);
  for (const bars of [2, 4]) for (const seed of [3, 11]) {
    // a line with a locked high E3 on step 13 and a locked note of 12 steps in the last bar
    const last = (bars - 1) * 16;
    const line = aMinorLine(bars, seed).filter((n) => (n.s + n.l <= 12 || n.s >= 16) && n.s + n.l <= last)
      .concat([{ s: 13, l: 2, m: 52, v: 0.8 }, { s: last, l: 12, m: 33, v: 0.9 }]);
    const locks = new Array(bars * 16).fill(false);
    for (let s = 0; s < bars * 16; s++) if (s % 16 >= 12 || s >= last) locks[s] = true;
    const chords = E.parseChords(bars === 2 ? 'Am F' : 'Am F C G', bars).chords;
    const want = line.filter((n) => locks[n.s]).map((n) => [n.s, n.l, n.m]).sort((x, y) => x[0] - y[0]);
    for (const genre of ['auto', 'tech', 'deep', 'house']) for (const style of styles) for (const ideaPick of style === 'ideas' ? ['v2', 'v1'] : [undefined]) {
      const r = E.generate(line, { bars, baseSeed: seed * 7 + 1, style, ideaPick, genre, chords, locks, count: 8, kick: [1, 0, 0, 0], humanFeel: 0.5 });
      for (const c of r.variations) {
        const got = c.notes.filter((n) => locks[n.s]).map((n) => [n.s, n.l, n.m]);
        assert.deepStrictEqual(got, want, [style, ideaPick, genre, bars, seed, c.name].join(' '));
      }
    }
  }
});

test('a section name the engine does not know behaves as "all"', () => {
  const line = aMinorLine(2, 12);
  for (const style of ['groove', 'ideas']) {
    const o = { bars: 2, baseSeed: 77, style, ideaPick: 'v2' };
    const all = E.generate(line, Object.assign({ section: 'all' }, o)), chorus = E.generate(line, Object.assign({ section: 'chorus' }, o));
    assert.deepStrictEqual(noMs(chorus), noMs(all), style);
    for (const c of chorus.variations) assert.ok(!/chorus/i.test(c.name) && c.section === 'all', c.name);
  }
});
