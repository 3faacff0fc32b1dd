// The handshake, "init", the saving of the project state and the tick.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const withClock = { frozenClock: true };

/** A saved project as an older version wrote it: no ranking, humanFeel or push. */
function oldProject(extra) {
  return Object.assign({ bars: 2, original: [{ s: 0, l: 4, m: 40, v: 0.9 }], source: 'capture', style: 'funk' }, extra);
}

test('the page says hello once and listens once, even across inits', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg());
    await env.bridge.native(initMsg({ reload: true }));
    assert.equal((await env.bridge.sent('hello')).length, 1);
    assert.equal(await env.page.evaluate(() => window.__tw.listenerCount('twState')), 1);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('without a native side the page runs as a preview and sends nothing', async () => {
  const env = await openPage(browser, { bridge: null });
  try {
    const r = await env.page.evaluate(() => {
      saveStudio(); flushStudio();
      return { ver: $('#ver').innerText, backend: backend === null, booted: studioBooted };
    });
    assert.equal(r.ver, 'UI preview\nno engine connected');
    assert.equal(r.backend, true);
    assert.equal(r.booted, false);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('init applies version, folders, presets, kept lines and tempo, then loads the project', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({
      bpm: 0, presets: [{ name: 'Mine' }, { x: 1 }, null], kept: [{ id: 'k1', notes: [] }, { id: 'k2' }, { notes: [] }],
      studio: oldProject()
    }));
    const r = await env.page.evaluate(() => ({
      ver: $('#ver').innerText, title: $('#ver').title, brandFolder, midiFolder, bpm: T.bpm,
      presets: USER_PRESETS.map(p => p.name), kept: KEPT_ALL.map(k => k.id), bars: S.bars, booted: studioBooted
    }));
    assert.equal(r.ver, 'v1.5.12\nDec 31 01:02'); // the stamp shortened to day and time
    assert.equal(r.title, 'Tarnwell 1.5.12, built Dec 31 2026 01:02:03');
    assert.equal(r.brandFolder, '/b');
    assert.equal(r.midiFolder, '/m');
    assert.equal(r.bpm, 120);
    assert.deepEqual(r.presets, ['Mine']);
    assert.deepEqual(r.kept, ['k1']);
    assert.equal(r.bars, 2);
    assert.equal(r.booted, true);
    assert.equal((await env.bridge.sent('libraryLoad')).length, 1);
  } finally { await env.close(); }
});

test('an older project opens with classic ranking, human feel off and its own settings only', async () => {
  const env = await openPage(browser);
  try {
    // A first project with fields the second one lacks.
    await env.bridge.native(initMsg({ studio: oldProject({ scMode: 'rhythm', kept: [{ id: 'a', notes: [] }], swing: 0.3,
      ranking: 'composer', humanFeel: true, push: true, key: { root: 2, scale: 1, auto: false } }) }));
    await env.bridge.native(initMsg({ reload: true, studio: oldProject({ preserve: { rhythm: true }, key: { root: 4 } }) }));
    const s = await env.page.evaluate(() => JSON.parse(JSON.stringify(S)));
    assert.equal(s.ranking, 'classic');
    assert.equal(s.humanFeel, false);
    assert.equal(s.push, false);
    assert.equal(s.scMode, undefined, 'a field of the previous project carried over');
    assert.equal(s.swing, 0, 'a field of the previous project carried over');
    assert.deepEqual(s.kept, []);
    assert.deepEqual(s.preserve, { groove: true, anchors: true, rhythm: true, range: false });
    assert.deepEqual(s.key, { root: 4, scale: 0, auto: true });
    assert.equal(s.style, 'funk');
    assert.equal(s.page, 'studio');
  } finally { await env.close(); }
});

test('a new page starts with composer ranking and human feel on', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: null }));
    const s = await env.page.evaluate(() => ({ ranking: S.ranking, humanFeel: S.humanFeel, notes: S.original.length, source: S.source }));
    assert.deepEqual(s, { ranking: 'composer', humanFeel: true, notes: 16, source: 'demo' });
  } finally { await env.close(); }
});

