// The page against the real native side: the page host program runs the
// processor and the editor core with no window, behind the same bridge calls.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openHostPage, hostMissing } = require('./pageEnv');
const { waitUntil } = require('./bridges');

const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

const hostPage = () => openHostPage(browser);

test('the real native side answers the handshake with an init the page applies', { skip }, async () => {
  const env = await hostPage();
  try {
    const r = await env.page.evaluate(() => ({ ver: $('#ver').innerText.split('\n')[0], bpm: T.bpm, history: history.length,
      skin: document.documentElement.getAttribute('data-skin') }));
    assert.equal(r.ver, 'v1.5.12');
    assert.equal(r.history, 0);
    assert.equal(r.skin, 'clean', 'a new plug-in state opens in clean');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the project state is stored natively and comes back with the next init', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => { S.swing = 0.25; S.style = 'funk'; S.scMode = 'rhythm'; flushStudio(); });
    await env.bridge.waitSent('studio', 1);
    // The page starts over (as after a reload of the web view) and asks again.
    await env.page.evaluate(() => { studioBooted = false; S.swing = 0; S.style = 'groove'; delete S.scMode; send({ type: 'hello' }); });
    await env.page.waitForFunction(() => studioBooted && S.style === 'funk', null, { timeout: 20000 });
    assert.deepEqual(await env.page.evaluate(() => [S.swing, S.scMode, S.page]), [0.25, 'rhythm', 'studio']);
  } finally { await env.close(); }
});

test('a stored project that no longer parses is kept, and the user is told', { skip }, async () => {
  const env = await hostPage();
  try {
    const damaged = '{"original": [{"s": 0, "l": 4, "m": 40';
    await env.bridge.cmd({ cmd: 'pageText', which: 'studio', text: damaged }, true);
    await env.page.evaluate(() => { studioBooted = false; send({ type: 'hello' }); });
    await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
    await waitUntil(() => env.page.evaluate(() => $('#toast').textContent.includes('could not be read')), 'the toast');
    // Past the save delay, and a save asked for outright: the damaged text is still what is stored.
    await env.page.evaluate(() => new Promise(r => setTimeout(r, 400)));
    await env.page.evaluate(() => flushStudio());
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    const r = await env.bridge.cmd({ cmd: 'pageText', which: 'studio' }, true);
    assert.equal(r.pageText, damaged);
  } finally { await env.close(); }
});

test('a chosen skin is stored natively and opens again from init', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => setSkin('ember', 'hd-off'));
    await env.page.evaluate(() => { setSkin('clean', false); studioBooted = false; send({ type: 'hello' }); });
    await env.page.waitForFunction(() => studioBooted && skin === 'ember', null, { timeout: 20000 });
    assert.deepEqual(await env.page.evaluate(() => [hdOn, document.documentElement.getAttribute('data-hd')]), [false, 'off']);
  } finally { await env.close(); }
});

test('the timer\'s ticks drive the page\'s transport', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => { T.bpm = 0; });
    await env.bridge.cmd({ cmd: 'process', seconds: 0.1, playing: true, bpm: 96 }, true);
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(() => env.page.evaluate(() => T.bpm === 96 && T.playing === true), 'a tick with the host tempo');
  } finally { await env.close(); }
});

test('clicking an idea card makes the processor play that card\'s notes on the host\'s beat', { skip }, async () => {
  const env = await hostPage();
  try {
    const card = [{ s: 0, l: 2, m: 40, v: 0.9 }, { s: 4, l: 2, m: 43, v: 0.8 }, { s: 6, l: 1, m: 45, v: 0.7 }, { s: 10, l: 3, m: 47, v: 0.85 }];
    await env.page.evaluate(cardNotes => {
      S.bars = 1;
      S.original = [{ s: 0, l: 4, m: 36, v: 0.85 }];
      S.variations = [
        { name: 'Tarnwell Deep', style: 'deep', role: 'deep', notes: [{ s: 0, l: 8, m: 33, v: 0.85 }], parts: { sim: 0.5 } },
        { name: 'Tarnwell Groove', style: 'groove', role: 'groove', notes: cardNotes, parts: { sim: 0.4 } }
      ];
      S.selected = -1;
      drawCards();
    }, card);
    await env.bridge.clear();
    const box = await env.page.locator('#cards .card[data-i="1"] .card-mini').boundingBox();
    assert.ok(box, 'the second card is on the page');
    await env.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const sent = await env.bridge.waitSent('pattern', 1);
    assert.deepEqual(sent[0].pattern.notes.map(n => [n.step, n.m]), card.map(n => [n.s, n.m]), 'the page sent the clicked card');
    assert.equal(await env.page.evaluate(() => S.selected), 1);

    // The page host runs at 48 kHz; 4.7 s at 100 bpm is the one-bar line twice round, and a little.
    const bpm = 100, rate = 48000, barSamples = 16 * (60 / bpm / 4) * rate;
    const out = await env.bridge.cmd({ cmd: 'process', seconds: 4.7, playing: true, bpm, ppq: 0 }, true);
    const ons = out.notes.filter(n => n.kind === 'on');
    const want = [0, 1].flatMap(loop => card.map(n => ({ note: n.m, sample: loop * barSamples + n.s * (60 / bpm / 4) * rate })));
    assert.deepEqual(ons.map(n => n.note), want.map(n => n.note), 'the card\'s pitches, in order, twice round the bar');
    ons.forEach((n, i) => assert.ok(Math.abs(n.sample - want[i].sample) <= 32,
      'note ' + i + ' at sample ' + n.sample + ', expected ' + want[i].sample));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
