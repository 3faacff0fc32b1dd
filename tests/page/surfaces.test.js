// What opens over the page hides what lies under it, in every look: the More pop-up, the
// Apply and Write menus, the Settings and Guide sheets and the use-learning question are
// drawn the same whether the page's text is under them or not (the shared looks' surfaces
// are see-through, so these need a ground of their own).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { PNG } = require('./png');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/**
 * The largest difference of one colour channel inside `sel`'s box (kept 14 px clear of its
 * rounded edges) between the page as it is and the page with everything but `sel` hidden.
 */
async function showsThrough(page, sel) {
  const box = await page.evaluate(s => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: Math.round(r.left) + 14, y: Math.round(r.top) + 14, width: Math.round(r.width) - 28, height: Math.round(r.height) - 28 };
  }, sel);
  const before = PNG.read(await page.screenshot({ clip: box }));
  await page.evaluate(s => {
    document.querySelector(s).classList.add('probe-keep');
    const st = document.createElement('style');
    st.id = 'probe-style';
    st.textContent = '#app * { visibility: hidden !important; } #app .probe-keep, #app .probe-keep * { visibility: visible !important; }';
    document.head.appendChild(st);
  }, sel);
  const after = PNG.read(await page.screenshot({ clip: box }));
  await page.evaluate(s => { document.querySelector(s).classList.remove('probe-keep'); document.getElementById('probe-style').remove(); }, sel);
  let most = 0;
  for (let i = 0; i < before.data.length; i += 4) {
    for (let k = 0; k < 3; k++) most = Math.max(most, Math.abs(before.data[i + k] - after.data[i + k]));
  }
  return most;
}

test('menus, the More pop-up, sheets and the use-learning question hide the page under them in every look', async () => {
  const env = await openPage(browser, { reducedMotion: 'reduce' });
  try {
    await env.bridge.native(initMsg());
    await env.page.waitForFunction(() => studioBooted);
    // Dark Glass chosen in Settings, as a user picks it; then every look in turn.
    await env.page.click('#bMore');
    await env.page.click('#bSettings');
    await env.page.click('#settingsSheet .mb-card:has-text("Dark Glass")');
    await env.page.click('#settingsSheet .sheet-close');
    assert.equal(await env.page.evaluate(() => MBLooks.current()), 'dark-glass');
    const looks = await env.page.evaluate(() => MBLooks.looks.filter(l => l.id !== 'dark-glass').map(l => 'look:' + l.id).concat(['navy', 'clean']));
    const seen = [];
    for (const look of ['look:dark-glass'].concat(looks)) {
      await env.page.evaluate(v => { if (v.startsWith('look:')) MBLooks.preview(v.slice(5)); else { MBLooks.preview('tarnwell'); setSkin(v, false); } }, look);
      const check = async (what, sel) => {
        const d = await showsThrough(env.page, sel);
        if (d > 3) seen.push(look + ': the page shows through ' + what + ' (' + d + ' levels)');
      };
      await env.page.click('#bMore');
      await check('the More pop-up', '#morePop');
      await env.page.keyboard.press('Escape');
      await env.page.click('#bApplyMenu');
      await check('the Apply menu', '.menu');
      await env.page.keyboard.press('Escape');
      await env.page.click('#bLineMore');
      await env.page.click('.menu button:has-text("Write a line from the sidechain")');
      await check('the Write menu', '.menu');
      await env.page.keyboard.press('Escape');
      await env.page.click('#bMore');
      await env.page.click('#bSettings');
      await check('the Settings sheet', '#settingsSheet .sheet');
      await env.page.click('#settingsSheet .sheet-close');
      await env.page.click('#bHelp');
      await check('the Guide', '#guideSheet .sheet');
      await env.page.click('#guideSheet .sheet-close');
      await env.page.evaluate(() => learnAskUse());
      await check('the use-learning question', '.lp-dialog');
      await env.page.click('.lp-dialog button:has-text("No thanks")');
    }
    assert.deepEqual(seen, []);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
