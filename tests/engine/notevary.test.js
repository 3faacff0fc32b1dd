'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const E = require(path.join(__dirname, '../../ui/engine'));
const D = require('./notevary-digest.js');

function readGolden() {
  const g = { rows: [] };
  for (const line of fs.readFileSync(path.join(__dirname, '../data/notevary-golden.txt'), 'utf8').split('\n')) {
    const p = line.trim().split(/\s+/);
    if (p[0] === 'digest') { g.digest = p[1]; g.count = Number(p[2]); }
    if (p[0] === 'case') g.rows.push({ seed: +p[1], amtBits: p[2], flags: +p[3], step: +p[4], words: p.slice(6) });
  }
  return g;
}

const FLAGS = [[1, 1, 1, 1, 1, 1], [0, 1, 1, 1, 1, 1], [1, 0, 1, 1, 1, 1], [1, 1, 0, 0, 1, 0]];
function floatOfBits(h) { return new Float32Array(new Uint32Array([parseInt(h, 16)]).buffer)[0]; }

test('noteVary: neutral when off, without amount or before the line', () => {
  const neutral = { tone: 0, drive: 0, len: 1, pick: 1, oct: 0, slide: false };
  assert.deepStrictEqual(E.noteVary({ on: false, amt: 1, seed: 1 }, 3), neutral);
  assert.deepStrictEqual(E.noteVary({ on: true, amt: 0, seed: 1 }, 3), neutral);
  assert.deepStrictEqual(E.noteVary({ on: true, amt: -0.5, seed: 1 }, 3), neutral);
  assert.deepStrictEqual(E.noteVary({ on: true, amt: 1, seed: 1 }, -1), neutral);
});

test('noteVary: a missing feature flag counts as on', () => {
  for (let step = 0; step < 64; step++)
    assert.deepStrictEqual(E.noteVary({ on: true, amt: 0.7, seed: 5 }, step),
      E.noteVary({ on: true, amt: 0.7, seed: 5, tone: true, drive: true, len: true, oct: true, slide: true }, step));
});

test('noteVary: the golden table', () => {
  const g = readGolden();
  assert.ok(g.rows.length >= 8);
  for (const r of g.rows) {
    const f = FLAGS[r.flags];
    const s = { on: !!f[0], tone: !!f[1], drive: !!f[2], len: !!f[3], oct: !!f[4], slide: !!f[5], amt: floatOfBits(r.amtBits), seed: r.seed };
    assert.deepStrictEqual(D.words(E.noteVary(s, r.step)).map(D.hex), r.words, JSON.stringify({ ...s, step: r.step }));
  }
});

test('noteVary: the parity digest equals the native one', () => {
  const g = readGolden();
  const d = D.digest();
  assert.strictEqual(d.count, g.count);
  assert.strictEqual(d.digest, g.digest, 'digest differs: run the native test "the page\'s noteVary gives the same bits" to see the first differing input');
});

test('noteVary: amounts above 1 act as 1, the one keeps its length and octave, one feature off leaves the rest, ranges and rates', () => {
  const f = Math.fround;
  let offOne = 0, oct = 0, slide = 0, shortened = 0, steps = 0, toneOnOne = 0;
  for (const seed of [1, 77, 4242, 9999]) {
    for (let step = 0; step < 512; step++) {
      const full = E.noteVary({ on: true, amt: 1, seed }, step);
      assert.deepStrictEqual(E.noteVary({ on: true, amt: 1.5, seed }, step), full, `seed ${seed} step ${step}: amount 1.5`);
      for (const k of ['tone', 'drive', 'len', 'oct', 'slide']) {
        const off = E.noteVary({ on: true, amt: 1, seed, [k]: false }, step);
        const neutral = E.noteVary({ on: false, amt: 1, seed }, step)[k];
        for (const j of ['tone', 'drive', 'len', 'pick', 'oct', 'slide']) {
          assert.deepStrictEqual(off[j], j === k ? neutral : full[j], `seed ${seed} step ${step}: ${k} off changed ${j}`);
        }
      }
      for (const a of [0.25, 1]) {
        const r = E.noteVary({ on: true, amt: a, seed }, step);
        assert.ok(Math.abs(r.tone) <= f(1.2 * a) + 1e-6, 'tone ' + r.tone);
        assert.ok(r.drive === 0 || (r.drive >= f(0.3 * a) - 1e-6 && r.drive <= a + 1e-6), 'drive ' + r.drive);
        assert.ok(r.len === 1 || (r.len >= f(0.3) && r.len <= 0.65 + 1e-6), 'len ' + r.len);
        assert.ok(r.pick >= 1 - 0.4 * a - 1e-6 && r.pick <= 1 + 0.4 * a + 1e-6, 'pick ' + r.pick);
        assert.ok(r.oct === 0 || r.oct === 12);
      }
      steps++;
      if (step % 16 === 0) {
        assert.strictEqual(full.len, 1, `seed ${seed} step ${step}: the one keeps its length`);
        assert.strictEqual(full.oct, 0, `seed ${seed} step ${step}: the one keeps its octave`);
        if (full.tone !== 0) toneOnOne++;
      } else {
        offOne++;
        if (full.oct) oct++;
        if (full.len !== 1) shortened++;
      }
      if (full.slide) slide++;
    }
  }
  assert.ok(toneOnOne > 0, 'the one still varies its tone');
  const near = (x, want, what) => assert.ok(Math.abs(x - want) < 0.03, what + ' ' + x.toFixed(3));
  near(oct / offOne, 0.16, 'octave flicks');
  near(slide / steps, 0.22, 'slides');
  near(shortened / offOne, 0.5, 'shortened');
});