test('a project without kept lines keeps its favourite cards as kept lines', async () => {
  const env = await openPage(browser);
  try {
    const cards = [
      { name: 'Tarnwell Funk 3', fav: true, style: 'funk', notes: [{ s: 0, l: 2, m: 40 }] },
      { name: 'Plain', fav: false, notes: [{ s: 0, l: 2, m: 40 }] },
      { fav: true, notes: [] },
      { fav: true, role: 'hook', notes: [{ s: 4, l: 1, m: 45, v: 0.5, sl: 1, gh: 1, nd: 0.1 }] }
    ];
    await env.bridge.native(initMsg({ studio: oldProject({ variations: cards }) }));
    const kept = await env.page.evaluate(() => S.kept);
    assert.equal(kept.length, 2);
    assert.equal(kept[0].name, 'Funk 3');
    assert.equal(kept[0].role, 'funk');
    assert.deepEqual(kept[0].notes, [{ s: 0, l: 2, m: 40, v: 0.85, sl: false, nd: 0, gh: false }]);
    assert.equal(kept[1].name, 'Kept line');
    assert.equal(kept[1].role, 'hook');
    assert.deepEqual(kept[1].notes[0], { s: 4, l: 1, m: 45, v: 0.5, sl: true, nd: 0.1, gh: true });
    assert.match(kept[0].id, /^k[0-9a-z]+$/);
  } finally { await env.close(); }
});

test('a saved state that is not a project is ignored and the page writes first cards', async () => {
  for (const studio of [null, { original: 'x' }, [1, 2], 'text']) {
    const env = await openPage(browser);
    try {
      await env.page.evaluate(() => { window.generateCalls = 0; window.generate = () => { window.generateCalls++; }; });
      await env.bridge.native(initMsg({ studio }));
      const r = await env.page.evaluate(() => ({ gen: window.generateCalls, bars: S.bars, booted: studioBooted }));
      assert.deepEqual(r, { gen: 1, bars: 4, booted: true }, JSON.stringify(studio));
    } finally { await env.close(); }
  }
});

test('changes before init are never saved; ten quick changes send one studio 150 ms after the last', async () => {
  const env = await openPage(browser, withClock);
  try {
    await env.page.evaluate(() => { S.swing = 0.5; saveStudio(); });
    await env.page.clock.runFor(1000);
    await env.page.evaluate(() => flushStudio());
    assert.equal((await env.bridge.sent('studio')).length, 0);

    await env.bridge.native(initMsg({ studio: oldProject() }));
    for (let i = 0; i < 10; i++) {
      await env.page.evaluate(i => { S.amount = i / 10; saveStudio(); }, i);
      await env.page.clock.runFor(10);
    }
    await env.page.clock.runFor(139);
    assert.equal((await env.bridge.sent('studio')).length, 0);
    await env.page.clock.runFor(1);
    const sent = await env.bridge.sent('studio');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].studio.amount, 0.9);
    assert.equal(sent[0].studio.page, undefined);
    assert.equal(sent[0].studio.bars, 2);
    await env.page.clock.runFor(1000);
    assert.equal((await env.bridge.sent('studio')).length, 1);
  } finally { await env.close(); }
});

test('a pending save goes out at once when the window is hidden', async () => {
  const env = await openPage(browser, withClock);
  try {
    await env.bridge.native(initMsg({ studio: oldProject() }));
    await env.page.evaluate(() => { S.amount = 0.3; saveStudio(); });
    await env.page.clock.runFor(50);
    await env.page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    const sent = await env.bridge.sent('studio');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].studio.amount, 0.3);
    // Nothing pending: hiding again sends nothing more.
    await env.page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    assert.equal((await env.bridge.sent('studio')).length, 1);
  } finally { await env.close(); }
});

test('a reload init empties the undo history and says so', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: oldProject() }));
    await env.page.evaluate(() => { pushHistory(); pushHistory(true); });
    await env.bridge.native(initMsg({ reload: true, studio: oldProject() }));
    const r = await env.page.evaluate(() => ({ h: history.length, f: future.length, toast: $('#toast').textContent,
      undoOff: $('#bUndo').disabled }));
    assert.deepEqual(r, { h: 0, f: 0, toast: 'Loaded the settings Logic sent (Paste, a preset or Compare).', undoOff: true });
  } finally { await env.close(); }
});

test('the skin from init applies; none or "wennet" opens clean', async () => {
  const env = await openPage(browser);
  try {
    const cases = [['ember', 'ember'], ['wennet', 'clean'], [undefined, 'clean'], ['nosuch', 'clean']];
    for (const [sent, applied] of cases) {
      await env.bridge.native(initMsg({ skin: sent }));
      const r = await env.page.evaluate(() => ({ skin, attr: document.documentElement.getAttribute('data-skin') }));
      assert.deepEqual(r, { skin: applied, attr: applied }, String(sent));
    }
    assert.equal((await env.bridge.sent('skin')).length, 0, 'a stored skin is not sent back');
  } finally { await env.close(); }
});

