// The piano roll in Chromium, driven by real pointer events on its canvas:
// drawing, moving, lengthening, deleting, slides, velocity, locks, the bar
// menu, zoom, the wheel, and what one edit does to the undo list.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./pageEnv');
const { openRoll, at, press, moveTo, release, clickAt, line, note } = require('./rollEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const undoLen = env => env.page.evaluate(() => history.length);

test('drawing: a click inside a held note cuts it there; the new note is 2 steps, ends by the next note and the loop', async () => {
  const env = await openRoll(browser, { original: [note(0, 8, 33), note(10, 2, 40)] });
  try {
    const before = await undoLen(env);
    await clickAt(env, 4.5, 36);
    assert.deepEqual(await line(env), [[0, 4, 33], [4, 2, 36], [10, 2, 40]]);
    assert.equal(await undoLen(env), before + 1, 'one undo step');
    await clickAt(env, 9.2, 30);
    assert.deepEqual((await line(env))[2], [9, 1, 30], 'cut short by the next note');
    await clickAt(env, 63.5, 30);
    assert.deepEqual((await line(env)).at(-1), [63, 1, 30], 'cut short by the loop\'s end');
    const auditions = (await env.bridge.sent('note')).filter(m => m.on);
    assert.deepEqual(auditions.map(m => m.m), [36, 30, 30]);
    await env.page.evaluate(() => undo());
    await env.page.evaluate(() => undo());
    await env.page.evaluate(() => undo());
    assert.deepEqual(await line(env), [[0, 8, 33], [10, 2, 40]], 'undo takes every drawn note back');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('drawing at snap 1/8 on step 3 places the note on step 2; a length drag sets the next note\'s length', async () => {
  const env = await openRoll(browser, { snap: 4 });
  try {
    await clickAt(env, 3.5, 36);
    assert.deepEqual(await line(env), [[2, 2, 36]]);
    await env.page.selectOption('#snapSel', '2');
    const before = await undoLen(env);
    await press(env, 20.5, 38);
    await moveTo(env, 25.4, 38);
    await release(env);
    assert.deepEqual((await line(env))[1], [20, 6, 38]);
    assert.equal(await undoLen(env), before + 1, 'drawing and dragging its length are one step');
    await clickAt(env, 40.5, 38);
    assert.deepEqual((await line(env))[2], [40, 6, 38], 'the last dragged length');
  } finally { await env.close(); }
});

test('a move drag onto another note\'s start stops on the last free step; no note is lost', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33), note(6, 2, 33)] });
  try {
    await press(env, 6.5, 33);
    await moveTo(env, 3.5, 33);
    await moveTo(env, 0.5, 33);
    await release(env);
    // The pointer passed steps 2 and 1 on its way; 0 is taken, so the note stays on 1 (the first note now ends there).
    assert.deepEqual(await line(env), [[0, 1, 33], [1, 2, 33]]);
    await press(env, 1.5, 33);
    await moveTo(env, 12.5, 36);
    await release(env);
    assert.deepEqual(await line(env), [[0, 1, 33], [12, 2, 36]]);
    const before = await undoLen(env);
    await clickAt(env, 12.5, 36);
    assert.equal(await undoLen(env), before, 'a plain click takes no undo step');
    assert.equal(await env.page.evaluate(() => rollSelNote().s), 12, 'and selects the note');
  } finally { await env.close(); }
});

test('Shift-click and the right button delete a note; the roll keeps the web view\'s menu away', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33), note(4, 2, 36), note(8, 2, 40)] });
  try {
    await env.page.evaluate(() => { window.__menus = 0; document.addEventListener('contextmenu', e => { if (!e.defaultPrevented) window.__menus++; }); });
    await clickAt(env, 4.5, 36, { button: 'right' });
    await env.page.keyboard.down('Shift');
    await clickAt(env, 8.5, 40);
    await env.page.keyboard.up('Shift');
    assert.deepEqual(await line(env), [[0, 2, 33]]);
    assert.equal(await env.page.evaluate(() => window.__menus), 0);
  } finally { await env.close(); }
});

