// Help on every control, read from the real page: every control a user can see on every
// page (in both builds, with the pages reached through their tabs and in the states that
// show most controls) has a tooltip, the Guide lists each of them, and the tooltip tables
// name only ids and attributes the page has, so a renamed control fails here.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { withReview, openLearn, fillLearn } = require('./learnFixture');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const CONTROLS = 'button, select, input, textarea, canvas, [role="button"], [role="radio"], [role="tab"], [role="slider"], .knob, #sndKb .key';
// Where the Guide lists no control of its own: sheets, menus, the toast, the cards, the phone
// pop-up, chord chips and the library's files; the keys are its one "Keyboard" row.
const NOT_IN_GUIDE = '.overlay, .menu, #toast, .card, #phonePop, .chord-chip, #lpTable, #sndKb';

/** The controls shown now: how to name each, its tooltip (its own or a box's around it), and whether the Guide lists it. */
function shownControls(page) {
  return page.evaluate(([sel, skip]) => {
    const shown = el => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const tipOfEl = el => {
      for (let e = el; e && e !== document.body && e !== document.documentElement; e = e.parentElement) if (e.getAttribute('title')) return e.getAttribute('title').replace(/\s+/g, ' ').trim();
      return '';
    };
    return Array.from(document.querySelectorAll(sel)).filter(shown).map(e => ({
      name: (e.id ? '#' + e.id + ' ' : '') + e.tagName.toLowerCase() + ' "' + (e.getAttribute('aria-label') || e.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 30) + '"',
      tip: tipOfEl(e), guided: !e.closest(skip)
    }));
  }, [CONTROLS, NOT_IN_GUIDE]);
}

/**
 * Takes in the controls shown now: those without a tooltip go to `missing`; with `seen`, the
 * tooltips of those the Guide lists go there (by text, with where they were seen).
 */
async function lookAt(env, label, missing, seen) {
  // The page's watcher gives new controls their tips 60 ms after they appear.
  await env.page.waitForFunction(sel => Array.from(document.querySelectorAll(sel)).every(e => {
    if (e.getClientRects().length === 0 || getComputedStyle(e).visibility === 'hidden') return true;
    for (let x = e; x && x !== document.body; x = x.parentElement) if (x.getAttribute('title')) return true;
    return false;
  }), CONTROLS, { timeout: 3000 }).catch(() => null);
  for (const c of await shownControls(env.page)) {
    if (!c.tip) missing.push(label + ': ' + c.name);
    else if (seen && c.guided) seen.set(c.tip, label + ': ' + c.name);
  }
}

/**
 * Visits every page through its tab (and the Sound page's two tabs) and the More pop-up and
 * controls; returns the tooltips the Guide, opened now, must list (the folded More controls are
 * hidden again by then, so the Guide leaves them out).
 */
async function visit(env, where, missing) {
  const seen = new Map();
  const look = (label, guided) => lookAt(env, where + ', ' + label, missing, guided === false ? null : seen);
  await env.page.click('.tab[data-page="studio"]');
  await look('Variations');
  await env.page.click('#bMoreCtl');
  await look('Variations with more controls', false);
  await env.page.click('#bMoreCtl');
  await env.page.click('#bMore');
  await look('the More pop-up');
  await env.page.keyboard.press('Escape');
  if (await env.page.isVisible('.tab[data-page="sound"]')) {
    await env.page.click('.tab[data-page="sound"]');
    await look('Sound, stem');
    await env.page.click('#sndTabs [data-stab="tone"]');
    await look('Sound, captured tone');
    await env.page.click('#sndTabs [data-stab="stem"]');
  }
  await env.page.click('.tab[data-page="learn"]');
  await look('Learn');
  return seen;
}

