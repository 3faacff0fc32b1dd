// The maker's shared looks on the page: the stored choice (through a stand-in
// native side, local storage, and the real look store in the page host), the
// picker, the logo swap, and all ten looks drawn with the layout and contrast checks.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, openPage, initMsg, root } = require('./pageEnv');
const { HostBridge, waitUntil } = require('./bridges');
const { layoutFaults } = require('./layout');
const { checkReadable, appliedTokens } = require('./contrast');

const outDir = process.env.TW_SCREEN_DIR || path.join(os.tmpdir(), 'tarnwell-page-screens');
fs.mkdirSync(outDir, { recursive: true });

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const LOOK_IDS = ['organic-flow', 'spatial', 'hardware', 'minimal-mono', 'dark-glass', 'geometric-bold', 'holographic',
  'console', 'abstract-art', 'velvet-glow'];

async function lookNow(page) {
  return page.evaluate(() => ({ current: MBLooks.current(), attr: document.documentElement.getAttribute('data-mb-look'),
    own: document.documentElement.getAttribute('data-mb-own') }));
}

async function answer(env, state) {
  await env.bridge.native(Object.assign({ type: 'state', plugin: '', shared: '', sharedOn: false }, state), 'mblook');
}

async function looksSent(env) {
  return (await env.bridge.events()).filter(e => e.eventId === 'mblook').map(e => e.payload);
}

test('the page asks for the stored looks once and opens in its own look until they come', async () => {
  const env = await openPage(browser);
  try {
    assert.deepEqual(await looksSent(env), [{ type: 'load', plugin: 'Tarnwell' }]);
    assert.deepEqual(await lookNow(env.page), { current: 'tarnwell', attr: null, own: 'tarnwell' });
    await answer(env, {});
    assert.deepEqual(await lookNow(env.page), { current: 'tarnwell', attr: null, own: 'tarnwell' });
    assert.equal(await env.page.evaluate(() => MBLooks.look()), null);
  } finally { await env.close(); }
});

test('a stored choice: sharing on opens the shared look, an unknown id the default', async () => {
  const env = await openPage(browser);
  try {
    const cases = [
      [{ plugin: 'hardware', shared: 'spatial', sharedOn: true }, 'spatial'],
      [{ plugin: 'hardware', shared: 'spatial', sharedOn: false }, 'hardware'],
      [{ plugin: 'hardware', shared: 'no-such-look', sharedOn: true }, 'hardware'],
      [{ plugin: 'no-such-look', shared: '', sharedOn: false }, 'tarnwell'],
      [{ plugin: 'tarnwell', shared: 'console', sharedOn: false }, 'tarnwell']
    ];
    for (const [state, want] of cases) {
      await answer(env, state);
      assert.equal((await lookNow(env.page)).current, want, JSON.stringify(state));
    }
    await answer(env, { plugin: 'hardware', shared: 'spatial', sharedOn: true });
    const attrs = await env.page.evaluate(() => ['data-mb-look', 'data-mb-theme', 'data-mb-knob', 'data-mb-layout', 'data-mb-own']
      .map(a => document.documentElement.getAttribute(a)));
    assert.deepEqual(attrs, ['spatial', 'dark', 'ring', 'knobs', null]);
    // The page's skin gives way: no skin attribute while the look is on.
    assert.equal(await env.page.evaluate(() => document.documentElement.getAttribute('data-skin')), null);
  } finally { await env.close(); }
});

test('without a native side the choice lives in local storage', async () => {
  const before = page => page.addInitScript(() => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('mblook:Tarnwell', 'hardware');
      localStorage.setItem('mblook:*', 'spatial');
      localStorage.setItem('mblook:*on', '1');
    }
  });
  const env = await openPage(browser, { bridge: null, before });
  try {
    assert.equal((await lookNow(env.page)).current, 'spatial');
    await env.page.evaluate(() => MBLooks.apply('tarnwell'));
    const stored = await env.page.evaluate(() => ['mblook:Tarnwell', 'mblook:*', 'mblook:*on'].map(k => localStorage.getItem(k)));
    assert.deepEqual(stored, ['tarnwell', 'spatial', null]);
    await env.page.reload();
    await env.page.waitForFunction(() => typeof MBLooks === 'object' && MBLooks.current() !== null);
    assert.equal((await lookNow(env.page)).current, 'tarnwell');
  } finally { await env.close(); }
});

