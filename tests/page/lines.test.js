// Incoming lines, the loop's length, the "More…" menu and side-chain listening
// in Chromium: real clicks on the Length buttons, the menus, the Listen box and
// the empty-roll card, with native messages played in through the stand-in.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./pageEnv');
const { openRoll, note } = require('./rollEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const LINE = [note(0, 4, 33), note(20, 2, 36), note(40, 4, 31), note(60, 4, 29)];
const lastToast = env => env.page.evaluate(() => window.__toasts.at(-1));
const eqSent = (a, b) => assert.deepEqual(a, b);
const undoDepth = env => env.page.evaluate(() => history.length);
const menuTexts = env => env.page.$$eval('#app > .menu .menu-t', e => e.map(x => x.textContent));
const tick = (env, extra) => env.bridge.native(Object.assign({ type: 'tick', mode: 0, pos: 0, bpm: 120, playing: false, cap: 0, sc: true, scDb: -20 }, extra));

async function openMenuItem(env, button, text) {
  await env.page.click(button);
  await env.page.click('#app > .menu .menu-item >> text=' + text);
}

test('Length: 8 repeats the line with its locks in one undo step; 2 cuts it; the current count fixes the length; Auto unfixes it', async () => {
  const locks = Array.from({ length: 64 }, (_, s) => s < 4);
  const env = await openRoll(browser, { original: LINE, locks });
  try {
    const d0 = await undoDepth(env);
    await env.page.click('#lenSeg [data-len="8"]');
    await env.page.waitForFunction(() => S.variations.length > 0);
    assert.equal(await undoDepth(env), d0 + 1, 'the length and its first cards are one step');
    const st = await env.page.evaluate(() => ({ bars: S.bars, s: S.original.map(n => n.s), lock64: S.locks[64], manual: S.lenManual }));
    assert.deepEqual(st, { bars: 8, s: [0, 20, 40, 60, 64, 84, 104, 124], lock64: true, manual: true });
    await env.page.click('#lenSeg [data-len="2"]');
    await env.page.waitForFunction(() => S.bars === 2);
    assert.deepEqual(await env.page.evaluate(() => S.original.map(n => n.s)), [0, 20]);
    await env.page.click('#bUndo');
    assert.equal(await env.page.evaluate(() => S.bars), 8);
    await env.page.click('#lenSeg [data-len="auto"]');
    assert.equal(await env.page.evaluate(() => S.lenManual), false);
    assert.match(await lastToast(env), /^Auto length: when the Side Chain's chords run longer than the loop, /);
    await env.page.click('#lenSeg [data-len="8"]');
    assert.equal(await lastToast(env), "Length fixed at 8 bars. Press Auto to let the Side Chain's chords set it.");
    assert.equal(await env.page.getAttribute('#lenSeg [data-len="1"]', 'title'), 'Loop 1 bar, fixed: Side Chain chords never change it (press Auto for that)');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('captured notes become the line in one undo step with its cards; recorded and empty captures say so', async () => {
  const env = await openRoll(browser, { original: LINE });
  try {
    const d0 = await undoDepth(env);
    await env.bridge.native({ type: 'recorded', source: 'logic', bars: 2, offset: 5,
      notes: [{ start: 0.2, end: 3.9, m: 40, v: 0.9 }, { start: 8, end: 10, m: 43, v: 0.7 }, { start: 16.1, end: 20, m: 45, v: 0.8 }] });
    await env.page.waitForFunction(() => S.variations.length > 0);
    const st = await env.page.evaluate(() => ({ bars: S.bars, src: S.source, off: S.offset, notes: S.original.map(n => [n.s, n.l, n.m]) }));
    assert.deepEqual(st, { bars: 2, src: 'logic', off: 5, notes: [[0, 4, 40], [8, 2, 43], [16, 4, 45]] });
    assert.equal(await undoDepth(env), d0 + 1);
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes('Captured 3 notes from Logic (2 bars). Pick a style to hear variations.'));
    await env.bridge.native({ type: 'recorded', source: 'logic', bars: 2, notes: [] });
    assert.equal(await lastToast(env), 'Nothing was captured. Make sure the region is on this track and Logic plays through the bars.');
    await env.bridge.native({ type: 'recorded', source: 'played', bars: 4, notes: [] });
    assert.equal(await lastToast(env), 'Nothing was recorded. Play during the bars after the count-in.');
    assert.equal(await env.page.evaluate(() => S.original.length), 3, 'an empty capture leaves the line');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a drum capture gives the drawn kick; "Kick: draw my own" takes one step only when it changes something', async () => {
  const env = await openRoll(browser, { original: LINE, kickMode: 'four' });
  try {
    await openMenuItem(env, '#bLineMore', 'Write a line from the sidechain or chords…');
    await env.page.click('#app > .menu .menu-item >> text=Capture a drum region from Logic (kick)');
    assert.deepEqual((await env.bridge.sent('capture')).at(-1), { type: 'capture', bars: 2 });
    await env.bridge.native({ type: 'recorded', source: 'logic', bars: 2, notes: [0, 8, 16, 24].map(s => ({ start: s, end: s + 1, m: 36, v: 1 })) });
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes('Kick taken from the drum MIDI: 4 hits in 2 bars.'));
    assert.deepEqual(await env.page.evaluate(() => [S.kickMode, S.kickCustom.map((k, i) => (k ? i : -1)).filter(i => i >= 0)]), ['custom', [0, 8, 16, 24]]);
    const d = await undoDepth(env);
    await openMenuItem(env, '#bLineMore', 'Kick: draw my own');
    assert.equal(await undoDepth(env), d, 'already drawn: no step');
    await openMenuItem(env, '#bLineMore', 'Kick: ignore');
    await openMenuItem(env, '#bLineMore', 'Kick: draw my own');
    assert.equal(await undoDepth(env), d + 1);
    assert.equal(await env.page.evaluate(() => S.kickMode), 'custom');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a loaded file counts the notes kept; a chord file marked 6 minutes ago is taken as a line', async () => {
  const env = await openRoll(browser, { original: LINE });
  try {
    await env.bridge.native({ type: 'import', import: { kind: 'midi', name: 'x.mid', notes: [{ start: 28, end: 33, m: 40, v: 0.8 }] } });
    await env.page.waitForFunction(() => S.bars === 4 && S.source === 'midi');
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes('Loaded 1 note from x.mid (4 bars).'));
    await env.bridge.native({ type: 'import', import: { name: 'dup.mid', notes: [{ start: 0, end: 4, m: 40 }, { start: 0, end: 4, m: 45 }] } });
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes('Loaded 1 note from dup.mid (1 bar).'), 'two notes on one step keep one');
    await env.page.evaluate(() => { S.importPurpose = { kind: 'chords', until: Date.now() - 60 * 1000 }; });
    await env.bridge.native({ type: 'import', import: { name: 'chords.mid', notes: [{ start: 0, end: 16, m: 57 }, { start: 0, end: 16, m: 60 }, { start: 0, end: 16, m: 64 }] } });
    assert.deepEqual(await env.page.evaluate(() => [S.source, S.original.length, S.importPurpose]), ['midi', 1, null]);
    await env.bridge.native({ type: 'import', import: { name: 'none.mid', notes: [] } });
    assert.equal(await lastToast(env), 'That MIDI file has no notes.');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the empty-roll card: shown over an empty roll, its demo button brings the demo line back', async () => {
  const env = await openRoll(browser, { original: [] });
  try {
    await env.page.waitForSelector('#emptyCard');
    assert.equal(await env.page.textContent('#emptyCard .empty-title'), 'The roll is empty');
    const labels = await env.page.$$eval('#emptyCard button', e => e.map(x => x.textContent));
    assert.deepEqual(labels, ['Capture from Logic', 'Load MIDI file', 'Record with count-in', 'Write from sidechain…', 'Load the demo line']);
    await env.page.click('#emptyCard >> text=Load the demo line');
    await env.page.waitForFunction(() => S.source === 'demo' && S.original.length === 16);
    assert.equal(await env.page.$('#emptyCard'), null);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('Listen: status chip from "No signal" to "Heard" to the key; a silent side chain ignores chroma; Follow its rhythm waits for hits', async () => {
  const env = await openRoll(browser, { original: LINE });
  try {
    await tick(env, { scDb: -90 });
    assert.equal(await env.page.textContent('#scChip'), 'No signal');
    await env.page.click('#bListen');
    assert.ok(['Listening · on', 'Listening', 'On'].includes(await env.page.textContent('#bListen')), 'the label steps down to fit');
    assert.equal(await env.page.getAttribute('#bListen', 'aria-pressed'), 'true');
    assert.deepEqual((await env.bridge.sent('chromaReset')).length, 1);
    assert.equal(await env.page.textContent('#scChip'), 'No signal');
    const chroma = (names, heard) => {
      const pcs = { Am: [9, 0, 4], F: [5, 9, 0], C: [0, 4, 7], G: [7, 11, 2] };
      const c = [];
      for (const n of names) for (let h = 0; h < 2; h++) { const v = new Array(12).fill(0.02); pcs[n].forEach((p, i) => { v[p] = i ? 1 : 1.5; }); c.push(...v); }
      return { type: 'chroma', slots: 8, chroma: c, tonal: new Array(8).fill(0.6), heard, beats: [], beatSlots: 0, song: [], songFrames: [], songTonal: [] };
    };
    await env.bridge.native(chroma(['Am', 'F', 'C', 'G'], 8));
    assert.deepEqual(await env.page.evaluate(() => S.chords), [], 'no audio above -60 dB: ignored');
    await tick(env, { playing: true, scDb: -20 });
    await env.bridge.native(chroma(['Am', 'F', 'C', 'G'], 3));
    assert.equal(await env.page.textContent('#scChip'), 'Heard 3/8');
    await env.bridge.native(chroma(['Am', 'F', 'C', 'G'], 8));
    await env.bridge.native(chroma(['Am', 'F', 'C', 'G'], 8));
    assert.deepEqual(await env.page.evaluate(() => S.chords.map(c => c && c.root)), [9, 5, 0, 7]);
    assert.equal(await env.page.textContent('#scChip'), 'A minor');
    await env.page.click('#bScRhythm');
    assert.match(await lastToast(env), /^Groove on: play Logic and the ideas move onto/);
    const jobs = await env.page.evaluate(() => window.__jobs.length);
    const hits = Array.from({ length: 32 }, (_, i) => (i % 8 === 4 ? 5 : 0));
    await env.bridge.native({ type: 'kick', hist: Array.from({ length: 32 }, (_, i) => (i % 4 === 0 ? 4 : 0)), off: new Array(32).fill(0), len: 0.2 });
    await env.bridge.native({ type: 'hits', mid: hits, hi: new Array(32).fill(1) });
    await env.page.waitForFunction(n => window.__jobs.length > n, jobs);
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes("Heard the Side Chain's rhythm: new ideas on it."));
    await env.page.click('#bListen');
    assert.equal(await env.page.evaluate(() => S.chordSource), 'auto');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a starter line from the chord lane: Hook becomes the line, the two other starters are cards 1 and 2, one undo step', async () => {
  const env = await openRoll(browser, { original: [], chords: [{ root: 9, q: 'm' }, { root: 5, q: '' }, { root: 0, q: '' }, { root: 7, q: '' }], chordSource: 'typed' },
    { before: async p => { await p.addInitScript(require('./ideasEnv').fakeWorkerSource('engine')); } });
  try {
    const d0 = await undoDepth(env);
    await env.page.click('#emptyCard button >> text=Write from sidechain…');
    await env.page.click('#app > .menu .menu-item >> text=Write from the chords in the chord lane now');
    await env.page.waitForFunction(() => S.variations.length > 2);
    const st = await env.page.evaluate(() => ({ src: S.source, n: S.original.length, names: S.variations.slice(0, 2).map(c => c.name), sel: S.selected }));
    assert.equal(st.src, 'written');
    assert.ok(st.n > 0);
    assert.deepEqual(st.names, ['Deep Pocket', 'Movement']);
    assert.equal(st.sel, 0);
    assert.equal(await undoDepth(env), d0 + 1);
    assert.match(await lastToast(env), /^Wrote three 4-bar starters from your chords \(Am F C G\): Hook is your line/);
    const job = await env.page.evaluate(() => window.__jobs.at(-1));
    assert.equal(job.fn, 'writeCards');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the More… menu and its write menu open on the More… button, the menu\'s bottom edge on the button\'s top', async () => {
  const env = await openRoll(browser, { original: LINE });
  try {
    const box = sel => env.page.$eval(sel, el => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; });
    const button = await box('#bLineMore');
    const attached = async what => {
      const m = await box('#app > .menu');
      assert.ok(Math.abs(m.bottom - button.top) <= 4, what + ': bottom ' + m.bottom + ' on the button\'s top ' + button.top);
      assert.ok(m.left < button.right && m.right > button.left, what + ': over the button');
    };
    await env.page.click('#bLineMore');
    await attached('More…');
    await env.page.click('#app > .menu .menu-item >> text=Write a line from the sidechain or chords…');
    await attached('the write menu');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the MIDI-effect build: no Side Chain box, no side-chain entries in the menus', async () => {
  const env = await openRoll(browser, { original: LINE });
  try {
    await env.page.evaluate(() => { setMidiFx(); renderScStatus(); });
    assert.equal(await env.page.isVisible('#scBox'), false);
    await env.page.click('#bLineMore');
    const items = await menuTexts(env);
    for (const t of ['Lock to the groove on the sidechain', 'Kick: learn from sidechain']) assert.ok(!items.some(x => x.endsWith(t)), t);
    assert.ok(items.includes('Kick: four on the floor'));
    assert.ok(!items.some(t => /side ?chain/i.test(t)), items.join(' / '));
    await env.page.click('#app > .menu .menu-item >> text=Write a line from chords…');
    assert.ok(!(await menuTexts(env)).includes('Listen to the sidechain and write'));
    await env.page.keyboard.press('Escape');
    await env.page.click('#chordLane .lane-label');
    assert.ok(!(await menuTexts(env)).some(t => /Side Chain/.test(t)));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('drums only: the key picker writes the line over the chosen key and progression', async () => {
  const env = await openRoll(browser, { original: [] });
  try {
    await env.page.click('#emptyCard button >> text=Write from sidechain…');
    await env.page.click('#app > .menu .menu-item >> text=Drums only: pick a key, then write');
    assert.match(await env.page.textContent('.key-picker .sheet-text'), /^The line follows your drums' kick and groove\./);
    await env.page.click('.key-picker .kp-roots >> text=C');
    await env.page.click('.key-picker .kp-scales >> text=Major');
    const progs = await env.page.$$eval('.key-picker .kp-progs button', e => e.map(x => [x.textContent, x.title]));
    assert.deepEqual(progs[1], ['C G Am F', 'I V vi IV']);
    await env.page.click('.key-picker .kp-progs button[title="I V vi IV"]');
    await env.page.click('.key-picker >> text=Write the line');
    await env.page.waitForFunction(() => S.source === 'written');
    const st = await env.page.evaluate(() => ({ key: [S.key.root, S.key.scale, S.key.auto], src: S.chordSource, chords: S.chords.map(c => [c.root, c.q]) }));
    assert.deepEqual(st, { key: [0, 1, false], src: 'typed', chords: [[0, ''], [7, ''], [9, 'm'], [5, '']] });
    assert.equal(await env.page.$('.key-picker'), null);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the key picker\'s "Write the line" is one undo step: Undo brings back the key, Auto, the chords, their source and the line, and tells the host', async () => {
  const env = await openRoll(browser, { original: LINE },
    { before: async p => { await p.addInitScript(require('./ideasEnv').fakeWorkerSource('engine')); } });
  try {
    await env.page.waitForFunction(() => !genBusy);
    const state = () => env.page.evaluate(() => JSON.parse(JSON.stringify({
      key: [S.key.root, S.key.scale, S.key.auto], chords: S.chords, source: S.chordSource, line: S.original, from: S.source, cards: S.variations.map(c => c.id)
    })));
    const before = await state();
    assert.equal(before.key[2], true, 'the key starts automatic');
    const d0 = await undoDepth(env);
    await openMenuItem(env, '#bLineMore', 'Write a line from the sidechain or chords…');
    await env.page.click('#app > .menu .menu-item >> text=Drums only: pick a key, then write');
    await env.page.click('.key-picker .kp-roots >> text=C');
    await env.page.click('.key-picker .kp-scales >> text=Major');
    await env.page.click('.key-picker .kp-progs button[title="I V vi IV"]');
    await env.page.click('.key-picker >> text=Write the line');
    await env.page.waitForFunction(() => S.source === 'written' && S.variations.length > 2);
    const written = await state();
    assert.deepEqual([written.key, written.source, written.chords.map(c => c.root)], [[0, 1, false], 'typed', [0, 7, 9, 5]]);
    assert.equal(await undoDepth(env), d0 + 1, 'the key, the chords and the line are one undo step');
    await env.bridge.clear();
    await env.page.click('#bUndo');
    assert.deepEqual(await state(), before, 'Undo restores the key, Auto, the chords, their source and the line');
    const params = (await env.bridge.sent('param')).filter(m => m.id === 'root' || m.id === 'scale');
    assert.deepEqual(params.slice(-2), [{ type: 'param', id: 'root', v: before.key[0] }, { type: 'param', id: 'scale', v: before.key[1] }], 'the host hears the key again');
    assert.equal(await undoDepth(env), d0);
    await env.page.click('#bRedo');
    assert.deepEqual(await state(), written, 'Redo brings the written line back with its key and chords');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the rhythm heard while a generation runs leaves the generation asked for meanwhile in place', async () => {
  const env = await openRoll(browser, { original: LINE, scMode: 'rhythm', scRhythm: { waiting: true } },
    { before: async p => { await p.addInitScript(require('./ideasEnv').fakeWorkerSource('manual')); } });
  try {
    await env.page.evaluate(() => { S.scMode = 'chords'; S.scGroove = true; });
    await env.page.click('#bGen8');
    await env.page.waitForFunction(() => window.__jobs.length === 1);
    await env.page.evaluate(() => generate('funk'));
    const hits = Array.from({ length: 32 }, (_, i) => (i % 8 === 4 ? 5 : 0));
    await env.bridge.native({ type: 'kick', hist: Array.from({ length: 32 }, (_, i) => (i % 4 === 0 ? 4 : 0)) });
    await env.bridge.native({ type: 'hits', mid: hits, hi: new Array(32).fill(1) });
    await env.page.evaluate(() => window.__answer(window.__jobs[0].id, { variations: [] }));
    await env.page.waitForFunction(() => window.__jobs.length === 2);
    assert.equal(await env.page.evaluate(() => window.__jobs[1].opts.style), 'funk', 'the asked-for generation runs, not a plain one in its place');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a chord region captured to write from becomes the chords and then the starter line', async () => {
  const env = await openRoll(browser, { original: [], ranking: 'classic' });
  try {
    await env.page.click('#emptyCard button >> text=Write from sidechain…');
    await env.page.click('#app > .menu .menu-item >> text=Capture a chord region from Logic, then write');
    eqSent(await env.bridge.sent('capture'), [{ type: 'capture', bars: 4 }]);
    assert.equal(await env.page.$('#emptyCard'), null, 'no card while the capture is pending');
    const chord = (bar, pcs) => pcs.map(m => ({ start: bar * 16, end: bar * 16 + 16, m, v: 0.7 }));
    await env.bridge.native({ type: 'recorded', source: 'logic', bars: 4, notes: [].concat(chord(0, [45, 57, 60, 64]), chord(1, [41, 57, 60, 65]), chord(2, [36, 55, 60, 64]), chord(3, [43, 55, 59, 62])) });
    await env.page.waitForFunction(() => S.source === 'written');
    const st = await env.page.evaluate(() => ({ chords: S.chords.map(c => c && c.root), src: S.chordSource, purpose: S.capturePurpose, writeFrom: S.writeFrom }));
    assert.deepEqual(st, { chords: [9, 5, 0, 7], src: 'midi', purpose: null, writeFrom: null });
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes('Wrote a 4-bar starter line from the chords captured from Logic: Am F C G. The cards are variations of it.'));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
