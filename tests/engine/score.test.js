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

test('line similarity matches a plain note-by-note reading on odd lines: fractional, negative and far starts, overlaps, zero lengths', () => {
  // The similarity looks notes up in per-step tables; a start outside them takes a scan. Both must
  // give what reading the definition note by note gives, to the last bit.
  const byStart = (a, b) => (a.s - b.s) || ((b.v || 0) - (a.v || 0));
  const prep = (ns) => ns.filter((n) => Number.isFinite(n.s) && Number.isFinite(n.m)).map((n) => ({ s: n.s, l: Number.isFinite(n.l) ? n.l : 1, m: n.m, v: n.v }))
    .map((n, i) => [n, i]).sort((x, y) => byStart(x[0], y[0]) || x[1] - y[1]).map((x) => x[0]);
  const partner = (b, s) => {
    let o = null;
    for (const n of b) if (n.s <= s && n.s + n.l > s) o = n;
    return o || b.find((n) => n.s > s) || null;
  };
  const pc = (m) => ((m % 12) + 12) % 12;
  function pitch(a, b, ctx) {
    let tw = 0, sc = 0;
    for (const n of a) {
      const w = Math.max(1, n.l) * (n.s % 4 === 0 ? 1.5 : 1), o = partner(b, n.s);
      tw += w;
      if (!o) continue;
      const c = ctx ? E.chordAtStep(ctx.chords, n.s) : null;
      if (o.m === n.m) sc += w;
      else if (pc(o.m) === pc(n.m)) sc += 0.75 * w;
      else if (c && c.tones.includes(pc(n.m)) && c.tones.includes(pc(o.m))) sc += 0.35 * w;
    }
    return tw ? sc / tw : 1;
  }
  function sim(x, y, ctx) {
    const a = prep(x), b = prep(y);
    const sa = [...new Set(a.map((n) => n.s))], sb = new Set(b.map((n) => n.s));
    let hit = 0;
    for (const s of sa) hit += sb.has(s) ? 1 : sb.has(s - 1) || sb.has(s + 1) ? 0.4 : 0;
    const rhythm = !a.length && !b.length ? 1 : hit / Math.max(sa.length, sb.size);
    let t = 0, c = 0;
    for (const n of a) { const o = b.find((q) => q.s === n.s); if (o) { t += Math.min(n.l, o.l) / Math.max(n.l, o.l); c++; } }
    return 0.45 * rhythm + 0.42 * (0.5 * pitch(a, b, ctx) + 0.5 * pitch(b, a, ctx)) + 0.13 * (c ? t / c : 1);
  }
  const rng = new E.Rng(31);
  const oddStart = () => rng.pick([() => rng.int(0, 40), () => rng.int(0, 40) + rng.pick([0.5, 0.25]), () => -rng.int(1, 6), () => 5000 + rng.int(0, 3), () => rng.int(0, 40)])();
  const ctx = E.makeContext(aMinorLine(4, 2), { bars: 4, key: KEY, chords: E.parseChords('Am F C G', 4).chords });
  for (let k = 0; k < 300; k++) {
    const line = () => Array.from({ length: rng.int(0, 14) }, () => ({ s: oddStart(), l: rng.pick([0, 1, 2, 3, 6, 0.5, -1, 12, 9000]), m: rng.int(24, 50), v: rng.pick([0.5, 0.8, undefined]) }));
    const a = line(), b = k % 3 ? line() : a.map((n) => Object.assign({}, n, { m: n.m + rng.pick([0, 12, 2]) }));
    for (const c of [null, ctx]) assert.strictEqual(E.lineSim(a, b, c), sim(a, b, c), JSON.stringify([a, b]));
  }
});
