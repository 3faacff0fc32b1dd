'use strict';
// The per-note variation parity digest. The native test enumerates the same
// inputs in the same order (tests/native/playback/NoteVaryTest.cpp): keep both in step.
//   node notevary-digest.js          -> one JSON line {count, digest, perSeed}
//   node notevary-digest.js dump S   -> one line per input of seed S
const path = require('node:path');
const E = require(path.join(__dirname, '../../ui/engine'));

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);
function bits(x) { f32[0] = x; return u32[0]; }
function hex(x) { return x.toString(16).padStart(8, '0'); }

const SEEDS = [];
for (let i = 0; i < 64; i++) SEEDS.push(1 + i * 157);
SEEDS.push(9999);
const AMOUNTS = [];
for (let k = 0; k < 100; k += 3) AMOUNTS.push(Math.fround(k / 100));
AMOUNTS.push(1, 1.5, -0.25);
const STEP_LO = -1, STEP_HI = 511;
// on, tone, drive, len, oct, slide
const FLAGS = [[1, 1, 1, 1, 1, 1], [0, 1, 1, 1, 1, 1], [1, 0, 1, 1, 1, 1], [1, 1, 0, 0, 1, 0]];

function fnv(h, w) {
  for (let b = 0; b < 4; b++) {
    h = (h ^ ((w >>> (8 * b)) & 0xff)) >>> 0;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

function words(r) {
  return [bits(r.tone), bits(r.drive), bits(r.len), bits(r.pick), r.oct >>> 0, r.slide ? 1 : 0];
}

function settings(seed, amt, fl) {
  return { on: !!fl[0], tone: !!fl[1], drive: !!fl[2], len: !!fl[3], oct: !!fl[4], slide: !!fl[5], amt, seed };
}

function forSeed(seed, visit) {
  for (const amt of AMOUNTS)
    for (let fi = 0; fi < FLAGS.length; fi++)
      for (let step = STEP_LO; step <= STEP_HI; step++)
        visit(amt, fi, step, E.noteVary(settings(seed, amt, FLAGS[fi]), step));
}

function digest() {
  let all = 0x811c9dc5, count = 0;
  const perSeed = [];
  for (const seed of SEEDS) {
    let h = 0x811c9dc5;
    forSeed(seed, (amt, fi, step, r) => {
      for (const w of words(r)) { h = fnv(h, w); all = fnv(all, w); }
      count++;
    });
    perSeed.push(hex(h));
  }
  return { count, digest: hex(all), perSeed };
}

function dumpLines(seed) {
  const out = [];
  forSeed(seed, (amt, fi, step, r) => {
    out.push(`seed ${seed} amt ${hex(bits(amt))} flags ${fi} step ${step} -> ${words(r).map(hex).join(' ')}`);
  });
  return out;
}

module.exports = { digest, dumpLines, words, bits, hex, SEEDS };

if (require.main === module) {
  if (process.argv[2] === 'dump') process.stdout.write(dumpLines(Number(process.argv[3])).join('\n') + '\n');
  else process.stdout.write(JSON.stringify(digest()) + '\n');
}
