// Every panel's content fits its panel, on every page and in every look, at the smallest,
// the frame's own and the largest window: nothing is cut off at a panel's edge or hidden in
// a panel that would have to scroll (web views may show no scroll bar), and only the library's
// table of files scrolls. The pages are reached through their tabs, in the states that fill
// them most: the Learn page empty, with a file and a studied profile, and with a file to review.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { panelFaults } = require('./layout');
const { items, withReview, openLearn, fillLearn } = require('./learnFixture');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** Every look: each skin with HD on and flat, then each shared look ("auto" applies Clean or Clean dark). */
async function allLooks(page) {
  return page.evaluate(() => SKIN_IDS.filter(s => s !== 'auto').flatMap(s => [s, s + '|flat']).concat(MBLooks.looks.map(l => 'look:' + l.id)));
}

/** The faults of every look on the page as it stands, as "look: fault" lines. */
async function faultsInEveryLook(page, looks, what) {
  return page.evaluate(([list, label]) => {
    const out = [];
    for (const v of list) {
      if (v.startsWith('look:')) MBLooks.preview(v.slice(5));
      else {
        MBLooks.preview('tarnwell');
        if (v.endsWith('|flat')) setSkin(v, false); else setSkin(v, 'keep-hd');
      }
      for (const f of window.__panelFaults()) out.push(label + ' in ' + v + ': ' + f);
    }
    MBLooks.preview('tarnwell');
    setSkin('clean', false);
    return out;
  }, [looks, what]);
}

for (const [w, h] of [[1080, 675], [1440, 900], [2560, 1600]]) {
  test('no panel\'s content is taller than its panel, on every page in every look, at ' + w + 'x' + h, async () => {
    const env = await openPage(browser, { width: w, height: h });
    try {
      await env.bridge.native(initMsg());
      await env.page.waitForFunction(() => studioBooted && Array.isArray(S.variations) && S.variations.length > 0);
      await env.page.addScriptTag({ content: 'window.__panelFaults = ' + panelFaults.toString() + ';' });
      // Every face of the page's fonts in, so no look is measured in a fallback font.
      await env.page.evaluate(() => Promise.all(Array.from(document.fonts).map(f => f.load().catch(() => null))).then(() => document.fonts.ready));
      const looks = await allLooks(env.page);
      const faults = [];
      faults.push(...await faultsInEveryLook(env.page, looks, 'Variations'));
      await env.page.click('#bMoreCtl');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Variations with more controls'));
      await env.page.click('.tab[data-page="sound"]');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Sound, stem'));
      await env.page.click('#sndTabs [data-stab="tone"]');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Sound, captured tone'));
      await openLearn(env);
      faults.push(...await faultsInEveryLook(env.page, looks, 'Learn, empty'));
      await fillLearn(env, items(8), 'h1');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Learn, a file and a profile'));
      // A file to review, with a long folder name and its reason, and a new study over the profile being renamed.
      await fillLearn(env, withReview(8), 'h2', true);
      await env.page.click('#lpStudy button:has-text("Rename")');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Learn, a file to review and a new study'));
      assert.deepEqual(faults, []);
      assert.deepEqual(env.errors, []);
    } finally { await env.close(); }
  });
}
