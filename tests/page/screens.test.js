// Screenshots at the smallest and largest window in a light and a dark skin,
// closed and with the More pop-up, the Look menu and a toast open, plus a layout check:
// nothing overlaps, nothing is cut off, everything stays inside the frame.
// The pictures land in TW_SCREEN_DIR (or a temporary folder) for a look.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { launch, openPage, initMsg, screenDir } = require('./pageEnv');
const { layoutFaults } = require('./layout');

const outDir = screenDir();

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

for (const [w, h] of [[1080, 675], [2560, 1600]]) {
  for (const skinId of ['clean', 'navy']) {
    test('screenshot ' + w + 'x' + h + ' in ' + skinId + ': nothing overlaps or is cut off', async () => {
      const env = await openPage(browser, { width: w, height: h });
      try {
        await env.bridge.native(initMsg({ skin: skinId }));
        await env.page.evaluate(() => document.fonts.ready);
        await env.page.evaluate(() => updateSteps());
        assert.deepEqual(await env.page.evaluate(layoutFaults), [], 'closed header');
        await env.page.screenshot({ path: path.join(outDir, 'page-' + w + 'x' + h + '-' + skinId + '-closed.png') });
        await env.page.evaluate(() => toast('Loading My Bass Line (final mix).mid…'));
        await env.page.click('#bMore');
        assert.deepEqual(await env.page.evaluate(layoutFaults), [], 'with the pop-up and a toast');
        await env.page.screenshot({ path: path.join(outDir, 'page-' + w + 'x' + h + '-' + skinId + '-toast.png') });
        await env.page.evaluate(() => hideToast());
        await env.page.click('#bLook');
        assert.deepEqual(await env.page.evaluate(layoutFaults), [], 'with the pop-up and the Look menu');
        await env.page.screenshot({ path: path.join(outDir, 'page-' + w + 'x' + h + '-' + skinId + '-look.png') });
        assert.deepEqual(env.errors, []);
      } finally { await env.close(); }
    });
  }
}
