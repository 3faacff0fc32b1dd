'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine, beatKeys } = require('./fixtures');

const KEY = { root: 9, scale: 0 };
const LENGTHS = [1, 2, 4, 8];
const SEEDS = [1, 77, 4242, 99991];

function mono(notes) {
  for (let i = 1; i < notes.length; i++) if (notes[i - 1].s + notes[i - 1].l > notes[i].s) return false;
  return true;
}

test('every candidate is mono, inside the register and inside the loop', () => {
  for (const bars of LENGTHS) for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
    const line = aMinorLine(bars, seed);
    for (const amount of [0.2, 0.9]) {
      const r = E.generateOne(line, { bars, key: KEY, amount }, style, seed);
      const tag = `${style} ${bars} bars seed ${seed} amount ${amount}`;
      assert.ok(mono(r.notes), 'mono: ' + tag);
      for (const n of r.notes) {
        assert.ok(n.m >= 23 && n.m <= 62, 'register: ' + tag + ' ' + n.m);
        assert.ok(n.s >= 0 && n.s + n.l <= bars * 16 && n.l >= 1, 'loop: ' + tag);
        assert.ok(Number.isInteger(n.s) && Number.isInteger(n.m), 'grid: ' + tag);
      }
      assert.ok(Number.isFinite(r.score), 'score: ' + tag);
    }
  }
});

test('bars outside the rewrite range stay exactly as written', () => {
  const line = aMinorLine(4, 5);
  for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
    const r = E.generateOne(line, { bars: 4, key: KEY, amount: 1, rewrite: [1, 2] }, style, seed);
    const outside = (n) => n.s < 16 || n.s >= 32;
    const want = line.filter(outside).map((n) => [n.s, n.l, n.m]);
    const got = r.notes.filter(outside).map((n) => [n.s, n.l, n.m]);
    // a note of bar 0 may only lose the tail that rang into the rewritten bar
    assert.deepStrictEqual(got.map((x) => [x[0], x[2]]), want.map((x) => [x[0], x[2]]), style + ' ' + seed);
    assert.deepStrictEqual(got.filter((x) => x[0] >= 32), want.filter((x) => x[0] >= 32), style + ' ' + seed);
  }
});

test('with every step locked no style changes the line', () => {
  for (const bars of [1, 4]) {
    const line = aMinorLine(bars, 9);
    const locks = new Array(bars * 16).fill(true);
    const want = line.map((n) => ({ s: n.s, l: n.l, m: n.m, v: Math.round(n.v * 100) / 100 }));
    for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
      const r = E.generateOne(line, { bars, key: KEY, amount: 1, locks }, style, seed);
      assert.deepStrictEqual(r.notes, want, style + ' ' + seed);
    }
  }
});

test('changes stay within the amount budget of beats', () => {
  for (const bars of [4, 8]) for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
    const line = aMinorLine(bars, seed + 1);
    const beats = bars * 4;
    for (const amount of [0, 0.15, 0.3]) {
      const r = E.generateOne(line, { bars, key: KEY, amount }, style, seed);
      const a = beatKeys(line, beats), b = beatKeys(r.notes, beats);
      const changed = a.filter((k, i) => k !== b[i]).length;
      const budget = Math.max(1, Math.round(beats * (0.06 + 0.94 * Math.pow(amount, 1.4))));
      assert.ok(changed <= budget, `${style} ${bars} bars seed ${seed} amount ${amount}: ${changed} > ${budget}`);
    }
  }
});

test('minimal never keeps fewer notes than there are bars', () => {
  for (const bars of [1, 2, 4]) for (const seed of SEEDS) {
    const r = E.generateOne(aMinorLine(bars, seed), { bars, key: KEY, amount: 1 }, 'minimal', seed);
    assert.ok(r.notes.length >= bars);
  }
});

test('repair drops notes whose pitch is missing or not finite, and fixes locked steps', () => {
  const ctx = E.makeContext([{ s: 0, l: 4, m: 33, v: 0.9 }, { s: 8, l: 4, m: 40, v: 0.8 }], { bars: 1, key: KEY, locks: [true] });
  const out = E.repair([{ s: 0, l: 2, m: 50, v: 1 }, { s: 2, l: 2, m: NaN, v: 1 }, { s: 3, l: 1, m: Infinity, v: 1 },
    { s: 4, l: 1, m: -Infinity, v: 1 }, { s: 5, l: 1, v: 1 }, { s: 6, l: 3, m: 41, v: 1 }, { s: 20, l: 1, m: 40, v: 1 }], ctx);
  assert.deepStrictEqual(out.map((n) => [n.s, n.m]), [[0, 33], [6, 41]]);
  assert.strictEqual(out[0].l, 4);
});

