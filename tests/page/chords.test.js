// The key and the chords in Chromium: heard bars and their confidence, Keep,
// the typer, the chip edge drag, the chord menu and the Song & key panel,
// through real clicks, keys and pointer drags.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./pageEnv');
const { openRoll, note } = require('./rollEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const LINE = [note(0, 4, 33), note(4, 4, 36), note(8, 4, 40), note(16, 4, 31), note(24, 4, 35), note(32, 4, 29), note(48, 4, 31)];
const chips = env => env.page.$$eval('#chordLane .chord-chip', els => els.map(e => [+e.dataset.s, e.textContent]));
const toastText = env => env.page.evaluate(() => window.__toasts.at(-1));
const toasted = env => env.page.evaluate(() => window.__toasts);
const lastJob = async env => { await env.page.waitForFunction(n => window.__jobs.length > n, 0); return env.page.evaluate(() => window.__jobs.at(-1)); };

async function generateNow(env) {
  const n = await env.page.evaluate(() => window.__jobs.length);
  await env.page.click('#bGen8');
  await env.page.waitForFunction(k => window.__jobs.length > k, n);
  return env.page.evaluate(() => window.__jobs.at(-1));
}

/** Drags the right edge of the chip starting on step s to step `to`. */
async function dragChipEdge(env, s, to) {
  const box = await env.page.$eval('#chordLane .chord-chip[data-s="' + s + '"] .chip-grip', g => { const r = g.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
  const x = await env.page.evaluate(t => { const l = $('#chordLane'); const r = l.getBoundingClientRect(); return r.left + stepX(rollG, t) * r.width / l.clientWidth; }, to);
  await env.page.mouse.move(box[0], box[1]);
  await env.page.mouse.down();
  await env.page.mouse.move(x, box[1], { steps: 6 });
  await env.page.mouse.up();
}

test('a heard bar at 55 % shows "?" and reaches the engine as no chord; after Keep it is pinned and given as set', async () => {
  const env = await openRoll(browser, {
    bars: 2, original: LINE.slice(0, 5), chordSource: 'sidechain', scFollow: true,
    chords: [{ root: 9, q: 'm', conf: 0.9 }, { root: 7, q: '', conf: 0.55, alt: { root: 4, q: 'm' } }]
  });
  try {
    assert.deepEqual(await chips(env), [[0, 'Am'], [16, 'G?']]);
    assert.deepEqual(await env.page.$$eval('#progChips .prog-chip', e => e.map(x => x.textContent)), ['Am 90%', 'G ?']);
    assert.equal(await env.page.textContent('#progLabel'), 'Chords · 2 bars · heard on the Side Chain');
    assert.match(await env.page.getAttribute('#chordLane .chord-chip[data-s="16"]', 'title'), /55% sure; 2nd guess Em\. Unsure, so ideas follow your own line in this bar\./);
    let job = await generateNow(env);
    assert.equal(job.opts.chords[1], null);
    assert.equal(job.opts.chords[0].root, 9);
    await env.page.click('#chordLane .chord-chip[data-s="16"]');
    const items = await env.page.$$eval('.chord-menu .menu-t', e => e.map(x => x.textContent));
    assert.deepEqual(items.slice(0, 2), ['Keep G', 'Use the 2nd guess: Em']);
    assert.ok(items.includes('Let the Side Chain decide'));
    await env.page.click('.chord-menu .menu-item >> text=Keep G');
    assert.equal(await toastText(env), 'Bar 2 kept as G while the Side Chain listens. Generate again to use it.');
    assert.deepEqual(await chips(env), [[0, 'Am'], [16, 'G •']]);
    job = await generateNow(env);
    assert.deepEqual([job.opts.chords[1].root, job.opts.chords[1].q, job.opts.chords[1].conf], [7, '', undefined]);
    assert.deepEqual(await env.page.evaluate(() => S.chordPins), [false, true]);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('"Am-G" typed into a 1-bar loop gives a second chord at step 8, and the page generates with it', async () => {
  const env = await openRoll(browser, { bars: 1, original: LINE.slice(0, 3) });
  try {
    await env.page.click('#chordLane .lane-label');
    await env.page.click('.menu .menu-item >> text=Type the progression…');
    assert.match(await env.page.textContent('.chord-typer .sheet-text'), /fill all 1 bars/);
    await env.page.fill('#chordText', 'Am-G');
    const before = await env.page.evaluate(() => history.length);
    await env.page.press('#chordText', 'Enter');
    assert.equal(await env.page.isVisible('.chord-typer'), false);
    assert.deepEqual(await env.page.evaluate(() => [S.chordSource, S.chords[0].root, S.chords[0].second.root]), ['typed', 9, 7]);
    assert.deepEqual(await chips(env), [[0, 'Am'], [8, 'G']]);
    assert.ok((await toasted(env)).includes('Chords set: Am–G'));
    const job = await lastJob(env);
    assert.equal(job.opts.chords[0].second.root, 7);
    assert.equal(await env.page.evaluate(() => history.length), before + 1, 'setting and generating share one undo step');
  } finally { await env.close(); }
});

test('the typer: an unknown chord is refused in the engine\'s words; a bar left as shown keeps its own beats', async () => {
  const env = await openRoll(browser, { bars: 1, original: LINE.slice(0, 3), chordSource: 'manual', chords: [{ root: 9, q: 'm', parts: [{ at: 12, root: 7, q: '' }] }] });
  try {
    await env.page.evaluate(() => openChordTyper());
    assert.equal(await env.page.inputValue('#chordText'), 'Am–G');
    await env.page.fill('#chordText', 'Xq');
    await env.page.click('.chord-typer .btn.primary');
    assert.match(await env.page.textContent('.chord-typer .sheet-error'), /"Xq" isn't a chord Tarnwell knows/);
    await env.page.fill('#chordText', 'Am–G');
    await env.page.click('.chord-typer .btn.primary');
    assert.deepEqual(await env.page.evaluate(() => [S.chordSource, S.chords[0].parts[0].at, !!S.chords[0].second]), ['typed', 12, false]);
    assert.deepEqual(await chips(env), [[0, 'Am'], [12, 'G']]);
  } finally { await env.close(); }
});

test('dragging the first chip\'s edge past the whole second chip removes it: "Am now plays 8 beats"', async () => {
  const env = await openRoll(browser, { bars: 3, original: LINE, chordSource: 'typed', chords: [{ root: 9, q: 'm' }, { root: 7, q: '' }, { root: 5, q: '' }] });
  try {
    const before = await env.page.evaluate(() => history.length);
    await dragChipEdge(env, 0, 34);
    assert.deepEqual(await chips(env), [[0, 'Am'], [32, 'F']]);
    assert.equal(await toastText(env), 'Am now plays 8 beats. Generate again to use it.');
    assert.equal(await env.page.evaluate(() => history.length), before + 1, 'one undo step for the whole drag');
    assert.equal(await env.page.isVisible('.menu'), false, 'the drag opens no chord menu');
    await env.page.click('#chordLane .chord-chip[data-s="0"]');
    assert.equal(await env.page.isVisible('.chord-menu'), true, 'the next click on the chip does');
    await env.page.keyboard.press('Escape');
    await dragChipEdge(env, 0, 21);
    assert.deepEqual(await chips(env), [[0, 'Am'], [20, 'F']], 'back to 5 beats: F now starts on beat 2 of bar 2');
    assert.equal(await toastText(env), 'Am now plays 5 beats. Generate again to use it.');
    await env.page.evaluate(() => undo());
    await env.page.evaluate(() => undo());
    assert.deepEqual(await chips(env), [[0, 'Am'], [16, 'G'], [32, 'F']]);
  } finally { await env.close(); }
});

test('the chord menu: a chord picked for a bar, Split in two and Join; the source becomes "set by you"', async () => {
  const env = await openRoll(browser, { bars: 2, original: LINE.slice(0, 5) });
  try {
    const read = await chips(env);
    assert.equal(read.length, 2);
    assert.match(await env.page.getAttribute('#chordLane .chord-chip[data-s="0"]', 'title'), /read from your bassline\. Click to set the real chord\./);
    await env.page.click('#chordLane .chord-chip[data-s="0"]');
    assert.equal(await env.page.textContent('.chord-menu .menu-head'), 'Bar 1 · 4 beats');
    await env.page.locator('.chord-menu .chord-grid').nth(1).locator('.chord-pick', { hasText: /^D$/ }).click();
    assert.deepEqual(await env.page.evaluate(() => [S.chordSource, S.chords[0]]), ['manual', { root: 2, q: '' }]);
    assert.equal(await env.page.textContent('#progLabel'), 'Chords · 2 bars · set by you');
    await env.page.click('#chordLane .chord-chip[data-s="0"]');
    await env.page.click('.chord-menu .menu-item >> text=Split in two');
    assert.deepEqual((await chips(env)).map(c => c[0]), [0, 8, 16]);
    await env.page.click('#chordLane .chord-chip[data-s="8"]');
    await env.page.click('.chord-menu .menu-item >> text=Join with the next chord');
    assert.equal(await toastText(env), 'Joined. Generate again to use it.');
    assert.deepEqual((await chips(env)).map(c => c[0]), [0, 8]);
  } finally { await env.close(); }
});

test('Song & key: a root by hand is set by you and sent; Auto reads the key from the line again', async () => {
  const env = await openRoll(browser, { bars: 4, original: LINE });
  try {
    await env.page.selectOption('#keyRoot', '0');
    assert.equal(await toastText(env), 'Key set. Every card moved into it.');
    assert.match(await env.page.textContent('#keyInfo'), /^Set by you: C /);
    const params = (await env.bridge.sent('param')).filter(p => p.id === 'root');
    assert.equal(params.at(-1).v, 0);
    await env.page.click('#bKeyAuto');
    const key = await env.page.evaluate(() => [S.key.auto, keyText(S.key)]);
    assert.equal(key[0], true);
    assert.match(await env.page.textContent('#keyInfo'), new RegExp('^Detected(: | from your line: )' + key[1]));
    assert.match(await toastText(env), /^(Detected .* from your line\.|.*doesn't say major or minor.*)$/);
    await env.page.evaluate(() => undo());
    assert.equal(await env.page.evaluate(() => [S.key.auto, S.key.root].join()), 'false,0', 'Auto is one undo step');
  } finally { await env.close(); }
});

test('the processor\'s key follows every key change, an undo too, but a load tells it nothing', async () => {
  const env = await openRoll(browser, { bars: 4, original: LINE, key: { root: 9, scale: 0, auto: false } });
  try {
    const rootParams = async () => (await env.bridge.sent('param')).filter(p => p.id === 'root').map(p => p.v);
    assert.deepEqual(await rootParams(), [], 'loading the project sends no key');
    await env.page.selectOption('#keyRoot', '2');
    await env.page.evaluate(() => undo());
    assert.deepEqual(await rootParams(), [2, 9]);
    await env.page.evaluate(() => redo());
    assert.deepEqual(await rootParams(), [2, 9, 2]);
  } finally { await env.close(); }
});

test('chord sources: notes read into chords (or a clear word when there are none), capture and file entries, Follow my bassline', async () => {
  const env = await openRoll(browser, { bars: 2, original: LINE.slice(0, 5) });
  try {
    const triad = (at, ms) => ms.map(m => ({ start: at, end: at + 16, m, v: 0.8 }));
    const got = await env.page.evaluate(n => chordsFromList(n, 2, 'midi', 'the captured part'), triad(0, [45, 48, 52]).concat(triad(16, [43, 47, 50])));
    assert.equal(got, true);
    assert.deepEqual(await env.page.evaluate(() => [S.chordSource, S.chords.map(c => cName(c))]), ['midi', ['Am', 'G']]);
    assert.ok((await env.page.evaluate(() => window.__toasts)).includes('Chords from the captured part: Am G. Generating with them.'));
    assert.equal(await env.page.evaluate(() => chordsFromList([], 2, 'midi', 'that file')), false);
    assert.equal(await env.page.evaluate(() => window.__toasts.at(-1)), 'No chords found in that file.');
    await env.page.click('#bChordMore');
    await env.page.click('.menu .menu-item >> text=Capture chords from Logic');
    assert.deepEqual((await env.bridge.sent('capture')).at(-1), { type: 'capture', bars: 2 });
    assert.equal(await env.page.evaluate(() => S.capturePurpose), 'chords');
    await env.page.click('#bChordMore');
    await env.page.click('.menu .menu-item >> text=Load chords from a MIDI file…');
    assert.equal((await env.bridge.sent('loadMidi')).length, 1);
    assert.equal(await env.page.evaluate(() => S.importPurpose.kind), 'chords');
    await env.page.click('#chordLane .lane-label');
    await env.page.click('.menu .menu-item >> text=Follow my bassline');
    assert.deepEqual(await env.page.evaluate(() => [S.chordSource, S.chords.filter(Boolean).length]), ['auto', 0]);
    assert.equal(await env.page.textContent('#progLabel'), 'Chords · 2 bars · read from your line');
  } finally { await env.close(); }
});

test('the typer shows a name for every bar, so pressing Enter on it changes no bar', async () => {
  const env = await openRoll(browser, { bars: 4, original: LINE, chordSource: 'typed', chords: [{ root: 9, q: 'm' }, null, { root: 5, q: '' }, { root: 7, q: '' }] });
  try {
    await env.page.evaluate(() => openChordTyper());
    const text = await env.page.inputValue('#chordText');
    assert.equal(text.split(' ').length, 4, text);
    assert.match(text, /^Am \S+ F G$/);
    await env.page.press('#chordText', 'Enter');
    assert.deepEqual(await env.page.evaluate(() => [S.chords[0].root, S.chords[2].root, S.chords[3].root]), [9, 5, 7]);
  } finally { await env.close(); }
});

test('while the Side Chain is followed, the bars an edge drag rewrote are pinned', async () => {
  const env = await openRoll(browser, {
    bars: 3, original: LINE, chordSource: 'sidechain', scFollow: true,
    chords: [{ root: 9, q: 'm', conf: 0.9 }, { root: 7, q: '', conf: 0.9 }, { root: 5, q: '', conf: 0.9 }]
  });
  try {
    await dragChipEdge(env, 0, 20);
    assert.deepEqual(await chips(env), [[0, 'Am'], [20, 'G •'], [32, 'F']], 'Am goes on over the bar line as one chip');
    assert.deepEqual(await env.page.evaluate(() => S.chordPins), [false, true, false]);
  } finally { await env.close(); }
});

test('a stored project with a damaged key, chords and overview selection opens cleanly and shows no garbage', async () => {
  const env = await openRoll(browser, {
    bars: 16, original: LINE, key: { root: 'x', scale: 42, auto: false }, chordSource: 'typed', navSel: [3, 'b'],
    chords: [{ root: 'C' }, { root: 2, q: 5, parts: 'x' }, { root: 4, second: { root: {} }, alt: 7 }, null, 7, 'Am']
  });
  try {
    await env.page.evaluate(() => { drawRoll(); renderChords(); fitSelection(); });
    assert.match(await env.page.textContent('#keyInfo'), /^Set by you: A minor$/);
    const shown = await env.page.$$eval('#chordLane .chord-chip, #progChips > *', e => e.map(x => x.textContent + ' ' + x.title).join('|'));
    assert.doesNotMatch(shown, /undefined|NaN|\[object|—/);
    const job = await generateNow(env);
    assert.deepEqual(job.opts.chords.slice(0, 4), [null, { root: 2, q: '' }, { root: 4, q: '' }, null]);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the chord-source menu: its entries in order, and a check mark on each side-chain entry that is on', async () => {
  const env = await openRoll(browser, { bars: 2, original: LINE.slice(0, 5) });
  try {
    const open = async () => {
      await env.page.click('#chordLane .lane-label');
      return env.page.$$eval('#app > .menu .menu-t', e => e.map(x => x.textContent));
    };
    const pick = text => env.page.click('#app > .menu .menu-item >> text=' + text);
    const names = on => ['Follow my bassline', 'Type the progression…', 'Capture chords from Logic', 'Load chords from a MIDI file…',
      (on.listen ? '✓ ' : '') + 'Listen to the sidechain', (on.beats ? '✓ ' : '') + 'Hear chord changes on every beat',
      (on.rhythm ? '✓ ' : '') + 'Follow the sidechain rhythm (keep my notes)', 'Clear my chords'];
    assert.deepEqual(await open(), names({}));
    await pick('Listen to the sidechain');
    assert.deepEqual(await open(), names({ listen: true }));
    await pick('Hear chord changes on every beat');
    assert.equal(await env.page.evaluate(() => S.scBeats), true);
    assert.deepEqual(await open(), names({ listen: true, beats: true }));
    await pick('Follow the sidechain rhythm (keep my notes)');
    assert.equal(await env.page.evaluate(() => S.scMode), 'rhythm');
    assert.deepEqual(await open(), names({ beats: true, rhythm: true }));
    // A checked entry, chosen again, turns its mode off.
    await pick('✓ Follow the sidechain rhythm (keep my notes)');
    assert.deepEqual(await env.page.evaluate(() => [S.scMode, S.chordSource]), ['chords', 'auto']);
    assert.deepEqual(await open(), names({ beats: true }));
    await pick('✓ Hear chord changes on every beat');
    assert.deepEqual(await open(), names({}));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
