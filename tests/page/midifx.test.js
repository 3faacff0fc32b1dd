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

test('Tarnwell MIDI\'s first screen: both empty-roll cards give this build\'s words and entries, none of the side chain', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ midiFx: true }));
    const card = () => env.page.evaluate(() => {
      const c = $('#emptyCard');
      return c && { kind: c.dataset.kind, text: $('.empty-text', c).textContent, bold: $$('.empty-text b', c).map(b => b.textContent), buttons: $$('button', c).map(b => b.textContent) };
    });
    const WORDS = 'Put Tarnwell MIDI in the MIDI FX slot of your bass track, in front of any bass synth. Press Capture and play the region in Logic, or drop a MIDI file here. Your synth plays the variations.';
    const demo = await card();
    assert.deepEqual(demo, { kind: 'demo', text: WORDS, bold: ['Capture'], buttons: ['Capture from Logic', 'Load MIDI file', 'Record with count-in', 'Write from chords…', 'Try the demo line'] });
    // Its write entry offers what this build can write from.
    await env.page.click('#emptyCard button >> text=Write from chords…');
    const items = await env.page.$$eval('#app > .menu .menu-t', e => e.map(x => x.textContent));
    assert.ok(items.length > 0 && !items.some(t => /side ?chain/i.test(t)), items.join(' / '));
    await env.page.keyboard.press('Escape');
    await env.page.mouse.click(5, 5);
    // The empty roll: MORE › Reset › Clear the line.
    await env.page.click('#bMore');
    await env.page.click('#bResetAll');
    await env.page.click('#app > .menu .menu-item >> text=Clear the line');
    await env.page.waitForFunction(() => $('#emptyCard') && $('#emptyCard').dataset.kind === 'empty');
    const empty = await card();
    assert.deepEqual([empty.text, empty.bold], [WORDS, ['Capture']]);
    assert.deepEqual(empty.buttons, ['Capture from Logic', 'Load MIDI file', 'Record with count-in', 'Write from chords…', 'Load the demo line']);
    assert.doesNotMatch(await env.page.textContent('#rollBox'), /Put Tarnwell on your bass track|Write from sidechain/);
    // The More… menu's entry for writing a line names no side chain either.
    await env.page.click('#bLineMore');
    assert.ok(!(await env.page.$$eval('#app > .menu .menu-t', e => e.map(x => x.textContent))).some(t => /side ?chain/i.test(t)));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
