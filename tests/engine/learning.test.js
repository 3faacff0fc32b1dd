'use strict';
// Study profiles and taste: clips read from library files, learned revisions, and the bounded
// nudges they give the ranking.
const test = require('node:test');
const assert = require('node:assert/strict');
const { E, aMinorLine } = require('./fixtures');

/** A MidiFileItem as the native reader gives it: one bass track of `bars` bars, eighth notes. */
function item(bars, extra) {
  const notes = [];
  for (let q = 0; q < bars * 4; q += 0.5) notes.push([q, q + 0.4, 33 + ((q * 2) % 5), 100]);
  return Object.assign({ name: 'a.mid', path: '/x/a.mid', hash: 'h', ppq: 480, format: 1, timeSigs: [[0, 4, 4]], lengthQ: bars * 4,
    tracks: [{ index: 1, channel: 1, program: 33, name: 'Bass', drum: false, notes }] }, extra || {});
}
const track = (index, name, program, pitch, chord) => ({
  index, channel: index + 1, program, name, drum: false,
  notes: Array.from({ length: 16 }, (_, i) => [i, i + 0.5, pitch + (i % 3)]).concat(chord ? Array.from({ length: 16 }, (_, i) => [i, i + 0.5, pitch + 7]) : []),
});

test('library files become clips, or a status and the reason for the user', () => {
  const cases = [
    ['3/4', item(4, { timeSigs: [[0, 4, 4], [8, 3, 4]] }), 'rejected', 'In 3/4. Study in 0.2 is for 4/4 only.'],
    ['read error', { name: 'b.mid', path: '/b.mid', hash: '', error: 'Not a MIDI file.' }, 'rejected', 'Not a MIDI file.'],
    ['drums only', item(2, { tracks: [{ index: 0, channel: 10, program: -1, name: 'Drums', drum: true, notes: [[0, 0.1, 36, 100]] }] }), 'rejected', 'No pitched notes found.'],
    ['one note', item(1, { tracks: [{ index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes: [[0, 1, 33, 90]] }] }), 'rejected', 'Too few notes to study.'],
    ['all high', item(1, { tracks: [track(0, 'Line', -1, 70)] }), 'review', 'No clear bass part (everything is high). Pick the bass track.'],
    ['two basses', item(1, { tracks: [track(0, 'Bass A', -1, 36), track(1, 'Bass B', -1, 38)] }), 'review', 'More than one possible bass part. Pick the bass track.'],
    ['chords', item(1, { tracks: [track(0, 'Bass', 33, 36, true)] }), 'review', 'The bass part plays chords. Check it before studying.'],
    ['plain', item(8), 'ok', ''],
  ];
  for (const [what, it, status, reason] of cases) {
    const r = E.clipsFromMidi(it, null);
    assert.equal(r.status, status, what);
    assert.equal(r.reason, reason, what);
  }
});

test('a 20-bar file is one 32-bar clip; a 40-bar file five 8-bar parts', () => {
  const one = E.clipsFromMidi(item(20), null);
  assert.deepEqual(one.clips.map((c) => [c.part, c.bars]), [['', 32]]);
  assert.equal(one.bars, 32);
  const five = E.clipsFromMidi(item(40), null);
  assert.deepEqual(five.clips.map((c) => [c.part, c.bars]), [1, 9, 17, 25, 33].map((b) => ['bars ' + b + '–' + (b + 7), 8]));
  assert.ok(five.clips.every((c) => c.notes.every((n) => n.s >= 0 && n.s + n.l <= 128)));
});

