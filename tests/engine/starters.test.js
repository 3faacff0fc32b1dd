'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E, aMinorLine } = require('./fixtures');

const CHORDS = E.parseChords('Am F C G', 4).chords;
/** Each bar's note starts, as "2,6,10,14". */
const barStarts = (ns, bars) => Array.from({ length: bars }, (_, b) => ns.filter((n) => Math.floor(n.s / 16) === b).map((n) => n.s % 16).join(','));
const positions = (pattern) => [...pattern].map((c, p) => (c === 'x' ? p : -1)).filter((p) => p >= 0).join(',');
const noMs = (r) => JSON.parse(JSON.stringify(r));
/** Mono, inside the loop, every note at least a step long. */
function assertPlayable(ns, steps, what) {
  for (let i = 0; i < ns.length; i++) {
    const n = ns[i];
    assert.ok(n.s >= 0 && n.s + n.l <= steps && n.l >= 1, what + ': note outside the loop ' + JSON.stringify(n));
    if (i) assert.ok(ns[i - 1].s + ns[i - 1].l <= n.s, what + ': overlap at ' + n.s);
  }
}

test('a 4-bar house starter over Am F C G: the bar pattern in bars 1 to 3, the phrase end in bar 4 only', () => {
  const ns = E.starterLine({ bars: 4, chords: CHORDS, genre: 'house' });
  assert.deepStrictEqual(barStarts(ns, 4), ['2,6,10,14', '2,6,10,14', '2,6,10,14', '2,6,10,12,14']);
  assert.deepStrictEqual(ns.filter((n) => n.s < 16).map((n) => n.m % 12), [9, 9, 9, 9], 'bar 1 plays A');
  // A 1-bar starter is never a phrase end.
  assert.deepStrictEqual(barStarts(E.starterLine({ bars: 1, chords: CHORDS, genre: 'house' }), 1), ['2,6,10,14']);
});

test('the phrase end comes every 4th bar and in the last bar, never in a 1-bar starter', () => {
  const END = '2,6,10,12,14', BAR = '2,6,10,14'; // house
  for (const [bars, ends] of [[1, []], [2, [2]], [4, [4]], [6, [4, 6]], [8, [4, 8]], [12, [4, 8, 12]]]) {
    const chords = Array.from({ length: bars }, (_, b) => CHORDS[b % 4]);
    const want = Array.from({ length: bars }, (_, b) => (ends.includes(b + 1) ? END : BAR));
    assert.deepStrictEqual(barStarts(E.starterLine({ bars, chords, genre: 'house' }), bars), want, bars + ' bars');
  }
});

test('Deep Pocket takes out the weak note nearest step 10 in every bar of 4 or more notes', () => {
  // Kicks on the beats (the default), so step 10 is weak; every 4th bar keeps its odd steps too.
  const cases = [
    ['house', ['2,6,14', '2,6,14', '2,6,14', '2,6,12,14']],
    ['pop', ['0,2,4,6,8,12,14', '0,2,4,6,8,12,14', '0,2,4,6,8,12,14', '0,2,4,6,8,12,14,15']],
    ['disco', ['0,2,4,6,8,12,14', '0,2,4,6,8,12,14', '0,2,4,6,8,12,14', '0,2,4,6,8,12,13,14,15']],
  ];
  for (const [genre, want] of cases) assert.deepStrictEqual(barStarts(E.starterLine({ bars: 4, chords: CHORDS, genre, foundation: 'pocket' }), 4), want, genre);
});

test('Movement walks into a changed root from the side of the note before it, one scale step closer each time', () => {
  // Over Am F C G (house): bar 1's A walks down into F, bar 4's G walks up into the A of bar 1.
  const move = E.starterLine({ bars: 4, chords: CHORDS, genre: 'house', foundation: 'movement' });
  const walk = (b) => move.filter((n) => n.s >= b * 16 + 12 && n.s < b * 16 + 16).map((n) => [n.s % 16, n.m]);
  const before = (b) => move.filter((n) => n.s < b * 16 + 12).pop().m;
  assert.deepStrictEqual([before(0), walk(0)], [33, [[12, 35], [14, 33], [15, 31]]], 'from above, down onto F (29)');
  assert.deepStrictEqual([before(3), walk(3)], [31, [[12, 28], [14, 29], [15, 31]]], 'from below, up onto A (33)');
  assert.deepStrictEqual([move.find((n) => n.s >= 16).m, move.find((n) => n.s >= 0).m], [29, 33], 'the roots walked into');
});

/** The bar and phrase-end patterns of the genres that do not follow the kick. *//** The bar and phrase-end patterns of the genres that do not follow the kick. */
const PATTERNS = {
  house: ['..x...x...x...x.', '..x...x...x.x.x.'], tech: ['..x...x...x...x.', '..x...x...xx..x.'], deep: ['x..x..x...x..x..', 'x..x..x...x.x.x.'],
  disco: ['x.x.x.x.x.x.x.x.', 'x.x.x.x.x.x.xxxx'], pop: ['x.x.x.x.x.x.x.x.', 'x.x.x.x.x.x.x.xx'], prog: ['.xxx.xxx.xxx.xxx', '.xxx.xxx.xxx.x.x'],
};

