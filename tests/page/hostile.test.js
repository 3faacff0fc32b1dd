// Damaged native messages: a stored project the page cannot read stays stored and the user is
// told; damaged fields, ticks and names never break the start-up or show NaN or [object Object].
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const UNREAD = /could not be read.*stays as it is until you change something/;

/** Visible text and titles that show a value the page failed to read. */
function garbageShown(page) {
  return page.evaluate(() => {
    const bad = /\bNaN\b|undefined|\[object Object\]|Infinity/;
    const out = [];
    const walk = n => {
      if (n.nodeType === 3) { if (bad.test(n.textContent) && n.parentElement.checkVisibility()) out.push(n.textContent.slice(0, 60)); return; }
      if (n.nodeType !== 1 || ['SCRIPT', 'STYLE', 'TEMPLATE'].includes(n.tagName)) return;
      for (const a of ['title', 'value']) if (bad.test(n.getAttribute(a) || '')) out.push(a + ': ' + n.getAttribute(a).slice(0, 60));
      for (const c of n.childNodes) walk(c);
    };
    walk(document.body);
    return out;
  });
}

function consoleErrors(env) {
  const list = [];
  env.page.on('console', m => { if (m.type() === 'error') list.push(m.text().split('\n')[0]); });
  return list;
}

test('a stored state that is not a project is not written over until the user changes something', async () => {
  for (const studio of [{ original: 'x' }, { bars: 4, notes: [] }, [1, 2], 'text', 7]) {
    const env = await openPage(browser, { frozenClock: true });
    try {
      await env.page.evaluate(() => { window.generateCalls = 0; window.generate = () => { window.generateCalls++; }; });
      await env.bridge.native(initMsg({ studio }));
      await env.page.clock.runFor(1000);
      const what = JSON.stringify(studio);
      assert.equal((await env.bridge.sent('studio')).length, 0, what);
      assert.match(await env.page.evaluate(() => $('#toast').textContent), UNREAD, what);
      assert.equal(await env.page.evaluate(() => window.generateCalls), 1, what);
      // Flushing on the way out must not write it either.
      await env.page.evaluate(() => { saveStudio(); flushPendingSave(); });
      assert.equal((await env.bridge.sent('studio')).length, 0, what);
      // The user's first change is saved as usual.
      await env.page.mouse.click(5, 5);
      await env.page.evaluate(() => { S.amount = 0.4; saveStudio(); });
      await env.page.clock.runFor(200);
      const sent = await env.bridge.sent('studio');
      assert.equal(sent.length, 1, what);
      assert.equal(sent[0].studio.amount, 0.4);
      assert.deepEqual(env.errors, []);
    } finally { await env.close(); }
  }
});

test('a new project (nothing stored) and a readable one save without a warning', async () => {
  for (const studio of [null, { bars: 2, original: [{ s: 0, l: 4, m: 40, v: 0.9 }] }]) {
    const env = await openPage(browser, { frozenClock: true });
    try {
      await env.page.evaluate(() => { window.generate = () => {}; });
      await env.bridge.native(initMsg({ studio }));
      await env.page.clock.runFor(1000);
      assert.equal((await env.bridge.sent('studio')).length, 1, JSON.stringify(studio));
      assert.doesNotMatch(await env.page.evaluate(() => $('#toast').textContent), UNREAD);
    } finally { await env.close(); }
  }
});

