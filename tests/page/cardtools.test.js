// The card tools against the real engine (through a stand-in worker): Refine
// with and without a bar range, comping, kept lines, A/B and blind compare,
// the Simple and Full-size views and Reset.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { fakeWorkerSource, seededRandomSource } = require('./ideasEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** A line of `bars` bars: four notes a bar, a different pitch in each. */
function lineOf(bars, base) {
  const out = [];
  for (let b = 0; b < bars; b++) for (const [p, d] of [[0, 0], [4, 3], [8, 7], [12, 5]]) out.push({ s: b * 16 + p, l: 2, m: (base || 33) + d + (b % 2) * 2, v: 0.85 });
  return out;
}

function cardOf(name, notes, extra) {
  return Object.assign({ id: name, seed: 1, style: 'groove', idiom: null, section: 'all', amount: 0.65, name, notes, score: 1,
    parts: { sim: 0.6 }, why: 'because', fill: false }, extra);
}

/** The page with a saved project of `bars` bars and the given cards, card 1 selected. */
async function openTools(bars, cards, extra, mode) {
  const env = await openPage(browser, {
    frozenClock: true,
    before: async p => { await p.addInitScript(seededRandomSource(11)); await p.addInitScript(fakeWorkerSource(mode || 'engine')); }
  });
  const studio = Object.assign({ original: lineOf(bars, 36), bars, ranking: 'composer', variations: cards, selected: cards.length ? 0 : -1 }, extra);
  await env.bridge.native(initMsg(Object.assign({ studio }, extra && extra.init)));
  await env.page.clock.runFor(50);
  return env;
}

const toastText = env => env.page.evaluate(() => ($('#toast').hidden ? null : $('#toast').textContent));
/** The page reads the stored use-learning answer before it asks: none is stored. */
async function noStoredUseAnswer(env) {
  await env.bridge.waitSent('libraryLoad', 1);
  const none = Buffer.from(JSON.stringify({ events: [], _rev: 0 })).toString('base64');
  await env.bridge.native({ type: 'libraryLoaded', feedback: none });
}
const jobs = env => env.page.evaluate(() => window.__jobs);
const inBars = (notes, a, b) => notes.filter(n => n.s >= a * 16 && n.s < b * 16).map(n => [n.s, n.l, n.m]);

async function runRefine(env, kind, range) {
  await env.page.evaluate(([k, r]) => { if (r !== undefined) chooseRefBars(r); refine(k); }, [kind, range]);
  await env.page.clock.runFor(200);
}

test('the Bars select offers single bars, pairs, fours and halves by loop length; only valid ranges count', async () => {
  const env = await openTools(4, []);
  try {
    const r = await env.page.evaluate(() => ({
      1: refBarOptions(1).map(o => o[1]),
      4: refBarOptions(4).map(o => o[0]),
      6: refBarOptions(6).map(o => o[1]).slice(-2),
      8: refBarOptions(8).filter(o => /First|Second/.test(o[1])).length,
      16: refBarOptions(16).map(o => o[0]).filter(v => v === '0-8' || v === '0-1'),
      valid: ['0-1', '0-4', '3-4', '4-5', '2-1', 'x'].map(v => parseRange(v, 4))
    }));
    assert.deepEqual(r[1], ['All bars']);
    assert.deepEqual(r[4], ['', '0-1', '1-2', '2-3', '3-4', '0-2', '2-4']);
    assert.deepEqual(r[6], ['First half', 'Second half']);
    assert.equal(r[8], 0, 'fours already cover the first half of 8 bars');
    assert.deepEqual(r[16], ['0-8'], 'no single bars past 8; halves of 16');
    assert.deepEqual(r.valid, [[0, 1], null, [3, 4], null, null, null]);
  } finally { await env.close(); }
});

