// The Settings sheet, the tooltips, the Guide, the manual, the header logo,
// the build stamp and the MIDI-effect build's page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

async function started(options, init) {
  const env = await openPage(browser, options);
  await env.bridge.native(initMsg(init));
  return env;
}

function guide(page) {
  return page.evaluate(() => $$('#guideSheet .guide-sec').map(s => ({
    title: s.querySelector('h3').textContent,
    rows: $$('dt', s).map((d, i) => [d.textContent, $$('dd', s)[i].textContent])
  })));
}

test('the build stamp: one or two blanks before the day, anything else unchanged', async () => {
  const env = await openPage(browser);
  try {
    const cases = [['Jan  5 2027 09:03:04', 'Jan 5 09:03'], ['Jan 5 2027 09:03:04', 'Jan 5 09:03'],
      ['Dec 31 2026 01:02:03', 'Dec 31 01:02'], ['2026-12-31 01:02', '2026-12-31 01:02'], ['', ''], [undefined, '']];
    const got = await env.page.evaluate(c => c.map(([s]) => shortBuild(s)), cases);
    assert.deepEqual(got, cases.map(c => c[1]));
    await env.bridge.native(initMsg({ build: 'Jan  5 2027 09:03:04' }));
    assert.match(await env.page.$eval('#ver', e => e.innerText), /Jan 5 09:03/);
  } finally { await env.close(); }
});

