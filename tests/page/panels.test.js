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

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** Library items with two parts and two tracks each; `extra(i)` overrides fields of item i. */
function items(n, extra) {
  return Array.from({ length: n }, (_, i) => Object.assign({
    id: 'h' + i, name: 'line ' + i + '.mid', path: '/home/u/Music/packs/house/line ' + i + '.mid', added: i, genre: i % 2 ? 'house' : '',
    rights: 'owned', excluded: false, status: 'ok', reason: '', trackKey: '0:1', trackOptions: [{ key: '0:1', label: 'Bass' }, { key: '1:2', label: 'Keys' }],
    clips: [{ part: 'A', bars: 4, notes: [{ s: 0, l: 1, m: 33, v: 0.8 }, { s: 2 + (i % 14), l: 1, m: 33 + (i % 24), v: 0.8 }], kick: [0, 4, 8, 12] },
      { part: 'B', bars: 4, notes: [{ s: 0, l: 2, m: 36, v: 0.8 }], kick: [0, 8] }],
    bars: 8, notes: 3, kick: true, mod: i
  }, extra ? extra(i) : {}));
}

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

/** Fills the Learn page: a library, a studied profile with an active revision, feedback, and `sel` selected. */
async function fillLearn(env, library, sel, draft) {
  const profiles = await env.page.evaluate(([list, withDraft]) => {
    const clips = list.map(x => Object.assign({ family: x.id }, x.clips[0]));
    const rev = Object.assign(E.learnProfile(clips, { id: 'pA', name: 'Studied', now: 1 }), { rev: 1 });
    return { list: [{ id: 'pA', name: 'Studied', genres: ['house'], rightsMode: 'commercial', revs: [rev, Object.assign({}, rev, { rev: 2 })],
      draft: withDraft ? Object.assign({}, rev, { rev: 3 }) : null, created: 1, mod: 1 }], lastUsed: null, _rev: 4 };
  }, [library, !!draft]);
  await env.bridge.native({ type: 'libraryLoaded', library: { items: library, _rev: 3 }, profiles,
    feedback: { events: [{ t: 1, action: 'like', style: 'catchy' }, { t: 2, action: 'busy', style: 'groove' }], implicit: true } });
  await env.page.waitForFunction(() => LEARN.V.loaded);
  await env.page.click('#lpTable .lp-tr[data-id="' + sel + '"]');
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
      await env.page.click('.tab[data-page="learn"]');
      await env.bridge.waitSent('libraryLoad', 1);
      await env.bridge.native({ type: 'libraryLoaded', folder: '/k', library: { items: [], _rev: 3 }, profiles: { list: [] }, feedback: { events: [] } });
      await env.page.waitForFunction(() => LEARN.V.loaded);
      faults.push(...await faultsInEveryLook(env.page, looks, 'Learn, empty'));
      await fillLearn(env, items(8), 'h1');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Learn, a file and a profile'));
      // A file to review, with a long folder name and its reason, and a new study over the profile being renamed.
      const long = '/home/u/Music/' + 'AVeryLongFolderNameWithoutAnySpaces'.repeat(3) + '/bass take 12 (final, really final).mid';
      await fillLearn(env, items(8, i => (i === 2 ? { status: 'review', path: long, name: 'bass take 12 (final, really final).mid',
        reason: 'Two tracks could be the bass: pick one and press Use this track.' } : {})), 'h2', true);
      await env.page.click('#lpStudy button:has-text("Rename")');
      faults.push(...await faultsInEveryLook(env.page, looks, 'Learn, a file to review and a new study'));
      assert.deepEqual(faults, []);
      assert.deepEqual(env.errors, []);
    } finally { await env.close(); }
  });
}
