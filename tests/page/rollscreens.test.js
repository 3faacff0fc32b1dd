// Screenshots of the roll with a dense 32-bar line and chords, whole and
// zoomed, in a light and a dark skin, with the layout check: nothing overlaps,
// nothing is cut off. The pictures land in TW_SCREEN_DIR for a look.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { launch, screenDir } = require('./pageEnv');
const { layoutFaults } = require('./layout');
const { openRoll } = require('./rollEnv');
const Engine = require('../../ui/engine');

const outDir = screenDir();

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** A busy line: a note on most 16ths, walking over two octaves, with slides, ghosts and accents. */
function denseLine(bars) {
  const out = [];
  for (let s = 0; s < bars * 16; s++) {
    if (s % 16 === 7 || s % 16 === 13) continue;
    out.push({ s, l: 1, m: 28 + ((s * 5) % 19) + (Math.floor(s / 64) % 2) * 5, v: 0.3 + ((s * 7) % 10) / 14, sl: s % 16 === 9, gh: s % 8 === 3 });
  }
  return out;
}

const CHORDS = ['Am', 'F', 'C', 'G', 'Dm7', 'E7', 'Fmaj7', 'Gsus4'];

for (const skin of ['clean', 'navy']) {
  for (const zoomed of [false, true]) {
    test('the roll with a dense 32-bar line, ' + (zoomed ? 'zoomed to 4 bars' : 'whole') + ', in ' + skin + ': nothing overlaps or is cut off', async () => {
      const card = { id: 'c', seed: 1, style: 'groove', name: 'Busy', notes: denseLine(32).map(n => Object.assign({}, n, { m: n.m + 2 })), parts: { sim: 0.5 }, why: '' };
      const env = await openRoll(browser, {
        bars: 32, original: denseLine(32), variations: [card], selected: 0, view: 'both',
        chordSource: 'typed', chords: JSON.parse(JSON.stringify(Engine.parseChords(CHORDS.concat(CHORDS, CHORDS, CHORDS).join(' '), 32).chords)),
        rewrite: '4-8', locks: Array.from({ length: 512 }, (_, i) => i >= 64 && i < 96), zoom: zoomed ? 4 : 0, viewStart: zoomed ? 64 : 0
      }, { width: 1440, height: 900 });
      try {
        await env.page.evaluate(s => setSkin(s, false), skin);
        await env.page.evaluate(() => { drawRoll(); renderChords(); });
        const chips = await env.page.$$eval('#chordLane .chord-chip', e => e.length);
        assert.equal(chips, zoomed ? 4 : 32);
        // A chip too narrow for its name shows the root and "…", never a name cut into another chord's.
        const named = await env.page.$$eval('#chordLane .chord-chip', e => e.map(x => [x.textContent, /: (\S+) \(/.exec(x.title)[1]]));
        for (const [text, name] of named) assert.ok(text === name || (text.endsWith('…') && name.startsWith(text.slice(0, -1))), text + ' for ' + name);
        if (zoomed) assert.deepEqual(named.map(n => n[0]), ['Dm7', 'E7', 'Fmaj7', 'Gsus4']);
        assert.deepEqual(await env.page.evaluate(layoutFaults), []);
        assert.equal(await env.page.isVisible('#zoomBar'), true);
        await env.page.screenshot({ path: path.join(outDir, 'roll-32bars-' + (zoomed ? 'zoomed' : 'whole') + '-' + skin + '.png') });
        assert.deepEqual(env.errors, []);
      } finally { await env.close(); }
    });
  }
}
