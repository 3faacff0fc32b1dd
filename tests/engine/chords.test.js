'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { E } = require('./fixtures');

const HELP = " isn't a chord Tarnwell knows. Try Am, F#m7, Bb, Gsus4, C7, Am-G for two in one bar or Am-G-F-E for one per beat.";

test('typed chords fill the bars by repeating the typed bars', () => {
  const r = E.parseChords('Am F C G', 8);
  assert.strictEqual(r.count, 4);
  assert.deepStrictEqual(r.chords.map((c) => c.root), [9, 5, 0, 7, 9, 5, 0, 7]);
  assert.deepStrictEqual(r.chords.map((c) => c.q), ['m', '', '', '', 'm', '', '', '']);
  const two = E.parseChords('Am-G', 1).chords[0];
  assert.strictEqual(two.second.root, 7);
  assert.deepStrictEqual(E.chordCuts(two).map((c) => c.at), [0, 8]);
  const four = E.parseChords('Am-G-F-E', 1).chords[0];
  assert.deepStrictEqual(E.chordCuts(four).map((c) => [c.at, c.chord.root]), [[0, 9], [4, 7], [8, 5], [12, 4]]);
  assert.strictEqual(E.parseChords('Am | F, C', 3).count, 3);
});

test('chord text errors give the exact messages', () => {
  assert.deepStrictEqual(E.parseChords('H7', 4), { error: '"H7"' + HELP });
  assert.deepStrictEqual(E.parseChords('Am X', 4), { error: '"X"' + HELP });
  assert.deepStrictEqual(E.parseChords('Am-G-F-E-D', 4), { error: '"Am-G-F-E-D": at most 4 chords in one bar (one per beat).' });
  assert.deepStrictEqual(E.parseChords('', 4), { error: 'Type at least one chord, for example Am F C G.' });
  assert.deepStrictEqual(E.parseChords('  | , ', 4), { error: 'Type at least one chord, for example Am F C G.' });
});

test('qualities: "maj" is read before "m", and a capital M is major', () => {
  const table = [
    ['C', ''], ['Cm', 'm'], ['Cmin', 'm'], ['Cmaj', ''], ['CMaj', ''], ['Cmaj7', 'maj7'], ['Cmaj9', 'maj7'],
    ['CM7', 'maj7'], ['CM', ''], ['CΔ', 'maj7'], ['Cm7', 'm7'], ['Cmin7', 'm7'], ['C7', '7'], ['Cdim', 'dim'], ['C°', 'dim'],
    ['Caug', 'aug'], ['C+', 'aug'], ['Csus2', 'sus2'], ['Csus', 'sus4'], ['Csus4', 'sus4'], ['C5', '5'], ['Cm(add9)', 'm'],
    ['F#m7', 'm7'], ['Bb', ''], ['e♭m', 'm'],
  ];
  for (const [txt, q] of table) assert.strictEqual(E.parseChords(txt, 1).chords[0].q, q, txt);
  assert.strictEqual(E.parseChords('F#m7', 1).chords[0].root, 6);
  assert.strictEqual(E.parseChords('Bb', 1).chords[0].root, 10);
});

test('chord names are spelled for the key', () => {
  const db = E.makeChord(1, 'maj7');
  assert.strictEqual(E.chordName(db, { root: 5, scale: 0 }), 'D♭maj7');
  assert.strictEqual(E.chordName(db, { root: 9, scale: 0 }), 'C♯maj7');
  assert.strictEqual(E.chordName(null, { root: 9, scale: 0 }), '—');
  assert.strictEqual(E.chordName(E.parseChords('Am-G', 1).chords[0]), 'Am–G');
  assert.strictEqual(E.chordName(E.makeChord(10, '7'), { root: 5, scale: 1 }), 'B♭7');
});

test('makeChord drops beat parts that repeat the chord before them', () => {
  const c = E.makeChord(9, 'm', null, [{ at: 8, root: 9, q: 'm' }, { at: 4, root: 7, q: '' }, { at: 12, root: 9, q: 'm' }, { at: 0, root: 1, q: '' }]);
  assert.deepStrictEqual(c.parts.map((p) => [p.at, p.root]), [[4, 7], [8, 9]]);
  assert.strictEqual(E.chordIn(c, 5).root, 7);
  assert.strictEqual(E.chordIn(c, 15).root, 9);
  assert.strictEqual(E.makeChord(0, 'nonsense').q, '');
});

test('a line of roots and fifths is unsure; a chord with a third decides it', () => {
  const line = [{ s: 0, l: 4, m: 36, v: 0.9 }, { s: 4, l: 4, m: 43, v: 0.8 }, { s: 8, l: 4, m: 36, v: 0.9 }, { s: 12, l: 4, m: 43, v: 0.8 }];
  const k = E.detectKeyFull(line, null);
  assert.strictEqual(k.root, 0);
  assert.strictEqual(k.unsure, true);
  const kc = E.detectKeyFull(line, [E.makeChord(0, '')]);
  assert.deepStrictEqual([kc.root, kc.scale, kc.from], [0, 1, 'chords']);
  const km = E.detectKeyFull(line, [E.makeChord(0, 'm')]);
  assert.deepStrictEqual([km.scale, km.from], [0, 'chords']);
  assert.deepStrictEqual(E.detectKey([]), { root: 9, scale: 0, fit: 0 });
});

