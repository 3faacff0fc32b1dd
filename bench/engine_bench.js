'use strict';
// Generation times of the page's variation engine: minimum and median wall time per generation
// over 10 runs, for lines of 1 to 32 bars, each ranking, style "random" and one style forced short
// (Chord Tones on a line of chord roots, which runs the extra rounds and the fill-ins), then every
// style under every ranking on the bench's line and on a dense one.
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
// Every style under every ranking at 8 and 32 bars, on the bench's own line (about 6 notes a bar) and
// on a dense one (about 9 a bar: 16ths and 8ths), the runs of all cells interleaved so that a busy
// machine slows every cell alike. Aims: 150 ms at 8 bars, 600 ms at 32 bars, every cell.
function dense(bars) {
  const rng = new E.Rng(1000 + bars), out = [], scale = [31, 33, 36, 38, 40, 43, 45, 48];
  for (let b = 0; b < bars; b++) {
    for (let s = b * 16; s < b * 16 + 16; s += rng.pick([1, 2, 2, 2, 2])) out.push({ s, l: rng.chance(0.3) ? 2 : 1, m: s % 16 === 0 ? 33 : rng.pick(scale), v: 0.6 + 0.3 * rng.next() });
  }
  return out;
}
const GRID_RUNS = 5, AIM = { 8: 150, 32: 600 }, RANKINGS = ['classic', 'musical', 'composer'], GRID_STYLES = E.STYLE_IDS.concat(['random']);
function styleGrid(name, make) {
  for (const bars of [8, 32]) {
    const l = make(bars), cells = [];
    for (const style of GRID_STYLES) for (const ranking of RANKINGS) cells.push({ style, ranking, t: [] });
    for (let r = 0; r < GRID_RUNS; r++) {
      for (const c of cells) {
        const t0 = process.hrtime.bigint();
        E.generate(l, { bars, ranking: c.ranking, kick: [1, 0, 0, 0], style: c.style, baseSeed: 12345 });
        c.t.push(Number(process.hrtime.bigint() - t0) / 1e6);
      }
    }
    const stat = (t) => { const a = t.slice().sort((x, y) => x - y); return { min: a[0], med: a[a.length >> 1] }; };
    console.log('\n' + name + ' line, ' + bars + ' bars (' + (l.length / bars).toFixed(1) + ' notes a bar): ms per generation, min / median of ' + GRID_RUNS + '; aim <= ' + AIM[bars] + ' ms');
    console.log('style       ' + RANKINGS.map((r) => r.padStart(15)).join(''));
    let worst = null;
    for (const style of GRID_STYLES) {
      const row = cells.filter((c) => c.style === style).map((c) => {
        const s = stat(c.t);
        if (!worst || s.med > worst.med) worst = Object.assign({ at: style + '/' + c.ranking }, s);
        return (s.min.toFixed(0) + ' / ' + s.med.toFixed(0)).padStart(15);
      });
      console.log(style.padEnd(12) + row.join(''));
    }
    console.log('slowest: ' + worst.at + ' ' + worst.min.toFixed(1) + ' / ' + worst.med.toFixed(1) + ' ms (aim <= ' + AIM[bars] + ' ms: ' + (worst.med <= AIM[bars] ? 'met' : 'missed') + ')');
  }
}
const first = (() => { const t0 = Date.now(); E.generate(line(32), { bars: 32, style: 'random', baseSeed: 99 }); return Date.now() - t0; })();
console.log('Variation engine: ms per generation (min / median of ' + RUNS + '); aim 8 bars <= 150 ms, 32 bars <= 600 ms');
console.log('bars  ranking   style              min   median');
for (const [bars, ranking, style, r] of rows) {
  console.log(String(bars).padStart(4) + '  ' + ranking.padEnd(9) + ' ' + style.padEnd(14) + r.min.toFixed(1).padStart(8) + r.med.toFixed(1).padStart(9));
}
console.log('one more 32-bar generation after warm-up: ' + first + ' ms (the page drops its worker when the first answer takes over 2500 ms)');
styleGrid('Bench', line);
styleGrid('Dense', dense);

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
console.log('tool                    bars       min   median   aim');
const TOOL_AIM = { 'writeCards 8': 150 };
for (const [name, fn] of tools) {
  for (const bars of [8, 32]) {
    const l = line(bars), chords = E.parseChords(Array(bars / 4).fill(CHORD_TEXT).join(' '), bars).chords;
    const r = time(() => fn(l, bars, chords));
    const aim = TOOL_AIM[name + ' ' + bars];
    console.log(name.padEnd(22) + String(bars).padStart(6) + r.min.toFixed(1).padStart(10) + r.med.toFixed(1).padStart(9) + (aim ? ('<= ' + aim).padStart(9) + (r.med <= aim ? ' met' : ' missed') : ''));
  }
}