test('every genre without the kick flag plays its bar and its phrase end; a changing bar steps into the next root on 15', () => {
  for (const [genre, [r, end]] of Object.entries(PATTERNS)) {
    const p = { r, end };
    const ns = E.starterLine({ bars: 4, chords: CHORDS, genre });
    assert.deepStrictEqual(barStarts(ns, 4), [positions(p.r), positions(p.r), positions(p.r), positions(p.end)], genre);
    assertPlayable(ns, 64, genre);
    const on15 = ns.find((n) => n.s === 15);
    // A to F: the note on 15 is a semitone from the next root, F.
    if (on15) assert.ok([4, 6].includes(on15.m % 12), genre + ' step into F: ' + on15.m);
  }
  // Disco lifts its off-beat eighths an octave.
  const disco = E.starterLine({ bars: 2, chords: CHORDS, genre: 'disco' });
  assert.strictEqual(disco.find((n) => n.s === 2).m - disco.find((n) => n.s === 0).m, 12);
});

test('a genre not in the table writes the auto pattern, locked to the kick', () => {
  const kick = [1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0];
  const base = { bars: 2, chords: CHORDS, kick };
  const auto = E.starterLine(Object.assign({ genre: 'auto' }, base));
  for (const genre of ['polka', undefined, '__proto__', 42]) assert.deepStrictEqual(E.starterLine(Object.assign({ genre }, base)), auto, String(genre));
  const starts = new Set(auto.map((n) => n.s));
  for (let s = 0; s < 32; s++) if (kick[s % 16]) assert.ok(starts.has(s), 'kick at ' + s + ' is played');
  // The pattern note on 4 sits next to the kick on 3 and gives way.
  assert.ok(!starts.has(4) && !starts.has(20));
});

test('the three foundations: Deep Pocket even and short, Movement walking into changes, Hook seeded by genre and bars', () => {
  const o = { bars: 8, chords: CHORDS.concat(CHORDS), genre: 'funk', kick: [1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0] };
  const pocket = E.starterLine(Object.assign({ foundation: 'pocket' }, o));
  for (const n of pocket) {
    if (Math.floor(n.s / 16) % 4 !== 3) assert.strictEqual(n.s % 2, 0, 'pocket note on an odd step ' + n.s);
    assert.ok(n.l <= 3);
  }
  const move = E.starterLine(Object.assign({ foundation: 'movement' }, o));
  // Bar 1 (A) walks into F: positions 12, 14 and 15 are all played.
  assert.deepStrictEqual(move.filter((n) => n.s >= 12 && n.s < 16).map((n) => n.s), [12, 14, 15]);
  const hook = E.starterLine(Object.assign({ foundation: 'hook' }, o));
  assert.deepStrictEqual(E.starterLine(Object.assign({ foundation: 'hook' }, o)), hook);
  for (const [what, ns] of [['pocket', pocket], ['movement', move], ['hook', hook]]) {
    assertPlayable(ns, 128, what);
    assert.ok(ns.every((n) => n.m >= 23 && n.m <= 62), what + ' in the bass register');
  }
});

test('Write from chords: the Hook as the new line, the other two as the first cards, then cards from all three', () => {
  const o = { bars: 4, chords: CHORDS, genre: 'house', baseSeed: 5, count: 8 };
  const r = E.writeCards(o);
  assert.deepStrictEqual(r.original, E.starterLine(Object.assign({ foundation: 'hook' }, o)));
  assert.deepStrictEqual(Object.keys(r.foundations), ['hook', 'pocket', 'movement']);
  assert.deepStrictEqual(r.variations.slice(0, 2).map((c) => [c.id, c.style, c.foundation, c.score]), [['f-pocket', 'minimal', 'pocket', 0], ['f-movement', 'melodic', 'movement', 0]]);
  assert.strictEqual(r.variations.length, 8);
  for (const c of r.variations.slice(2)) {
    assert.ok(['hook', 'pocket', 'movement'].includes(c.from));
    assert.strictEqual(c.why.startsWith('From the '), c.from !== 'hook', c.why);
    assert.ok(c.parts.sim >= 0 && c.parts.sim <= 1);
  }
  assert.deepStrictEqual(noMs(E.writeCards(o).variations.map((c) => c.notes)), noMs(r.variations.map((c) => c.notes)));
  assert.strictEqual(E.writeCards(Object.assign({}, o, { count: 3 })).variations.length, 3);
});