test('native messages: toasts, progress and unknown or malformed ones', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => {
      const s = document.createElement('span'); s.id = 'srcName'; document.body.appendChild(s);
    });
    await env.bridge.native({ type: 'progress', progress: 0.456, stemName: '<b>Bass</b>' });
    assert.equal(await env.page.evaluate(() => $('#srcName').textContent), '<b>Bass</b> · analyzing 46%');
    await env.bridge.native({ type: 'analysisEmpty', stemName: '' });
    assert.equal(await env.page.evaluate(() => $('#toast').textContent), 'No bass notes were found in that file.');
    await env.bridge.native({ type: 'toast', msg: '<img src=x onerror=alert(1)>' });
    const t = await env.page.evaluate(() => ({ text: $('#toast').textContent, imgs: $$('#toast img').length }));
    assert.deepEqual(t, { text: '<img src=x onerror=alert(1)>', imgs: 0 });
    await env.bridge.native({ type: 'nosuch', x: 1 });
    await env.bridge.native({ type: 'toString' });
    await env.bridge.native({ notype: true });
    await env.bridge.native([1, 2]);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('ticks: with looping off a previewed line stops when it wraps', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: oldProject({ loop: false }) }));
    const tick = (pos, extra) => env.bridge.native(Object.assign({ type: 'tick', mode: 3, pos, bpm: 120, playing: false,
      auto: false, cap: 0, ab: 0, sc: false, kickAgo: 999 }, extra));
    await tick(10); await tick(20); await tick(31.5);
    assert.equal((await env.bridge.sent('play')).length, 0);
    await tick(0.5);
    assert.deepEqual(await env.bridge.sent('play'), [{ type: 'play', mode: 0 }]);
    // While the plug-in follows the host, the host decides.
    await env.bridge.clear();
    await tick(30, { auto: true }); await tick(1, { auto: true });
    assert.equal((await env.bridge.sent('play')).length, 0);
    const t = await env.page.evaluate(() => ({ mode: T.mode, pos: T.pos, phone: T.phone, scDb: T.scDb, capProg: T.capProg }));
    assert.deepEqual(t, { mode: 3, pos: 1, phone: -1, scDb: -120, capProg: 0 });
  } finally { await env.close(); }
});

test('ticks: an A/B switch stays pending until the counter moves or the line stops', async () => {
  const env = await openPage(browser);
  try {
    const tick = (ab, mode) => env.bridge.native({ type: 'tick', mode, pos: 0, bpm: 120, ab, cap: 0 });
    await env.page.evaluate(() => { const b = document.createElement('button'); b.id = 'bAB'; b.className = 'pending'; document.body.appendChild(b); abPending = 4; });
    await tick(4, 3);
    assert.equal(await env.page.evaluate(() => abPending), 4);
    await tick(5, 3);
    assert.deepEqual(await env.page.evaluate(() => [abPending, $('#bAB').classList.contains('pending')]), [-1, false]);
    await env.page.evaluate(() => { abPending = 5; });
    await tick(5, 0);
    assert.equal(await env.page.evaluate(() => abPending), -1);
  } finally { await env.close(); }
});

test('the side chain counts as gone after three seconds of quiet while the host plays', async () => {
  const env = await openPage(browser, withClock);
  try {
    const tick = (scDb, playing) => env.bridge.native({ type: 'tick', mode: 0, pos: 0, bpm: 120, playing, sc: true, scDb, cap: 0 });
    await tick(-20, true);
    assert.equal(await env.page.evaluate(() => T.scEver), true);
    await tick(-90, true);
    await env.page.clock.runFor(2900);
    await tick(-90, true);
    assert.equal(await env.page.evaluate(() => T.scEver), true);
    await env.page.clock.runFor(200);
    await tick(-90, true);
    assert.equal(await env.page.evaluate(() => T.scEver), false);
  } finally { await env.close(); }
});

test('a heard side-chain rhythm ends the wait and writes ideas on it, as one undo step', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: oldProject({ scMode: 'rhythm', scRhythm: { waiting: true } }) }));
    await env.page.evaluate(() => {
      window.generated = 0;
      window.songRhythm = () => (S.scRhythm.hist && S.scRhythm.mid ? [1] : null);
      window.generate = () => { window.generated++; window.joined = joinStep === history.length; };
    });
    await env.bridge.native({ type: 'kick', hist: [3, 0, 1], off: [0.1], len: 0.3 });
    await env.bridge.native({ type: 'hits', mid: [1], hi: [2] });
    const r = await env.page.evaluate(() => ({ gen: window.generated, joined: window.joined, waiting: S.scRhythm.waiting,
      hist: S.scRhythm.hist, kickLen: T.kickLen, hits: T.hits, toast: $('#toast').textContent }));
    assert.deepEqual(r, { gen: 1, joined: true, waiting: false, hist: [3, 0, 1], kickLen: 0.3, hits: { mid: [1], hi: [2] },
      toast: "Heard the Side Chain's rhythm: new ideas on it." });
    await env.bridge.native({ type: 'hits', mid: [1], hi: [2] });
    assert.equal(await env.page.evaluate(() => window.generated), 1);
  } finally { await env.close(); }
});
