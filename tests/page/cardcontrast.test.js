// The idea cards read in every look: each card's texts stand at 4.5:1 and its icons (the
// ▶ and ♥ buttons) at 3:1 or more against what they are drawn on, measured from the rendered
// styles (see-through layers composed over what lies under them), with a card of each card
// colour chosen, playing and kept through the page's own buttons.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { ratio } = require('./contrast');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const TEXTS = ['.card-num', '.card-name', '.card-like', '.card-title', '.card-say', '.card-tag', '.card-fill', '.card-playing'];
const ICONS = ['.card-play', '.card-heart'];

/**
 * In the page: for each look, every shown text and icon of card i as {look, what, fg, bgs}: its
 * colour and each colour it may be drawn on (every stop of a gradient under it counts).
 */
function measureCard([i, looks, parts]) {
  const parse = t => {
    const m = /rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,/]+([\d.]+))?/.exec(t);
    return m ? [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]] : null;
  };
  const stops = img => Array.from(String(img).matchAll(/rgba?\([^)]*\)/g)).map(m => parse(m[0])).filter(Boolean);
  const over = (under, c) => under.map((v, k) => v + (c[k] - v) * c[3]);
  /** The colours an element's text may stand on: its own and its boxes' backgrounds, composed from the page up. */
  const backs = el => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    let under = [[255, 255, 255]];
    for (const e of chain) {
      const cs = getComputedStyle(e);
      const fill = parse(cs.backgroundColor);
      if (fill && fill[3] > 0) under = under.map(u => over(u, fill));
      const grad = stops(cs.backgroundImage).filter(c => c[3] > 0);
      if (grad.length) under = under.flatMap(u => grad.map(c => over(u, c)));
      if (under.length > 24) under = under.slice(0, 24);
    }
    return under;
  };
  const out = [];
  const card = $$('#cards .card[data-i]')[i];
  for (const look of looks) {
    if (look.startsWith('look:')) MBLooks.preview(look.slice(5));
    else {
      MBLooks.preview('tarnwell');
      if (look.endsWith('|flat')) setSkin(look, false); else setSkin(look, 'keep-hd');
    }
    for (const sel of parts) {
      for (const el of $$(sel, card)) {
        if (el.getClientRects().length === 0 || !el.textContent.trim()) continue;
        const cs = getComputedStyle(el);
        out.push({ look, part: sel, what: sel + ' "' + el.textContent.trim().slice(0, 16) + '"', fg: parse(cs.color), bgs: backs(el) });
      }
    }
  }
  MBLooks.preview('tarnwell');
  setSkin('clean', false);
  return out;
}

test('every card\'s texts and icons read against the card in every look, chosen, playing and kept', async () => {
  const env = await openPage(browser, { reducedMotion: 'reduce' });
  try {
    await env.bridge.native(initMsg());
    const idle = () => env.page.waitForFunction(() => studioBooted && S.variations.length === 8 && !genBusy && genQueued === null);
    await idle();
    const looks = await env.page.evaluate(() => SKIN_IDS.filter(s => s !== 'auto').flatMap(s => [s, s + '|flat']).concat(MBLooks.looks.map(l => 'look:' + l.id)));
    // Each card colour, with the styles whose cards take it.
    const hues = await env.page.evaluate(() => {
      const by = {};
      for (const t of $$('#styles .tile')) (by[CARD_HUES[t.dataset.style]] = by[CARD_HUES[t.dataset.style]] || []).push(t.dataset.style);
      return by;
    });
    const low = [], measured = new Set();
    for (const [hue, styles] of Object.entries(hues)) {
      for (const style of styles) {
        if (measured.has(hue)) break;
        // The style's tile writes its 8 cards.
        const before = await env.page.evaluate(() => S.variations[0]);
        await env.page.click('#styles .tile[data-style="' + style + '"]');
        await env.page.waitForFunction(first => S.variations[0] !== first, before);
        await idle();
        const i = await env.page.evaluate(h => S.variations.findIndex(c => cardColor(c) === h), hue);
        if (i < 0) continue;
        measured.add(hue);
        const card = '#cards .card[data-i="' + i + '"]';
        await env.page.click(card + ' .card-name');
        await env.bridge.native({ type: 'tick', mode: 3, playing: false, pos: 0 });
        await env.page.click(card + ' .card-heart');
        // The first ♥ asks whether Tarnwell may learn from what is used.
        if (await env.page.isVisible('.lp-dialog')) await env.page.click('.lp-dialog button:has-text("No thanks")');
        await env.page.mouse.move(5, 5);
        assert.ok(await env.page.evaluate(sel => $(sel).matches('.sel.playing.kept'), card), 'a ' + style + ' card chosen, playing and kept');
        for (const m of await env.page.evaluate(measureCard, [i, looks, TEXTS.concat(ICONS)])) {
          const least = ICONS.includes(m.part) ? 3 : 4.5;
          const worst = Math.min(...m.bgs.map(b => ratio(m.fg.slice(0, 3), b)));
          if (worst < least) low.push(m.look + ': a ' + style + ' card\'s ' + m.what + ' at ' + worst.toFixed(2) + ':1');
        }
        // Unkept again, so the next style's cards fill every slot.
        await env.page.click(card + ' .card-heart');
      }
    }
    assert.deepEqual([...measured].sort(), Object.keys(hues).sort(), 'cards of every colour were measured');
    assert.deepEqual(low, []);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