test('slides: Alt-click and the Slide button give the second note a slide, never the first', async () => {
  const env = await openRoll(browser, { original: [note(0, 4, 33), note(4, 2, 36)] });
  try {
    const slides = () => env.page.evaluate(() => S.original.map(n => !!n.sl));
    await env.page.keyboard.down('Alt');
    await clickAt(env, 0.5, 33);
    await env.page.keyboard.up('Alt');
    assert.deepEqual(await slides(), [false, false], 'Alt-click on the first note');
    await clickAt(env, 0.5, 33);
    await env.page.click('#bSlide');
    assert.deepEqual(await slides(), [false, false], 'the Slide button on the first note');
    await clickAt(env, 4.5, 36);
    await env.page.click('#bSlide');
    assert.deepEqual(await slides(), [false, true]);
    await env.page.keyboard.down('Alt');
    await clickAt(env, 4.5, 36);
    await env.page.keyboard.up('Alt');
    assert.deepEqual(await slides(), [false, false], 'Alt-click toggles it off');
    const sent = (await env.bridge.sent('pattern')).at(-1).pattern.notes;
    assert.deepEqual(sent.map(n => n.lockSlide), [0, 0]);
  } finally { await env.close(); }
});

test('painting velocity to the bottom of the lane gives 0.1; the stroke is one undo step', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33), note(4, 2, 36)] });
  try {
    const before = await undoLen(env);
    await press(env, 4.5, 'vel');
    await moveTo(env, 4.6, 'velBottom');
    await release(env);
    assert.deepEqual(await env.page.evaluate(() => S.original.map(n => n.v)), [0.85, 0.1]);
    assert.equal(await undoLen(env), before + 1);
    await clickAt(env, 0.2, 'vel');
    // The lane's height in frame pixels follows the page around it: within half a pixel of 2 px down.
    const v = await env.page.evaluate(() => S.original[0].v);
    assert.ok(Math.abs(v - (1 - 2 / 44)) < 0.5 / 44, 'half a step before a note still paints it: ' + v);
  } finally { await env.close(); }
});

test('locking all 16 steps of bar 2 by dragging marks bar 2 on the ruler; its bar menu offers to unlock it', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33)] });
  try {
    await env.page.click('#bLock');
    assert.match(await env.page.textContent('#toast'), /Drag across the roll to lock/);
    await press(env, 16.5, 40);
    await moveTo(env, 31.5, 40);
    await release(env);
    const locks = await env.page.evaluate(() => S.locks.map((v, i) => (v ? i : -1)).filter(i => i >= 0));
    assert.deepEqual(locks, Array.from({ length: 16 }, (_, i) => 16 + i));
    assert.deepEqual(await env.page.evaluate(() => rollStats.lockedBars), [2], 'the ruler marks bar 2 with the lock sign');
    await env.page.click('#bLock');
    await clickAt(env, 20, 'ruler');
    const items = await env.page.$$eval('.menu .menu-t', els => els.map(e => e.textContent));
    assert.deepEqual(items, ['Unlock bar 2', 'Rewrite only bar 2']);
    await env.page.click('.menu .menu-item >> text=Unlock bar 2');
    assert.deepEqual(await env.page.evaluate(() => S.locks), []);
    await env.page.evaluate(() => undo());
    assert.equal(await env.page.evaluate(() => barIsLocked(S.locks, 1)), true, 'undo brings the lock back');
    await env.page.click('#bUnlock');
    assert.deepEqual(await env.page.evaluate(() => [S.locks, S.rewrite]), [[], 'all']);
  } finally { await env.close(); }
});

test('"Rewrite only bar 3" in a 16-bar loop rewrites bar 3 alone and the Bars to rewrite select shows it', async () => {
  const notes = Array.from({ length: 16 }, (_, b) => note(b * 16, 4, 33 + (b % 3)));
  const env = await openRoll(browser, { bars: 16, original: notes });
  try {
    await clickAt(env, 40, 'ruler');
    await env.page.click('.menu .menu-item >> text=Rewrite only bar 3');
    await env.page.waitForFunction(() => window.__jobs.length > 0);
    const job = await env.page.evaluate(() => window.__jobs.at(-1));
    assert.deepEqual(job.opts.rewrite, [2, 3]);
    assert.equal(await env.page.$eval('#rewriteSel', s => s.options[s.selectedIndex].textContent), 'Rewrite Bar 3 only');
  } finally { await env.close(); }
});

