// Locked bars and "Rewrite only bar N" under assigned chords, in Chromium with the real
// engine: for every chord source (typed, set in the lane, captured from the host, loaded
// from a file, heard on the side chain) the bar the user keeps stays note for note in
// every new card, and a key or chord change leaves it alone in the cards already there.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./pageEnv');
const { openRoll, clickAt, note } = require('./rollEnv');
const { fakeWorkerSource, seededRandomSource } = require('./ideasEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Bar 2 plays C D E G: over F (or G) a fit would move it.
const LINE = [[0, 33], [4, 36], [8, 40], [12, 43], [16, 36], [20, 38], [24, 40], [28, 43]].map(([s, m]) => note(s, 4, m));
const BAR2 = LINE.filter(n => n.s >= 16).map(n => [n.s, n.l, n.m]);

const menuItem = (env, text) => env.page.click('#app > .menu .menu-item >> text=' + text);
const tick = (env, extra) => env.bridge.native(Object.assign({ type: 'tick', mode: 0, pos: 0, bpm: 120, playing: false, cap: 0, sc: true, scDb: -20 }, extra));

/** Every card's notes in bar 2 as [start, length, pitch]. */
const bar2OfCards = env => env.page.evaluate(() => S.variations.map(c => c.notes.filter(n => n.s >= 16 && n.s < 32).map(n => [n.s, n.l, n.m])));

async function assertBar2Kept(env, what) {
  const cards = await bar2OfCards(env);
  assert.ok(cards.length > 0, what + ': there are cards');
  cards.forEach((got, i) => assert.deepEqual(got, BAR2, what + ': card ' + (i + 1) + ' keeps bar 2'));
}

/** Runs an action that makes the page generate; resolves when the new cards are in. */
async function generated(env, act) {
  const n = await env.page.evaluate(() => window.__jobs.length);
  await act();
  await env.page.waitForFunction(k => window.__jobs.length > k && !genBusy && S.variations.length > 0, n);
}

/** The bar menu of bar b (from 0), opened by a click on the ruler. */
async function barMenu(env, b, text) {
  await clickAt(env, b * 16 + 8, 'ruler');
  await menuItem(env, text);
}

const chordNotes = (bar, pcs) => pcs.map(m => ({ start: bar * 16, end: bar * 16 + 16, m, v: 0.7 }));
const AM_F_NOTES = chordNotes(0, [45, 57, 60, 64]).concat(chordNotes(1, [41, 57, 60, 65]));

/** Twelve chroma values a half bar, its root louder: Am then F, each bar heard in both halves. */
function heardAmF() {
  const pcs = [[9, 0, 4], [5, 9, 0]], chroma = [];
  for (const p of pcs) for (let h = 0; h < 2; h++) { const v = new Array(12).fill(0.02); p.forEach((pc, i) => { v[pc] = i ? 1 : 1.5; }); chroma.push(...v); }
  return { type: 'chroma', slots: 4, chroma, tonal: new Array(4).fill(0.6), heard: 4, beats: [], beatSlots: 0, song: [], songFrames: [], songTonal: [] };
}

/** How each source assigns Am F; each leaves cards made with them (generating itself, or by the G key). */
const SOURCES = {
  typed: async env => {
    await env.page.click('#chordLane .lane-label');
    await menuItem(env, 'Type the progression…');
    await env.page.fill('#chordText', 'Am F');
    await generated(env, () => env.page.press('#chordText', 'Enter'));
  },
  set: async env => {
    for (const [s, name] of [[0, 'Am'], [16, 'F']]) {
      await env.page.click('#chordLane .chord-chip[data-s="' + s + '"]');
      await env.page.locator('.chord-menu .chord-pick', { hasText: new RegExp('^' + name + '$') }).first().click();
    }
    await generated(env, () => env.page.keyboard.press('g'));
  },
  captured: async env => {
    await env.page.click('#chordLane .lane-label');
    await menuItem(env, 'Capture chords from Logic');
    await env.bridge.waitSent('capture', 1);
    await generated(env, () => env.bridge.native({ type: 'recorded', source: 'logic', bars: 2, notes: AM_F_NOTES }));
  },
  loaded: async env => {
    await env.page.click('#chordLane .lane-label');
    await menuItem(env, 'Load chords from a MIDI file…');
    await env.bridge.waitSent('loadMidi', 1);
    await generated(env, () => env.bridge.native({ type: 'import', import: { name: 'chords.mid', notes: AM_F_NOTES } }));
  },
  heard: async env => {
    await env.page.click('#bListen');
    await tick(env, { playing: true });
    await env.bridge.native(heardAmF());
    await env.bridge.native(heardAmF());
    await tick(env, { playing: false });
    await env.page.waitForFunction(() => !genBusy);
    await generated(env, () => env.page.keyboard.press('g'));
  }
};

for (const [source, assign] of Object.entries(SOURCES)) {
  test('chords ' + source + ': a locked bar and the bars outside "Rewrite only" stay note for note in every card', async () => {
    const env = await openRoll(browser, { bars: 2, original: LINE, chordSource: 'auto' }, {
      before: async p => { await p.addInitScript(seededRandomSource(5)); await p.addInitScript(fakeWorkerSource('engine')); }
    });
    try {
      await barMenu(env, 1, 'Lock bar 2');
      assert.equal(await env.page.evaluate(() => barLocked(1)), true);
      await assign(env);
      const st = await env.page.evaluate(() => ({ chords: S.chords.map(c => c && [c.root, c.q]), assigned: chordsAssigned(), unsure: [0, 1].map(chordUnsure) }));
      assert.deepEqual(st, { chords: [[9, 'm'], [5, '']], assigned: true, unsure: [false, false] }, source + ' gives Am F');
      await assertBar2Kept(env, source + ', locked, new cards');

      // A key chosen by hand (C♯ minor, where C, D and G are out of key) moves every card into it, but not their locked bar.
      await env.page.selectOption('#keyRoot', '1');
      assert.equal(await env.page.evaluate(() => S.key.root), 1);
      await assertBar2Kept(env, source + ', locked, after a key change');

      // So does another chord in the locked bar.
      await env.page.click('#chordLane .chord-chip[data-s="16"]');
      await env.page.locator('.chord-menu .chord-pick', { hasText: /^G$/ }).first().click();
      assert.deepEqual(await env.page.evaluate(() => [S.chords[1].root, chordsAssigned()]), [7, true]);
      await assertBar2Kept(env, source + ', locked, after a chord change');

      // Unlocked, "Rewrite only bar 1" keeps bar 2 as the line has it, over the chord it now has.
      await barMenu(env, 1, 'Unlock bar 2');
      assert.equal(await env.page.evaluate(() => barLocked(1)), false);
      await generated(env, () => barMenu(env, 0, 'Rewrite only bar 1'));
      assert.equal(await env.page.evaluate(() => S.rewrite), '0-1');
      await assertBar2Kept(env, source + ', rewrite only bar 1');
      assert.deepEqual(env.errors, []);
    } finally { await env.close(); }
  });
}
