// Skins, the readable-text rule, HD, shared looks and reduced motion.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// Contrast is computed apart from the page's own code.
const { rgb, ratio, mix, checkReadable, appliedTokens } = require('./contrast');

test('every skin keeps its coloured text and muted text readable on every surface', async () => {
  const env = await openPage(browser);
  try {
    const ids = await env.page.evaluate(() => SKIN_IDS);
    assert.equal(ids.length, 21);
    for (const id of ids) {
      for (const flat of ['', '|flat']) {
        // "|flat" keeps HD off until it is switched on again by hand ("keep-hd").
        await env.page.evaluate(v => { if (v.endsWith('|flat')) setSkin(v, false); else setSkin(v, 'keep-hd'); }, id + flat);
        checkReadable(await appliedTokens(env.page), id + flat);
      }
    }
  } finally { await env.close(); }
});

test('the filled Generate button reads on its fill and on its lit top', async () => {
  const env = await openPage(browser);
  try {
    for (const id of await env.page.evaluate(() => SKIN_IDS)) {
      const t = await env.page.evaluate(v => {
        setSkin(v, false);
        const cs = getComputedStyle(document.documentElement);
        return [cs.getPropertyValue('--on-accent'), cs.getPropertyValue('--accent-fill')];
      }, id);
      const on = rgb(t[0]), fill = rgb(t[1]);
      assert.ok(ratio(on, fill) >= 4.6 && ratio(on, mix(fill, [255, 255, 255], 0.3)) >= 4.6, id + ': ' + t.join(' on '));
    }
  } finally { await env.close(); }
});

/** Every colour named in a computed style value (rgb, rgba and color(srgb ...)), as [r, g, b, alpha]. */
function colours(text) {
  const out = [];
  for (const m of String(text).matchAll(/rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,/]+([\d.]+))?\s*\)|color\(srgb\s+([\d.e-]+)\s+([\d.e-]+)\s+([\d.e-]+)(?:\s*\/\s*([\d.]+))?\s*\)/g)) {
    if (m[1] !== undefined) out.push([+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]]);
    else out.push([+m[5] * 255, +m[6] * 255, +m[7] * 255, m[8] === undefined ? 1 : +m[8]]);
  }
  return out;
}

test('the filled buttons (Generate 8 ideas, Apply) show their text on their own fill, HD on and off, in every skin', async () => {
  const env = await openPage(browser);
  try {
    for (const id of await env.page.evaluate(() => SKIN_IDS)) {
      for (const flat of ['', '|flat']) {
        // "|flat" turns HD off until it is switched on again by hand ("keep-hd").
        const shown = await env.page.evaluate(v => {
          if (v.endsWith('|flat')) setSkin(v, false); else setSkin(v, 'keep-hd');
          $('#bGen8').classList.add('on');
          return ['#bGen8', '#bApply'].map(sel => {
            const cs = getComputedStyle($(sel));
            return { sel, text: cs.color, fill: cs.backgroundImage === 'none' ? cs.backgroundColor : cs.backgroundImage };
          });
        }, id + flat);
        for (const b of shown) {
          const what = id + flat + ' ' + b.sel + ': ' + b.text + ' on ' + b.fill;
          const stops = colours(b.fill);
          assert.ok(stops.length > 0, what);
          for (const c of stops) {
            assert.ok(c[3] > 0.99, what + ': the fill is see-through');
            assert.ok(ratio(rgb(b.text), c.slice(0, 3)) >= 4.6 - 1e-6, what + ' is ' + ratio(rgb(b.text), c.slice(0, 3)).toFixed(2));
          }
        }
      }
    }
  } finally { await env.close(); }
});

test('inks move towards the text colour only as far as needed', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => {
      const out = {};
      for (const id of ['contrast', 'light']) {
        setSkin(id, false);
        const st = document.documentElement.style;
        out[id] = { accent: st.getPropertyValue('--accent-ink'), accent3: st.getPropertyValue('--accent3-ink') };
      }
      return out;
    });
    assert.equal(r.contrast.accent, '', 'the High Contrast accent keeps its own colour');
    assert.equal(r.contrast.accent3.replace(/\s/g, ''), 'rgb(255,193,241)');
    assert.equal(r.light.accent.replace(/\s/g, ''), 'rgb(79,65,148)');
  } finally { await env.close(); }
});

test('navy with |flat applies the default tokens, HD off, no skin attribute', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => {
      setSkin('navy|flat', false);
      const root = document.documentElement;
      return { skin, hdOn, attr: root.getAttribute('data-skin'), hd: root.getAttribute('data-hd'),
        bg: getComputedStyle(root).getPropertyValue('--bg').trim() };
    });
    assert.deepEqual(r, { skin: 'navy', hdOn: false, attr: null, hd: 'off', bg: '#050A14' });
    const hd = await env.page.evaluate(() => { setSkin('navy', 'keep-hd'); return document.documentElement.getAttribute('data-hd'); });
    assert.equal(hd, null);
    assert.deepEqual(await env.bridge.sent('skin'), [{ type: 'skin', v: 'navy' }]);
  } finally { await env.close(); }
});

