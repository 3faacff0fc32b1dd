'use strict';
// The engine's stated rules, each checked through the engine's own entry points over
// enough cases that a changed constant or a flipped condition shows.
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const KEY = { root: 9, scale: 0 };
const SEEDS = [1, 7, 42];
const loud = (ns) => ns.map((n) => Object.assign({}, n, { v: 1 }));

test('the break section keeps notes on 8th-note multiples, holds them to the next, at velocity 0.78 or less', () => {
  let capped = 0;
  for (const bars of [2, 4]) for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
    const line = loud(aMinorLine(bars, seed));
    const r = E.generateOne(line, { bars, key: KEY, amount: 0.8, section: 'break' }, style, seed);
    const what = style + ' ' + seed;
    for (const n of r.notes) assert.ok(n.v <= 0.78 + 1e-9, what + ' v ' + n.v);
    capped += r.notes.filter((n) => Math.abs(n.v - 0.78) < 1e-9).length;
    r.notes.forEach((n, i) => {
      assert.strictEqual(n.s % 8, 0, what + ' start ' + n.s);
      const next = i + 1 < r.notes.length ? r.notes[i + 1].s : bars * 16;
      assert.strictEqual(n.s + n.l, next, what + ' holds to the next note');
    });
  }
  assert.ok(capped > 0, 'the loud lines are capped at 0.78, not softened further');
});

test('preserve groove brings back every user note on a beat or an "&"; preserve range keeps the register', () => {
  for (const bars of [2, 4]) for (const style of E.STYLE_IDS) for (const seed of SEEDS) {
    const line = aMinorLine(bars, seed + 3);
    const what = style + ' ' + seed;
    const g = E.generateOne(line, { bars, key: KEY, amount: 1, preserve: { groove: true } }, style, seed);
    const starts = new Set(g.notes.map((n) => n.s));
    for (const u of line) if (u.s % 2 === 0) assert.ok(starts.has(u.s), what + ': the note at ' + u.s + ' is back');
    const lo = Math.min(...line.map((n) => n.m)), hi = Math.max(...line.map((n) => n.m));
    const r = E.generateOne(line, { bars, key: KEY, amount: 1, preserve: { range: true } }, style, seed);
    for (const n of r.notes) assert.ok(n.m >= Math.max(23, lo) && n.m <= Math.min(62, Math.max(hi, lo + 7)), what + ' pitch ' + n.m);
  }
});

test('the pushes draw their length, mode, on and mid-bar chances from the genre table, in that order', () => {
  // a recording generator: every chance is refused, so only the asked chances show
  const asked = (genre, a, line) => {
    const calls = [];
    const rng = { next: () => 0.99, int: (x) => x, range: (x) => x, pick: (l) => l[0], weighted: (l) => l[0], chance: (p) => { calls.push(p); return false; } };
    const ns = line || aMinorLine(2, 5);
    const ctx = E.makeContext(ns, { bars: 2, key: KEY, ranking: 'composer', genre });
    E.splitChange(ctx.notes, ctx, rng, a);
    return calls.slice(0, 4);
  };
  const TABLE = { funk: [0.6, 0.6], garage: [0.55, 0.6], pop: [0.45, 0.3], disco: [0.4, 0.3], deep: [0.45, 0.35], house: [0.35, 0.4], tech: [0.3, 0.55], prog: [0.3, 0.5] };
  const near = (x, y) => Math.abs(x - y) < 1e-12;
  for (const a of [0, 0.5, 1]) {
    for (const genre of Object.keys(TABLE)) {
      const [pp, p16] = TABLE[genre];
      const got = asked(genre, a);
      const want = [p16, 0.55, Math.min(0.95, pp * (0.6 + a)), pp * 0.35 * (0.5 + a)];
      assert.ok(got.every((x, i) => near(x, want[i])), genre + ' ' + a + ': ' + got + ' for ' + want);
    }
    // a genre not in the table: clamp(0.2 + 0.6 * the user's syncopation, 0.25, 0.6) and 0.45
    const someOff = [0, 3, 4, 6, 8, 11, 16, 19, 20, 24, 27, 28].map((s) => ({ s, l: 1, m: 33, v: 0.8 }));
    const got = asked('auto', a, someOff);
    const sync = E.makeContext(someOff, { bars: 2, key: KEY }).userSync;
    assert.ok(sync > 0.1 && sync < 0.6, 'the line sits inside the clamp: ' + sync);
    const pp = Math.min(0.6, Math.max(0.25, 0.2 + 0.6 * sync));
    const want = [0.45, 0.55, Math.min(0.95, pp * (0.6 + a)), pp * 0.35 * (0.5 + a)];
    assert.ok(got.every((x, i) => near(x, want[i])), 'auto ' + a + ': ' + got + ' for ' + want);
  }
});

test('"answer" moves a note right after a kick one step on only when the kick lasts 1.5 steps or more', () => {
  const line = [{ s: 1, l: 3, m: 33, v: 0.9 }, { s: 6, l: 2, m: 36, v: 0.8 }];
  const kick = new Array(16).fill(0);
  kick[0] = 1;
  for (const [len, start] of [[1, 1], [1.4, 1], [1.5, 2], [3, 2]]) {
    const r = E.generateOne(line, { bars: 1, key: KEY, kick, kickRel: 'answer', kickDetail: { lenSteps: len }, amount: 0 }, 'groove', 3);
    assert.strictEqual(r.notes[0].s, start, 'kick length ' + len);
  }
});

