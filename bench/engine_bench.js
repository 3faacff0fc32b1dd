'use strict';
// Generation times of the page's variation engine: minimum and median wall time per generation
// over 10 runs, for lines of 1 to 32 bars, each ranking, style "random" and one style forced short
// (Chord Tones on a line of chord roots, which runs the extra rounds and the fill-ins).
// Prints figures only; it never fails on time.
const path = require('node:path');
const E = require(path.join(__dirname, '../ui/engine'));

const RUNS = 10;
function line(bars) {
  const rng = new E.Rng(bars), out = [], scale = [33, 35, 36, 38, 40, 41, 43, 45];
  for (let b = 0; b < bars; b++) for (let s = b * 16; s < b * 16 + 16; s += rng.pick([2, 2, 3, 4])) out.push({ s, l: 2, m: rng.pick(scale), v: 0.8 });
  return out.filter((n) => n.s < bars * 16);
}
function roots(bars) {
  const out = [];
  for (let b = 0; b < bars; b++) out.push({ s: b * 16, l: 8, m: [33, 29, 36, 31][b % 4], v: 0.9 }, { s: b * 16 + 8, l: 8, m: [33, 29, 36, 31][b % 4] + 7, v: 0.8 });
  return out;
}
function time(fn) {
  const t = [];
  for (let i = 0; i < RUNS; i++) { const t0 = process.hrtime.bigint(); fn(); t.push(Number(process.hrtime.bigint() - t0) / 1e6); }
  t.sort((a, b) => a - b);
  return { min: t[0], med: (t[RUNS / 2 - 1] + t[RUNS / 2]) / 2 };
}
const rows = [];
for (const bars of [1, 4, 8, 16, 32]) {
  for (const ranking of ['classic', 'musical', 'composer']) {
    const kick = [1, 0, 0, 0];
    const r = time(() => E.generate(line(bars), { bars, ranking, kick, style: 'random', baseSeed: 12345 }));
    rows.push([bars, ranking, 'random', r]);
    const locks = [];
    for (let s = 0; s < bars * 16; s++) locks.push(s % 16 < 12);
    const f = time(() => E.generate(roots(bars), { bars, ranking, kick, style: 'chord', genre: 'none', locks, baseSeed: 12345 }));
    rows.push([bars, ranking, 'chord (short)', f]);
  }
}
const first = (() => { const t0 = Date.now(); E.generate(line(32), { bars: 32, style: 'random', baseSeed: 99 }); return Date.now() - t0; })();
console.log('Variation engine: ms per generation (min / median of ' + RUNS + '); aim 8 bars <= 150 ms, 32 bars <= 600 ms');
console.log('bars  ranking   style              min   median');
for (const [bars, ranking, style, r] of rows) {
  console.log(String(bars).padStart(4) + '  ' + ranking.padEnd(9) + ' ' + style.padEnd(14) + r.min.toFixed(1).padStart(8) + r.med.toFixed(1).padStart(9));
}
console.log('one more 32-bar generation after warm-up: ' + first + ' ms (the page drops its worker when the first answer takes over 2500 ms)');

// The starters, fills, rhythm cards and line tools on 8- and 32-bar lines. writeCards and fillLine run
// several generations each, so the page sends them to the worker like "generate".
const CHORD_TEXT = 'Am F C G';
const kick = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0];
const grid = Array.from({ length: 32 }, (_, p) => (p % 4 === 0 ? 1 : p % 4 === 2 ? 0.5 : 0.1));
const tools = [
  ['starterLine (hook)', (l, bars, chords) => E.starterLine({ bars, chords, kick, genre: 'funk', foundation: 'hook' })],
  ['writeCards', (l, bars, chords) => E.writeCards({ bars, chords, kick, genre: 'funk', baseSeed: 7 })],
  ['fillLine (funk)', (l, bars, chords) => E.fillLine(l, { bars, chords, kick, genre: 'funk', phrase: 4, seed: 7 })],
  ['fillLine (house)', (l, bars, chords) => E.fillLine(l, { bars, chords, kick, genre: 'house', phrase: 4, seed: 7 })],
  ['rhythmCards', (l, bars) => E.rhythmCards(l, grid, bars, 8, 7)],
  ['compBars', (l, bars) => E.compBars([l, roots(bars)], Array.from({ length: bars }, (_, b) => b % 2), {})],
  ['thinLine', (l, bars, chords) => E.thinLine(l, { bars, chords })],
  ['spaceLine', (l, bars, chords) => E.spaceLine(l, { bars, chords })],
  ['doubleTimeLine', (l, bars, chords) => E.doubleTimeLine(l, { bars, chords })],
  ['arrangeLine (chorus)', (l, bars, chords) => E.arrangeLine(l, { bars, chords, seed: 7 }, 'chorus')],
  ['pickupLine', (l, bars, chords) => E.pickupLine(l, { bars, chords, bar: 1, seed: 7 })],
  ['fitToChords', (l, bars, chords) => E.fitToChords(l, chords, null, bars, null)],
  ['quantize', (l, bars) => E.quantize(l.map((n) => ({ start: n.s + 0.3, end: n.s + n.l, m: n.m, v: n.v })), bars, 2)],
];
console.log('\nStarters, fills and line tools: ms per call (min / median of ' + RUNS + '); over about 50 ms runs on the worker');
console.log('tool                    bars       min   median');
for (const [name, fn] of tools) {
  for (const bars of [8, 32]) {
    const l = line(bars), chords = E.parseChords(Array(bars / 4).fill(CHORD_TEXT).join(' '), bars).chords;
    const r = time(() => fn(l, bars, chords));
    console.log(name.padEnd(22) + String(bars).padStart(6) + r.min.toFixed(1).padStart(10) + r.med.toFixed(1).padStart(9));
  }
}