test('the Look menu: HD on a clean skin is sent without |flat but the page stays flat', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ skin: 'clean|flat' }));
    await env.page.click('#bMore');
    await env.page.click('#bLook');
    const items = await env.page.evaluate(() => $$('.menu .menu-t').map(e => e.textContent));
    assert.equal(items[0], '● Clean (default)');
    assert.ok(items.includes('● Flat (as 1.0.1)') && items.includes('HD 3D surfaces'));
    assert.ok(items.includes('Check for updates…'));
    await env.page.click('.menu-item:has-text("HD 3D surfaces")');
    assert.deepEqual(await env.bridge.sent('skin'), [{ type: 'skin', v: 'clean' }]);
    const r = await env.page.evaluate(() => ({ hd: document.documentElement.getAttribute('data-hd'), more: $('#morePop').hidden }));
    assert.deepEqual(r, { hd: 'off', more: true });
  } finally { await env.close(); }
});

test('with a shared look on, choosing a skin by hand goes back to the page\'s own look', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => {
      const root = document.documentElement;
      window.applied = [];
      window.MBLooks = {
        look: () => (root.hasAttribute('data-mb-look') ? {} : null),
        apply: id => { window.applied.push(id); root.removeAttribute('data-mb-look'); }
      };
      root.setAttribute('data-mb-look', 'spatial');
      setSkin('clean', false);
    });
    assert.equal(await env.page.evaluate(() => document.documentElement.getAttribute('data-skin')), null);
    await env.page.click('#bMore');
    await env.page.click('#bLook');
    await env.page.click('.menu-item:has-text("Ember")');
    const r = await env.page.evaluate(() => ({ applied: window.applied, attr: document.documentElement.getAttribute('data-skin') }));
    assert.deepEqual(r, { applied: ['tarnwell'], attr: 'ember' });
    assert.deepEqual(await env.bridge.sent('skin'), [{ type: 'skin', v: 'ember' }]);
  } finally { await env.close(); }
});

// Two shared looks as the looks style sheet defines them.
const LOOK_CSS = `
:root[data-mb-look="organic-flow"] { --mb-bg: #EEF0F8; --mb-surface: rgba(255,255,255,.77); --mb-surface2: rgba(255,255,255,.9);
  --mb-border: #D6DAEA; --mb-text: #262A44; --mb-text-dim: #494D65; --mb-accent: #2E68DB; --mb-accent2: #8B62F2;
  --mb-accent3: #E0559F; --mb-accent-text: #FFFFFF; --mb-accent-soft: rgba(46,104,219,.16); --mb-ok: #1E9E6A;
  --mb-warn: #B86A00; --mb-danger: #D23B4B; --mb-accent-ink: #214A9B; --mb-accent2-ink: #583E98; --mb-accent3-ink: #82315C;
  --mb-ok-ink: #115A3C; --mb-warn-ink: #744300; --mb-danger-ink: #8F2833; }
:root[data-mb-look="spatial"] { --mb-bg: #04060E; --mb-surface: rgba(11,18,34,.9); --mb-surface2: #111A30;
  --mb-border: #1E2A48; --mb-text: #E6EEFF; --mb-text-dim: #8D9CC2; --mb-accent: #22D3FF; --mb-accent2: #7B5CFF;
  --mb-accent3: #C64DFF; --mb-accent-text: #03111A; --mb-accent-soft: rgba(34,211,255,.2); --mb-ok: #35D39A;
  --mb-warn: #FFB547; --mb-danger: #FF5C7A; --mb-accent-ink: #22D3FF; --mb-accent2-ink: #9C85FF; --mb-accent3-ink: #D06BFF;
  --mb-ok-ink: #35D39A; --mb-warn-ink: #FFB547; --mb-danger-ink: #FF5F7D; }`;

test('a shared look maps onto the page tokens and its text stays readable', async () => {
  const env = await openPage(browser);
  try {
    await env.page.addStyleTag({ content: LOOK_CSS });
    for (const [id, theme] of [['organic-flow', 'light'], ['spatial', 'dark']]) {
      const r = await env.page.evaluate(([look, th]) => {
        const root = document.documentElement;
        root.setAttribute('data-mb-theme', th);
        root.setAttribute('data-mb-look', look);
        setSkin('ember', false);
        return { attr: root.getAttribute('data-skin'), light: isLightSkin(),
          fg: getComputedStyle(root).getPropertyValue('--fg').trim() };
      }, [id, theme]);
      assert.equal(r.attr, null, id);
      assert.equal(r.light, theme === 'light', id);
      assert.equal(r.fg.toUpperCase(), id === 'spatial' ? '#E6EEFF' : '#262A44');
      // The observer recomputes the inks when the look attribute changes.
      await env.page.waitForTimeout(20);
      checkReadable(await appliedTokens(env.page), 'look ' + id);
    }
  } finally { await env.close(); }
});

