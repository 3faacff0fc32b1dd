'use strict';
// Small lines made in code for the engine tests.
const path = require('node:path');
const E = require(path.join(__dirname, '../../ui/engine'));

/** An A-minor line of `bars` bars, written from a seed so every bar differs a little. */
function aMinorLine(bars, seed) {
  const rng = new E.Rng(seed || 1);
  const scale = [33, 35, 36, 38, 40, 41, 43, 45];
  const out = [];
  for (let b = 0; b < bars; b++) {
    let s = b * 16;
    while (s < b * 16 + 16) {
      const l = rng.pick([1, 2, 2, 3, 4]);
      out.push({ s, l: Math.min(l, b * 16 + 16 - s), m: s % 16 === 0 ? 33 : rng.pick(scale), v: 0.6 + 0.3 * rng.next() });
      s += l + (rng.chance(0.3) ? 1 : 0);
    }
  }
  return out.filter((n) => n.s < bars * 16);
}

/** Notes starting in each beat, as "start:pitch class" text, for comparing beats (repair may move
    a note kept from the user's line by an octave to narrow a leap, so octaves are not compared). */
function beatKeys(notes, beats) {
  const keys = [];
  for (let q = 0; q < beats; q++) keys.push(notes.filter((n) => n.s >= q * 4 && n.s < q * 4 + 4).map((n) => n.s + ':' + (((n.m % 12) + 12) % 12)).join(','));
  return keys;
}

module.exports = { E, aMinorLine, beatKeys };