test('zoom: a 4-bar loop has no zoom bar; 16 bars zoomed to 4 then a 4-bar line resets the zoom', async () => {
  const env = await openRoll(browser, { bars: 16, original: [note(0, 2, 33)] });
  try {
    assert.equal(await env.page.isVisible('#zoomBar'), true);
    assert.deepEqual(await env.page.$$eval('#zoomSel option', o => o.map(x => x.textContent)), ['All', '1 bar', '2 bars', '4 bars', '8 bars']);
    await env.page.selectOption('#zoomSel', '4');
    await env.page.evaluate(() => scrollView(64));
    assert.deepEqual(await env.page.evaluate(() => [S.zoom, S.viewStart, rollG.visible]), [4, 64, 64]);
    assert.equal(await env.page.textContent('#ovLabel'), 'bars 5–8');
    await env.page.evaluate(() => setOriginal([{ s: 0, l: 2, m: 33, v: 0.8 }], 'test', 4));
    assert.deepEqual(await env.page.evaluate(() => [S.zoom, S.viewStart, S.navSel, rollG.visible]), [0, 0, null, 64]);
    assert.equal(await env.page.isVisible('#zoomBar'), false);
  } finally { await env.close(); }
});

test('the wheel: Ctrl zooms around the pointer; Shift scrolls only when zoomed; a plain wheel is left to the page', async () => {
  const env = await openRoll(browser, { bars: 16, original: [note(0, 2, 33)] });
  try {
    const p = await at(env, 128, 36);
    await env.page.mouse.move(p.x, p.y);
    await env.page.evaluate(() => { window.__wheels = []; document.addEventListener('wheel', e => window.__wheels.push(e.defaultPrevented)); });
    await env.page.mouse.wheel(0, 100);
    await env.page.keyboard.down('Control');
    await env.page.mouse.wheel(0, -100);
    await env.page.keyboard.up('Control');
    const z = await env.page.evaluate(() => [S.zoom, S.viewStart]);
    assert.equal(z[0], 13);
    assert.equal(z[1], 24, 'the step under the pointer stays under it');
    await env.page.keyboard.down('Shift');
    await env.page.mouse.wheel(0, 100);
    await env.page.keyboard.up('Shift');
    assert.ok(await env.page.evaluate(() => S.viewStart) > 24, 'Shift with the wheel scrolls');
    await env.page.waitForFunction(() => window.__wheels.length >= 3);
    assert.deepEqual(await env.page.evaluate(() => window.__wheels), [false, true, true]);
  } finally { await env.close(); }
});

test('the roll redraws on change only: ticks while stopped redraw nothing, a playing line redraws only its playhead', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33)] });
  try {
    const stats = () => env.page.evaluate(() => Object.assign({}, rollStats));
    const tick = (mode, pos) => env.bridge.native({ type: 'tick', mode, pos, bpm: 120, playing: false, auto: false, cap: 0 });
    await tick(0, 0);
    const a = await stats();
    for (let i = 0; i < 5; i++) await tick(0, 0);
    assert.deepEqual(await stats(), a);
    await tick(3, 1);
    const b = await stats();
    for (let i = 2; i < 7; i++) await tick(3, i);
    const c = await stats();
    assert.equal(c.draws, b.draws, 'no full redraw while the line plays');
    assert.equal(c.phDraws - b.phDraws, 5, 'the playhead once a tick');
  } finally { await env.close(); }
});

test('edits on a selected card change the card and mark it edited; the user\'s line stays', async () => {
  const card = { id: 'c1', seed: 1, style: 'groove', name: 'One', notes: [note(0, 2, 36), note(8, 2, 38)], parts: { sim: 0.5 }, why: '' };
  const env = await openRoll(browser, { original: [note(0, 2, 33)], variations: [card], selected: 0, view: 'both' });
  try {
    await clickAt(env, 4.5, 40);
    const r = await env.page.evaluate(() => [S.variations[0].notes.map(n => [n.s, n.m]), S.variations[0].edited, S.original.length]);
    assert.deepEqual(r, [[[0, 36], [4, 40], [8, 38]], true, 1]);
    await env.page.click('#viewSeg [data-view="original"]');
    await clickAt(env, 4.5, 40);
    const told = await env.page.textContent('#toast');
    assert.equal(told, 'You edited the original. Generate again (↻) to get variations of the new version.');
    // The symbol it points at is on the Generate control, which generates when pressed.
    const gen = await env.page.evaluate(() => { const b = $('#bGen8'); return { text: b.innerText, shown: b.offsetParent !== null, name: b.getAttribute('aria-label') }; });
    assert.ok(gen.shown && gen.text.includes('↻'), 'the Generate control shows ↻: ' + gen.text);
    assert.equal(gen.name, 'Generate 8 ideas', 'its name stays');
    const jobs = await env.page.evaluate(() => window.__jobs.length);
    await env.page.locator('#bGen8', { hasText: '↻' }).click();
    await env.page.waitForFunction(n => window.__jobs.length > n, jobs);
  } finally { await env.close(); }
});