test('Refine with "Bar 2" of a 4-bar card changes bar 2 only: bars 1, 3 and 4 keep every note', async () => {
  const notes = lineOf(4);
  const refused = [];
  for (const kind of ['groove', 'melodic', 'funky', 'less', 'roots', 'space', 'surprise']) {
    const env = await openTools(4, [cardOf('Tarnwell Deep · more groove', notes)]);
    try {
      await runRefine(env, kind, '1-2');
      const r = await env.page.evaluate(() => ({ c: S.variations[0], hist: history.length }));
      const msg = await toastText(env);
      if (r.hist === 0) { assert.match(msg, /Nothing|No refinement|already/, kind + ': ' + msg); refused.push(kind); continue; }
      for (const [a, b] of [[0, 1], [2, 4]]) assert.deepEqual(inBars(r.c.notes, a, b), inBars(notes, a, b).map(([s, l, m]) => [s, Math.min(l, 2), m]), kind + ' bars ' + (a + 1) + '–' + b);
      assert.notDeepEqual(inBars(r.c.notes, 1, 2), inBars(notes, 1, 2), kind + ' changed bar 2');
      assert.equal(r.c.name, 'Tarnwell Deep · ' + (await env.page.evaluate(k => REF_LABELS[k], kind)));
      assert.equal(r.c.refined, 1);
      assert.match(msg, / Undo \(⌘Z\) goes back\.$/);
      assert.match(r.c.why, /bar 2/, kind + ' says the bar: ' + r.c.why);
    } finally { await env.close(); }
  }
  assert.ok(refused.length <= 2, 'refused: ' + refused.join(', '));
});

test('Better ending and Surprise rewrite the bars they should when no range is chosen', async () => {
  const cases = [
    // kind, bars, the rewrite the engine was asked for, the toast's words
    ['ending', 8, [6, 8], 'bars 7–8 rewritten'],
    ['ending', 4, [3, 4], 'bar 4 rewritten'],
    ['surprise', 1, [0, 1], 'bar 1 reinvented']
  ];
  for (const [kind, bars, rewrite, words] of cases) {
    const notes = lineOf(bars);
    const env = await openTools(bars, [cardOf('Card', notes)]);
    try {
      await runRefine(env, kind);
      const posted = await jobs(env);
      assert.deepEqual(posted.at(-1).opts.rewrite, rewrite, kind + ' in ' + bars + ' bars');
      assert.deepEqual(posted.at(-1).opts.preserve, { groove: false, anchors: false, rhythm: false, range: false });
      const c = await env.page.evaluate(() => S.variations[0]);
      assert.deepEqual(inBars(c.notes, 0, rewrite[0]), inBars(notes, 0, rewrite[0]), 'the bars before stay');
      assert.ok((await toastText(env)).includes(words), await toastText(env));
    } finally { await env.close(); }
  }
});

test('Refine refuses without a card and for Half or Double with a range, taking no undo step', async () => {
  const env = await openTools(4, [cardOf('Card', lineOf(4))]);
  try {
    await runRefine(env, 'half', '0-2');
    assert.equal(await toastText(env), 'Half and Double work on the whole card: set the bars to All bars.');
    await env.page.evaluate(() => { S.selected = -1; renderRefineBar(); });
    await runRefine(env, 'groove');
    assert.equal(await toastText(env), 'Select a card first. Refine changes that card only.');
    assert.equal(await env.page.evaluate(() => [history.length, $('#refBars').disabled, $('#refSel').textContent].join('|')), '0|true|Select a card to refine it');
    await env.page.evaluate(() => { S.selected = 0; chooseRefBars(''); });
    await runRefine(env, 'pickup');
    assert.equal(await env.page.evaluate(() => history.length), 1);
    assert.match(await toastText(env), /^Pickup on Card: a lead-in back to the start of the loop\./);
  } finally { await env.close(); }
});

test('comping: every bar from card 3 is refused; bars from two rows make a selected comp card', async () => {
  const cards = [1, 2, 3].map(i => cardOf('C' + i, lineOf(2, 30 + 3 * i)));
  const env = await openTools(2, cards);
  try {
    await env.page.click('#bComp');
    const cell = (row, bar) => env.page.locator('.comp-cell[data-row="' + row + '"][data-bar="' + bar + '"]');
    await cell(3, 0).dispatchEvent('pointerdown');
    await cell(3, 1).dispatchEvent('pointerenter');
    await env.page.evaluate(() => document.dispatchEvent(new Event('pointerup')));
    await env.page.click('text=Make comp card');
    assert.equal(await toastText(env), 'All bars come from one line. Pick bars from at least two rows to comp.');
    assert.deepEqual(await env.page.evaluate(() => [S.variations.length, history.length]), [3, 0]);
    await cell(0, 1).dispatchEvent('pointerdown');
    assert.equal(await env.page.locator('.comp-join').textContent(), 'bar 1 from card 3 · bar 2 from original');
    await env.page.click('text=Make comp card');
    const r = await env.page.evaluate(() => ({ n: S.variations.length, sel: S.selected, c: S.variations[3], open: !!$('.overlay.comp') }));
    assert.deepEqual([r.n, r.sel, r.open, r.c.name, r.c.seed, r.c.style], [4, 3, false, 'Comp 3·O', 0, 'evolve']);
    assert.deepEqual(r.c.comp, [3, 0]);
    assert.match(r.c.why, /^Comped: bar 1 from card 3 · bar 2 from original/);
    assert.equal(await toastText(env), 'Comp card made and selected. Refine, ♥ or drag it to Logic like any card. Undo (⌘Z) removes it.');
  } finally { await env.close(); }
});

