// Toasts, the keyboard, the header's steps and pop-up, the Variation knob and gestures.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const toastState = page => page.evaluate(() => ($('#toast').hidden ? 'hidden' : $('#toast').classList.contains('fading') ? 'fading' : 'shown'));

test('a toast stays min(3500, 1300 + 22 x length) ms, then fades for 250 ms', async () => {
  const env = await openPage(browser, { frozenClock: true });
  try {
    for (const [len, ms] of [[10, 1520], [50, 2400], [100, 3500], [200, 3500]]) {
      await env.page.evaluate(n => toast('x'.repeat(n)), len);
      await env.page.clock.runFor(ms - 1);
      assert.equal(await toastState(env.page), 'shown', len + ' characters');
      await env.page.clock.runFor(1);
      assert.equal(await toastState(env.page), 'fading', len + ' characters');
      await env.page.clock.runFor(250);
      assert.equal(await toastState(env.page), 'hidden', len + ' characters');
    }
  } finally { await env.close(); }
});

test('a second toast replaces the first at once and gets its own time', async () => {
  const env = await openPage(browser, { frozenClock: true });
  try {
    await env.page.evaluate(() => toast('first'));
    await env.page.clock.runFor(1000);
    await env.page.evaluate(() => toast('second'));
    assert.equal(await env.page.evaluate(() => $('#toast').textContent), 'second');
    await env.page.clock.runFor(1300 + 22 * 6 - 1);
    assert.equal(await toastState(env.page), 'shown');
  } finally { await env.close(); }
});

