// Side-chain listening, the loop's length and incoming lines under node: the
// page's plain functions over the real engine, fed sequences of "chroma"
// messages shaped like the native side's (12 values per half bar, song tables).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const Engine = require('../../ui/engine');

const ctx = vm.createContext({ E: Engine });
for (const f of ['rollgeom.js', 'chordlane.js', 'listenrules.js']) {
  vm.runInContext(fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'page', f), 'utf8'), ctx, { filename: f });
}
const L = ctx;
const plain = v => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
// Values made in the page's context have its prototypes: compare their plain forms.
const eq = (a, b, m) => assert.deepEqual(plain(a), plain(b), m);

const CH = { Am: [9, 0, 4], F: [5, 9, 0], C: [0, 4, 7], G: [7, 11, 2], Dm: [2, 5, 9], E: [4, 8, 11], Bb: [10, 2, 5], Em: [4, 7, 11], D: [2, 6, 9] };
/** 12 chroma values of one half bar sounding a chord (its root louder). */
function half(name) {
  const v = new Array(12).fill(0.02);
  CH[name].forEach((pc, i) => { v[pc] = i === 0 ? 1.5 : 1; });
  return v;
}
/** A "chroma" message: the loop's bars of chords (null: a bar not heard), optionally a song pass of its own chords. */
function chromaMsg(bars, song) {
  const chroma = [], tonal = [];
  let heard = 0;
  for (const c of bars) for (let h = 0; h < 2; h++) {
    chroma.push(...(c ? half(c) : new Array(12).fill(0)));
    tonal.push(c ? 0.6 : 0);
    if (c) heard++;
  }
  const m = { type: 'chroma', slots: bars.length * 2, chroma, tonal, heard, beats: [], beatSlots: 0, song: [], songFrames: [], songTonal: [] };
  if (song) {
    for (let i = 0; i < 64; i++) {
      const c = song[Math.floor(i / 2)];
      m.song.push(...(c ? half(c) : new Array(12).fill(0)));
      m.songFrames.push(c ? 20 : 0);
      m.songTonal.push(c ? 0.6 : 0);
    }
  }
  return m;
}
function pageState(extra) {
  return Object.assign({ bars: 4, original: [], chords: [], chordPins: [], chordSource: 'sidechain', scFollow: true,
    key: { root: 9, scale: 0, auto: true }, lenManual: false, writeFrom: null, locks: [], variations: [], selected: -1, offset: 0 }, extra);
}
const LIVE = { midiFx: false, scReported: true, scLive: true, now: 0 };
const roots = st => st.chords.map(c => (c ? c.root : null));
const did = (fx, kind) => fx.filter(e => (typeof e === 'string' ? e : e.do) === kind);

test('a bar pinned by the user keeps its chord through later messages; a bar not heard keeps its earlier chord', () => {
  const st = pageState({ chords: [null, { root: 2, q: 'm' }, null, null], chordPins: [false, true, false, false] });
  const mem = {};
  L.chromaStep(st, mem, chromaMsg(['Am', 'F', 'C', 'G']), LIVE);
  eq(roots(st), [9, 2, 0, 7]);
  L.chromaStep(st, mem, chromaMsg(['Am', 'G', null, 'F']), Object.assign({}, LIVE, { now: 1000 }));
  eq(roots(st), [9, 2, 0, 5], 'the pinned bar stays Dm, the unheard bar stays C');
});

test('a key heard once against the current key is not applied; heard again in the next message, it is', () => {
  const st = pageState({ key: { root: 4, scale: 0, auto: true } });
  const mem = {};
  const first = L.chromaStep(st, mem, chromaMsg(['Am', 'F', 'C', 'G']), LIVE);
  eq(did(first, 'key'), []);
  const second = L.chromaStep(st, mem, chromaMsg(['Am', 'F', 'C', 'G']), Object.assign({}, LIVE, { now: 500 }));
  const k = did(second, 'key');
  assert.equal(k.length, 1);
  eq([k[0].key.root, k[0].key.scale], [9, 0]);
  assert.equal(L.songKeyInto(st, k[0].key), true);
  eq([st.key.root, st.key.from], [9, 'sidechain']);
  const half = pageState({ key: { root: 4, scale: 0, auto: true } });
  const m2 = {};
  L.chromaStep(half, m2, chromaMsg(['Am', 'F', null, null]), LIVE);
  eq(did(L.chromaStep(half, m2, chromaMsg(['Am', 'F', null, null]), LIVE), 'key'), [], 'not before every half bar was heard');
});