test('fills only: a 2-bar line over phrases of 4 makes 16 bars with a fill at bars 4, 8, 12 and 16', () => {
  const line = aMinorLine(2, 3);
  for (const [genre, kinds] of [['funk', ['half', 'bar', 'half', 'bar']], ['house', ['pickup|none', 'pickup2', 'pickup|none', 'half']]]) {
    const r = E.fillLine(line, { bars: 2, phrase: 4, genre, seed: 3 });
    assert.strictEqual(r.bars, 16, genre);
    assert.deepStrictEqual(r.fills.map((f) => f.bar), [4, 8, 12, 16], genre);
    r.fills.forEach((f, i) => assert.ok(kinds[i].split('|').includes(f.kind), genre + ' fill ' + i + ': ' + f.kind));
    assertPlayable(r.notes, 256, genre);
    // Away from the phrase ends the line repeats as it was.
    assert.deepStrictEqual(r.notes.filter((n) => n.s >= 32 && n.s < 48).map((n) => [n.s - 32, n.m]), r.notes.filter((n) => n.s < 16).map((n) => [n.s, n.m]));
    assert.deepStrictEqual(E.fillLine(line, { bars: 2, phrase: 4, genre, seed: 3 }), r);
  }
  // Phrases of 8 over 32 bars at most.
  const long = E.fillLine(aMinorLine(8, 4), { bars: 8, phrase: 8, genre: 'funk', seed: 1 });
  assert.strictEqual(long.bars, 32);
  assert.deepStrictEqual(long.fills.map((f) => f.bar), [8, 16, 24, 32]);
  assert.deepStrictEqual(E.fillLine([], { bars: 2 }).notes, []);
});

test('rhythm cards: the user\'s notes on the grid\'s hits; no cards without two clear hits', () => {
  const line = aMinorLine(2, 3);
  const grid = Array.from({ length: 32 }, (_, p) => (p % 4 === 0 ? 1 : p % 4 === 2 ? 0.5 : p % 8 === 3 ? 0.35 : 0.05));
  const none = [
    ['all zero', new Array(32).fill(0)], ['one clear hit', [1].concat(new Array(31).fill(0.2))], ['too short', grid.slice(0, 16)],
    ['not numbers', new Array(32).fill('x')], ['negative', new Array(32).fill(-1)], ['no grid', null],
  ];
  for (const [what, g] of none) assert.deepStrictEqual(E.rhythmCards(line, g, 2, 8, 7), [], what);
  assert.deepStrictEqual(E.rhythmCards([], grid, 2, 8, 7), []);
  const cards = E.rhythmCards(line, grid, 2, 8, 7);
  assert.strictEqual(cards.length, 8);
  assert.deepStrictEqual(E.rhythmCards(line, grid, 2, 8, 7), cards);
  assert.strictEqual(new Set(cards.map((c) => c.name)).size, 8);
  const pitches = new Set(line.map((n) => n.m));
  for (const c of cards) {
    assert.strictEqual(c.style, 'rhythm');
    assertPlayable(c.notes, 32, c.name);
    for (const n of c.notes) {
      assert.ok(pitches.has(n.m), c.name + ' plays a pitch of the line');
      assert.ok(grid[n.s % 32] > 0.12 || n.s % 16 === 0, c.name + ' on a heard hit: ' + n.s);
    }
    assert.strictEqual(c.parts.lengthOnly, c.name.startsWith('Same hits · '));
  }
  assert.strictEqual(E.rhythmCards(line, grid, 2, 3, 7).length, 3);
});

test('rhythm cards leave 2 steps free around a taken hit unless the hit is strong (0.7 or more)', () => {
  // A busy line (8 notes a bar) over a grid of middling hits on every 8th and strong downbeats:
  // only hits 3 or more steps apart can be taken, so at most every 4th step plays.
  const line = Array.from({ length: 16 }, (_, i) => ({ s: i * 2, l: 2, m: 33 + (i % 5), v: 0.8 }));
  const grid = Array.from({ length: 32 }, (_, p) => (p % 16 === 0 ? 1 : p % 2 === 0 ? 0.5 : 0));
  const cards = E.rhythmCards(line, grid, 2, 8, 3);
  assert.ok(cards.length > 0);
  for (const c of cards) {
    const starts = c.notes.map((n) => n.s);
    for (let i = 1; i < starts.length; i++) {
      if (Math.floor(starts[i] / 16) === Math.floor(starts[i - 1] / 16)) assert.ok(starts[i] - starts[i - 1] >= 3, c.name + ': ' + starts.join(','));
    }
  }
  // A strong hit is taken however near: with every 8th strong, the busy recipes take 8ths side by side.
  const strong = Array.from({ length: 32 }, (_, p) => (p % 2 === 0 ? 1 : 0));
  assert.ok(E.rhythmCards(line, strong, 2, 8, 3).some((c) => c.notes.some((n, i) => i && n.s - c.notes[i - 1].s === 2)));
});