test('a toast stays while the pointer is over it, hides 1500 ms after it leaves, and at once on a press', async () => {
  const env = await openPage(browser, { frozenClock: true });
  try {
    await env.page.evaluate(() => toast('hover me'));
    const box = await env.page.evaluate(() => { const r = $('#toast').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
    await env.page.mouse.move(box[0], box[1]);
    await env.page.clock.runFor(10000);
    assert.equal(await toastState(env.page), 'shown');
    await env.page.mouse.move(5, 5);
    await env.page.clock.runFor(1499);
    assert.equal(await toastState(env.page), 'shown');
    await env.page.clock.runFor(251);
    assert.equal(await toastState(env.page), 'hidden');
    await env.page.evaluate(() => toast('press me'));
    await env.page.mouse.click(box[0], box[1]);
    assert.equal(await toastState(env.page), 'hidden');
  } finally { await env.close(); }
});

/** Stubs for the Ideas page functions the keys call, recording each call. */
async function stubIdeas(page, cards, selected) {
  await page.evaluate(([n, sel]) => {
    window.calls = [];
    for (const f of ['selectVar', 'playLine', 'setFull', 'abToggle', 'generate', 'smallVariations', 'openGuide',
      'deleteSelNote', 'nudgeNotePitch', 'nudgeNoteTime']) {
      window[f] = (...a) => { window.calls.push([f, ...a]); };
    }
    window.rollSelNote = () => window.noteSel;
    S.variations = Array.from({ length: n }, (_, i) => ({ name: 'c' + i, notes: [] }));
    S.selected = sel;
  }, [cards, selected]);
}
const calls = page => page.evaluate(() => window.calls.splice(0));

test('arrow keys without a selected card: right picks card 1, left the one before the last', async () => {
  const env = await openPage(browser);
  try {
    await stubIdeas(env.page, 8, -1);
    await env.page.keyboard.press('ArrowRight');
    assert.deepEqual(await calls(env.page), [['selectVar', 0], ['playLine', true]]);
    await env.page.keyboard.press('ArrowLeft');
    assert.deepEqual(await calls(env.page), [['selectVar', 6], ['playLine', true]]);
    await env.page.evaluate(() => { S.selected = 7; T.auto = true; });
    await env.page.keyboard.press('ArrowRight');
    assert.deepEqual(await calls(env.page), [['selectVar', 0]], 'wraps, and does not play while following the host');
  } finally { await env.close(); }
});

test('Ideas-page keys: numbers, F, A, G, V, and note keys only with a note selected', async () => {
  const env = await openPage(browser);
  try {
    await stubIdeas(env.page, 3, 0);
    await env.page.evaluate(() => { S.ranking = 'composer'; S.ideas = false; markStyles(); });
    for (const k of ['2', '7', 'f', 'a', 'g', 'v', 'Delete', 'ArrowUp']) await env.page.keyboard.press(k);
    assert.deepEqual(await calls(env.page), [['selectVar', 1], ['playLine', true], ['setFull', true], ['abToggle'],
      ['generate'], ['smallVariations']]);
    // G does what "Generate 8 ideas" does: ideas mode, its button lit
    assert.deepEqual(await env.page.evaluate(() => [S.ideas, $('#bGen8').classList.contains('on')]), [true, true]);
    await env.page.evaluate(() => { window.noteSel = 3; });
    for (const k of ['Delete', 'ArrowUp', 'Shift+ArrowDown', 'ArrowLeft']) await env.page.keyboard.press(k);
    assert.deepEqual(await calls(env.page), [['deleteSelNote'], ['nudgeNotePitch', 1], ['nudgeNotePitch', -12], ['nudgeNoteTime', -1]]);
    // Not on the Sound page, and not while typing or with modifiers.
    await env.page.evaluate(() => { window.noteSel = null; setPage('sound'); });
    await env.page.keyboard.press('g');
    await env.page.evaluate(() => { setPage('studio'); const i = document.createElement('input'); i.id = 'typing'; document.body.appendChild(i); });
    await env.page.focus('#typing');
    await env.page.keyboard.press('g');
    await env.page.evaluate(() => $('#typing').blur());
    await env.page.keyboard.press('Alt+g');
    assert.deepEqual(await calls(env.page), []);
    await env.page.keyboard.press('?');
    assert.deepEqual(await calls(env.page), [['openGuide']]);
  } finally { await env.close(); }
});

test('Space: stops the plug-in playing on its own, stops with a playing host, else sends nothing', async () => {
  const env = await openPage(browser);
  try {
    const space = async (mode, playing) => {
      await env.bridge.clear();
      await env.page.evaluate(([m, p]) => { T.mode = m; T.playing = p; window.prevented = null;
        window.addEventListener('keydown', e => { window.prevented = e.defaultPrevented; }, { once: true }); }, [mode, playing]);
      await env.page.keyboard.press(' ');
      return [(await env.bridge.sent('stopAll')).length, await env.page.evaluate(() => window.prevented)];
    };
    assert.deepEqual(await space(0, false), [0, false]);
    assert.deepEqual(await space(3, false), [1, true]);
    assert.deepEqual(await space(3, true), [1, false]);
  } finally { await env.close(); }
});

test('Ctrl+Q and Cmd+Q ask the native side to quit, also while typing; Ctrl+Alt+Q and a plain Q do not', async () => {
  const env = await openPage(browser);
  try {
    const quits = async key => {
      await env.bridge.clear();
      await env.page.keyboard.press(key);
      return (await env.bridge.sent('quit')).length;
    };
    assert.equal(await quits('Control+q'), 1);
    assert.equal(await quits('Meta+q'), 1);
    assert.equal(await quits('Control+Shift+Q'), 1);
    assert.equal(await quits('Control+Alt+q'), 0);
    assert.equal(await quits('q'), 0);
    await env.page.evaluate(() => { const i = document.createElement('input'); i.id = 'typing'; document.body.appendChild(i); });
    await env.page.focus('#typing');
    assert.equal(await quits('Control+q'), 1);
  } finally { await env.close(); }
});

test('Cmd/Ctrl+Z undoes and Shift redoes; Escape closes menus and pop-ups', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: { original: [], bars: 4 } }));
    await env.page.evaluate(() => { pushHistory(); S.bars = 8; });
    await env.page.keyboard.press('Control+z');
    assert.equal(await env.page.evaluate(() => S.bars), 4);
    await env.page.keyboard.press('Control+Shift+z');
    assert.equal(await env.page.evaluate(() => S.bars), 8);
    await env.page.click('#bMore');
    await env.page.evaluate(() => showMenu([{ t: 'x' }], 100, 100));
    await env.page.keyboard.press('Escape');
    assert.deepEqual(await env.page.evaluate(() => [$$('.menu').length, $('#morePop').hidden]), [0, true]);
  } finally { await env.close(); }
});

