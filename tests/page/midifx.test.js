// The MIDI-effect build's page: its own name, and nothing that needs the plug-in's own sound.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** What the page shows of the build. */
function looks(page) {
  return page.evaluate(() => {
    const shown = sel => { const el = $(sel); return !!el && el.offsetParent !== null && getComputedStyle(el).display !== 'none'; };
    return {
      wordmark: $('.wordmark .wm').textContent,
      accent: $('.wordmark .wm2').textContent,
      version: $('#ver').title,
      wav: shown('#bExportWav'),
      soundTab: shown('.tab[data-page="sound"]'),
      phone: getComputedStyle($('#bPhone')).display !== 'none',
      follow: $('#followSel').title,
      scState: scState(),
      midiFx: isMidiFx()
    };
  });
}

test('the instrument build keeps its sound features and its name', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg());
    const r = await looks(env.page);
    assert.equal(r.wordmark, 'Tarnwell');
    assert.match(r.version, /^Tarnwell 1\.5\.12, built /);
    assert.equal(r.wav, true);
    assert.equal(r.soundTab, true);
    assert.equal(r.phone, true);
    assert.equal(r.midiFx, false);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('Tarnwell MIDI shows its own name and leaves out what needs sound', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => setPage('sound'));
    await env.bridge.native(initMsg({ midiFx: true }));
    await env.bridge.native(initMsg({ midiFx: true, reload: true })); // a second init changes nothing more
    const r = await looks(env.page);
    assert.equal(r.wordmark, 'TARNWELLMIDI');
    assert.equal(r.accent, 'WELL');
    assert.match(r.version, /^Tarnwell MIDI 1\.5\.12, built /);
    assert.equal(r.wav, false);
    assert.equal(r.soundTab, false);
    assert.equal(r.phone, false);
    assert.match(r.follow, /^Everywhere: your synth plays the selected line whenever Logic plays/);
    assert.equal(r.scState, 'no sidechain in MIDI');
    assert.equal(await env.page.evaluate(() => S.page), 'studio');
    assert.equal(await env.page.evaluate(() => $('.page[data-page="sound"]') ? $('.page[data-page="sound"]').hidden : true), true);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the update card starts once, after init, under the build\'s name', async () => {
  for (const midiFx of [false, true]) {
    const env = await openPage(browser, {
      before: page => page.addInitScript(() => {
        window.__updateInits = [];
        // A recording stand-in that the served update script cannot replace.
        const stub = { init: o => window.__updateInits.push(o), check: () => {} };
        Object.defineProperty(window, 'MarrowbyUpdate', { configurable: true, get: () => stub, set: () => {} });
      })
    });
    try {
      assert.deepEqual(await env.page.evaluate(() => window.__updateInits), []);
      await env.bridge.native(initMsg({ midiFx }));
      await env.bridge.native(initMsg({ midiFx, reload: true }));
      const inits = await env.page.evaluate(() => window.__updateInits);
      assert.equal(inits.length, 1);
      assert.equal(inits[0].logo, '#company');
      assert.equal(inits[0].name, midiFx ? 'Tarnwell MIDI' : 'Tarnwell');
    } finally { await env.close(); }
  }
});
