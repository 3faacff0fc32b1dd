// The Ideas page against a stand-in worker: the engine call and its fallback,
// kept card positions, the kick the engine hears, presets, the card pointer,
// playback shaping and names shown as text. The page's clock is frozen, so
// the worker's time limits pass only when a test moves it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { fakeWorkerSource, seededRandomSource, card } = require('./ideasEnv');
const Engine = require('../../ui/engine');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const LINE = [[0, 33], [4, 36], [8, 40], [12, 33], [16, 31], [24, 29], [32, 33], [48, 36]]
  .map(([s, m]) => ({ s, l: 2, m, v: 0.85 }));

function studio(extra) {
  return Object.assign({ original: LINE.map(n => Object.assign({}, n)), bars: 4, ranking: 'composer' }, extra);
}

/**
 * The page with a stand-in worker in `mode` and a seeded Math.random, after
 * an "init" (`init` adds to it; a saved project unless it says studio: null,
 * which opens the demo line and generates at once).
 */
async function openIdeas(mode, init, pageOptions) {
  const env = await openPage(browser, Object.assign({
    frozenClock: true,
    before: async p => { await p.addInitScript(seededRandomSource(7)); await p.addInitScript(fakeWorkerSource(mode)); }
  }, pageOptions));
  await env.bridge.native(initMsg(Object.assign({ studio: studio() }, init)));
  return env;
}

const jobs = env => env.page.evaluate(() => window.__jobs);
const names = env => env.page.evaluate(() => S.variations.map(c => c.name));
const toastText = env => env.page.evaluate(() => ($('#toast').hidden ? null : $('#toast').textContent));
const busy = env => env.page.evaluate(() => [genBusy, !$('#busy').hidden]);
const lastSent = async (env, type) => (await env.bridge.sent(type)).at(-1);