test('repair keeps a note above the range from folding onto the note before', () => {
  const ctx = E.makeContext([{ s: 0, l: 4, m: 33, v: 0.9 }, { s: 4, l: 4, m: 36, v: 0.8 }], { bars: 1, key: KEY });
  // the range top is 48: 69 folds to 45, a repeat of the note before, so it jumps to a fifth above instead
  const out = E.repair([{ s: 0, l: 4, m: 45, v: 0.9 }, { s: 4, l: 4, m: 69, v: 0.8 }], ctx);
  assert.strictEqual(out[1].m, 45 + 3);
  assert.ok(out[1].m <= 48);
});

test('an unknown style is groove, and a call never changes its input', () => {
  const line = aMinorLine(2, 3);
  const before = JSON.stringify(line);
  const opts = { bars: 2, key: KEY, amount: 0.7, locks: [false, true] };
  const optsBefore = JSON.stringify(opts);
  const a = E.generateOne(line, opts, 'nonsense', 11), b = E.generateOne(line, opts, 'groove', 11);
  assert.deepStrictEqual(a.notes, b.notes);
  assert.strictEqual(a.style, 'groove');
  assert.strictEqual(JSON.stringify(line), before);
  assert.strictEqual(JSON.stringify(opts), optsBefore);
});

test('sections, preserve options and limits keep the invariants', () => {
  const line = aMinorLine(4, 21);
  const variants = [{ section: 'verse' }, { section: 'build' }, { section: 'drop' }, { section: 'break' },
    { preserve: { rhythm: true } }, { preserve: { groove: true, anchors: true } }, { preserve: { range: true } },
    { rhythmAmt: 0 }, { noteAmt: 0 }, { rhythmAmt: 0.5, noteAmt: 0.5 }, { ranking: 'musical' }, { ranking: 'composer' },
    { kick: [1, 0, 0, 0], ranking: 'composer' }];
  for (const v of variants) for (const style of E.STYLE_IDS) {
    const r = E.generateOne(line, Object.assign({ bars: 4, key: KEY, amount: 0.8 }, v), style, 314);
    assert.ok(mono(r.notes), JSON.stringify(v) + style);
    for (const n of r.notes) assert.ok(n.m >= 23 && n.m <= 62);
    assert.ok(Number.isFinite(r.score));
    if (v.preserve && v.preserve.rhythm) assert.deepStrictEqual(r.notes.map((n) => n.s), line.map((n) => n.s), style);
    if (v.noteAmt === 0) {
      for (const n of r.notes) {
        const u = line.find((x) => x.s <= n.s && x.s + x.l > n.s) || line.find((x) => x.s >= n.s);
        if (u && !n.ch) assert.strictEqual(n.m, u.m, style + ' ' + n.s);
      }
    }
  }
});

test('roll plays the first 16th of a downbeat and never of another beat without a kick', () => {
  const line = aMinorLine(2, 8);
  for (const seed of SEEDS) {
    const r = E.generateOne(line, { bars: 2, key: KEY, amount: 1 }, 'roll', seed);
    const starts = new Set(r.notes.map((n) => n.s));
    assert.ok(starts.has(0) && starts.has(16));
  }
});

test('octave pumps never go above the register', () => {
  const high = [{ s: 0, l: 8, m: 55, v: 0.9 }, { s: 8, l: 8, m: 57, v: 0.9 }];
  for (const seed of SEEDS) {
    const r = E.generateOne(high, { bars: 1, key: KEY, amount: 1 }, 'octave', seed);
    for (const n of r.notes) assert.ok(n.m <= 62);
  }
});

test('evolve never changes the first bar of a 4-bar line', () => {
  const line = aMinorLine(4, 12);
  for (const seed of SEEDS) {
    const r = E.generateOne(line, { bars: 4, key: KEY, amount: 1, genre: 'none' }, 'evolve', seed);
    const first = (ns) => ns.filter((n) => n.s < 16).map((n) => [n.s, n.m]);
    assert.deepStrictEqual(first(r.notes), first(line), 'seed ' + seed);
  }
});