test('idea cards busier than their role wants are thinned to ceil(wanted * (1.5 + 0.8a)), human feel moving wanted toward 6 a bar', () => {
  // a sparse line of 2 notes a bar: every role's wanted count is its floor (bars, or 1.5 bars)
  const bars = 2;
  const four = [{ s: 0, l: 4, m: 33, v: 0.9 }, { s: 8, l: 4, m: 40, v: 0.8 }, { s: 16, l: 4, m: 36, v: 0.9 }, { s: 24, l: 4, m: 40, v: 0.8 }];
  const five = four.concat([{ s: 28, l: 2, m: 43, v: 0.8 }]);
  const mult = { catchy: 1, groove: 1.25, melodic: 1.4, deep: 0.6 };
  let atLimit = 0;
  for (const line of [four, five]) for (const hf of [0, 0.5, 1]) for (const a of [0, 0.5, 1]) for (const ideaPick of ['v2', 'v1']) {
    const own = line.length;
    const r = E.ideaCards(line, { bars, key: KEY, baseSeed: 11, amount: a, humanFeel: hf, ideaPick, chords: E.parseChords('Am F', bars).chords });
    for (const c of r.variations.filter((x) => x.role !== 'deep')) {
      let w = Math.max(1.5 * bars, own * mult[c.role]);
      if (hf > 0) {
        const tg = bars * 6 * (c.role === 'melodic' ? 1.15 : 1);
        w = Math.exp(Math.log(w) * (1 - 0.5 * hf) + Math.log(tg) * 0.5 * hf);
      }
      const lim = Math.ceil(w * (c.twin ? 0.5 : 1) * (1.5 + 0.8 * a));
      const real = c.notes.filter((n) => !n.gh).length;
      assert.ok(real <= lim, `${c.name} hf ${hf} a ${a} ${ideaPick}: ${real} notes over ${lim}`);
      if (real === lim) atLimit++;
    }
  }
  assert.ok(atLimit >= 40, 'cards were thinned to their limits: ' + atLimit);
});

test('with no third in the line the chords decide major or minor: on the root by quality, elsewhere by the thirds they hold', () => {
  // roots and fifths of C only: the line itself cannot tell
  const line = [0, 4, 8, 12, 16, 20, 24, 28].map((s, i) => ({ s, l: 4, m: i % 2 ? 43 : 36, v: 0.8 }));
  const key = (text) => E.detectKeyFull(line, text === null ? null : E.parseChords(text, 4).chords);
  assert.strictEqual(key(null).root, 0);
  const CASES = [
    ['C', 1], ['Cm', 0], ['C Cm Cm Cm', 0], ['C Am Eb Ab', 1], // chords on the root alone vote
    ['Am', 1], ['Em', 1], ['Eb', 0], ['Ab', 0], ['Am Eb Ab Eb', 0], ['Em Ab Am Em', 1], // off the root: E votes major, Eb minor
  ];
  for (const [chords, scale] of CASES) {
    const k = key(chords);
    assert.deepStrictEqual([k.root, k.scale, k.from], [0, scale, 'chords'], chords);
  }
  // no third anywhere: the chords say nothing, and nothing else does either
  for (const chords of ['C5', 'Csus4 F5']) assert.ok(key(chords).unsure && key(chords).from !== 'chords', chords);
});

test('the drop section puts fills in bars 4, 8 ... at chance 0.7, and in the last bar of a shorter line at 0.45', () => {
  // a fill: four 16ths in the bar's last beat at velocities 0.78, 0.83, 0.88, 0.93
  const fillBars = (notes, bars) => {
    const out = [];
    for (let b = 0; b < bars; b++) {
      const beat = notes.filter((n) => n.s >= b * 16 + 12 && n.s < b * 16 + 16);
      if (beat.length === 4 && beat.every((n, k) => n.s === b * 16 + 12 + k && n.l === 1 && Math.abs(n.v - (0.78 + 0.05 * k)) < 1e-9)) out.push(b);
    }
    return out;
  };
  const runs = 80;
  for (const [bars, fillAt, chance] of [[4, 3, 0.7], [8, 3, 0.7], [2, 1, 0.45], [3, 2, 0.45]]) {
    let hits = 0;
    for (let seed = 1; seed <= runs; seed++) {
      const line = aMinorLine(bars, seed);
      const r = E.generateOne(line, { bars, key: KEY, amount: 0.2, section: 'drop' }, 'minimal', seed);
      const got = fillBars(r.notes, bars).filter((b) => !(bars >= 8 && b === 7)); // bar 8 of 8 also takes phrase-end fills
      for (const b of got) assert.ok(bars >= 4 ? b % 4 === 3 : b === bars - 1, bars + ' bars, seed ' + seed + ': a fill in bar ' + (b + 1));
      if (got.includes(fillAt)) hits++;
    }
    assert.ok(Math.abs(hits / runs - chance) < 0.15, bars + ' bars: fills in ' + hits + ' of ' + runs);
  }
});
