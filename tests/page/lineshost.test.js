// Lines coming in through the real native side: the page host program runs the
// processor and the editor core; the host's MIDI region is captured into the
// line, and a song on the side chain writes a starter line when there is none.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, openPage, root, hostExe, hostMissing } = require('./pageEnv');
const { HostBridge, waitUntil } = require('./bridges');

const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

async function hostPage() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-host-home-'));
  const bridge = new HostBridge(hostExe, [], { env: Object.assign({}, process.env, { HOME: home, XDG_CONFIG_HOME: '', XDG_MUSIC_DIR: '' }) });
  const env = await openPage(browser, { bridge });
  await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
  const close = env.close;
  env.close = async () => { await close(); fs.rmSync(home, { recursive: true, force: true }); };
  return env;
}

/** Plays the host on for `seconds` in slices (from the song's start when asked), running the editor's timer after each as the window would. */
async function play(env, seconds, extra, fromStart) {
  const slice = 1;
  for (let t = 0; t < seconds; t += slice) {
    await env.bridge.cmd(Object.assign({ cmd: 'process', seconds: slice, playing: true, bpm: 120 }, fromStart && t === 0 ? { ppq: 0 } : {}, extra), true);
    await env.bridge.cmd({ cmd: 'tick', n: 30 });
  }
}

test('a capture of the host\'s region becomes the line and its first cards, in one undo step', { skip }, async () => {
  const env = await hostPage();
  try {
    // Let the first cards of the new project arrive, so the capture's own step is the one counted.
    await env.page.waitForFunction(() => S.variations.length > 0, null, { timeout: 20000 });
    const depth = await env.page.evaluate(() => history.length);
    await env.page.click('#bCapture');
    await env.bridge.waitSent('capture', 1);
    // Two bars of the host's region, played from the song's start: A1 on each beat, an E2 on the last 8th.
    const region = [];
    for (let q = 0; q < 16; q++) region.push({ ppq: q, len: 0.5, note: q % 4 === 3 ? 40 : 33, vel: 0.9 });
    await play(env, 12, { midi: region.concat(region.map(n => Object.assign({}, n, { ppq: n.ppq + 16 }))) }, true);
    await env.page.waitForFunction(() => S.source === 'logic' && S.variations.length > 0, null, { timeout: 30000 });
    const st = await env.page.evaluate(() => ({ bars: S.bars, n: S.original.length, pitches: [...new Set(S.original.map(n => n.m))].sort(), depth: history.length }));
    assert.equal(st.bars, 4);
    assert.ok(st.n >= 12, 'the region\'s notes: ' + st.n);
    assert.deepEqual(st.pitches, [33, 40]);
    assert.equal(st.depth, depth + 1, 'the new line and its first cards are one undo step');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('with no line, listening to the side chain writes a starter from its chords and kicks', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => setOriginal([], 'drawn', 2, 0));
    await env.page.waitForSelector('#emptyCard');
    await env.page.click('#emptyCard button >> text=Write from sidechain…');
    await env.page.click('#app > .menu .menu-item >> text=Listen to the sidechain and write');
    await env.bridge.waitSent('chromaReset', 1);
    assert.equal(await env.page.evaluate(() => S.writeFrom), 'sidechain');
    // A minor and F major, a bar each, with a kick on every beat.
    const sidechain = { chords: [[57, 60, 64, 69], [53, 57, 60, 65]], kick: true };
    let first = true;
    await waitUntil(async () => {
      await play(env, 2, { sidechain, paceMs: 2 }, first);
      first = false;
      return env.page.evaluate(() => S.source === 'written');
    }, 'the starter line', 90000);
    const st = await env.page.evaluate(() => ({ n: S.original.length, chords: S.chords.map(c => c && c.root), writeFrom: S.writeFrom,
      kicks: T.hist.map((h, i) => (h > 0 ? i : -1)).filter(i => i >= 0), pattern: kickPattern().map((k, i) => (k ? i : -1)).filter(i => i >= 0) }));
    assert.ok(st.n > 0);
    assert.deepEqual(st.chords, [9, 5]);
    assert.ok(st.kicks.length >= 4 && st.kicks.every(i => i % 4 === 0), 'the side chain\'s kick is heard on the beats: ' + st.kicks);
    assert.deepEqual(st.pattern, [0, 4, 8, 12], 'and the line is written against it');
    assert.equal(st.writeFrom, null);
    await env.page.waitForFunction(() => S.variations.length > 0, null, { timeout: 30000 });
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