test('the picker: choosing, the all-plugins box, and the own look ending sharing', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg());
    await answer(env, {});
    await env.page.evaluate(() => openSettings());
    const box = '#settingsSheet .mb-all input';
    const r = await env.page.evaluate(b => ({
      cards: $$('#settingsSheet .mb-card').map(c => c.dataset.id),
      headings: $$('#settingsSheet .mb-picker h4').map(h => h.textContent),
      disabled: $(b).disabled, tip: $(b).parentElement.title,
      checked: $$('#settingsSheet .mb-card[aria-checked="true"]').map(c => c.dataset.id)
    }), box);
    assert.deepEqual(r.cards, ['tarnwell'].concat(LOOK_IDS));
    assert.deepEqual(r.headings, ['Tarnwell', 'Marrowby looks']);
    assert.equal(r.disabled, true, 'the box is off limits on the own look');
    assert.match(r.tip, /^Pick one of the Marrowby looks/);
    assert.deepEqual(r.checked, ['tarnwell']);

    await env.page.click('#settingsSheet .mb-card[data-id="console"]');
    assert.equal(await env.page.$eval(box, b => b.disabled), false);
    await env.page.click(box);
    let sent = await looksSent(env);
    assert.deepEqual(sent.slice(-2), [
      { type: 'save', plugin: 'console', shared: '', sharedOn: false, sharedChanged: false },
      { type: 'save', plugin: 'console', shared: 'console', sharedOn: true, sharedChanged: true }]);
    // With sharing on, another shared look becomes the shared one too; the own look ends sharing.
    await env.page.click('#settingsSheet .mb-card[data-id="spatial"]');
    await env.page.click('#settingsSheet .mb-card[data-id="tarnwell"]');
    sent = await looksSent(env);
    assert.deepEqual(sent.slice(-2), [
      { type: 'save', plugin: 'spatial', shared: 'spatial', sharedOn: true, sharedChanged: true },
      { type: 'save', plugin: 'tarnwell', shared: 'spatial', sharedOn: false, sharedChanged: true }]);
    assert.equal(await env.page.$eval(box, b => b.disabled && !b.checked), true);
    // Arrow keys move through the cards and choose, wrapping at the ends.
    await env.page.focus('#settingsSheet .mb-card[data-id="tarnwell"]');
    await env.page.keyboard.press('ArrowLeft');
    assert.equal((await lookNow(env.page)).current, 'velvet-glow');
    await env.page.keyboard.press('ArrowRight');
    assert.equal((await lookNow(env.page)).current, 'tarnwell');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a look change swaps the maker\'s logos but never the user\'s own logo', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => {
      const maker = document.createElement('img');
      maker.setAttribute('data-mb-logo', '');
      maker.setAttribute('data-logo-12', 'dark.svg');
      maker.setAttribute('data-logo-14', 'light.svg');
      maker.src = 'own.svg';
      const user = document.createElement('img');
      user.setAttribute('data-mb-logo', '');
      user.setAttribute('data-logo-12', 'dark.svg');
      user.src = 'brand/logo?1';
      document.body.append(maker, user);
      const seen = [];
      for (const id of ['spatial', 'organic-flow', 'tarnwell']) {
        MBLooks.preview(id);
        seen.push([maker.getAttribute('src'), user.getAttribute('src')]);
      }
      return seen;
    });
    assert.deepEqual(r, [['dark.svg', 'brand/logo?1'], ['light.svg', 'brand/logo?1'], ['own.svg', 'brand/logo?1']]);
  } finally { await env.close(); }
});

test('the High Contrast inks are the same in the default state and after a shared look was on', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => {
      const inks = () => { const st = document.documentElement.style; return [st.getPropertyValue('--accent-ink'), st.getPropertyValue('--accent3-ink').replace(/\s/g, '')]; };
      setSkin('contrast', false);
      const fresh = inks();
      MBLooks.preview('spatial');
      MBLooks.preview('tarnwell');
      setSkin('contrast', false);
      return [fresh, inks()];
    });
    assert.deepEqual(r, [['', 'rgb(255,193,241)'], ['', 'rgb(255,193,241)']]);
  } finally { await env.close(); }
});

for (const id of LOOK_IDS) {
  test('look ' + id + ': nothing overlaps or is cut off, and every text colour reads on every surface', async () => {
    const env = await openPage(browser, { width: 1440, height: 900 });
    try {
      await env.bridge.native(initMsg({ skin: 'navy' }));
      await answer(env, { plugin: id });
      await env.page.evaluate(() => document.fonts.ready);
      await env.page.waitForFunction(look => document.documentElement.getAttribute('data-mb-look') === look, id);
      // The inks are recomputed by an observer of the look attribute.
      await env.page.waitForTimeout(20);
      checkReadable(await appliedTokens(env.page), 'look ' + id);
      // The look's own ink tokens read on its own surfaces too.
      const own = await env.page.evaluate(() => {
        const cs = getComputedStyle(document.documentElement);
        const t = n => cs.getPropertyValue('--mb-' + n).trim();
        return { bg: t('bg'), inks: ['accent-ink', 'accent2-ink', 'accent3-ink', 'ok-ink', 'warn-ink', 'danger-ink'].map(t) };
      });
      checkReadable(Object.assign({}, await appliedTokens(env.page), { 'accent-ink': own.inks[0], 'accent2-ink': own.inks[1],
        'accent3-ink': own.inks[2], 'ok-ink': own.inks[3], 'warn-ink': own.inks[4], 'bad-ink': own.inks[5] }), 'look ' + id + ' (its own inks)', true);
      assert.deepEqual(await env.page.evaluate(layoutFaults), [], 'closed');
      await env.page.screenshot({ path: path.join(outDir, 'look-' + id + '.png') });
      await env.page.evaluate(() => openSettings());
      await env.page.screenshot({ path: path.join(outDir, 'look-' + id + '-settings.png') });
      assert.deepEqual(env.errors, []);
    } finally { await env.close(); }
  });
}