test('the More pop-up: a plain button closes it, Look keeps it for its menu, an outside press closes it', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => { window.randomCalls = []; window.generate = (...a) => window.randomCalls.push(a); });
    await env.page.click('#bMore');
    assert.equal(await env.page.evaluate(() => $('#morePop').hidden), false);
    await env.page.click('#bRandom');
    assert.deepEqual(await env.page.evaluate(() => [$('#morePop').hidden, window.randomCalls]), [true, [['random']]]);
    await env.page.click('#bMore');
    await env.page.click('#bLook');
    assert.deepEqual(await env.page.evaluate(() => [$('#morePop').hidden, $$('.menu').length]), [false, 1]);
    await env.page.mouse.click(700, 600);
    assert.deepEqual(await env.page.evaluate(() => [$('#morePop').hidden, $$('.menu').length]), [true, 0]);
  } finally { await env.close(); }
});

test('progress steps follow the line, the cards and the selection', async () => {
  const env = await openPage(browser);
  try {
    const cases = [
      ['demo, no cards', 'demo', 16, 0, -1, 1, []],
      ['own line', 'capture', 4, 0, -1, 2, [1]],
      ['cards from the demo', 'demo', 16, 8, -1, 3, [2]],
      ['picked', 'capture', 4, 8, 2, 4, [1, 2, 3]]
    ];
    for (const [what, source, notes, cards, sel, current, done] of cases) {
      const r = await env.page.evaluate(([src, n, c, s]) => {
        S.source = src; S.original = Array.from({ length: n }, (_, i) => ({ s: i, l: 1, m: 40 }));
        S.variations = Array.from({ length: c }, () => ({})); S.selected = s;
        updateSteps();
        return { current: +$('.step.current').dataset.step, done: $$('.step.done').map(e => +e.dataset.step),
          links: $$('.step-link.done').map(e => +e.dataset.after) };
      }, [source, notes, cards, sel]);
      assert.equal(r.current, current, what);
      assert.deepEqual(r.done, done, what);
      assert.deepEqual(r.links, [true, cards > 0, sel >= 0 && cards > 0].flatMap((f, i) => (f && (i > 0 || source !== 'demo') ? [i + 1] : [])), what);
    }
  } finally { await env.close(); }
});