test('notes are read from the first bar with a note, lowest of a chord, nudges kept, kicks found', () => {
  const it = item(1, { tracks: [
    { index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes: [[8, 8.4, 40, 127], [8, 8.4, 36, 64], [9.1, 9.5, 38, 1], [10, 12, 41, 90]] },
    { index: 1, channel: 10, program: -1, name: 'Kit', drum: true, notes: [[8, 8.1, 36, 100], [10, 10.1, 35, 100], [9, 9.1, 38, 100]] }] });
  const r = E.clipsFromMidi(it, null);
  assert.equal(r.status, 'ok');
  assert.deepEqual(r.clips[0].notes, [{ s: 0, l: 2, m: 36, v: 64 / 127 }, { s: 4, l: 2, m: 38, v: 0.05, nd: 0.4 }, { s: 8, l: 8, m: 41, v: 90 / 127 }]);
  assert.deepEqual(r.clips[0].kick, [0, 8]);
  assert.equal(r.kick, true);
  assert.equal(r.trackOptions[0].label, 'Bass · ch 1 · prog 34');
});

test('a chosen track is used; an empty chosen track is refused', () => {
  const it = item(1, { tracks: [track(0, 'Bass', 33, 36), track(1, 'Piano', 0, 48), { index: 2, channel: 3, program: -1, name: '', drum: false, notes: [] }] });
  const best = E.clipsFromMidi(it, null);
  assert.equal(best.trackKey, '0:1');
  assert.deepEqual(best.trackOptions.map((o) => o.key), ['0:1', '1:2']);
  assert.equal(E.clipsFromMidi(it, '1:2').clips[0].notes[0].m, 48);
  assert.equal(E.clipsFromMidi(it, '2:3').reason, 'The chosen track has no notes.');
});

test('a transposed copy has the same fingerprint; one note longer does not', () => {
  const clip = { bars: 2, notes: aMinorLine(2, 4) };
  const up = { bars: 2, notes: clip.notes.map((n) => Object.assign({}, n, { m: n.m + 5 })) };
  const longer = { bars: 2, notes: clip.notes.map((n, i) => Object.assign({}, n, { l: i === 2 ? n.l + 1 : n.l })) };
  assert.match(E.clipFingerprint(clip), /^v2:2:\d+:[0-9a-z]+$/);
  assert.equal(E.clipFingerprint(up), E.clipFingerprint(clip));
  assert.notEqual(E.clipFingerprint(longer), E.clipFingerprint(clip));
});

/** Clips of `n` files; `families` names them (default f0..). */
function filesClips(names, bars) {
  return names.map((f, i) => ({ notes: aMinorLine(bars || 4, 10 + i), bars: bars || 4, kick: [0, 4, 8, 12], family: f }));
}
const famHeld = (f) => E.hashSeed('fam', f) % 5 === 0;

test('a study of too few separate files works but is not measured', () => {
  const four = E.learnProfile(filesClips(['a', 'b', 'c', 'd']), { now: 5 });
  assert.equal(four.validation.status, 'insufficient');
  assert.equal(four.validation.message, "Not enough separate sources to check yet (4 files; needs 5+). The profile works but its effect isn't measured.");
  const names = [];
  for (let i = 0; names.length < 5; i++) if (!famHeld('n' + i)) names.push('n' + i);
  assert.equal(E.learnProfile(filesClips(names), {}).validation.status, 'insufficient');
  assert.ok(four.tables.beat.every((m) => Object.keys(m).length <= 16));
  assert.equal(four.stats.lowConfidence, true);
  assert.equal(four.name, 'My profile');
});