test('arrow keys: a note moves by the snap unit only onto a free step, each move one undo step; Delete removes it', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33), note(2, 2, 36)], snap: 4 });
  try {
    await clickAt(env, 0.5, 33);
    const before = await undoLen(env);
    await env.page.keyboard.press('ArrowRight');
    assert.deepEqual(await line(env), [[0, 2, 33], [2, 2, 36]], 'step 2 is taken: refused');
    assert.equal(await undoLen(env), before, 'a refused move takes no step');
    await clickAt(env, 2.5, 36);
    await env.page.keyboard.press('ArrowRight');
    await env.page.keyboard.press('Shift+ArrowUp');
    assert.deepEqual(await line(env), [[0, 2, 33], [4, 2, 48]]);
    assert.equal(await undoLen(env), before + 2);
    await env.page.keyboard.press('Delete');
    assert.deepEqual(await line(env), [[0, 2, 33]]);
  } finally { await env.close(); }
});

/** The client point of a step of the loop on the overview, at its middle height. */
const overviewPoint = (env, s) => env.page.$eval('#overview', (cv, s) => {
  const r = cv.getBoundingClientRect();
  return [r.left + s / loopSteps() * r.width, r.top + r.height / 2];
}, s);

/** A pointer drag along the overview from step a to step b. */
async function dragOverview(env, a, b) {
  const [x, y] = await overviewPoint(env, a);
  const [x2] = await overviewPoint(env, b);
  await env.page.mouse.move(x, y);
  await env.page.mouse.down();
  await env.page.mouse.move(x2, y, { steps: 5 });
  await env.page.mouse.up();
}

test('the overview: a drag across bars selects and zooms to them; a click on the whole loop zooms to 4 bars; Fit selection', async () => {
  const env = await openRoll(browser, { bars: 16, original: [note(0, 2, 33), note(100, 2, 36)] });
  try {
    // From the middle of bar 3 to the middle of bar 5.
    await dragOverview(env, 40, 72);
    assert.deepEqual(await env.page.evaluate(() => [S.navSel, S.zoom, S.viewStart]), [[2, 5], 3, 32]);
    await env.page.selectOption('#zoomSel', '0');
    await env.page.click('#bFit');
    assert.deepEqual(await env.page.evaluate(() => [S.zoom, S.viewStart]), [3, 32], 'Fit selection goes back to the selected bars');
    await env.page.evaluate(() => { S.navSel = null; S.zoom = 0; drawRoll(); });
    const [x, y] = await overviewPoint(env, 9.5 * 16);
    await env.page.mouse.click(x, y);
    assert.deepEqual(await env.page.evaluate(() => [S.zoom, S.viewStart]), [4, 144]);
    await env.page.evaluate(() => { S.zoom = 0; drawRoll(); });
    await env.page.click('#bFit');
    assert.deepEqual(await env.page.evaluate(() => [S.zoom, S.viewStart]), [0, 0]);
    assert.match(await env.page.textContent('#toast'), /^Nothing selected, so this shows the whole loop\./);
  } finally { await env.close(); }
});

test('dragging the overview box a bar and a quarter: the view follows step by step, the labels name whole bars', async () => {
  const env = await openRoll(browser, { bars: 16, original: [note(0, 2, 33)], zoom: 4, viewStart: 0 });
  try {
    await dragOverview(env, 32, 52);
    assert.equal(await env.page.evaluate(() => S.viewStart), 20, 'the box moved 20 steps');
    assert.equal(await env.page.textContent('#ovLabel'), 'bars 2–5');
    // The roll's own label at the top left says the same.
    const drawn = await env.page.evaluate(() => {
      const texts = [];
      const g = $('#roll').getContext('2d');
      const fill = g.fillText;
      g.fillText = function (t, ...rest) { texts.push(String(t)); return fill.call(this, t, ...rest); };
      drawRoll();
      g.fillText = fill;
      return texts.filter(t => /–/.test(t));
    });
    assert.deepEqual(drawn, ['2–5']);
  } finally { await env.close(); }
});