test('the Variation knob drives the amount slider: drag, wheel, keys, double-click', async () => {
  const env = await openPage(browser, { width: 1080, height: 675 });
  try {
    await env.page.evaluate(() => {
      // The studio's own knob and slider, wired by the page's start-up.
      const s = $('#amount');
      s.value = 50;
      window.ev = [];
      s.addEventListener('input', () => window.ev.push('i' + s.value));
      s.addEventListener('change', () => window.ev.push('c' + s.value));
    });
    const k = await env.page.evaluate(() => { const r = $('#amtKnob').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
    const ev = () => env.page.evaluate(() => window.ev.splice(0));
    // 51 screen px up at scale 0.75 is 68 frame px: 40 units.
    await env.page.mouse.move(k[0], k[1]);
    await env.page.mouse.down();
    await env.page.mouse.move(k[0], k[1] - 51);
    await env.page.mouse.up();
    const drag = await ev();
    assert.equal(drag.at(-1), 'c90');
    assert.ok(drag.includes('i90'));
    await env.page.mouse.move(k[0], k[1]);
    await env.page.mouse.wheel(0, 100);
    assert.deepEqual(await ev(), ['i87', 'c87']);
    await env.page.focus('#amtKnob');
    await env.page.keyboard.press('ArrowUp');
    await env.page.keyboard.press('Shift+ArrowLeft');
    await env.page.keyboard.press('ArrowRight');
    await env.page.keyboard.press('ArrowRight');
    assert.deepEqual(await ev(), ['i92', 'c92', 'i91', 'c91', 'i96', 'c96', 'i100', 'c100'], 'clamped at the top');
    await env.page.keyboard.press('ArrowRight');
    assert.deepEqual(await ev(), ['c100'], 'no input event when the value did not change');
    await env.page.mouse.dblclick(k[0], k[1]);
    assert.ok((await ev()).includes('c65'));
    assert.deepEqual(await env.page.evaluate(() => [$('#amtKnob').getAttribute('aria-valuenow'), $('#amtKnob').getAttribute('aria-valuetext')]), ['65', '65%']);
  } finally { await env.close(); }
});

test('the phone level slider sends one gesture start and one end per gesture, and its value', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => { $('#phonePop').hidden = false; });
    const box = await env.page.evaluate(() => { const r = $('#phoneAmt').getBoundingClientRect(); return [r.left, r.top + r.height / 2, r.width]; });
    await env.page.mouse.move(box[0] + box[2] * 0.5, box[1]);
    await env.page.mouse.down();
    await env.page.mouse.move(box[0] + box[2] * 0.75, box[1]);
    await env.page.mouse.up();
    const sent = (await env.bridge.sent()).filter(m => m.type === 'gesture' || m.type === 'param');
    assert.deepEqual(sent[0], { type: 'gesture', id: 'phone', on: true });
    assert.deepEqual(sent.at(-1), { type: 'gesture', id: 'phone', on: false });
    assert.equal(sent.filter(m => m.type === 'gesture').length, 2);
    // the slider runs 0..100 and the parameter 0..1
    const values = sent.filter(m => m.type === 'param' && m.id === 'phone').map(m => m.v);
    assert.ok(values.length && values.every(v => v >= 0 && v <= 1), JSON.stringify(values));
    const slider = await env.page.evaluate(() => +$('#phoneAmt').value);
    assert.ok(slider > 50 && Math.abs(values.at(-1) - slider / 100) < 1e-9, values.at(-1) + ' for ' + slider);
  } finally { await env.close(); }
});

test('clicked buttons give the focus back so keys keep working; text is not selected by a drag', async () => {
  const env = await openPage(browser);
  try {
    await env.page.click('#bLoop');
    await env.page.waitForTimeout(20);
    assert.equal(await env.page.evaluate(() => document.activeElement === document.body), true);
    await env.page.mouse.move(100, 30);
    await env.page.mouse.down();
    await env.page.mouse.move(600, 40, { steps: 5 });
    await env.page.mouse.up();
    await env.page.waitForTimeout(20);
    assert.equal(await env.page.evaluate(() => String(window.getSelection())), '');
  } finally { await env.close(); }
});

test('page tabs switch pages and mark the chosen one', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => {
      // Stand-ins for the pages this build does not have yet.
      for (const p of ['studio', 'sound', 'learn']) {
        if ($('.page[data-page="' + p + '"]')) continue;
        const d = makeEl('section', 'page'); d.dataset.page = p; $('#app').appendChild(d);
      }
    });
    await env.page.click('.tab[data-page="sound"]');
    const r = await env.page.evaluate(() => ({ page: S.page, on: $$('.tab.on').map(t => t.dataset.page),
      shown: $$('.page[data-page]').filter(p => !p.hidden).map(p => p.dataset.page) }));
    assert.deepEqual(r, { page: 'sound', on: ['sound'], shown: ['sound'] });
    await env.bridge.native(initMsg({ reload: true, studio: { original: [] } }));
    assert.deepEqual(await env.page.evaluate(() => [S.page, $('.tab.on').dataset.page]), ['studio', 'studio']);
  } finally { await env.close(); }
});