test('a study of many files is checked on held-out files and is the same every time', () => {
  const names = Array.from({ length: 24 }, (_, i) => 'file' + i);
  const clips = filesClips(names, 8).concat(filesClips(names, 8).map((c) => Object.assign({}, c, { notes: c.notes.map((n) => Object.assign({}, n, { m: n.m + 2 })) })));
  const p = E.learnProfile(clips, { id: 'p1', name: 'House', genres: ['house'], rightsMode: 'commercial', now: 7 });
  assert.deepEqual(E.learnProfile(clips, { id: 'p1', name: 'House', genres: ['house'], rightsMode: 'commercial', now: 7 }), p);
  const v = p.validation;
  assert.ok(v.status === 'ready' || v.status === 'no-gain');
  assert.equal(v.holdoutFiles, names.filter(famHeld).length);
  assert.equal(v.trainFiles + v.holdoutFiles, 24);
  assert.equal(v.status === 'ready', v.predictGainPct > 0);
  assert.match(v.message, v.status === 'ready' ? /^Checked on \d+ files? it didn't study/ : /^On \d+ held-out/);
  assert.equal(p.stats.files, 24);
  assert.equal(p.stats.clips, 48);
  assert.equal(p.stats.onset.length, 16);
  assert.ok(p.stats.kick && p.stats.kick.clips === 48);
  assert.equal(p.hash, E.hashSeed(JSON.stringify(p.tables)).toString(36));
  assert.ok(p.tables.bars16.length <= 80);
  const sum = (m) => Object.values(m).reduce((t, x) => t + x, 0);
  assert.ok(Math.abs(sum(p.tables.intervals) - 1) < 1e-9);
});

/** A random line, with ghosts now and then. */
function randomLine(rng, bars) {
  const out = [];
  for (let s = rng.int(0, 3); s < bars * 16; s += rng.pick([1, 2, 3, 4, 6])) out.push({ s, l: rng.pick([1, 2, 3, 5]), m: rng.int(28, 52), v: rng.next(), gh: rng.chance(0.1) });
  return out;
}

test('the learned term and the taste terms stay inside their bounds over many lines and profiles', () => {
  const rng = new E.Rng(2024);
  const actions = ['more_like', 'too_busy', 'too_similar', 'more_space', 'great_ending', 'kept', 'exported', 'refined'];
  let seenL = 0, seenT = 0;
  for (let k = 0; k < 40; k++) {
    const bars = rng.pick([1, 2, 4, 8]);
    const families = rng.int(1, 12);
    const clips = Array.from({ length: families * 2 }, (_, i) => ({ notes: randomLine(rng, 4), bars: 4, family: 'f' + (i % families) }));
    const profile = E.learnProfile(clips, { now: k });
    const user = randomLine(rng, bars);
    const events = Array.from({ length: rng.int(1, 30) }, (_, i) => ({ t: i, action: rng.pick(actions), style: rng.pick(E.STYLE_IDS), role: rng.pick(['catchy', 'groove', 'deep']), twin: rng.chance(0.5), sim: rng.next(), f: E.variationFeatures(randomLine(rng, bars), user, bars) }));
    const taste = E.tasteFrom(events);
    const strength = rng.pick([0.6, 0.9, 5, rng.next()]);
    const ranking = rng.pick(['classic', 'musical', 'composer']);
    const plain = E.makeContext(user, { bars, ranking });
    const learned = E.makeContext(user, { bars, ranking, learn: { profile, strength } });
    const tasted = E.makeContext(user, { bars, ranking, taste });
    for (let j = 0; j < 6; j++) {
      const ns = randomLine(rng, bars), style = rng.pick(E.STYLE_IDS);
      const base = E.score(ns, plain, style, 0.5, false).total;
      const dL = Math.abs(E.score(ns, learned, style, 0.5, false).total - base);
      const dT = Math.abs(E.score(ns, tasted, style, 0.5, false).total - base);
      assert.ok(dL <= 0.12 * 0.6 + 1e-12, 'learned term ' + dL);
      assert.ok(dT <= 0.04 + 1e-12, 'taste term ' + dT);
      seenL = Math.max(seenL, dL); seenT = Math.max(seenT, dT);
      const f = E.variationFeatures(ns, user, bars);
      const dI = Math.abs(E.ideaTasteBonus(taste, f, rng.next(), rng.pick(['catchy', 'groove']), rng.chance(0.5)));
      assert.ok(dI <= 0.08 + 1e-12, 'ideas taste term ' + dI);
    }
  }
  assert.ok(seenL > 0.01 && seenT > 0.001, 'the terms move scores at all');
});

test('cards change only with a profile or taste on; a strength of 0 or a profile without tables changes nothing', () => {
  const user = aMinorLine(4, 3);
  const opts = { bars: 4, style: 'rhythmic', count: 6, baseSeed: 42, amount: 0.6 };
  const cards = (extra) => E.generate(user, Object.assign({}, opts, extra)).variations.map((v) => [v.notes, v.score]);
  const plain = cards({});
  const profile = E.learnProfile(filesClips(['a', 'b', 'c', 'd', 'e', 'f']), { name: 'Mine', now: 1 });
  assert.deepEqual(cards({ learn: { profile, strength: 0 } }), plain);
  assert.deepEqual(cards({ learn: { profile: { name: 'x' }, strength: 0.5 } }), plain);
  assert.deepEqual(cards({ taste: { n: 0 } }), plain);
  assert.notDeepEqual(cards({ learn: { profile, strength: 0.6 } }), plain);
  const r = E.generateOne(user, { bars: 4, learn: { profile, strength: 0.6 } }, 'groove', 5);
  assert.equal(typeof r.parts.L, 'number');
});

test('taste sums feedback and uses; undo is exact because it is recomputed', () => {
  const f = { dens: 1.2, rest: 0.3, e16: 0.25, leg: 0.5 };
  const ev = [
    { t: 1, action: 'more_like', style: 'groove', idiom: 'i1', role: 'groove', twin: true, sim: 0.8, f },
    { t: 2, action: 'too_busy', style: 'funky', sim: 0.5, f: { dens: 1.5, rest: 0.2 } },
    { t: 3, action: 'kept', style: 'groove', role: 'deep', twin: false, sim: 0.6, f },
    { t: 4, action: 'great_ending', style: 'minimal', f },
  ];
  const T = E.tasteFrom(ev);
  assert.equal(T.n, 4);
  assert.equal(T.used, 1);
  assert.equal(T.ending, 1);
  assert.deepEqual(T.style, { groove: 1.6, minimal: 0.3 });
  assert.equal(T.good, 1.6);
  assert.equal(T.dens, Math.round(((1.2 * 1 + 1.5 * 0.8 + 1.2 * 0.6) / 2.6) * 1000) / 1000);
  assert.equal(T.twin, Math.round((1 / 1.6) * 1000) / 1000);
  assert.deepEqual(E.tasteFrom(ev.slice(0, 3)), E.tasteFrom(ev.slice(0, 4).slice(0, 3)));
  assert.equal(E.tasteFrom([]).dens, null);
  assert.equal(E.tasteSummary(T), 'Groove ideas, about as busy as your line, close to your original');
  assert.equal(E.tasteSummary(E.tasteFrom([{ t: 1, action: 'more_space', f: { dens: 0.6, rest: 0.5 } }])), 'fewer notes than your line, room to breathe');
});

test('features of a line against the user\'s line', () => {
  const user = [{ s: 0, l: 4, m: 33 }, { s: 8, l: 4, m: 36 }];
  const ns = [{ s: 0, l: 2, m: 33 }, { s: 5, l: 1, m: 36 }, { s: 6, l: 2, m: 38, gh: true }, { s: 13, l: 3, m: 40 }];
  assert.deepEqual(E.variationFeatures(ns, user, 1), { dens: 2, rest: 0.5, ending: 1, synco: 0.65, size: 4, e16: 0.667, leg: 0.508, npb: 3 });
  assert.equal(E.variationFeatures(ns, [], 1).dens, 1);
});

/** A library line of one of two feels: "rooted" plays roots and octaves on the beats, "walking"
    walks by steps on the off-beat eighths. */
function feelLine(feel, bars, seed) {
  const rng = new E.Rng(seed), out = [], roots = [33, 33, 36, 38];
  for (let b = 0; b < bars; b++) {
    const r = roots[(b + seed) % 4];
    let m = r;
    for (const c of feel === 'rooted' ? [0, 4, 8, 12] : [2, 6, 10, 14]) {
      out.push({ s: b * 16 + c, l: 2, m, v: 0.8 });
      m = feel === 'rooted' ? (m === r ? r + 12 : r) : m + rng.pick([1, 2, -1, -2, 2]);
    }
  }
  return out;
}

test('a profile studied on one feel moves the default ideas toward that feel; at 0% they are the ideas without learning', () => {
  const feels = ['rooted', 'walking'];
  const profile = {};
  for (const feel of feels) {
    profile[feel] = E.learnProfile(Array.from({ length: 10 }, (_, i) => ({ notes: feelLine(feel, 8, i + 1), bars: 8, kick: [0, 4, 8, 12], family: feel + i })), { name: feel, now: 1 });
  }
  // A plain roots line in eighths, as a user might start from.
  const user = [];
  for (let b = 0; b < 4; b++) for (let s = 0; s < 16; s += 2) user.push({ s: b * 16 + s, l: 1, m: [33, 36, 38, 33][b], v: 0.8 });
  const ideas = (seed, learn) => E.generate(user, { bars: 4, style: 'ideas', ranking: 'composer', ideaPick: 'v2', amount: 0.5, baseSeed: seed, learn }).variations;
  // How well cards fit a profile: the learned term's own measure, averaged over the cards.
  const fit = (p, cards) => cards.reduce((t, v) => { const l = E.learnedLL(p, v.notes, 4); return t + 0.4 * l.beat + 0.35 * l.int + 0.25 * l.app; }, 0) / cards.length;
  const text = (cards) => cards.map((v) => JSON.stringify(v.notes));
  const sum = { rooted: { off: 0, own: 0, other: 0 }, walking: { off: 0, own: 0, other: 0 } };
  for (let seed = 1; seed <= 6; seed++) {
    const off = ideas(seed);
    assert.equal(off.length, 8);
    const on = {};
    for (const feel of feels) {
      assert.deepEqual(text(ideas(seed, { profile: profile[feel], strength: 0 })), text(off), 'at 0% the same cards');
      on[feel] = ideas(seed, { profile: profile[feel], strength: 0.35 });
      const changed = text(on[feel]).filter((t, i) => t !== text(off)[i]).length;
      assert.ok(changed >= 1, feel + ' at 35% changes the ideas (seed ' + seed + ')');
      assert.ok(on[feel].every((v) => Math.abs(v.parts.L) <= 0.12));
    }
    for (const feel of feels) {
      const other = feel === 'rooted' ? 'walking' : 'rooted';
      sum[feel].off += fit(profile[feel], off);
      sum[feel].own += fit(profile[feel], on[feel]);
      sum[feel].other += fit(profile[feel], on[other]);
    }
  }
  for (const feel of feels) {
    assert.ok(sum[feel].own > sum[feel].off + 0.1, feel + ': closer to the studied feel than without learning ' + JSON.stringify(sum[feel]));
    assert.ok(sum[feel].own > sum[feel].other, feel + ': closer to it than the other feel\'s profile takes them ' + JSON.stringify(sum[feel]));
  }
});

test('a file at the reader\'s note limit is read in one linear pass into its parts', () => {
  // 130,000 sixteenth notes: 8,125 bars, so 1,016 parts of 8 bars (the last of 5).
  const notes = [];
  for (let i = 0; i < 130000; i++) notes.push([i / 4, i / 4 + 0.2, 28 + (i % 12), 90]);
  const r = E.clipsFromMidi(item(1, { tracks: [{ index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes },
    { index: 1, channel: 10, program: -1, name: 'Kit', drum: true, notes: notes.filter((n, i) => i % 4 === 0).map((n) => [n[0], n[0] + 0.1, 36, 100]) }] }), null);
  assert.equal(r.status, 'ok');
  assert.equal(r.clips.length, 1016);
  assert.deepEqual([r.clips[0].part, r.clips[1015].part, r.clips[1015].bars], ['bars 1–8', 'bars 8121–8125', 5]);
  assert.equal(r.notes, 130000);
  assert.ok(r.clips.every((c) => c.notes.length === c.bars * 16 && c.kick.length === c.bars * 4));
  assert.deepEqual(r.clips[3].notes[1], { s: 1, l: 1, m: 28 + ((3 * 128 + 1) % 12), v: 90 / 127 });
});
