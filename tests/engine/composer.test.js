'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const zeros = () => new Array(32).fill(0);

test('a hats-only groove gives accents and no snare; too little or no drums give none', () => {
  const hatOnly = { mid: zeros(), hi: zeros().map((_, i) => (i % 2 ? 1 : 0.5)) };
  const h = E.drumGroove(hatOnly);
  assert.ok(h && !h.snareLike && h.conf === 0);
  assert.ok(h.snare.every((x) => x === 0));
  // the hats' accents: 0.6 of the hat level on odd steps, 0.25 on even ones
  assert.deepStrictEqual(h.acc.slice(0, 4), [0.125, 0.6, 0.125, 0.6]);
  assert.strictEqual(E.drumGroove({ mid: zeros(), hi: zeros().map((_, i) => (i < 3 ? 1 : 0)) }), null);
  assert.strictEqual(E.drumGroove({ mid: [1, 2], hi: [1, 2] }), null);
  assert.strictEqual(E.drumGroove(null), null);
  const snare = { mid: zeros(), hi: zeros().map((_, i) => (i % 2 ? 0.8 : 0.2)) };
  for (const p of [4, 12, 20, 28]) snare.mid[p] = 1;
  const g = E.drumGroove(snare);
  assert.ok(g.snareLike);
  assert.ok(g.conf > 0.9);
  assert.ok(g.snare[4] > 0.5 && g.snare[0] === 0);
  for (const k of ['snare', 'acc', 'mid', 'hi']) assert.ok(g[k].every(Number.isFinite), k);
});

test('equal hits on all four beats are not a snare, and the groove snap then moves nothing', () => {
  const even = { mid: zeros(), hi: zeros() };
  for (let p = 0; p < 32; p += 4) even.mid[p] = 1;
  const g = E.drumGroove(even);
  assert.ok(g && !g.snareLike);
  const line = aMinorLine(2, 4);
  const ctx = E.makeContext(line, { bars: 2, ranking: 'composer', drums: even });
  const out = E.grooveSnap(ctx.notes, ctx, new E.Rng(1), 1, true);
  assert.deepStrictEqual(out.map((n) => [n.s, n.l]), ctx.notes.map((n) => [n.s, n.l]));
});

test('the groove fit is neutral when no note is loud enough to judge', () => {
  const snare = { mid: zeros(), hi: zeros() };
  for (const p of [4, 12, 20, 28]) snare.mid[p] = 1;
  const soft = [{ s: 0, l: 2, m: 33, v: 0.3 }, { s: 4, l: 2, m: 36, v: 0.35 }];
  const ctx = E.makeContext(soft, { bars: 1, ranking: 'composer', drums: snare });
  const r = E.score(soft, ctx, 'groove', 0.5);
  assert.strictEqual(r.parts.Gv, 0.5);
  assert.ok(Number.isFinite(r.total));
});

test('composer cards with a drum groove carry the groove fit and stay in range', () => {
  const snare = { mid: zeros(), hi: zeros().map((_, i) => (i % 2 ? 0.9 : 0.3)) };
  for (const p of [4, 12, 20, 28]) snare.mid[p] = 1;
  const r = E.generate(aMinorLine(4, 2), { bars: 4, baseSeed: 5, style: 'random', ranking: 'composer', drums: snare, humanFeel: 0.6 });
  assert.strictEqual(r.variations.length, 8);
  for (const c of r.variations) {
    assert.ok(Number.isFinite(c.parts.Gv));
    for (const n of c.notes) assert.ok(n.m >= 23 && n.m <= 62);
  }
});

test('kick "follow" lands notes on the kicks and takes the measured kick timing', () => {
  const line = [{ s: 1, l: 3, m: 33, v: 0.9 }, { s: 6, l: 6, m: 36, v: 0.8 }];
  const kick = [1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0];
  const r = E.generateOne(line, { bars: 1, kick, kickRel: 'follow', kickDetail: { off: [0.1] }, locks: [], amount: 0 }, 'groove', 3);
  const starts = r.notes.map((n) => n.s);
  assert.ok(starts.includes(0) && starts.includes(8), JSON.stringify(r.notes));
  for (const n of r.notes) if (n.s === 0 || n.s === 8) assert.strictEqual(n.nd, 0.1);
});