test('a project with damaged fields opens with start values for them and finishes the start-up', async () => {
  const one = { s: 0, l: 4, m: 40, v: 0.9 };
  const table = [
    ['bars a billion', { bars: 1e9 }, 32],
    ['bars text', { bars: 'x' }, 4],
    ['bars zero', { bars: 0 }, 1],
    ['bars negative', { bars: -4 }, 1],
    ['notes that are not notes', { bars: 2, original: [null, 5, 'x', { s: 'a', m: {} }, one] }, 2],
    ['cards that are not cards', { bars: 2, selected: 4, variations: [null, 5, { notes: 'x' }, { notes: [null, one] },
      { name: { a: 1 }, why: 7, notes: [one] }] }, 2],
    ['fields of the wrong kind', { bars: 2, key: 'Am', variations: 'x', locks: 5, chords: 'Am', kept: 'x', preserve: 7,
      amount: 'lots', gate: 'x', accent: {}, swing: 'x', octave: 'x', zoom: 'x', snap: 'x', fills: 'x', selected: 'x',
      section: {}, rewrite: 5, genre: 7, style: 5, kickCustom: 'x', kickMode: 5, ranking: 5, view: 5 }, 2]
  ];
  for (const [what, fields, bars] of table) {
    const env = await openPage(browser);
    const logged = consoleErrors(env);
    try {
      await env.bridge.native(initMsg({ studio: Object.assign({ original: [one] }, fields) }));
      await env.bridge.waitSent('libraryLoad', 1);
      await env.page.waitForTimeout(300);
      const r = await env.page.evaluate(() => ({ bars: S.bars, booted: studioBooted,
        notes: S.original.every(n => Number.isFinite(n.s) && Number.isFinite(n.m)) }));
      assert.deepEqual(r, { bars, booted: true, notes: true }, what);
      assert.deepEqual(await garbageShown(env.page), [], what);
      assert.deepEqual(env.errors, [], what);
      assert.deepEqual(logged, [], what);
    } finally { await env.close(); }
  }
});

test('version, build and preset names that are not text show nothing rather than [object Object]', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ version: { a: 1 }, build: [1], presets: [{ name: { x: 1 } }, { name: 5 }, { name: 'Mine' }] }));
    const r = await env.page.evaluate(() => ({ ver: $('#ver').textContent, title: $('#ver').title, presets: USER_PRESETS.map(p => p.name) }));
    assert.deepEqual(r.presets, ['Mine']);
    assert.doesNotMatch(r.ver + r.title, /object/);
    assert.deepEqual(await garbageShown(env.page), []);
  } finally { await env.close(); }
});

test('the bar and beat shown for ticks the host could not have sent', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg());
    const table = [[{ ppq: 5, barSteps: 16 }, '2.2'], [{ ppq: 1e308, barSteps: 16 }, '–'], [{ ppq: 5, barSteps: 'x' }, '2.2'],
      [{ ppq: 5, barSteps: -12 }, '2.2'], [{ ppq: 5, barSteps: 1e308 }, '2.2'], [{ ppq: -1, barSteps: 16 }, '–'], [{ ppq: 'x' }, '–'],
      [{ ppq: 2, barSteps: 12 }, '1.3']];
    for (const [fields, shown] of table) {
      await env.bridge.native(Object.assign({ type: 'tick', mode: 0, pos: 0, bpm: 120, playing: true }, fields));
      assert.equal(await env.page.evaluate(() => $('#tPos').textContent), shown, JSON.stringify(fields));
    }
    // A capture's progress that is not a number shows as its start.
    await env.bridge.native({ type: 'tick', mode: 4, pos: 0, bpm: 120, playing: true, cap: 2, capProg: 'x' });
    assert.deepEqual(await garbageShown(env.page), []);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('per-note variation amounts from the host outside 0..100 % show as the nearest end', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg());
    const table = [[{ vary: 1, varyAmt: 55 }, '55%'], [{ varyAmt: 1e308 }, '100%'], [{ varyAmt: -50 }, '0%'], [{ varyAmt: '70' }, '0%'],
      [{ varyAmt: null }, '0%'], [{ varyAmt: 30 }, '30%']];
    for (const [params, shown] of table) {
      await env.bridge.native({ type: 'params', params });
      assert.equal(await env.page.evaluate(() => $('#varyAmtV').textContent), shown, JSON.stringify(params));
    }
    assert.equal(await env.page.evaluate(() => VARY.varyAmt), 30);
  } finally { await env.close(); }
});