/** Opens the Guide with its key and lists what it lacks of `seen`; returns its rows. */
async function guideLacks(env, seen, lacking) {
  await env.page.mouse.click(700, 20);
  await env.page.keyboard.press('?');
  const rows = await env.page.evaluate(() => $$('#guideSheet .guide-rows dt').map(d => [d.textContent, d.nextElementSibling.textContent]));
  const texts = new Set(rows.map(r => r[1]));
  for (const [tip, where] of seen) if (!texts.has(tip)) lacking.push(where + ' ("' + tip.slice(0, 50) + '")');
  await env.page.click('#guideSheet .sheet-close');
  return rows;
}

for (const midiFx of [false, true]) {
  test('every visible control of every page has a tooltip and a row in the Guide' + (midiFx ? ', in the MIDI-effect build' : ''), async () => {
    const missing = [], lacking = [];
    // A project with no line yet: the empty roll's card and its buttons.
    const empty = await openPage(browser);
    try {
      await empty.bridge.native(initMsg({ midiFx, studio: { original: [], bars: 2 } }));
      await empty.page.waitForFunction(() => studioBooted);
      await guideLacks(empty, await visit(empty, 'no line yet', missing), lacking);
      assert.deepEqual(empty.errors, []);
    } finally { await empty.close(); }

    const env = await openPage(browser);
    try {
      await env.bridge.native(initMsg({ midiFx }));
      await env.page.waitForFunction(() => studioBooted && Array.isArray(S.variations) && S.variations.length > 0);
      await openLearn(env);
      await guideLacks(env, await visit(env, 'a new user', missing), lacking);
      await fillLearn(env, withReview(8), 'h1');
      await visit(env, 'with a library', missing);
      await fillLearn(env, withReview(8), 'h2', true);
      await env.page.click('#lpStudy button:has-text("Rename")');
      const seen = await visit(env, 'reviewing a file while renaming', missing);
      await env.page.click('#bMore');
      await env.page.click('#bSettings');
      await lookAt(env, 'Settings', missing);
      await env.page.click('#settingsSheet .sheet-close');
      await env.page.click('#bHelp');
      await lookAt(env, 'the Guide', missing);
      await env.page.click('#guideSheet .sheet-close');
      assert.deepEqual(missing, [], 'controls without a tooltip');

      const rows = await guideLacks(env, seen, lacking);
      assert.deepEqual(lacking, [], 'controls the Guide does not list');
      const names = rows.map(r => r[0]);
      const want = ['Chord lane', 'CHORDS \u25BE', 'Search names and folders', 'Genre filter', 'Status filter', 'Genre to apply', 'Rights to apply', 'Profile', 'Influence']
        .concat(midiFx ? [] : ['Keyboard', 'Stem & notes', 'Captured tone', 'Load bass stem', 'Demo tone', 'The stem\'s waveform and notes', 'Harmonic fingerprint',
          'One cycle of the wave', 'Held notes', 'Octave jumps', 'Key lock', 'Stop all']);
      for (const n of want) assert.ok(names.some(x => x === n || x.startsWith(n + ':') || x.endsWith(': ' + n)), 'the Guide has a row "' + n + '"');
      assert.equal(names.includes('Keyboard'), !midiFx);
      assert.deepEqual(env.errors, []);
    } finally { await env.close(); }
  });
}

test('the tooltip tables name only controls the page has', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg());
    await env.page.waitForFunction(() => studioBooted);
    await openLearn(env);
    await fillLearn(env, withReview(8), 'h1');
    await env.page.click('#bMore');
    await env.page.click('#bSettings');
    const r = await env.page.evaluate(() => ({
      ids: Object.keys(TIP_ID).filter(id => !document.getElementById(id)),
      groups: Object.entries(TIP_SEG).filter(([id, texts]) => { const g = document.getElementById(id); return !g || $$('button', g).length !== texts.length; }).map(([id]) => id),
      tabs: Object.keys(TIP_TAB).filter(t => !$('#sndTabs [data-stab="' + t + '"]')),
      keys: $$('#sndKb .key').filter(k => !/^Play [A-G][#\u266F\u266D]?-?\d+ with/.test(k.title)).length
    }));
    assert.deepEqual(r, { ids: [], groups: [], tabs: [], keys: 0 });
  } finally { await env.close(); }
});