test('human fit is 1 at the medians and lower away from them', () => {
  const med = { npb: 6, rep: 0.52, root: 0.6, ct: 0.86, push: 0.145, off16: 0.37, onKick: 0.18, len16: 0.58, len8: 0.3, reg: 32, oct: 0.011 };
  assert.ok(Math.abs(E.humanFit(med) - 1) < 1e-12);
  assert.ok(E.humanFit(Object.assign({}, med, { npb: 14 })) < 0.95);
  assert.strictEqual(E.humanFit({}), 0.5);
  const st = E.humanStats(aMinorLine(2, 1), E.makeContext(aMinorLine(2, 1), { bars: 2 }));
  for (const k of ['npb', 'rep', 'root', 'ct', 'push', 'off16', 'len16', 'len8', 'reg', 'oct']) assert.ok(Number.isFinite(st[k]), k);
  assert.ok(!('onKick' in st));
});

test('a two-bar composer line can land home: its bar 2 starts with bar 1 moved to bar 2\'s chord', () => {
  const line = [{ s: 0, l: 2, m: 33, v: 0.9 }, { s: 3, l: 2, m: 36, v: 0.8 }, { s: 6, l: 2, m: 40, v: 0.8 }, { s: 16, l: 8, m: 29, v: 0.9 }];
  const chords = E.parseChords('Am Dm', 2).chords;
  const ctx = E.makeContext(line, { bars: 2, ranking: 'composer', chords, key: { root: 9, scale: 0 } });
  const out = E.composePhrase(ctx.notes, ctx, new E.Rng(4), 0.8);
  const bar2 = out.filter((n) => n.s >= 16 && n.s < 24).map((n) => [n.s - 16, n.m]);
  assert.deepStrictEqual(bar2, [[0, 38], [3, 41], [6, 45]]);
});

test('a push never happens when the note after the bar line follows within 2 steps', () => {
  const chords = E.parseChords('Am F', 2).chords;
  const mkLine = (gap) => [{ s: 0, l: 8, m: 33, v: 0.9 }, { s: 8, l: 8, m: 40, v: 0.8 }, { s: 16, l: gap, m: 29, v: 0.9 }, { s: 16 + gap, l: 16 - gap, m: 36, v: 0.8 }];
  let pushed = 0;
  for (let seed = 1; seed <= 60; seed++) {
    for (const gap of [1, 6]) {
      const ctx = E.makeContext(mkLine(gap), { bars: 2, ranking: 'composer', chords, genre: 'funk', key: { root: 9, scale: 0 } });
      const out = E.splitChange(ctx.notes, ctx, new E.Rng(seed), 1);
      const moved = !out.some((n) => n.s === 16);
      if (gap < 2) assert.ok(!moved, `seed ${seed} gap ${gap}`);
      else if (moved) {
        pushed++;
        const p = out.find((n) => n.s === 14 || n.s === 15);
        assert.ok(p && p.m === 29 && p.s + p.l >= 18);
      }
    }
  }
  assert.ok(pushed > 5, 'pushes into the bar line should happen when there is room');
});

test('a two-rhythm idiom alternates its bars (Stop-Start)', () => {
  const line = [{ s: 0, l: 4, m: 33, v: 0.9 }, { s: 16, l: 4, m: 29, v: 0.9 }, { s: 32, l: 4, m: 36, v: 0.9 }];
  let found = 0;
  for (let seed = 1; seed <= 3000 && found < 3; seed++) {
    const r = E.generateOne(line, { bars: 3, genre: 'pop', amount: 1, key: { root: 9, scale: 0 } }, 'minimal', seed);
    if (r.idiom !== 'Stop-Start') continue;
    found++;
    const pos = (b) => r.notes.filter((n) => n.s >= b * 16 && n.s < b * 16 + 12).map((n) => n.s - b * 16);
    assert.deepStrictEqual(pos(0), [0, 2, 4, 6]);
    assert.deepStrictEqual(pos(2), [0, 2, 4, 6]);
    assert.deepStrictEqual(r.notes.filter((n) => n.s >= 16 && n.s < 32).map((n) => n.s - 16), [0, 2, 4, 6, 12, 14, 15]);
  }
  assert.ok(found > 0, 'no Stop-Start card in 3000 seeds');
});