test('comping into a full row of kept or used cards is refused and its undo step taken back', async () => {
  const cards = Array.from({ length: 8 }, (_, i) => cardOf('C' + (i + 1), lineOf(2, 30 + i), { fav: i !== 1 }));
  const env = await openTools(2, cards);
  try {
    await env.page.click('#bComp');
    await env.page.locator('.comp-cell[data-row="2"][data-bar="1"]').dispatchEvent('pointerdown');
    await env.page.click('text=Make comp card');
    assert.equal(await toastText(env), 'All 8 cards are kept or used in the comp. Un-heart one to make room.');
    assert.deepEqual(await env.page.evaluate(() => [history.length, S.variations.map(c => c.name).join()]), [0, cards.map(c => c.name).join()]);
  } finally { await env.close(); }
});

test('the first Refine asks whether to learn from what is used; the answer is shown with Refine\'s result, not in its place', async () => {
  const env = await openTools(2, [cardOf('First', lineOf(2))]);
  try {
    await env.page.click('#bRefine');
    await env.bridge.clear();
    await env.page.click('#refBar [data-ref="less"]');
    await env.page.clock.runFor(100);
    await noStoredUseAnswer(env);
    assert.equal(await env.page.evaluate(() => $$('.lp-dialog').length), 1, 'the question is asked');
    const result = await toastText(env);
    assert.match(result, /^Less busy on First: \d+ weakest notes? taken out\. Undo \(⌘Z\) goes back\.$/);
    await env.page.click('.lp-dialog >> text=No thanks');
    const shown = await toastText(env);
    assert.ok(shown.startsWith(result), 'Refine\'s result stays: ' + shown);
    assert.ok(shown.endsWith('Not learning from what you use. You can switch it on on the Learn page.'), shown);
    // The next Refine, with nothing to ask, speaks for itself alone.
    if (await env.page.isHidden('#refBar')) await env.page.click('#bRefine');
    await env.page.click('#refBar [data-ref="less"]');
    await env.page.clock.runFor(100);
    assert.match(await toastText(env), /^Less busy on First: /);
    assert.equal(await env.page.evaluate(() => $$('.lp-dialog').length), 0);
  } finally { await env.close(); }
});

test('keeping: a kept card moves to the front with no copy; the 301st line leaves the project list whole', async () => {
  const others = Array.from({ length: 300 }, (_, i) => ({ id: 'o' + i, name: 'Other ' + i, notes: [{ s: 0, l: 2, m: 40 }], bars: 1, t: 1000 - i }));
  // This project already keeps 299 lines: the two hearts make its 300th and 301st.
  const mine = others.slice(0, 299).map(k => Object.assign({}, k, { id: 'p' + k.id, name: 'Mine ' + k.id }));
  const env = await openTools(2, [cardOf('Tarnwell First', lineOf(2)), cardOf('Second', lineOf(2, 40))], { kept: mine, init: { kept: others } });
  try {
    // The hearts, clicked: card 2 first, then card 1.
    for (const i of [1, 0]) {
      await env.page.locator('#cards .card').nth(i).hover();
      await env.page.locator('#cards .card').nth(i).locator('.card-heart').click();
      // The first heart asks whether to learn from what is used.
      if (i === 1) { await noStoredUseAnswer(env); await env.page.click('.lp-dialog >> text=No thanks'); }
    }
    await env.page.evaluate(() => { keepLine(S.variations[0]); });
    const r = await env.page.evaluate(() => ({ all: KEPT_ALL.map(k => k.id), proj: S.kept.map(k => k.name), first: S.variations[0].keptId }));
    assert.equal(r.all.length, 300);
    assert.equal(r.all[0], r.first, 'kept again: at the front');
    assert.equal(r.all.filter(id => id === r.first).length, 1, 'no second copy');
    assert.ok(!r.all.includes('o299') && !r.all.includes('o298') && r.all.includes('o297'), 'the oldest ones went');
    assert.equal(r.proj.length, 301, 'the project keeps all 301');
    assert.deepEqual(r.proj.slice(0, 3), ['First', 'Second', 'Mine o0']);
    assert.equal(r.proj.at(-1), 'Mine o298', 'the oldest of the project stays');
    const sent = (await env.bridge.sent('kept')).at(-1);
    assert.deepEqual(sent.kept.map(k => k.id), r.all);
    // What is saved with the project and what the sheet shows hold the 301 too.
    await env.page.clock.runFor(400);
    assert.equal((await env.bridge.sent('studio')).at(-1).studio.kept.length, 301);
    await env.page.evaluate(() => openKept());
    assert.deepEqual(await env.page.$$eval('.kept-tabs .btn', e => e.map(b => b.textContent)), ['This project (301)', 'All projects (300)']);
  } finally { await env.close(); }
});