test('chords of a line follow its bars', () => {
  const line = [{ s: 0, l: 8, m: 33, v: 0.9 }, { s: 16, l: 8, m: 29, v: 0.9 }, { s: 32, l: 8, m: 36, v: 0.9 }];
  const ch = E.inferChords(line, 4, { root: 9, scale: 0 });
  assert.deepStrictEqual(ch.map((c) => [c.root, c.q]), [[9, 'm'], [5, ''], [0, ''], [0, '']]);
});

function chroma(halves) {
  const out = [];
  for (const h of halves) for (let p = 0; p < 12; p++) out.push(h && h.indexOf(p) >= 0 ? 1 : 0);
  return out;
}

test('chroma chords: a quiet half bar breaks the path', () => {
  const am = [9, 0, 4], f = [5, 9, 0];
  const ch = chroma([am, am, null, f]);
  const r = E.chordsFromChroma(ch, 4, 2, { root: 9, scale: 0 });
  assert.deepStrictEqual([r[0].root, r[0].q], [9, 'm']);
  assert.strictEqual(r[0].second, undefined);
  assert.deepStrictEqual([r[1].root, r[1].q], [5, '']);
  assert.ok(r[0].conf > 0 && r[0].conf <= 1);
  assert.ok(r[0].alt && typeof r[0].alt.root === 'number');
});

test('songCycle finds an 8-bar progression under a 4-bar loop', () => {
  const prog = [[9, 0, 4], [5, 9, 0], [0, 4, 7], [7, 11, 2], [2, 5, 9], [4, 8, 11], [5, 9, 0], [4, 8, 11]];
  const halves = [];
  for (let rep = 0; rep < 2; rep++) for (const c of prog) halves.push(c, c);
  const frames = halves.map(() => 4);
  const r = E.songCycle(chroma(halves), frames, null, 4, { root: 9, scale: 0 });
  assert.ok(r);
  assert.strictEqual(r.bars, 8);
  assert.strictEqual(r.longer, true);
  assert.deepStrictEqual(r.chords.map((c) => c.root), [9, 5, 0, 7, 2, 4, 5, 4]);
  const loop = E.songCycle(chroma(halves.slice(0, 16).concat(halves.slice(0, 16))), frames, null, 8, { root: 9, scale: 0 });
  assert.strictEqual(loop.bars, 8);
  assert.strictEqual(loop.longer, false);
});

test('keys from chords and chroma, and chords outside the key', () => {
  const chords = E.parseChords('Am F C G', 4).chords;
  const k = E.songKeyFromChords(chords, []);
  assert.deepStrictEqual([k.root, k.scale], [9, 0]);
  assert.strictEqual(E.songKeyFromChords([null, null], []), null);
  assert.strictEqual(E.chordsOutside(chords, { root: 9, scale: 0 }), 0);
  assert.ok(E.chordsOutside([E.makeChord(1, '')], { root: 9, scale: 0 }) > 0);
  assert.strictEqual(E.keyFromChroma([], 0, null, []), null);
});

test('diatonic triads of a key', () => {
  const ds = E.diatonicChords({ root: 9, scale: 0 });
  assert.deepStrictEqual(ds.map((c) => E.chordName(c, { root: 9, scale: 0 })), ['Am', 'B°', 'C', 'Dm', 'Em', 'F', 'G']);
  assert.strictEqual(E.triadOn({ root: 0, scale: 1 }, 1).q, '');
});

test('chords from played notes, one per half bar', () => {
  const notes = [{ start: 0, end: 8, m: 45, v: 1 }, { start: 0, end: 8, m: 48, v: 1 }, { start: 0, end: 8, m: 52, v: 1 },
    { start: 8, end: 16, m: 41, v: 1 }, { start: 8, end: 16, m: 45, v: 1 }, { start: 8, end: 16, m: 48, v: 1 }];
  const r = E.chordsFromNotes(notes, 1, { root: 9, scale: 0 });
  assert.deepStrictEqual([r[0].root, r[0].q, r[0].second.root, r[0].second.q], [9, 'm', 5, '']);
});

test('beat chroma splits a bar where the harmony clearly moves', () => {
  const am = [9, 0, 4], g = [7, 11, 2], f = [5, 9, 0];
  const base = [E.makeChord(9, 'm')];
  const half = E.chordsOnBeats(base, chroma([am, am, g, g]), 4, 1, { root: 9, scale: 0 });
  assert.deepStrictEqual([half[0].root, half[0].second.root, half[0].second.q], [9, 7, '']);
  const beats = E.chordsOnBeats(base, chroma([am, g, f, am]), 4, 1, { root: 9, scale: 0 });
  assert.deepStrictEqual(E.chordCuts(beats[0]).map((c) => [c.at, c.chord.root]), [[0, 9], [4, 7], [8, 5], [12, 9]]);
  const same = E.chordsOnBeats(base, chroma([am, am, am, am]), 4, 1, { root: 9, scale: 0 });
  assert.deepStrictEqual([same[0].root, same[0].second, same[0].parts], [9, undefined, undefined]);
  assert.strictEqual(E.chordsOnBeats(base, chroma([g]), 1, 1, null)[0].root, 9);
});