test('the Guide: one at a time, every section read from the page, search and Escape', async () => {
  const env = await started();
  try {
    await env.page.click('#bHelp');
    await env.page.keyboard.press('?'); // the search field has the focus: a typed ? is text
    await env.page.evaluate(() => openGuide());
    assert.equal(await env.page.evaluate(() => $$('#guideSheet').length), 1);
    const g = await guide(env.page);
    assert.deepEqual(g.map(s => s.title), ['Top bar', 'Song & key', 'Chords & Side Chain', 'Variation styles', 'Editor', 'Variations', 'Bottom bar', 'Sound page', 'Learn page', 'Settings']);
    const top = g[0].rows;
    assert.deepEqual(top[0], ['Read on phones', await env.page.evaluate(() => TIP_ID.phoneAmt)]);
    assert.ok(top.some(([n, t]) => n === 'HELP' && /^Guide/.test(t)), 'a header button with its tooltip');
    assert.ok(top.some(([n]) => n === 'Random'), 'a button\'s small print is not part of its name');
    assert.deepEqual(g[5].rows[0][0], 'Cards 1-8');
    assert.ok(g[3].rows.some(([n]) => n === 'Song section: ALL'), 'a segmented group names its buttons');
    const sound = g[7].rows;
    for (const name of ['Demo tone', 'Bright', 'Release', 'Keyboard']) assert.ok(sound.some(r => r[0] === name), 'the Sound page lists ' + name);
    assert.equal(sound.filter(r => r[0] === 'Keyboard').length, 1, 'the keys make one row');
    assert.equal(g[9].rows.length, 9);
    assert.deepEqual(g[9].rows[8], ['Swing', await env.page.evaluate(() => TIP_ID.setSwing)]);
    for (const s of g) for (const [n] of s.rows) assert.ok(n.length <= 34, n);

    await env.page.fill('#guideSheet .guide-search', 'zzzz-in-no-tooltip');
    assert.equal(await env.page.$eval('#guideSheet .guide-list', l => l.textContent), 'Nothing matches that.');
    await env.page.fill('#guideSheet .guide-search', 'SHUFFLE');
    assert.deepEqual((await guide(env.page)).map(s => [s.title, s.rows.map(r => r[0])]), [['Settings', ['Swing']]]);
    await env.page.keyboard.press('Escape');
    assert.equal(await env.page.evaluate(() => $$('#guideSheet').length), 0);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('? opens the Guide with an empty search that lists every row', async () => {
  const env = await started();
  try {
    await env.page.mouse.click(700, 20); // the page, not a field, has the keys
    await env.page.keyboard.press('?');
    await env.page.waitForSelector('#guideSheet');
    const r = await env.page.evaluate(() => ({ search: $('#guideSheet .guide-search').value,
      focused: document.activeElement === $('#guideSheet .guide-search'), rows: $$('#guideSheet dt').length }));
    assert.equal(r.search, '', 'the key that opened the Guide is not typed into its search');
    assert.equal(r.focused, true);
    assert.ok(r.rows > 40, r.rows + ' rows');
  } finally { await env.close(); }
});

test('the manual opens from the Guide and closes with Got it', async () => {
  const env = await started();
  try {
    await env.page.evaluate(() => openGuide());
    await env.page.click('#guideSheet button:has-text("How Tarnwell works")');
    const r = await env.page.evaluate(() => ({ guide: !!$('#guideSheet'), title: $('#helpSheet .sheet-title').textContent,
      sections: $$('#helpSheet h3').map(h => h.textContent) }));
    assert.equal(r.guide, false);
    assert.equal(r.title, 'How Tarnwell works');
    assert.equal(r.sections[0], '1 · Bring in your line');
    assert.equal(r.sections[r.sections.length - 1], 'Sound');
    await env.page.click('#helpSheet .sheet-close:has-text("Got it")');
    assert.equal(await env.page.evaluate(() => !!$('#helpSheet')), false);
  } finally { await env.close(); }
});

test('the MIDI-effect build: no Sound page section, no Read on phones row, its own words', async () => {
  const env = await started({}, { midiFx: true });
  try {
    await env.page.evaluate(() => openGuide());
    const g = await guide(env.page);
    assert.ok(!g.some(s => s.title === 'Sound page'));
    assert.ok(!g[0].rows.some(([n]) => n === 'Read on phones'));
    const r = await env.page.evaluate(() => ({
      hidden: ['#bExportWav', '#bPhone', '.tab[data-page="sound"]'].map(s => $(s).hidden),
      wordmark: $('.wordmark .wm').textContent, accent: $('.wordmark .wm2').textContent,
      follow: $('#followSel').title, midi: isMidiFx()
    }));
    assert.deepEqual(r.hidden, [true, true, true]);
    assert.equal(r.wordmark, 'TARNWELLMIDI');
    assert.equal(r.accent, 'WELL');
    assert.match(r.follow, /^Everywhere: your synth plays the selected line/);
    assert.equal(r.midi, true);
    await env.page.evaluate(() => { $$('.overlay').forEach(o => o.remove()); openHelp(); });
    assert.ok(!(await env.page.evaluate(() => $$('#helpSheet h3').map(h => h.textContent))).includes('Sound'));
  } finally { await env.close(); }
});

test('Settings: swing shown and set in percent of the maximum, sent on release', async () => {
  const env = await started();
  try {
    await env.page.evaluate(() => { S.swing = 0.33; openSettings(); });
    assert.equal(await env.page.$eval('#setSwingV', e => e.textContent), '50%');
    assert.equal(await env.page.$eval('#setSwing', e => e.value), '50');
    await env.bridge.clear();
    await env.page.$eval('#setSwing', e => { e.value = '60'; e.dispatchEvent(new Event('input', { bubbles: true })); e.dispatchEvent(new Event('change', { bubbles: true })); });
    assert.ok(Math.abs(await env.page.evaluate(() => S.swing) - 0.396) < 1e-9);
    assert.equal(await env.page.$eval('#setSwingV', e => e.textContent), '60%');
    const sent = await env.bridge.waitSent('pattern', 1);
    assert.ok(Math.abs(sent[sent.length - 1].pattern.swing - 0.396) < 1e-9);
    await env.bridge.waitSent('studio', 1);
  } finally { await env.close(); }
});

test('Settings: theme, window size, logo, ranking and idea picker', async () => {
  const env = await started({}, { brandFolder: '/home/u/.config/Marrowby/Brand', midiFolder: '/home/u/Music/Marrowby/Tarnwell/MIDI' });
  try {
    // A project from before the rankings had names shows Classic.
    await env.page.evaluate(() => { S.ranking = 'legacy'; });
    await env.page.click('#bMore');
    await env.page.click('#bSettings');
    const r = await env.page.evaluate(() => ({
      sections: $$('#settingsSheet h3').map(h => h.textContent),
      sub: $('#settingsSheet .sheet-sub').textContent,
      codes: $$('#settingsSheet code').map(c => c.textContent),
      rank: $$('#setRank button').map(b => [b.textContent, b.getAttribute('aria-pressed')]),
      tips: ['#setSkin', '#setLogo', '#setSwing'].map(s => !!$(s).title)
    }));
    assert.deepEqual(r.sections, ['Theme', 'Look', 'Window size', 'Marrowby logo', 'Ranking', 'Idea picker', 'Baseline', 'Playback', 'MIDI you export is saved in']);
    assert.equal(r.sub, 'Tarnwell 1.5.12, built Dec 31 2026 01:02:03');
    assert.deepEqual(r.codes, ['/home/u/.config/Marrowby/Brand', '/home/u/Music/Marrowby/Tarnwell/MIDI']);
    assert.deepEqual(r.rank, [['Composer', 'false'], ['Musical (0.5)', 'false'], ['Classic', 'true']], 'any other value shows Classic');
    assert.deepEqual(r.tips, [true, true, true]);
    await env.bridge.clear();
    await env.page.selectOption('#setSkin', 'ember');
    await env.page.click('#setSize button:has-text("XL")');
    await env.page.click('#setLogo');
    await env.page.click('#setRank button:has-text("Composer")');
    await env.page.click('#setIdeaPick button:has-text("0.8.5")');
    assert.deepEqual(await env.bridge.sent('skin'), [{ type: 'skin', v: 'ember' }]);
    assert.deepEqual(await env.bridge.sent('resize'), [{ type: 'resize', w: 1920 }]);
    assert.deepEqual(await env.bridge.sent('chooseLogo'), [{ type: 'chooseLogo' }]);
    assert.deepEqual(await env.page.evaluate(() => [S.ranking, S.ideaPick]), ['composer', 'old']);
    await env.page.click('#settingsSheet .sheet-close');
    assert.equal(await env.page.evaluate(() => !!$('#settingsSheet')), false);
    // A click outside the sheet closes it too.
    await env.page.evaluate(() => openSettings());
    await env.page.mouse.click(20, 450);
    assert.equal(await env.page.evaluate(() => !!$('#settingsSheet')), false);
  } finally { await env.close(); }
});

test('the header logo: the user\'s image at once, the built-in pair without one or when it fails', async () => {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  let serve = true;
  const before = page => page.route('**/brand/logo*', route => (serve
    ? route.fulfill({ status: 200, contentType: 'image/png', body: png }) : route.fulfill({ status: 404, body: '' })));
  const env = await started({ before });
  try {
    const slot = () => env.page.evaluate(() => $$('#company img').map(i => [i.className, i.getAttribute('src').replace(/\?\d+$/, '?t').slice(0, 24)]));
    assert.deepEqual((await slot()).map(s => s[0]), ['mb mb12', 'mb mb14']);
    const shown = () => env.page.evaluate(() => $$('#company img').filter(i => getComputedStyle(i).display !== 'none').map(i => i.className));
    assert.deepEqual(await shown(), ['mb mb14'], 'the monochrome logo on a light skin');
    await env.page.evaluate(() => setSkin('navy', false));
    assert.deepEqual(await shown(), ['mb mb12']);
    await env.bridge.native({ type: 'logo', hasLogo: true });
    assert.deepEqual(await slot(), [['user-logo', 'brand/logo?t']]);
    await env.page.waitForFunction(() => $('#company img').complete && $('#company img').naturalWidth > 0);
    serve = false;
    await env.page.evaluate(() => setLogo(true));
    await env.page.waitForFunction(() => $$('#company img.mb').length === 2);
    // A look change never swaps the user's logo.
    serve = true;
    await env.page.evaluate(() => setLogo(true));
    await env.page.evaluate(() => MBLooks.preview('organic-flow'));
    assert.deepEqual(await slot(), [['user-logo', 'brand/logo?t']]);
  } finally { await env.close(); }
});

test('a control\'s own tooltip stays, and new sheets get theirs from the page\'s watcher', async () => {
  const env = await started();
  try {
    const kept = await env.page.evaluate(() => {
      $('#bDemoTone').title = 'My own words';
      addTips(document);
      return [$('#bDemoTone').title, $('#sndKb .key[data-m="36"]').title];
    });
    assert.deepEqual(kept, ['My own words', 'Play C2 with Tarnwell\'s bass sound (or use your computer keys).']);
    await env.page.evaluate(() => { openSheet('x', 'X', 'Done'); $('#x .sheet-close').removeAttribute('title'); });
    await env.page.waitForFunction(() => $('#x .sheet-close').title === 'Close (Esc)');
  } finally { await env.close(); }
});