const hostExe = process.env.TW_PAGE_HOST ||
  path.join(process.env.TW_BUILD_DIR || path.join(root, 'build'), 'tests', 'harness', 'tw_page_host_Tarnwell');
const skip = fs.existsSync(hostExe) ? false : 'the page host is not built (' + hostExe + ')';

test('through the real look store: sharing from one window reaches the next, and the own look ends it in both files', { skip }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-looks-home-'));
  const maker = path.join(home, '.config', 'Marrowby');
  const open = async () => {
    const bridge = new HostBridge(hostExe, [], { env: Object.assign({}, process.env, { HOME: home, XDG_CONFIG_HOME: '', XDG_MUSIC_DIR: '' }) });
    const env = await openPage(browser, { bridge });
    await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
    return env;
  };
  const file = name => { const f = path.join(maker, name, 'Look.settings'); return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : null; };
  try {
    let env = await open();
    try {
      assert.equal((await lookNow(env.page)).current, 'tarnwell');
      await env.page.evaluate(() => { MBLooks.apply('spatial'); MBLooks.setAllPlugins(true); });
      await waitUntil(() => /on="1"/.test(file('Shared') || ''), 'the Shared file');
      assert.match(file('Tarnwell'), /<MarrowbyLook look="spatial"\/>/);
      assert.match(file('Shared'), /<MarrowbyLook look="spatial" on="1"\/>/);
    } finally { await env.close(); }
    // Another window (or another of the maker's plug-ins) opens in the shared look.
    fs.writeFileSync(path.join(maker, 'Tarnwell', 'Look.settings'), '<MarrowbyLook look="hardware"/>');
    env = await open();
    try {
      await env.page.waitForFunction(() => MBLooks.current() === 'spatial', null, { timeout: 10000 });
      await env.page.evaluate(() => openSettings());
      await env.page.click('#settingsSheet .mb-card[data-id="tarnwell"]');
      await waitUntil(() => /on="0"/.test(file('Shared') || ''), 'sharing switched off');
      assert.match(file('Tarnwell'), /look="tarnwell"/);
      assert.match(file('Shared'), /<MarrowbyLook look="spatial" on="0"\/>/);
      assert.equal((await lookNow(env.page)).current, 'tarnwell');
      assert.equal(await env.page.$eval('#settingsSheet .mb-all input', b => b.disabled), true);
    } finally { await env.close(); }
  } finally { fs.rmSync(home, { recursive: true, force: true }); }
});

test('listeners, the change event, tokens and a knob drawn in the current look', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => {
      const seen = [], events = [];
      const off = MBLooks.onChange(d => seen.push([d.id, d.logo, d.own]));
      window.addEventListener('mb-look-change', e => events.push(e.detail.id));
      MBLooks.onChange(() => { throw new Error('a listener that fails'); });
      MBLooks.apply('console');
      off();
      MBLooks.apply('tarnwell');
      MBLooks.preview('console');
      const c = document.createElement('canvas');
      c.width = c.height = 64;
      const g = c.getContext('2d');
      MBLooks.drawKnob(g, 32, 32, 28, 1);
      // The value arc starts at the lower left: lit in the look's accent at full value.
      const px = Array.from(g.getImageData(32 + Math.round(Math.cos(0.8 * Math.PI) * 26), 32 + Math.round(Math.sin(0.8 * Math.PI) * 26), 1, 1).data);
      return { seen, events, token: MBLooks.token('accent'), radius: MBLooks.token('radius'), px,
        none: MBLooks.mountPicker('#no-such-element'), unknown: (MBLooks.apply('nope'), MBLooks.current()) };
    });
    assert.deepEqual(r.seen, [['console', '12', false]]);
    assert.deepEqual(r.events, ['console', 'tarnwell', 'console']);
    assert.equal(r.token, '#3E8BFF');
    assert.equal(r.radius, '12px');
    assert.ok(r.px[3] > 0 && r.px[2] > r.px[0], 'a blue arc: ' + r.px);
    assert.equal(r.none, null);
    assert.equal(r.unknown, 'console', 'an unknown id is ignored');
  } finally { await env.close(); }
});
