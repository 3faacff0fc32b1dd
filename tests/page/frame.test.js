// The scaled frame, the pop-up menus and the resize grip.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** Where the frame lands on screen, with the zoom path forced on or off. */
async function frameAt(width, height, zoom) {
  const env = await openPage(browser, { width, height });
  try {
    return await env.page.evaluate(z => {
      useZoom = z;
      fitApp();
      const r = $('#app').getBoundingClientRect();
      return { scale: appScale, left: r.left, top: r.top, width: r.width, height: r.height,
        zoom: $('#app').style.zoom, transform: $('#app').style.transform };
    }, zoom);
  } finally { await env.close(); }
}

for (const zoom of [true, false]) {
  const path = zoom ? 'layout zoom' : 'transform';
  test('1080 x 675 shows the frame at 0.75 with no borders (' + path + ')', async () => {
    const f = await frameAt(1080, 675, zoom);
    assert.equal(f.scale, 0.75);
    assert.ok(Math.abs(f.left) < 0.5 && Math.abs(f.top) < 0.5, JSON.stringify(f));
    assert.ok(Math.abs(f.width - 1080) < 0.5 && Math.abs(f.height - 675) < 0.5, JSON.stringify(f));
    if (zoom) assert.equal(f.transform, 'none'); else assert.equal(f.zoom, '');
  });
  test('1600 x 900 shows the frame at 1 with 80 px bars left and right (' + path + ')', async () => {
    const f = await frameAt(1600, 900, zoom);
    assert.equal(f.scale, 1);
    assert.ok(Math.abs(f.left - 80) < 0.5 && Math.abs(f.top) < 0.5, JSON.stringify(f));
    assert.ok(Math.abs(f.width - 1440) < 0.5, JSON.stringify(f));
  });
}

test('a tall window letter-boxes the frame top and bottom, and the scale never drops below 0.3', async () => {
  const f = await frameAt(1440, 1200, false);
  assert.equal(f.scale, 1);
  assert.ok(Math.abs(f.top - 150) < 0.5, JSON.stringify(f));
  const tiny = await frameAt(300, 200, false);
  assert.equal(tiny.scale, 0.3);
  assert.equal(tiny.left, 0);
});

test('this Chromium lays the frame out again under zoom, so the zoom path is chosen', async () => {
  const env = await openPage(browser, { width: 1080, height: 675 });
  try { assert.equal(await env.page.evaluate(() => useZoom), true); } finally { await env.close(); }
});

/** Opens a menu at a client position and returns its box in frame units. */
async function menuAt(page, x, y) {
  return page.evaluate(([cx, cy]) => {
    const items = Array.from({ length: 12 }, (_, i) => ({ t: 'Item ' + i, s: 'sub', f: () => { window.picked = i; } }));
    const m = showMenu(items.concat(['-', { t: 'Last' }]), cx, cy);
    const a = $('#app').getBoundingClientRect(), r = m.getBoundingClientRect();
    return { left: (r.left - a.left) / appScale, top: (r.top - a.top) / appScale,
      right: (r.right - a.left) / appScale, bottom: (r.bottom - a.top) / appScale,
      focused: document.activeElement === m.querySelector('button'), count: $$('#app > .menu').length };
  }, [x, y]);
}

for (const zoom of [true, false]) {
  test('menus near the bottom open upward and near the right edge move left (' + (zoom ? 'zoom' : 'transform') + ')', async () => {
    const env = await openPage(browser, { width: 1080, height: 675 });
    try {
      await env.page.evaluate(z => { useZoom = z; fitApp(); }, zoom);
      const normal = await menuAt(env.page, 300, 100);
      assert.ok(Math.abs(normal.left - 400) < 1 && Math.abs(normal.top - 100 / 0.75) < 1, JSON.stringify(normal));
      assert.equal(normal.focused, true);
      const low = await menuAt(env.page, 300, 660);
      assert.ok(low.bottom <= 890 + 1 && Math.abs(low.bottom - 660 / 0.75) < 1, JSON.stringify(low));
      const right = await menuAt(env.page, 1075, 100);
      assert.ok(Math.abs(right.right - 1430) < 1, JSON.stringify(right));
      assert.equal(right.count, 1, 'a new menu closes the one before');
    } finally { await env.close(); }
  });
}

test('a menu item runs its action after closing the menu; a press outside closes it; texts stay text', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => showMenu([{ t: '<i>A</i>', s: '<b>sub</b>', f: () => { window.picked = $$('.menu').length; } }], 100, 100));
    const texts = await env.page.evaluate(() => [$('.menu-t').textContent, $('.menu-s').textContent, $$('.menu i, .menu b').length]);
    assert.deepEqual(texts, ['<i>A</i>', '<b>sub</b>', 0]);
    await env.page.click('.menu-item');
    assert.equal(await env.page.evaluate(() => window.picked), 0);
    await env.page.evaluate(() => showMenu([{ t: 'x' }], 100, 100));
    await env.page.mouse.click(700, 500);
    assert.equal(await env.page.evaluate(() => $$('.menu').length), 0);
  } finally { await env.close(); }
});

test('dragging the grip asks for the new width, at most once a frame', async () => {
  const env = await openPage(browser, { width: 1080, height: 675 });
  try {
    const grip = await env.page.evaluate(() => { const r = $('#grip').getBoundingClientRect(); return [r.left + 4, r.top + 4]; });
    await env.page.mouse.move(grip[0], grip[1]);
    await env.page.mouse.down();
    await env.page.mouse.move(grip[0] + 100, grip[1] + 10, { steps: 1 });
    await env.page.mouse.up();
    const sent = await env.bridge.waitSent('resize', 1);
    assert.deepEqual(sent.at(-1), { type: 'resize', w: 1180 });
  } finally { await env.close(); }
});