test('the kept sheet: names as text, tabs, a line back as a card, forgetting in one list', async () => {
  const evil = { id: 'kx', name: '<img src=x onerror="window.__pwned=1">', notes: [{ s: 0, l: 2, m: 40 }, { s: 40, l: 2, m: 43 }], bars: 2, key: { root: 1, scale: 0 }, t: 5 };
  const env = await openTools(2, [], { original: [], kept: [], init: { kept: [evil] } });
  try {
    await env.page.click('#bKept');
    const r = await env.page.evaluate(() => ({ tabs: $$('.kept-tabs .btn').map(b => b.textContent), on: $('.kept-tabs .btn.on').dataset.tab,
      name: $('.kept-name').textContent, meta: $('.kept-meta').textContent, img: !!$('.kept-sheet img') }));
    assert.deepEqual(r.tabs, ['This project (0)', 'All projects (1)']);
    assert.equal(r.on, 'all', 'opens on the all-projects tab when the project has none');
    assert.equal(r.name, evil.name);
    assert.equal(r.img, false);
    assert.ok(r.meta.startsWith('2 bars · C♯ minor'), r.meta);
    await env.page.keyboard.press('g');
    assert.equal(await env.page.evaluate(() => window.__jobs.length), 0, 'keys stay in the sheet');
    await env.page.click('.kept-row .btn:text("Use")');
    const c = await env.page.evaluate(() => ({ card: S.variations[0], bars: S.bars, sel: S.selected }));
    assert.equal(c.card.name, '♥ ' + evil.name);
    assert.equal(c.card.keptId, 'kx');
    assert.deepEqual(c.card.notes.map(n => n.s), [0], 'a note past the loop is dropped');
    assert.equal(c.sel, 0);
    assert.equal(await toastText(env), '♥ ' + evil.name + ' is card 1. It was kept in C♯ minor; Refine or More… can move it.');
    await env.page.click('.kept-row .btn:text("✕")');
    assert.deepEqual((await env.bridge.sent('kept')).at(-1).kept, []);
    assert.equal(await env.page.locator('.kept-empty').textContent(), 'Nothing kept yet. Every card you ♥ shows up here, in every project.');
    await env.page.keyboard.press('Escape');
    assert.equal(await env.page.evaluate(() => !!$('.overlay.kept') || !!window.__pwned), false);
  } finally { await env.close(); }
});

async function tick(env, m) { await env.bridge.native(Object.assign({ type: 'tick', pos: 0, bpm: 120, playing: true, auto: true, cap: 0 }, m)); }

