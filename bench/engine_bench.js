'use strict';
// Generation times of the page's variation engine: median and maximum wall time per generation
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
  return { med: (t[RUNS / 2 - 1] + t[RUNS / 2]) / 2, max: t[RUNS - 1] };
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
console.log('Variation engine: ms per generation (median / max of ' + RUNS + '); aim 8 bars <= 150 ms, 32 bars <= 600 ms');
console.log('bars  ranking   style           median      max');
for (const [bars, ranking, style, r] of rows) {
  console.log(String(bars).padStart(4) + '  ' + ranking.padEnd(9) + ' ' + style.padEnd(14) + r.med.toFixed(1).padStart(8) + r.max.toFixed(1).padStart(9));
}
console.log('one more 32-bar generation after warm-up: ' + first + ' ms (the page drops its worker when the first answer takes over 2500 ms)');