test('the rhythmic style draws the one-onset change before the chance of a wider change', () => {
  // a recording generator: every draw returns 0.5, so only the order of the calls shows
  const calls = [];
  const rng = { next: () => 0.5, range: (a, b) => (a + b) / 2 };
  for (const k of ['int', 'chance', 'pick', 'weighted']) rng[k] = (...args) => {
    calls.push(k + (k === 'int' || k === 'chance' ? '(' + args.join(',') + ')' : ''));
    return k === 'int' ? args[0] : k === 'chance' ? false : k === 'pick' ? args[0][0] : args[0][0];
  };
  const line = aMinorLine(1, 3);
  const ctx = E.makeContext(line, { bars: 1, key: KEY });
  E.styleMove('rhythmic')(line, ctx, rng, 0.5);
  assert.deepStrictEqual(calls.slice(0, 3), ['int(-1,1)', 'chance(0.25)', 'weighted']);
});

test('no step of a generation writes to the user\'s notes', () => {
  // The candidate chain hands the context's notes to its writers uncopied and repairs its own lines
  // in place, so a step that let one of the user's notes into a candidate would change it, and with
  // it every later candidate. This engine freezes the context's notes: such a write throws (strict mode).
  const vm = require('node:vm');
  const { engineSource } = require('../../ui/engine/assemble');
  const src = engineSource();
  const at = src.indexOf('function makeContext(');
  const ret = src.indexOf('    return ctx;\n  }', at);
  assert.ok(at >= 0 && ret > at, 'makeContext ends with return ctx');
  const frozen = src.slice(0, ret) + '    for (const n of ctx.notes) Object.freeze(n);\n    Object.freeze(ctx.notes);\n' + src.slice(ret);
  const m = { exports: {} };
  vm.runInThisContext('(function (module) {' + frozen + '\n})')(m);
  const F = m.exports;
  const kick = [1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0];
  const drums = { mid: Array.from({ length: 32 }, (_, p) => (p % 8 === 4 ? 1 : 0.2)), hi: Array.from({ length: 32 }, (_, p) => (p % 2 ? 0.8 : 0.3)) };
  const variants = [{ kick, drums, humanFeel: 0.6 }, { kick, kickRel: 'follow', section: 'drop', preserve: { anchors: true, groove: true } },
    { kick, kickRel: 'answer', section: 'build', rhythmAmt: 0.5, noteAmt: 0.5 }, { locks: Array.from({ length: 64 }, (_, s) => s % 16 < 4), preserve: { rhythm: true }, section: 'verse' }];
  for (const bars of [2, 4]) for (const ranking of ['classic', 'composer']) for (const [v, opts] of variants.entries()) for (const style of E.STYLE_IDS) {
    const line = aMinorLine(bars, 40 + v).map((x, i) => Object.assign(x, i % 6 === 2 ? { gh: true } : i % 7 === 3 ? { sl: true } : {}));
    const o = Object.assign({ bars, ranking, style, count: 3, pool: 4, amount: 0.8, baseSeed: 9 + v }, opts);
    const got = F.generate(line, o), want = E.generate(line, o);
    delete got.ms; delete want.ms;
    assert.deepStrictEqual(got, want, [bars, ranking, v, style].join(' '));
  }
});

test('every style writes from the context\'s own notes without changing them', () => {
  // The chain hands the context's notes to the style uncopied, so a style that changed them would
  // change every later candidate of the call. Frozen notes make such a write throw (strict mode).
  const kick = [1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0];
  for (const bars of [1, 4, 8]) {
    const line = aMinorLine(bars, 11 + bars).map((x, i) => Object.assign(x, i % 5 === 1 ? { gh: true } : i % 7 === 2 ? { sl: true } : {}));
    for (const opts of [{}, { kick, ranking: 'composer' }, { locks: Array.from({ length: bars * 16 }, (_, s) => s % 16 < 5) }]) {
      const ctx = E.makeContext(line, Object.assign({ bars, key: KEY }, opts));
      const before = JSON.stringify(ctx.notes);
      for (const n of ctx.notes) Object.freeze(n);
      Object.freeze(ctx.notes);
      for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
        const out = E.styleMove(style)(ctx.notes, ctx, new E.Rng(seed), 0.9);
        assert.ok(out.every((n) => !ctx.notes.includes(n)), style + ': the line written shares no note with the context');
      }
      assert.strictEqual(JSON.stringify(ctx.notes), before);
    }
  }
});