test('an 8-bar chord cycle in a 4-bar loop on Auto makes the loop 8 bars with a toast; a length picked by hand stays', () => {
  const song = ['Am', 'F', 'C', 'G', 'Dm', 'Bb', 'C', 'E', 'Am', 'F', 'C', 'G', 'Dm', 'Bb', 'C', 'E'];
  const msg = chromaMsg(['Am', 'F', 'C', 'G'], song);
  const st = pageState({ original: [{ s: 0, l: 4, m: 33, v: 0.85 }, { s: 16, l: 4, m: 29, v: 0.85 }] });
  const fx = L.chromaStep(st, {}, msg, LIVE);
  const len = did(fx, 'length');
  assert.equal(len.length, 1);
  assert.equal(len[0].bars, 8);
  assert.equal(len[0].chords.length, 8);
  assert.match(did(fx, 'toast')[0].text, /^The Side Chain's chords run 8 bars \(Am F C G Dm A♯ C E\), so Tarnwell now loops 8 bars instead of 4\. Pick a length yourself to stop this\.$/);
  assert.equal(L.fitToLength(st, 8, len[0].chords), true);
  eq([st.bars, roots(st)], [8, [9, 5, 0, 7, 2, 10, 0, 4]]);
  const fixed = pageState({ lenManual: true });
  eq(did(L.chromaStep(fixed, {}, msg, LIVE), 'length'), []);
  assert.equal(fixed.bars, 4);
  eq(did(L.chromaStep(pageState(), {}, msg, Object.assign({}, LIVE, { midiFx: true })), 'length'), []);
});

test('a side chain reported but silent is ignored; tonal chords switch an automatic source, never in the MIDI-effect build', () => {
  const silent = pageState({ chordSource: 'auto' });
  eq(L.chromaStep(silent, {}, chromaMsg(['Am', 'F', 'C', 'G']), Object.assign({}, LIVE, { scLive: false })), []);
  eq([silent.chordSource, silent.chords], ['auto', []]);
  const auto = pageState({ chordSource: 'auto' });
  const fx = L.chromaStep(auto, {}, chromaMsg(['Am', 'F', 'C', 'G']), LIVE);
  assert.equal(auto.chordSource, 'sidechain');
  assert.match(did(fx, 'toast')[0].text, /^Chords on the Side Chain: /);
  const fxBuild = pageState({ chordSource: 'auto' });
  L.chromaStep(fxBuild, {}, chromaMsg(['Am', 'F', 'C', 'G']), Object.assign({}, LIVE, { midiFx: true }));
  assert.equal(fxBuild.chordSource, 'auto');
  const off = pageState({ chordSource: 'auto', scFollow: false });
  L.chromaStep(off, {}, chromaMsg(['Am', 'F', 'C', 'G']), LIVE);
  assert.equal(off.chordSource, 'auto');
});

test('writing from the side chain: drums only open the key picker; chords heard in every half bar write the line', () => {
  const drums = chromaMsg(['Am', 'F', 'C', 'G']);
  drums.tonal = drums.tonal.map(() => 0.01);
  const st = pageState({ writeFrom: 'sidechain' });
  const fx = L.chromaStep(st, {}, drums, LIVE);
  eq(fx.map(e => e.do), ['followLine', 'keyPicker']);
  assert.equal(st.writeFrom, null);
  const st2 = pageState({ writeFrom: 'sidechain' });
  eq(did(L.chromaStep(st2, {}, chromaMsg(['Am', 'F', null, null]), LIVE), 'write'), []);
  const w = did(L.chromaStep(st2, {}, chromaMsg(['Am', 'F', 'C', 'G']), LIVE), 'write');
  eq(plain(w), [{ do: 'write', why: 'what the sidechain played' }]);
  st2.writeFrom = null;
  eq(did(L.chromaStep(st2, {}, chromaMsg(['Am', 'F', 'C', 'G']), LIVE), 'toast').length, 1, 'a fresh pass tells');
  const mem = {};
  const st3 = pageState({ writeFrom: 'sidechain' });
  L.chromaStep(st3, mem, chromaMsg(['Am', 'F', 'C', 'G']), LIVE);
  st3.writeFrom = null;
  eq(did(L.chromaStep(st3, mem, chromaMsg(['Am', 'F', 'C', 'G']), Object.assign({}, LIVE, { now: 1000 })), 'toast'), [], 'the starter\'s message is not covered');
});

test('"Heard chords for all n bars" at most once a minute', () => {
  const st = pageState();
  const mem = {};
  const msg = chromaMsg(['Am', 'F', 'C', 'G']);
  const t = fx => did(fx, 'toast').map(e => e.text);
  eq(t(L.chromaStep(st, mem, msg, LIVE)), ['Heard chords for all 4 bars: Am F C G. Press ↻ to generate with them.']);
  eq(t(L.chromaStep(st, mem, msg, Object.assign({}, LIVE, { now: 30000 }))), []);
  assert.equal(t(L.chromaStep(st, mem, msg, Object.assign({}, LIVE, { now: 61000 }))).length, 1);
});

test('the tonal test: quiet or non-tonal half bars do not count', () => {
  const m = chromaMsg(['Am', 'F', null, null]);
  assert.equal(L.scTonalOf(m, 4), true, '4 of 8 half bars is enough');
  const one = chromaMsg(['Am', null, null, null]);
  assert.equal(L.scTonalOf(one, 4), false);
  assert.equal(L.scTonalOf({ slots: 0, chroma: [] }, 4), false);
});

test('the song rhythm: an all-zero table gives no rhythm (no NaN); a silent kick still lets the hats count', () => {
  const zero = new Array(32).fill(0);
  assert.equal(L.songRhythmOf(zero, zero, zero), null);
  const hats = zero.map((_, i) => (i % 2 === 0 ? 3 : 0));
  const g = L.songRhythmOf(zero, zero, hats);
  assert.ok(g.every(Number.isFinite));
  assert.equal(g[0], 0.6);
  assert.equal(L.songRhythmOf(zero.slice(1), zero, hats), null, 'tables must have 32 entries');
});

test('loop length: 4 bars lengthened to 8 play twice with their locks; shortened to 2, bars 3-4 and their locks go, kept cards are cut', () => {
  const line = [{ s: 0, l: 4, m: 33, v: 0.85 }, { s: 20, l: 2, m: 36, v: 0.85 }, { s: 40, l: 4, m: 31, v: 0.85 }, { s: 60, l: 4, m: 29, v: 0.85 }];
  const locks = Array.from({ length: 64 }, (_, s) => s < 4 || (s >= 40 && s < 44));
  const cards = [
    { name: 'a', notes: line.map(n => Object.assign({}, n, { m: n.m + 2 })) },
    { name: 'kept', fav: true, notes: line.slice() },
    { name: 'other', notes: line.slice(0, 1) }
  ];
  const long = pageState({ original: line, locks, variations: cards, selected: 0, offset: 3 });
  L.fitToLength(long, 8);
  eq(long.original.map(n => n.s), [0, 20, 40, 60, 64, 84, 104, 124]);
  eq(long.original.slice(4).map(n => n.m), [33, 36, 31, 29]);
  assert.equal(long.locks[64 + 2], true);
  assert.equal(long.locks[104], true);
  assert.equal(long.locks[70], false);
  eq(long.variations.map(c => c.name), ['a', 'kept']);
  assert.equal(long.selected, 0);
  assert.equal(long.variations[0].holdSlot, true);
  const short = pageState({ original: line, locks, variations: cards, selected: 2, offset: 35, chords: [{ root: 9 }, { root: 5 }, { root: 0 }, { root: 7 }], chordPins: [false, true, true, false] });
  L.fitToLength(short, 2);
  eq(short.original.map(n => n.s), [0, 20]);
  assert.equal(short.locks.length, 32);
  eq(short.locks.map((v, s) => (v ? s : -1)).filter(s => s >= 0), [0, 1, 2, 3]);
  eq(short.variations.map(c => [c.name, c.notes.map(n => n.s)]), [['kept', [0, 20]], ['other', [0]]]);
  assert.equal(short.selected, 1);
  eq([roots(short), short.chordPins, short.offset], [[9, 5], [false, true], 3]);
  assert.equal(L.fitToLength(short, 2), false, 'an unchanged length changes nothing');
  assert.equal(L.fitToLength(short, 3), false, 'only 1, 2, 4, 8, 16 or 32 bars');
});

test('incoming lines: drum kicks, a file past bar 32, a chord file by its mark', () => {
  const k = L.kickFromNotes([0, 8, 16, 24].map(s => ({ start: s, end: s + 1, m: 36, v: 1 })).concat([{ start: 4, end: 5, m: 38, v: 1 }, { start: -1, m: 35 }]));
  assert.equal(k.hits, 4);
  eq(k.kick.map((v, i) => (v ? i : -1)).filter(i => i >= 0), [0, 8, 16, 24]);
  const one = L.importPlan({ kind: 'midi', name: 'x.mid', notes: [{ start: 28, end: 33, m: 40, v: 0.8 }] }, null, 0, 2);
  eq([one.kind, one.bars, one.notes.length], ['line', 4, 1]);
  assert.equal(L.loadedText(one, 'x.mid'), 'Loaded 1 note from x.mid (4 bars).');
  const far = L.importPlan({ notes: [{ start: 0, end: 4, m: 40 }, { start: 16 * 31, end: 16 * 31 + 4, m: 41 }, { start: 16 * 40, end: 16 * 40 + 2, m: 42 }, { start: 16 * 50, end: 16 * 50 + 2, m: 43 }] }, null, 0, 2);
  eq([far.bars, far.notes.length, far.left], [32, 2, 2]);
  assert.equal(L.loadedText(far, 'long.mid'), 'Loaded 2 notes from long.mid (32 bars). 2 notes past bar 32 were left out.');
  const t0 = 1e6;
  const mark = { kind: 'chords', until: t0 + 5 * 60 * 1000 };
  assert.equal(L.importPlan({ notes: [] }, mark, t0 + 60 * 1000, 2).kind, 'chords');
  assert.equal(L.importPlan({ notes: [{ start: 0, end: 16, m: 57 }] }, mark, t0 + 6 * 60 * 1000, 2).kind, 'line', 'six minutes later it is a line');
  assert.equal(L.importPlan({ notes: [] }, null, 0, 2).kind, 'empty');
  eq([0, 1, 2, 4].map(L.quantizeGrid), [0, 1, 2, 4]);
});
