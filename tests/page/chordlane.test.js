// The chord lane's segments under node: bars to chips, chips back to bars,
// the edge drag, splits and joins, over the real engine's chord cuts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const Engine = require('../../ui/engine');

const ctx = vm.createContext({ E: Engine });
vm.runInContext(fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'page', 'chordlane.js'), 'utf8'), ctx);
const L = new Proxy(ctx, { get: (c, k) => (typeof c[k] === 'function' ? (...a) => JSON.parse(JSON.stringify(c[k](...a) ?? null)) : c[k]) });

const Am = { root: 9, q: 'm' }, G = { root: 7, q: '' }, F = { root: 5, q: '' }, C = { root: 0, q: '' };
const segsShort = segs => segs.map(g => [g.s, g.e, g.root, g.q, g.set]);

test('segments: set chords cut into their parts, read chords elsewhere, a set chord over the bar line stays one chip', () => {
  const chords = [Object.assign({}, Am, { second: G }), Object.assign({}, G), null, Object.assign({}, F, { parts: [{ at: 12, root: 0, q: '' }] })];
  const read = [Am, G, C, F];
  assert.deepEqual(segsShort(L.laneSegsOf(chords, read, 4)), [
    [0, 8, 9, 'm', true], [8, 32, 7, '', true], [32, 48, 0, '', false], [48, 60, 5, '', true], [60, 64, 0, '', true]
  ]);
});

test('writing back: unchanged bars keep their chord and confidence; two halves become a second chord; other cuts become parts', () => {
  const heard = Object.assign({ conf: 0.55 }, Am);
  const read = [Am, G];
  const r = L.writeLane([{ s: 0, ...Am }, { s: 16, ...G }, { s: 20, ...F }, { s: 24, ...C }], [heard, null], read, 2);
  assert.deepEqual(r.changed, [1]);
  assert.equal(r.chords[0].conf, 0.55);
  assert.deepEqual(r.chords[1], { root: 7, q: '', parts: [{ at: 4, root: 5, q: '' }, { at: 8, root: 0, q: '' }] });
  const half = L.writeLane([{ s: 0, ...Am }, { s: 8, ...G }], [null], [Am], 1);
  assert.deepEqual(half.chords[0], { root: 9, q: 'm', second: { root: 7, q: '' } });
  const later = L.writeLane([{ s: 0, ...Am }, { s: 0, ...C }], [null], [Am], 1);
  assert.deepEqual(later.chords[0], { root: 0, q: '' }, 'of two on one step the later counts');
  const same = L.writeLane([{ s: 0, ...Am }], [null], [Am], 1);
  assert.deepEqual([same.changed, same.chords], [[], [null]], 'a read chord left alone stays read');
});

test('edge drag: whole beats between start + 4 and the next chip\'s end; at that end the next chip is gone', () => {
  const segs = L.laneSegsOf([Am, G, F], [Am, G, F], 3);
  let r = L.dragEdgeTo(segs, 0, 21.7);
  assert.deepEqual(r.list.map(g => g.s), [0, 20, 32]);
  assert.equal(r.len, 20);
  r = L.dragEdgeTo(segs, 0, 2);
  assert.deepEqual(r.list.map(g => g.s), [0, 4, 32], 'at least a beat');
  r = L.dragEdgeTo(segs, 0, 40);
  assert.deepEqual(r.list.map(g => [g.s, g.root]), [[0, 9], [32, 5]], 'past the whole next chip: it is removed');
  assert.equal(r.len, 32);
  assert.equal(L.dragEdgeTo(segs, 2, 50), null, 'the last chip has no edge');
  const back = L.writeLane(r.list, [Am, G, F], [Am, G, F], 3);
  assert.deepEqual(back.chords[1], { root: 9, q: 'm' });
  assert.equal(L.laneSegsOf(back.chords, [Am, G, F], 3).length, 2, 'Am now plays two bars as one chip');
});

test('split and join: beats, two halves on the beat nearest the middle, joined with the next', () => {
  const segs = L.laneSegsOf([Am, G], [Am, G], 2);
  assert.deepEqual(L.splitSeg(segs, 0, true).map(g => g.s), [0, 4, 8, 12, 16]);
  assert.deepEqual(L.splitSeg(segs, 0, false).map(g => g.s), [0, 8, 16]);
  const odd = L.laneSegsOf([Object.assign({}, Am, { parts: [{ at: 12, ...G }] })], [Am], 1);
  assert.deepEqual(L.splitSeg(odd, 0, false).map(g => g.s), [0, 8, 12], '12 steps split at the beat nearest 6');
  assert.deepEqual(L.joinSeg(segs, 0).map(g => g.s), [0]);
});

test('confidence: the lower half, 1 without one', () => {
  assert.equal(L.barConfidence(Object.assign({ conf: 0.9, second: { root: 7, q: '', conf: 0.55 } }, Am)), 0.55);
  assert.equal(L.barConfidence(Am), 1);
  assert.equal(L.barConfidence(null), 1);
});