test('More controls unfolds the rhythm and notes shares, says Fewer controls, and is remembered', async () => {
  const env = await openPage(browser);
  try {
    const state = () => env.page.evaluate(() => [$('#bMoreCtl').textContent, $('#bMoreCtl').getAttribute('aria-expanded'),
      $('#rhythmAmt').getBoundingClientRect().width > 0, localStorage.getItem('tarnwell.morectl')]);
    assert.deepEqual((await state()).slice(0, 3), ['More controls', 'false', false]);
    await env.page.click('#bMoreCtl');
    assert.deepEqual(await state(), ['Fewer controls', 'true', true, '1']);
    await env.page.reload();
    await env.page.waitForFunction(() => typeof S === 'object');
    assert.deepEqual(await state(), ['Fewer controls', 'true', true, '1']);
    await env.page.click('#bMoreCtl');
    assert.deepEqual(await state(), ['More controls', 'false', false, '0']);
  } finally { await env.close(); }
});

test('a toast never covers an open menu', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: { original: [{ s: 0, l: 2, m: 33, v: 0.8 }], bars: 1 } }));
    // the Vary kinds menu opens just above the toast's place; a long toast reaches up into it
    await env.page.click('#bVaryKinds');
    await env.bridge.native({ type: 'toast', msg: 'A toast long enough to take three lines, so that it reaches up into the menu that is open right above it. '.repeat(4) });
    const over = await env.page.evaluate(() => { const a = $('#toast').getBoundingClientRect(), b = $('.menu').getBoundingClientRect(); return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; });
    assert.ok(over, 'the toast and the menu share a place');
    const hit = await env.page.evaluate(() => $$('.menu .menu-item').map(b => { const r = b.getBoundingClientRect(); const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return !!(e && e.closest('.menu')); }));
    assert.ok(hit.length > 0 && hit.every(Boolean), JSON.stringify(hit));
  } finally { await env.close(); }
});

test('the Variation knob takes the new skin\'s accent when the skin changes', async () => {
  const env = await openPage(browser);
  try {
    const arc = () => env.page.evaluate(() => {
      const c = $('#amtKnob'), g = c.getContext('2d'), k = c.width / (c.clientWidth || 64);
      // a point on the value arc, 25 px from the centre at the arc's start (lower left)
      const a = Math.PI * 0.8, x = Math.round((32 + 25 * Math.cos(a)) * k), y = Math.round((32 + 25 * Math.sin(a)) * k);
      return Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
    });
    const accent = () => env.page.evaluate(() => parseColor(getComputedStyle(document.documentElement).getPropertyValue('--accent')));
    // the skin chosen in the Look menu, by clicks
    const choose = async label => {
      await env.page.click('#bMore');
      await env.page.click('#bLook');
      await env.page.click('.menu .menu-item:has-text("' + label + '")');
      await env.page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    };
    await choose('Tarnwell navy');
    const before = await arc();
    await choose('Clean (default)');
    const after = await arc(), want = await accent();
    assert.notDeepEqual(before, after);
    assert.ok(after.every((v, i) => Math.abs(v - want[i]) <= 24), after + ' for the accent ' + want);
  } finally { await env.close(); }
});

test('the host\'s follow setting and phone level show in the Follow select and READ ON PHONES, from init and params', async () => {
  const env = await openPage(browser);
  try {
    const shown = () => env.page.evaluate(() => [$('#followSel').value, $('#phoneAmt').value, $('#phoneAmtV').textContent, $('#bPhone').classList.contains('on')]);
    await env.bridge.native(initMsg({ params: { midiMode: 3, phone: 0.3 } }));
    assert.deepEqual(await shown(), ['3', '30', '30%', true]);
    await env.bridge.native({ type: 'params', params: { midiMode: 0, phone: 0 } });
    assert.deepEqual(await shown(), ['0', '0', 'off', false]);
  } finally { await env.close(); }
});
