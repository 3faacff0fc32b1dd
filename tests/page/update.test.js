// The update card: the logo's link and dot, the offer, the download's progress
// and Stop, and the cards' placement, driven through the "mbx" channels.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { waitUntil } = require('./bridges');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const info = extra => Object.assign({
  type: 'info', ok: true, newer: true, skipped: false, canInstall: true, osTooOld: false, minMacOS: '',
  current: '1.5.12', latest: '1.6', notes: 'Faster.', page: 'https://marrowby.audio/plugins/tarnwell.html',
  bytes: 1000, checkedAt: 1, auto: true
}, extra);

async function withPage(fn, options) {
  const env = await openPage(browser, options);
  try {
    await env.bridge.native(initMsg()); // the page starts the update card after its first "init"
    env.mbx = async () => (await env.bridge.events()).filter(e => e.eventId === 'mbx').map(e => e.payload.type);
    env.update = msg => env.bridge.native(msg, 'mbxUpdate');
    env.cardText = () => env.page.evaluate(() => { const c = document.querySelector('.mbx-card:not(.mbx-closing)'); return c ? c.innerText : null; });
    await fn(env);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
}

test('the page asks quietly once, the logo opens the page and then asks again, init twice adds one style', async () => {
  await withPage(async env => {
    await waitUntil(async () => (await env.mbx()).includes('auto'), 'the quiet check');
    assert.deepEqual(await env.mbx(), ['auto']);
    await env.page.click('#company');
    assert.deepEqual(await env.mbx(), ['auto', 'open', 'auto']);
    await env.page.evaluate(() => MarrowbyUpdate.init({ logo: '#company', name: 'Tarnwell' }));
    assert.equal(await env.page.evaluate(() => document.querySelectorAll('#mbx-css').length), 1);
    const title = await env.page.getAttribute('#company', 'title');
    assert.equal(title, "Opens Tarnwell's page on marrowby.audio. Right-click: Check for updates.");
  });
});

test('an automatic offer, Update now at once, progress without a total, and Stop', async () => {
  await withPage(async env => {
    await env.update(info());
    await env.page.waitForSelector('.mbx-card.on');
    assert.ok(await env.page.$('#company .mbx-dot'), 'the dot marks the newer version');
    assert.match(await env.cardText(), /Tarnwell 1\.6 is out\. You have 1\.5\.12\./);
    await env.page.click('.mbx-card button.mbx-go');
    assert.equal(await env.cardText(), 'Downloading\u2026 0%\nStop');
    assert.equal(await env.page.evaluate(() => document.querySelector('.mbx-bar > div').style.width), '0%');
    assert.ok((await env.mbx()).includes('install'));

    await env.update({ type: 'progress', got: 500, total: -1 });
    assert.match(await env.cardText(), /^Downloading\u2026\n/);
    assert.equal(await env.page.evaluate(() => document.querySelector('.mbx-bar > div').style.width), '0%');

    await env.update({ type: 'progress', got: 250, total: 1000 });
    assert.match(await env.cardText(), /^Downloading\u2026 25%/);
    await env.page.click('.mbx-card button');
    assert.ok((await env.mbx()).includes('cancel'));
    await env.update({ type: 'progress', got: 600, total: 1000 });
    assert.match(await env.cardText(), /^Stopping\u2026/);
    assert.equal(await env.page.evaluate(() => document.querySelector('.mbx-bar > div').style.width), '60%');
    // Clicking elsewhere and Escape leave a download card alone.
    await env.page.mouse.click(700, 450);
    await env.page.keyboard.press('Escape');
    assert.match(await env.cardText(), /^Stopping\u2026/);

    await env.update({ type: 'error', stage: 'download', message: 'Stopped. Nothing was installed.' });
    assert.equal(await env.cardText(), 'Stopped. Nothing was installed.\nOK');
  });
});

test('a skipped version is offered again only when the user asks', async () => {
  await withPage(async env => {
    await env.update(info({ skipped: true }));
    assert.equal(await env.cardText(), null);
    assert.equal(await env.page.$('#company .mbx-dot'), null);
    await env.update(info({ auto: false }));
    assert.match(await env.cardText(), /is out/);
    await env.page.click('text=Skip this version');
    assert.ok((await env.mbx()).includes('skip'));
    assert.equal(await env.page.$('#company .mbx-dot'), null);
  });
});

test('outside text goes in as text, and the card opens above a logo near the bottom', async () => {
  await withPage(async env => {
    await env.update(info({ notes: '<img src=x onerror="window.__hit=1">', latest: '1.6<b>x</b>' }));
    await env.page.waitForSelector('.mbx-card.on');
    assert.equal(await env.page.evaluate(() => document.querySelectorAll('.mbx-card img, .mbx-card b b').length), 0);
    assert.match(await env.cardText(), /<img src=x/);
    await env.page.evaluate(() => { window.__hit = 0; });
    await env.update({ type: 'error', stage: 'verify', message: '<i>bad</i>' });
    assert.equal(await env.cardText(), '<i>bad</i>\nOK');

    await env.page.evaluate(() => {
      const logo = document.querySelector('#company');
      logo.style.position = 'fixed';
      logo.style.top = (window.innerHeight - 40) + 'px';
      logo.style.left = '20px';
    });
    await env.update(info({ auto: false }));
    const placed = await env.page.evaluate(() => {
      const c = document.querySelector('.mbx-card:not(.mbx-closing)').getBoundingClientRect();
      const l = document.querySelector('#company').getBoundingClientRect();
      return { cardBottom: c.bottom, logoTop: l.top };
    });
    assert.ok(placed.cardBottom <= placed.logoTop, JSON.stringify(placed));
  });
});

test('a manual check that finds nothing newer, and one that cannot reach the site', async () => {
  await withPage(async env => {
    await env.page.evaluate(() => MarrowbyUpdate.check());
    assert.match(await env.cardText(), /^Checking for a newer Tarnwell\u2026/);
    await env.update(info({ newer: false, auto: false, latest: '1.5.12' }));
    assert.equal(await env.cardText(), 'You have the newest Tarnwell.\nInstalled: 1.5.12\nOK');
    await env.update({ type: 'error', stage: 'check', message: 'x' });
    assert.match(await env.cardText(), /^Couldn't reach marrowby\.audio to check for updates\. Tarnwell keeps working as it is\./);
  });
});

test('a download card that hears nothing for two minutes gives up and stops the download; progress keeps it waiting', async () => {
  await withPage(async env => {
    await env.update(info());
    await env.page.clock.runFor(50); // the card fades in on the next frame
    await env.page.click('.mbx-card button.mbx-go');
    // A slow download that still sends progress is waited for as long as it takes.
    for (let i = 0; i < 3; i++) {
      await env.page.clock.runFor(100000);
      await env.update({ type: 'progress', got: 100 * (i + 1), total: 1000 });
    }
    assert.match(await env.cardText(), /^Downloading\u2026 30%/);
    assert.ok(!(await env.mbx()).includes('cancel'));
    await env.page.clock.runFor(120001);
    assert.ok((await env.mbx()).includes('cancel'), 'the native download is told to stop');
    assert.equal(await env.cardText(), 'No word from the download for two minutes, so it was stopped. Nothing was installed.\nOK');
    // The native side's answer to the stop says the same.
    await env.update({ type: 'error', stage: 'download', message: 'Stopped. Nothing was installed.' });
    assert.equal(await env.cardText(), 'Stopped. Nothing was installed.\nOK');
  }, { frozenClock: true });
});

test('notes with no place to break (a long address) wrap inside the card', async () => {
  await withPage(async env => {
    const address = 'https://marrowby.audio/notes/' + 'a1b2c3d4e5'.repeat(37);
    await env.update(info({ auto: false, notes: 'Details: ' + address }));
    await env.page.waitForSelector('.mbx-card.on');
    const r = await env.page.evaluate(() => {
      const c = document.querySelector('.mbx-card:not(.mbx-closing)');
      const n = c.querySelector('.mbx-notes');
      const cb = c.getBoundingClientRect(), nb = n.getBoundingClientRect();
      return { cardRight: cb.right, notesRight: nb.right, scroll: n.scrollWidth, width: n.clientWidth, lines: nb.height / parseFloat(getComputedStyle(n).lineHeight) };
    });
    assert.ok(r.notesRight <= r.cardRight, JSON.stringify(r));
    assert.ok(r.scroll <= r.width + 1, 'the notes run out of their box: ' + JSON.stringify(r));
    assert.ok(r.lines > 3, 'the address wraps over several lines: ' + JSON.stringify(r));
  });
});
