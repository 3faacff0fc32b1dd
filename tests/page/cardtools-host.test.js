// Card tools against the real native side (the page host program): A/B's
// switch lands at the processor on the next 16-step boundary, and two windows
// keeping lines at once share one "Kept lines.json" without losing either.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, openPage, hostExe, hostMissing } = require('./pageEnv');
const { HostBridge, waitUntil } = require('./bridges');

const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

/** A page wired to its own page host, keeping its user folders in `home`. */
async function hostPage(home) {
  const bridge = new HostBridge(hostExe, [], { env: Object.assign({}, process.env, { HOME: home, XDG_CONFIG_HOME: '', XDG_MUSIC_DIR: '' }) });
  const env = await openPage(browser, { bridge });
  await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
  return env;
}

const tempHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'tw-cardtools-home-'));
const quarterNotes = m => [0, 4, 8, 12].map(s => ({ s, l: 2, m, v: 0.85 }));

test('A/B while the host plays: the processor changes the line exactly at the next 16-step boundary', { skip }, async () => {
  const home = tempHome();
  const env = await hostPage(home);
  try {
    // A new project writes its first cards: they must be in before the test sets its own.
    await env.page.waitForFunction(() => !genBusy && S.variations.length > 0, null, { timeout: 20000 });
    await env.page.evaluate(([orig, card]) => {
      genToken++;
      S.bars = 1;
      S.original = orig;
      S.variations = [{ name: 'Up', style: 'groove', notes: card, parts: { sim: 0.5 } }];
      S.selected = 0;
      S.view = 'both';
      sendPattern(false);
    }, [quarterNotes(36), quarterNotes(48)]);
    // 120 bpm at 48 kHz: a 16th is 6000 samples, the one-bar line 96000.
    const first = await env.bridge.cmd({ cmd: 'process', seconds: 1, playing: true, bpm: 120, ppq: 0 }, true);
    assert.deepEqual(first.notes.filter(n => n.kind === 'on').map(n => n.note), [48, 48], 'the card plays');
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(() => env.page.evaluate(() => T.mode === MODE.line), 'the line playing on the page');
    await env.bridge.clear();
    await env.page.click('#bAB');
    const sent = await env.bridge.waitSent('pattern', 1);
    assert.deepEqual(sent.map(p => p.at), ['bar']);
    assert.equal(await env.page.evaluate(() => $('#bAB').classList.contains('pending')), true);
    const out = await env.bridge.cmd({ cmd: 'process', seconds: 2 }, true);
    const ons = out.notes.filter(n => n.kind === 'on').map(n => [n.note, n.sample]);
    // Samples count from this call's start (48000): the boundary is at 96000, 48000 into it.
    assert.deepEqual(ons, [[48, 0], [48, 24000], [36, 48000], [36, 72000]]);
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(() => env.page.evaluate(() => !$('#bAB').classList.contains('pending')), 'the pending mark to end');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); fs.rmSync(home, { recursive: true, force: true }); }
});

test('two windows keeping different lines at the same time: both lines are in the shared file and the next window', { skip }, async () => {
  const home = tempHome();
  const a = await hostPage(home), b = await hostPage(home);
  try {
    const keep = (env, name, m) => env.page.evaluate(([n, mm]) => {
      S.variations = [{ name: n, style: 'groove', notes: [{ s: 0, l: 4, m: mm, v: 0.9 }], parts: { sim: 0.5 } }];
      S.selected = 0;
      toggleKeep(0);
      return KEPT_ALL.map(k => k.name);
    }, [name, m]);
    // Both pages opened on an empty file; neither knows of the other's line.
    const [ka, kb] = await Promise.all([keep(a, 'Tarnwell Alpha', 40), keep(b, 'Tarnwell Beta', 43)]);
    assert.deepEqual([ka, kb], [['Alpha'], ['Beta']]);
    const file = path.join(home, '.config', 'Marrowby', 'Tarnwell', 'Kept lines.json');
    const names = () => { try { return JSON.parse(fs.readFileSync(file, 'utf8')).map(k => k.name).sort().join(); } catch (e) { return ''; } };
    await waitUntil(() => names() === 'Alpha,Beta', 'both lines in the file (now ' + names() + ')');
    // A forgets its line; B's stays.
    await a.page.evaluate(() => forgetKept('all', KEPT_ALL[0].id));
    await waitUntil(() => names() === 'Beta', 'only B\'s line left');
    await a.page.evaluate(() => { studioBooted = false; send({ type: 'hello' }); });
    await a.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
    assert.deepEqual(await a.page.evaluate(() => KEPT_ALL.map(k => k.name)), ['Beta']);
    assert.deepEqual(a.errors.concat(b.errors), []);
  } finally { await a.close(); await b.close(); fs.rmSync(home, { recursive: true, force: true }); }
});