test('A/B: stopped it switches at once with no pending mark; playing it waits for the bar line until the tick shows it', async () => {
  const env = await openTools(2, [cardOf('Card', lineOf(2, 40))]);
  try {
    await env.bridge.clear();
    await env.page.click('#bAB');
    let last = (await env.bridge.sent('pattern')).at(-1);
    assert.equal(last.at, '');
    assert.deepEqual(await env.page.evaluate(() => [S.view, $('#bAB').classList.contains('pending'), $('#bAB .ab-big').textContent]), ['original', false, 'A']);
    await tick(env, { mode: 3, ab: 4 });
    await env.page.keyboard.press('a');
    last = (await env.bridge.sent('pattern')).at(-1);
    assert.equal(last.at, 'bar');
    assert.deepEqual(await env.page.evaluate(() => [S.view, $('#bAB').classList.contains('pending'), $('#bAB .ab-big').textContent]), ['both', true, 'B']);
    await tick(env, { mode: 3, ab: 4 });
    assert.equal(await env.page.evaluate(() => $('#bAB').classList.contains('pending')), true, 'still waiting');
    await tick(env, { mode: 3, ab: 5 });
    assert.equal(await env.page.evaluate(() => $('#bAB').classList.contains('pending')), false, 'switched');
  } finally { await env.close(); }
});

test('blind compare: X is the card, a vote for X counts for the card and ends it', async () => {
  const env = await openTools(2, [cardOf('Card', lineOf(2, 40))]);
  try {
    await env.page.evaluate(() => { Math.random = () => 0.2; setBlind(true); });
    const on = await env.page.evaluate(() => ({ x: BLIND.xIsVar, view: S.view, name: $('#cards .card-name').textContent, bar: !$('#blindBar').hidden,
      ab: $('#bAB .ab-big').textContent, ref: $('#refSel').textContent, viewOff: $('#viewSeg [data-view]').disabled }));
    assert.deepEqual(on, { x: true, view: 'both', name: 'Card 1', bar: true, ab: 'X', ref: 'Selected: hidden (blind)', viewOff: true });
    await env.page.click('#blindBar [data-vote="x"]');
    assert.deepEqual(await env.page.evaluate(() => [BLIND.on, BLIND.tally]), [false, { v: 1, o: 0, same: 0 }]);
    assert.equal(await toastText(env), 'You picked the card "Card". X was the card "Card". So far: card 1, original 0, same 0 (1 round). ♥ it to keep it.');
  } finally { await env.close(); }
});

test('Simple view folds the settings into one line; Full size gives the roll the page; both come back', async () => {
  const env = await openTools(2, [cardOf('Card', lineOf(2, 40))], { simple: false, fills: 4, preserve: { groove: true, anchors: false, rhythm: false, range: true } });
  try {
    await env.page.click('#bSimple');
    const r = await env.page.evaluate(() => ({ mid: getComputedStyle($('#ideasMid')).display, line: $('#simpleText').textContent,
      h: $('#simpleLine').getBoundingClientRect().height, pref: localStorage.getItem('tarnwell.simple') }));
    assert.deepEqual(r, { mid: 'none', line: 'Amount 65% · Keeps main groove, note range · Fills 4 bars · For all sections', h: 44, pref: '1' });
    assert.match(await toastText(env), /^Simple view: /);
    await env.page.keyboard.press('f');
    assert.deepEqual(await env.page.evaluate(() => [getComputedStyle($('#cards')).display, $('#simpleLine').hidden, $('#bFull').textContent]), ['none', true, 'Exit full size']);
    await env.page.keyboard.press('Escape');
    await env.page.click('#bAdvanced');
    assert.deepEqual(await env.page.evaluate(() => [S.full, S.simple, getComputedStyle($('#ideasMid')).display]), [false, false, 'flex']);
  } finally { await env.close(); }
});

test('Reset: Clear the line empties line, cards and locks in one undo step; Reset everything also the settings', async () => {
  const env = await openTools(2, [cardOf('Card', lineOf(2, 40))], { amount: 0.3, style: 'funky', locks: [true] });
  try {
    await env.page.evaluate(() => resetAll());
    const r = await env.page.evaluate(() => [S.original.length, S.variations.length, S.selected, S.locks.length, S.view, S.source, S.amount, history.length]);
    assert.deepEqual(r, [0, 0, -1, 0, 'original', 'empty', 0.3, 1]);
    await env.page.evaluate(() => undo());
    assert.equal(await env.page.evaluate(() => S.variations.length), 1);
    await env.page.evaluate(() => resetEverything());
    assert.deepEqual(await env.page.evaluate(() => [S.original.length, S.amount, S.style, history.length]), [0, 0.65, 'groove', 1]);
    await env.page.evaluate(() => undo());
    assert.deepEqual(await env.page.evaluate(() => [S.original.length > 0, S.amount, S.style]), [true, 0.3, 'funky']);
  } finally { await env.close(); }
});