test('while the line plays, a playhead leaving the zoomed view turns the page', async () => {
  const env = await openRoll(browser, { bars: 16, original: [note(0, 2, 33)], zoom: 4, viewStart: 0 });
  try {
    const tick = pos => env.bridge.native({ type: 'tick', mode: 3, pos, bpm: 120, playing: true, auto: true, cap: 0 });
    await tick(10);
    assert.equal(await env.page.evaluate(() => S.viewStart), 0);
    await tick(70);
    assert.equal(await env.page.evaluate(() => [S.viewStart, rollG.start].join()), '64,64');
    assert.equal((await env.bridge.sent('note')).length, 0, 'no audition while the host plays');
  } finally { await env.close(); }
});

test('the kick lane: a click starts a drawn pattern from the kick in use and flips that step; undo brings the mode back', async () => {
  const env = await openRoll(browser, { original: [note(0, 2, 33)] });
  try {
    await clickAt(env, 2.5, 'kick');
    const k = await env.page.evaluate(() => [S.kickMode, S.kickCustom.length, S.kickCustom.map((v, i) => (v ? i : -1)).filter(i => i >= 0)]);
    assert.deepEqual(k, ['custom', 32, [0, 2, 4, 8, 12, 16, 20, 24, 28]]);
    await clickAt(env, 36.5, 'kick');
    assert.equal(await env.page.evaluate(() => S.kickCustom[4]), false, 'steps past 32 wrap onto the pattern');
    await env.page.evaluate(() => { undo(); undo(); });
    assert.equal(await env.page.evaluate(() => S.kickMode), 'auto');
  } finally { await env.close(); }
});

test('views and the bar menu with a card: Variation plays the card; a card\'s bar is copied into the original', async () => {
  const card = { id: 'c1', seed: 1, style: 'groove', name: 'One', notes: [note(16, 2, 40), note(20, 2, 43), note(40, 2, 45)], parts: { sim: 0.5 }, why: '' };
  const env = await openRoll(browser, { original: [note(0, 2, 33), note(18, 2, 31)], variations: [card], selected: 0, view: 'both' });
  try {
    await env.page.click('#viewSeg [data-view="variation"]');
    const sent = (await env.bridge.sent('pattern')).at(-1).pattern.notes.map(n => n.step);
    assert.deepEqual(sent, [16, 20, 40]);
    await clickAt(env, 20, 'ruler');
    assert.deepEqual(await env.page.$$eval('.menu .menu-t', e => e.map(x => x.textContent)),
      ['Lock bar 2', 'Rewrite only bar 2', 'Copy bar 2 of this variation into the original']);
    await env.page.click('.menu .menu-item >> text=Copy bar 2 of this variation into the original');
    assert.deepEqual(await line(env), [[0, 2, 33], [16, 2, 40], [20, 2, 43]]);
    assert.match(await env.page.textContent('#toast'), /^Bar 2 copied into the original\. Lock it/);
  } finally { await env.close(); }
});

for (const [w, h] of [[1080, 675], [2560, 1600]]) {
  test('at ' + w + 'x' + h + ' (a scaled frame) a click lands on the step and pitch under the pointer', async () => {
    const env = await openRoll(browser, { original: [] }, { width: w, height: h });
    try {
      assert.notEqual(await env.page.evaluate(() => appScale), 1);
      await clickAt(env, 8.5, 36);
      await clickAt(env, 44.9, 30);
      assert.deepEqual(await line(env), [[8, 2, 36], [44, 2, 30]]);
      const dev = await env.page.evaluate(() => { const cv = $('#roll'); return cv.width / cv.clientWidth; });
      assert.ok(Math.abs(dev - Math.min(2, 1) * Math.min(w / 1440, h / 900)) < 0.01, 'canvas pixels follow the frame\'s scale: ' + dev);
    } finally { await env.close(); }
  });
}