test('the automatic skin follows the system and stays "auto" in the project', async () => {
  const env = await openPage(browser, { colorScheme: 'dark' });
  try {
    await env.page.evaluate(() => setSkin('auto', true));
    assert.equal(await env.page.evaluate(() => document.documentElement.getAttribute('data-skin')), 'clean-dark');
    await env.page.emulateMedia({ colorScheme: 'light' });
    await env.page.waitForFunction(() => document.documentElement.getAttribute('data-skin') === 'clean');
    assert.equal(await env.page.evaluate(() => skin), 'auto');
    assert.deepEqual(await env.bridge.sent('skin'), [{ type: 'skin', v: 'auto' }]);
  } finally { await env.close(); }
});

for (const motion of ['reduce', 'no-preference']) {
  test('reduced motion ' + (motion === 'reduce' ? 'leaves no running animation' : 'off: the busy mark pulses'), async () => {
    const env = await openPage(browser, { reducedMotion: motion });
    try {
      const r = await env.page.evaluate(() => {
        $('#busy').hidden = false;
        toast('Moving');
        $('#toast').classList.add('fading');
        return { animations: document.getAnimations().length,
          transition: getComputedStyle($('#toast')).transitionDuration };
      });
      if (motion === 'reduce') assert.deepEqual(r, { animations: 0, transition: '0s' });
      else assert.ok(r.animations > 0, JSON.stringify(r));
    } finally { await env.close(); }
  });
}

test('the three page fonts load from the served files and the page\'s own skins use them', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(async () => {
      const faces = [];
      for (const family of ['TW Unbounded', 'TW Plex', 'TW Mono']) {
        const loaded = await document.fonts.load('16px "' + family + '"');
        faces.push([family, loaded.map(f => f.status)]);
      }
      setSkin('navy', false);
      const cs = getComputedStyle(document.documentElement);
      return { faces, tokens: ['--f-display', '--f-body', '--f-mono'].map(t => cs.getPropertyValue(t).trim().split(',')[0]) };
    });
    assert.deepEqual(r.faces, [['TW Unbounded', ['loaded']], ['TW Plex', ['loaded']], ['TW Mono', ['loaded']]]);
    assert.deepEqual(r.tokens, ['"TW Unbounded"', '"TW Plex"', '"TW Mono"']);
  } finally { await env.close(); }
});

test('the lit next-step button keeps its accent ring in every skin, HD on and off', async () => {
  const env = await openPage(browser);
  try {
    for (const id of await env.page.evaluate(() => SKIN_IDS)) {
      for (const flat of ['', '|flat']) {
        const r = await env.page.evaluate(v => {
          if (v.endsWith('|flat')) setSkin(v, false); else setSkin(v, 'keep-hd');
          const probe = document.createElement('span');
          probe.style.color = 'var(--accent)';
          document.body.appendChild(probe);
          const accent = getComputedStyle(probe).color;
          probe.remove();
          return ['#bPlay', '#bApply', '#bGen8'].map(sel => {
            const b = $(sel);
            b.classList.add('next');
            const shadow = getComputedStyle(b).boxShadow;
            b.classList.remove('next');
            return [sel, shadow, accent];
          });
        }, id + flat);
        for (const [sel, shadow, accent] of r) assert.ok(shadow.startsWith(accent + ' 0px 0px 0px 2px'), id + flat + ' ' + sel + ': ' + shadow);
      }
    }
  } finally { await env.close(); }
});

test('idea card number, title tag and PLAYING read on the card in every skin and card colour', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: { original: [{ s: 0, l: 2, m: 33, v: 0.8 }, { s: 8, l: 2, m: 40, v: 0.8 }], bars: 1 } }));
    // one card of each colour: catchy, groove, melodic, deep, funky, drive (the kick colour)
    await env.page.evaluate(() => {
      const kinds = [['catchy', 'groove'], [null, 'groove'], ['melodic', 'melodic'], ['deep', 'minimal'], [null, 'funky'], [null, 'drive']];
      S.variations = kinds.map(([role, style], i) => ({ id: 'c' + i, seed: i, role, style, name: 'Card ' + i, notes: [{ s: 0, l: 2, m: 33 + i, v: 0.8 }, { s: 6, l: 1, m: 40, v: 0.7 }], parts: { sim: 0.5 }, why: 'w' }));
      S.selected = 0;
      T.mode = MODE.line;
      drawCards();
      cardPlayhead();
    });
    const ids = await env.page.evaluate(() => SKIN_IDS);
    for (const id of ids) for (const flat of ['', '|flat']) {
      const seen = await env.page.evaluate(v => {
        if (v.endsWith('|flat')) setSkin(v, false); else setSkin(v, 'keep-hd');
        $$('#cards .card[data-i]').forEach(el => el.classList.add('playing'));
        return $$('#cards .card[data-i]').flatMap(el => ['.card-num', '.card-title', '.card-playing'].map(sel => {
          const t = $(sel, el);
          return [el.dataset.i + sel, getComputedStyle(t).color, getComputedStyle(el).backgroundColor];
        }));
      }, id + flat);
      for (const [what, fg, bg] of seen) {
        const r = ratio(rgb(fg), rgb(bg));
        assert.ok(r >= 4.6 - 1e-6, id + flat + ' card ' + what + ' ' + fg + ' on ' + bg + ' is ' + r.toFixed(2));
      }
    }
  } finally { await env.close(); }
});