test('a worker that never answers: the page writes the cards itself after 2.5 s and never posts to it again', async () => {
  const env = await openIdeas('silent', { studio: null });
  try {
    assert.equal((await jobs(env)).length, 1, 'the first generation goes to the worker');
    await env.page.clock.runFor(2499);
    assert.deepEqual(await names(env), []);
    assert.deepEqual(await busy(env), [true, true]);
    await env.page.clock.runFor(501);
    assert.ok((await names(env)).length > 0, 'cards within 3 s');
    assert.deepEqual(await busy(env), [false, false]);
    const first = await env.page.evaluate(() => S.lastGen.seed);
    await env.page.click('#bGen8');
    await env.page.clock.runFor(16);
    assert.ok((await names(env)).length > 0);
    assert.notEqual(await env.page.evaluate(() => S.lastGen.seed), first, 'a new generation ran');
    assert.deepEqual(await busy(env), [false, false]);
    assert.equal((await jobs(env)).length, 1, 'the dropped worker gets no job');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('an answer that comes after the page took its job over is ignored', async () => {
  const env = await openIdeas('manual', { studio: null });
  try {
    await env.page.clock.runFor(3000);
    const pageCards = await names(env);
    assert.ok(pageCards.length > 0);
    await env.page.evaluate(() => window.__answer(1, { variations: [Object.assign({}, S.variations[0], { name: 'late' })] }));
    await env.page.clock.runFor(100);
    assert.deepEqual(await names(env), pageCards);
  } finally { await env.close(); }
});

test('once the worker has answered, a job gets 20 s before the page runs it, and the worker stays', async () => {
  const env = await openIdeas('manual');
  try {
    await env.page.click('#bGen8');
    await env.page.evaluate(c => window.__answer(1, { variations: [c] }), card('From the worker'));
    await env.page.clock.runFor(10);
    assert.deepEqual(await names(env), ['From the worker']);
    assert.deepEqual(await busy(env), [false, false]);
    await env.page.click('#bGen8');
    assert.equal((await jobs(env)).length, 2);
    await env.page.clock.runFor(19999);
    assert.deepEqual(await busy(env), [true, true], 'still waiting for the worker');
    await env.page.clock.runFor(17);
    const written = await names(env);
    assert.ok(written.length > 0 && !written.includes('From the worker'), 'the page wrote this one');
    assert.deepEqual(await busy(env), [false, false]);
    await env.page.click('#bGen8');
    assert.equal((await jobs(env)).length, 3, 'the worker still gets jobs');
  } finally { await env.close(); }
});

test('kept cards keep their positions, new cards fill the free ones in order, the row closes up', async () => {
  const cases = [
    // kept positions (1-based), selected position, row after, selected index after, cards asked for
    [[3, 6, 8], 6, ['Fresh', 'c3', 'c6', 'c8'], 2, 5],
    [[3, 6, 8], 4, ['Fresh', 'c3', 'c6', 'c8'], 0, 5],
    [[], 2, ['Fresh'], 0, 8],
    [[1, 2, 3, 4, 5, 6, 7, 8], 6, ['c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8'], 5, 0]
  ];
  for (const [kept, sel, row, selAfter, need] of cases) {
    const what = 'kept ' + kept.join(',') + ', selected ' + sel;
    const cards = Array.from({ length: 8 }, (_, i) => card('c' + (i + 1), { fav: kept.includes(i + 1) }));
    const env = await openIdeas('one', { studio: studio({ variations: cards, selected: sel - 1 }) });
    try {
      await env.page.click('#bGen8');
      await env.page.clock.runFor(50);
      assert.deepEqual(await names(env), row, what);
      assert.equal(await env.page.evaluate(() => S.selected), selAfter, what);
      const shown = await env.page.evaluate(() => ({
        names: $$('#cards .card[data-i] .card-name').map(e => e.textContent),
        sel: $$('#cards .card.sel').map(e => +e.dataset.i),
        ghosts: $$('#cards .card.ghost').length
      }));
      assert.deepEqual(shown, { names: row, sel: [selAfter], ghosts: 8 - row.length }, what);
      const posted = await jobs(env);
      if (need === 0) assert.equal(posted.length, 0, what + ': nothing to write');
      else {
        assert.equal(posted.length, 1, what);
        assert.equal(posted[0].opts.count, need, what);
        assert.equal(posted[0].opts.exclude.length, kept.length, what + ': kept lines are excluded');
      }
      assert.deepEqual(await busy(env), [false, false], what);
    } finally { await env.close(); }
  }
});

test('fewer new cards than free positions: the message says how many, in the right number', async () => {
  const cases = [
    [1, 'Only 1 clearly different version fits these settings. Raise the amount or rewrite more bars for more.'],
    [2, 'Only 2 clearly different versions fit these settings. Raise the amount or rewrite more bars for more.']
  ];
  for (const [n, message] of cases) {
    const env = await openIdeas('manual');
    try {
      await env.page.click('#bGen8');
      const fresh = Array.from({ length: n }, (_, k) => card('F' + (k + 1), { notes: [{ s: 0, l: 2, m: 33 + k, v: 0.8 }] }));
      await env.page.evaluate(v => window.__answer(1, { variations: v }), fresh);
      await env.page.clock.runFor(10);
      assert.deepEqual(await names(env), fresh.map(c => c.name), n + ' cards');
      assert.equal(await toastText(env), message, n + ' cards');
    } finally { await env.close(); }
  }
});

test('the kick the engine hears: learned from the side chain while it is heard, else four on the floor', async () => {
  const hist = v => { const h = new Array(32).fill(0); for (const [i, x] of v) h[i] = x; return h; };
  const on = flags => flags.flatMap((f, i) => (f ? [i] : []));
  const cases = [
    // what, kick mode, histogram, kickAgo, flags expected (null: no kick), length
    ['heard just now', 'auto', hist([[0, 3], [8, 1.2]]), 2, [0, 8], 32],
    ['heard 9 ticks ago', 'auto', hist([[0, 3], [8, 1.2]]), 9, [0, 4, 8, 12], 16],
    ['too quiet to learn', 'auto', hist([[0, 1.5], [8, 1.2]]), 2, [0, 4, 8, 12], 16],
    ['switched off', 'off', hist([[0, 3]]), 2, null, 0]
  ];
  const env = await openIdeas('one');
  try {
    for (const [what, mode, h, ago, want, len] of cases) {
      await env.page.evaluate(m => { S.kickMode = m; }, mode);
      await env.bridge.native({ type: 'kick', hist: h });
      await env.bridge.native({ type: 'tick', mode: 0, pos: 0, bpm: 120, playing: false, auto: false, cap: 0, kickAgo: ago });
      await env.page.click('#bGen8');
      await env.page.clock.runFor(50);
      const opts = (await jobs(env)).at(-1).opts;
      if (want === null) assert.equal('kick' in opts, false, what);
      else {
        assert.equal(opts.kick.length, len, what);
        assert.deepEqual(on(opts.kick), want, what);
      }
    }
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the heart saves the settings as a preset, and a second press removes it', async () => {
  const cases = [
    // section button pressed after the Groove tile (null: none), preset name
    [null, 'My Groove 65%'],
    ['verse', 'My Groove 65% verse']
  ];
  for (const [section, name] of cases) {
    const env = await openIdeas('one');
    try {
      await env.page.click('#styles .tile[data-style="groove"]');
      await env.page.clock.runFor(50);
      if (section) { await env.page.click('#sectionSeg [data-section="' + section + '"]'); await env.page.clock.runFor(50); }
      await env.page.click('#presetFav');
      assert.equal(await toastText(env), 'Saved as "' + name + '".', name);
      assert.deepEqual((await lastSent(env, 'presets')).presets, [{
        name, style: 'groove', amount: 0.65, section: section || 'all',
        preserve: { groove: true, anchors: true, rhythm: false, range: false }
      }], name);
      const menu = () => env.page.evaluate(() => ({
        value: $('#preset').value, yours: $$('#preset optgroup').map(g => g.label),
        heart: $('#presetFav').textContent, pressed: $('#presetFav').getAttribute('aria-pressed')
      }));
      assert.deepEqual(await menu(), { value: name, yours: ['Marrowby', 'Yours'], heart: '♥', pressed: 'true' }, name);
      await env.page.click('#presetFav');
      assert.equal(await toastText(env), 'Preset removed.', name);
      assert.deepEqual((await lastSent(env, 'presets')).presets, [], name);
      assert.deepEqual(await menu(), { value: 'Custom settings', yours: ['Marrowby'], heart: '♡', pressed: 'false' }, name);
    } finally { await env.close(); }
  }
});

test('a press on a card: a move of up to 8 frame px selects it, more drags it out', async () => {
  const cases = [
    // window width (the frame is scaled to it), screen px moved (dx, dy), selects
    [1440, 8, 0, true],
    [1440, 0, -8, true],
    [1440, 9, 0, false],
    [1440, 0, 9, false],
    [1080, 6, 0, true],   // 8 frame px at 0.75
    [1080, 7, 0, false]   // 9.3 frame px
  ];
  for (const [width, dx, dy, selects] of cases) {
    const what = width + ' wide, moved ' + dx + ',' + dy;
    const cards = ['c1', 'c2', 'c3'].map(n => card(n));
    const env = await openIdeas('one', { studio: studio({ variations: cards, selected: -1 }) }, { width, height: width / 1.6 });
    try {
      await env.bridge.clear();
      const [x, y] = await env.page.evaluate(() => {
        const r = $('#cards .card[data-i="1"] .card-mini').getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
      });
      await env.page.mouse.move(x, y);
      await env.page.mouse.down();
      await env.page.mouse.move(x + dx, y + dy, { steps: 3 });
      await env.page.mouse.up();
      const drags = await env.bridge.sent('drag');
      const patterns = await env.bridge.sent('pattern');
      const sel = await env.page.evaluate(() => S.selected);
      if (selects) {
        assert.equal(sel, 1, what);
        assert.deepEqual(drags, [], what);
        assert.equal(patterns.length, 1, what);
        assert.equal(patterns[0].at, '', what + ': the new card takes over at once');
        assert.deepEqual(patterns[0].pattern.notes.map(n => n.step), [0, 4], what);
      } else {
        assert.equal(sel, -1, what);
        assert.deepEqual(patterns, [], what);
        assert.deepEqual(drags.map(d => d.item.name), ['Tarnwell c2'], what);
      }
    } finally { await env.close(); }
  }
});

test('accent and octave shape the line that plays and the exported one', async () => {
  const cases = [
    // what, notes, accent %, octave, pattern [m, v], export [m, v]
    ['accent 1', [[0, 40, 0.8], [1, 40, 0.8]], 100, 0, [[40, 0.8], [40, 0.34]], [[40, 0.8], [40, 0.34]]],
    ['accent 0 leaves levels', [[0, 40, 0.8], [1, 40, 0.6]], 0, 0, [[40, 0.8], [40, 0.6]], [[40, 0.8], [40, 0.6]]],
    ['octave +2', [[0, 90, 0.8]], 0, 2, [[96, 0.8]], [[114, 0.8]]],
    ['octave -2', [[0, 20, 0.8]], 0, -2, [[12, 0.8]], [[0, 0.8]]]
  ];
  for (const [what, notes, accent, octave, wantPattern, wantExport] of cases) {
    const original = notes.map(([s, m, v]) => ({ s, l: 1, m, v }));
    const env = await openIdeas('one', { studio: studio({ original }) });
    try {
      await env.page.evaluate(a => { const el = $('#accent'); el.value = String(a); el.dispatchEvent(new Event('change')); }, accent);
      for (let i = 0; i < Math.abs(octave); i++) await env.page.click(octave > 0 ? '#octUp' : '#octDown');
      await env.page.click('#bExportMidi');
      const pattern = (await lastSent(env, 'pattern')).pattern;
      assert.deepEqual(pattern.notes.map(n => [n.m, n.v]), wantPattern, what);
      const item = (await lastSent(env, 'export')).items[0];
      assert.deepEqual(item.notes.map(n => [n.m, n.v]), wantExport, what);
    } finally { await env.close(); }
  }
});

test('a generation asked for while one runs waits, then only the newest runs, once', async () => {
  const cases = [
    // how the running job ends, what the user sees after it
    ['answers', 'cards'],
    ['fails', 'message']
  ];
  for (const [ending, sees] of cases) {
    const env = await openIdeas('manual');
    try {
      await env.page.click('#bGen8');
      await env.page.click('#bMore');
      await env.page.click('#bRandom');
      await env.page.click('#styles .tile[data-style="minimal"]');
      assert.equal((await jobs(env)).length, 1, ending + ': the later requests wait');
      assert.deepEqual(await busy(env), [true, true], ending);
      await env.page.evaluate(([how, c]) => {
        if (how === 'fails') window.__fail(1, 'the engine fell over');
        else window.__answer(1, { variations: [c] });
      }, [ending, card('Run one')]);
      await env.page.clock.runFor(10);
      if (sees === 'cards') assert.deepEqual(await names(env), ['Run one'], ending);
      else assert.equal(await toastText(env), 'Generating failed: the engine fell over', ending);
      const posted = await jobs(env);
      assert.deepEqual(posted.map(j => j.opts.style), ['ideas', 'minimal'], ending + ': only the newest request ran');
      assert.deepEqual(await busy(env), [true, true], ending + ': busy again for the newest');
      await env.page.evaluate(c => window.__answer(2, { variations: [c] }), card('Run two', { style: 'minimal' }));
      await env.page.clock.runFor(10);
      assert.deepEqual(await names(env), ['Run two'], ending);
      assert.deepEqual(await busy(env), [false, false], ending);
      await env.page.clock.runFor(30000);
      assert.equal((await jobs(env)).length, 2, ending + ': nothing more runs');
      assert.deepEqual(env.errors, [], ending);
    } finally { await env.close(); }
  }
});

test('names from files and from the user are shown as text, never as markup', async () => {
  const evil = '<img src=x onerror="window.__evil=1">';
  const evilPreset = { name: evil, style: 'groove', amount: 0.5, section: 'all', preserve: { groove: true, anchors: true, rhythm: false, range: false } };
  const cases = [
    // what, user presets, card names, key or button pressed, where the name must show as text
    ['a card', [], [evil], null, '#cards .card-name'],
    ['a user preset', [evilPreset], [], null, '#preset optgroup[label="Yours"] option'],
    ['small variations of a card', [], [evil], 'v', '#toast'],
    ['song parts of a card', [], [evil], '#bArrange', '#cards .card-name']
  ];
  for (const [what, presets, cardNames, action, where] of cases) {
    const variations = cardNames.map(n => card(n, { why: n }));
    const env = await openIdeas('one', { presets, studio: studio({ variations, selected: variations.length ? 0 : -1 }) });
    try {
      if (action === 'v') await env.page.keyboard.press('v');
      else if (action) await env.page.click(action);
      await env.page.clock.runFor(50);
      const r = await env.page.evaluate(([sel, name]) => ({
        texts: $$(sel).map(e => e.textContent).filter(t => t.includes(name)).length,
        imgs: $$('img').filter(i => !i.closest('#company')).length, // the header's logo aside
        ran: window.__evil === 1
      }), [where, evil]);
      assert.ok(r.texts >= 1, what + ': the name is shown');
      assert.deepEqual([r.imgs, r.ran], [0, false], what + ': no element made from it');
      assert.deepEqual(env.errors, [], what);
    } finally { await env.close(); }
  }
});

test('a new line while a generation runs: the older answer is dropped, the new line is written at once, busy ends', async () => {
  const cases = [
    // what, the new line, names after the older answer, names after the newer one
    ['a line with notes', [{ s: 0, l: 4, m: 28, v: 0.9 }, { s: 8, l: 4, m: 31, v: 0.8 }], [], ['For the new line']],
    ['an empty line', [], [], null]
  ];
  for (const [what, notes, afterOld, afterNew] of cases) {
    const env = await openIdeas('manual');
    try {
      await env.page.click('#bGen8');
      await env.page.evaluate(n => setOriginal(n, 'capture'), notes);
      const posted = await jobs(env);
      assert.equal(posted.length, afterNew ? 2 : 1, what + ': the new line goes to the engine at once');
      if (afterNew) assert.deepEqual(posted[1].orig.map(n => [n.s, n.m]), notes.map(n => [n.s, n.m]), what);
      await env.page.evaluate(c => window.__answer(1, { variations: [c] }), card('For the old line'));
      await env.page.clock.runFor(10);
      assert.deepEqual(await names(env), afterOld, what + ': the older answer is dropped');
      assert.deepEqual(await busy(env), afterNew ? [true, true] : [false, false], what);
      if (afterNew) {
        await env.page.evaluate(c => window.__answer(2, { variations: [c] }), card('For the new line'));
        await env.page.clock.runFor(10);
        assert.deepEqual(await names(env), afterNew, what);
        assert.deepEqual(await busy(env), [false, false], what);
      }
      await env.page.clock.runFor(30000);
      assert.equal((await jobs(env)).length, afterNew ? 2 : 1, what + ': nothing more runs');
      assert.deepEqual(env.errors, [], what);
    } finally { await env.close(); }
  }
});

test('card tags: empty and one-note lines stay out of the pool, so the other cards still get their traits', async () => {
  const env = await openIdeas('one');
  try {
    const tags = await env.page.evaluate(() => {
      const busyLine = { notes: Array.from({ length: 16 }, (_, i) => ({ s: i, l: 1, m: 33 + (i % 3), v: 0.8 })) };
      const held = { notes: [{ s: 0, l: 8, m: 28, v: 0.8 }, { s: 8, l: 8, m: 31, v: 0.8 }] };
      const jumps = { notes: [0, 4, 8, 12].map((s, i) => ({ s, l: 2, m: i % 2 ? 57 : 45, v: 0.8 })) };
      S.bars = 1;
      const out = [];
      for (const original of [[], [{ s: 0, l: 4, m: 33, v: 0.8 }]]) {
        S.original = original;
        out.push(cardTags([{ notes: [] }, { notes: [{ s: 0, l: 4, m: 33, v: 0.8 }] }, busyLine, held, jumps]));
      }
      return out;
    });
    for (const t of tags) {
      assert.deepEqual(t, ['Close to yours', 'Sparse pocket', 'Melodic walk · busy', 'Long held notes · sparse', 'Octave bounce']);
    }
  } finally { await env.close(); }
});

test('Arrange takes an undo step only when a song part came out', async () => {
  const cases = [
    // what, the engine's parts (null: as the engine has them), toast, undo steps taken, names after
    ['no part', null, 'No song parts came out.', 0, ['c1', 'c2']],
    ['a verse', ['verse'], 'New cards: Verse, made from "c1" for the parts of a song. Your line stays on its card. '
      + 'To save the whole song as one MIDI file, click ▾ next to Apply.', 1, ['c1', 'Verse of c1', 'c2']]
  ];
  for (const [what, made, message, steps, row] of cases) {
    const env = await openIdeas('one', { studio: studio({ variations: [card('c1'), card('c2')], selected: 0 }) });
    try {
      if (made) {
        await env.page.evaluate(m => {
          E.arrangeLine = (notes, o, id) => (m.includes(id) ? notes.map(n => Object.assign({}, n, { v: 0.5 })) : []);
        }, made);
      } else await env.page.evaluate(() => { E.arrangeLine = () => []; });
      const before = await env.page.evaluate(() => history.length);
      await env.page.click('#bArrange');
      assert.equal(await toastText(env), message, what);
      assert.equal(await env.page.evaluate(() => history.length) - before, steps, what);
      assert.deepEqual(await names(env), row, what);
      assert.deepEqual(env.errors, [], what);
    } finally { await env.close(); }
  }
});

test('every title tag a card can get fits on the card, in the page\'s font and in the system font of the clean skins', async () => {
  for (const skin of ['navy', 'clean']) {
    const env = await openIdeas('one', { skin, studio: studio({ variations: [card('c1')], selected: 0 }) });
    try {
      const cut = await env.page.evaluate(() => {
        const tags = [];
        for (const [k, , hi, lo] of TRAIT_WORDS.concat([['', 0, 'Close to yours', null]])) {
          for (const w of [hi, lo]) {
            if (!w) continue;
            tags.push(w);
            if (k !== 'dens' && w.length <= 15) tags.push(w + ' · sparse', w + ' · busy');
          }
        }
        const c = $('#cards .card[data-i="0"]'), el = c.querySelector('.card-title'), say = c.querySelector('.card-say');
        // the longest sentence beside it, so the tags below must still fit on the card
        say.textContent = Object.values(CARD_TEXT).map(v => v[0]).sort((a, b) => b.length - a.length)[0];
        const out = [];
        for (const t of tags) {
          el.textContent = t;
          const bottom = c.getBoundingClientRect().bottom - parseFloat(getComputedStyle(c).paddingBottom) + 0.5;
          if (el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight + 1) out.push(t + ' is cut');
          else if (c.querySelector('.card-tags').getBoundingClientRect().bottom > bottom) out.push(t + ' pushes the tags off the card');
        }
        return out;
      });
      assert.deepEqual(cut, [], skin);
    } finally { await env.close(); }
  }
});

test('the host\'s vary parameters reach the page: the exported line carries each note\'s octave, length and slide', async () => {
  const original = Array.from({ length: 16 }, (_, i) => ({ s: i, l: 1, m: 33 + (i % 5), v: 0.8 }));
  const params = { vary: 1, varyAmt: 100, varySeed: 77, varyTone: 1, varyDrive: 1, varyLen: 1, varyOct: 1, varySlide: 1 };
  const env = await openIdeas('one', { params, studio: studio({ original, bars: 1 }) });
  try {
    const exported = async () => {
      await env.page.click('#bExportMidi');
      return (await lastSent(env, 'export')).items[0].notes.map(n => [n.s, n.l, n.m, n.sl]);
    };
    const settings = { on: true, amt: 1, seed: 77, tone: true, drive: true, len: true, oct: true, slide: true };
    const want = original.map((n, i) => {
      const v = Engine.noteVary(settings, n.s);
      return [n.s, Math.max(0.1, n.l * v.len), n.m + v.oct, i > 0 && v.slide];
    });
    assert.ok(want.some(n => n[2] !== original[n[0]].m) && want.some(n => n[1] !== 1) && want.some(n => n[3]), 'the seed moves octaves, lengths and slides');
    assert.equal(await env.page.evaluate(() => $('#varyOn').textContent), 'On');
    assert.deepEqual(await exported(), want, 'from the init parameters');
    await env.bridge.native({ type: 'params', params: { vary: 0 } });
    assert.equal(await env.page.evaluate(() => $('#varyOn').textContent), 'Off');
    assert.deepEqual(await exported(), original.map(n => [n.s, n.l, n.m, false]), 'after a parameter message turned it off');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('idea cards show the whole name while their buttons are hidden, name it in the tooltip, and PLAYING keeps off the tags', async () => {
  const env = await openIdeas('one');
  try {
    await env.page.evaluate(c => {
      S.variations = [c, Object.assign({}, c, { id: 'b', name: 'Short' })];
      S.selected = 1;
      T.mode = MODE.line;
      drawCards();
      cardPlayhead();
    }, card('Syncopated Push 2'));
    await env.page.mouse.move(2, 2);
    const r = await env.page.evaluate(() => {
      const [a, b] = $$('#cards .card[data-i]');
      const name = $('.card-name', a), badge = $('.card-playing', b).getBoundingClientRect();
      const hit = $$('.card-tag', b).some(t => { const q = t.getBoundingClientRect(); return q.left < badge.right && badge.left < q.right && q.top < badge.bottom && badge.top < q.bottom; });
      return { cut: name.scrollWidth > name.clientWidth || name.clientWidth < 120, title: a.title, shown: getComputedStyle($('.card-playing', b)).display, hit };
    });
    assert.equal(r.cut, false, 'the name fits while play and keep are hidden');
    assert.ok(r.title.startsWith('Syncopated Push 2 · '), r.title);
    assert.equal(r.shown, 'block');
    assert.equal(r.hit, false, 'PLAYING lies over a tag');
  } finally { await env.close(); }
});

test('a style click with no line only says so and takes no undo step', async () => {
  const env = await openIdeas('one', { studio: { original: [], bars: 4, ranking: 'composer' } });
  try {
    const before = await env.page.evaluate(() => [history.length, S.style]);
    await env.page.click('#styles .tile[data-style="melodic"]');
    assert.deepEqual(await env.page.evaluate(() => [history.length, S.style]), before);
    assert.match(await toastText(env), /Bring in a line first/);
  } finally { await env.close(); }
});
