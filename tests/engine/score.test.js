'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const KEY = { root: 9, scale: 0 };

test('an empty candidate scores -1', () => {
  const ctx = E.makeContext(aMinorLine(2, 1), { bars: 2, key: KEY });
  assert.strictEqual(E.score([], ctx, 'groove', 0.5).total, -1);
});

test('a copy of the line has similarity 1 and loses 0.8 of its identity', () => {
  const line = aMinorLine(2, 4);
  const ctx = E.makeContext(line, { bars: 2, key: KEY });
  const r = E.score(ctx.notes, ctx, 'groove', 0.5);
  assert.strictEqual(r.parts.sim, 1);
  const expectI = 1 - Math.min(1, 2.2 * Math.abs(1 - (1 - 0.78 * 0.5))) - 0.8;
  assert.ok(Math.abs(r.parts.I - expectI) < 1e-12);
});

test('line similarity of empty lines', () => {
  const line = aMinorLine(1, 2);
  assert.strictEqual(E.lineSim([], []), 1);
  assert.ok(Math.abs(E.lineSim(line, []) - 0.34) < 1e-12);
  assert.ok(Math.abs(E.lineSim(line, line) - 1) < 1e-12);
});

test('without a kick pattern K is 0.8, and the composer Kp too', () => {
  const line = aMinorLine(2, 6);
  const ctx = E.makeContext(line, { bars: 2, key: KEY, ranking: 'composer' });
  const r = E.score(ctx.notes, ctx, 'groove', 0.5);
  assert.strictEqual(r.parts.K, 0.8);
  assert.strictEqual(r.parts.Kp, 0.8);
});

test('composer gates charge what falls under each limit', () => {
  // the stated limits and weights; the candidates below bring every part under its limit somewhere
  const GATES = [['H', 0.62, 1.2], ['Kp', 0.5, 0.8], ['Pl', 0.5, 0.6], ['Dn', 0.45, 0.8], ['Tr', 0.45, 0.5], ['M', 0.4, 0.6], ['Sy', 0.45, 0.5]];
  const under = new Set();
  let checked = 0;
  for (let seed = 1; seed <= 60; seed++) {
    const line = aMinorLine(2, seed);
    const ctx = E.makeContext(line, { bars: 2, key: KEY, ranking: 'composer', kick: [1, 0, 0, 0] });
    const rng = new E.Rng(seed);
    const cands = [ctx.notes, line.map((n) => Object.assign({}, n, { m: n.m + rng.int(-7, 7) })), line.filter((n, i) => i % 3 === 0),
      line.map((n) => Object.assign({}, n, { s: Math.min(31, n.s + 1) }))];
    for (const c of cands) for (const style of ['groove', 'melodic', 'minimal']) {
      const p = E.score(c, ctx, style, 0.5).parts;
      let want = 0;
      for (const [k, lm, w] of GATES) { if (p[k] < lm) under.add(k); want += Math.max(0, lm - p[k]) * w; }
      assert.ok(Math.abs(p.gates - want) < 1e-9, `seed ${seed} ${style}: gates ${p.gates}, want ${want}`);
      checked++;
    }
  }
  assert.ok(checked > 0);
  assert.deepStrictEqual([...under].sort(), GATES.map((g) => g[0]).sort(), 'every gate is exercised');
});

test('scores stay finite where a division has nothing to divide (one note, a kick on every step)', () => {
  const one = [{ s: 0, l: 4, m: 33, v: 0.9 }];
  for (const ranking of ['classic', 'musical', 'composer']) {
    for (const kick of [undefined, new Array(16).fill(true)]) {
      const ctx = E.makeContext(one, { bars: 1, key: KEY, ranking, kick });
      for (const style of E.STYLE_IDS) {
        const r = E.score([{ s: 0, l: 4, m: 33, v: 0.9 }], ctx, style, 0.5);
        assert.ok(Number.isFinite(r.total), `${ranking} ${style}`);
        for (const k in r.parts) assert.ok(Number.isFinite(r.parts[k]), `${ranking} ${style} ${k}`);
      }
    }
  }
  const ctx = E.makeContext(one, { bars: 1, key: KEY, kick: new Array(16).fill(true) });
  assert.strictEqual(E.score(one, ctx, 'roll', 0.5).parts.S, 0.5);
  assert.strictEqual(E.score(one, ctx, 'melodic', 0.5).parts.M, 1);
});

test('the realism of a line is measured against the built-in prior', () => {
  const ll = E.corpusLL(aMinorLine(2, 3), 2);
  for (const k of ['beat', 'int', 'app']) assert.ok(Number.isFinite(ll[k]) && ll[k] < 0, k);
  assert.strictEqual(ll.n, 8);
  assert.deepStrictEqual(E.corpusLL([], 2), { beat: -3, int: -3, app: -3, n: 0 });
  let t = 0;
  for (const k in E.PRIOR.intervals) t += E.PRIOR.intervals[k];
  assert.ok(Math.abs(t - 1) < 1e-9);
  assert.ok(E.PRIOR.intervals[0] > E.PRIOR.intervals[7]);
});
