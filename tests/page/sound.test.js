// The Sound page against the real native side (the page host): the demo's analysis on
// the page, factory sounds heard in the rendered output, knobs and the on-screen keys.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openHostPage, hostMissing } = require('./pageEnv');
const { waitUntil } = require('./bridges');

const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

async function soundPage() {
  const env = await openHostPage(browser);
  await env.page.evaluate(() => setPage('sound'));
  return env;
}

/** Runs the native timer until the page holds a condition. */
async function tickUntil(env, fn, what) {
  return waitUntil(async () => {
    await env.bridge.cmd({ cmd: 'tick', n: 3 });
    return env.page.evaluate(fn);
  }, what, 20000);
}

/** The output's mean frequency while the line plays: higher is brighter. */
async function renderedHz(env) {
  // One held note with no random velocity, so only the sound differs between renders.
  await env.page.evaluate(() => {
    send({ type: 'param', id: 'human', v: 0 });
  });
  // The page sends its own line after a change: the test's line goes after it.
  await env.page.evaluate(() => new Promise(r => setTimeout(r, 400)));
  await env.page.evaluate(() => {
    send({ type: 'pattern', pattern: { bars: 1, notes: [{ step: 0, len: 16, m: 40, v: 0.8 }] } });
    send({ type: 'play', mode: MODE.line });
  });
  // From the host's bar start, so every render hears the same part of the note.
  await env.bridge.cmd({ cmd: 'process', seconds: 0.2, playing: true, ppq: 0 }, true);
  const r = await env.bridge.cmd({ cmd: 'process', seconds: 1, audio: true }, true);
  await env.page.evaluate(() => send({ type: 'play', mode: MODE.idle }));
  await env.bridge.cmd({ cmd: 'process', seconds: 0.5, playing: false }, true);
  return r.meanHz;
}

test('the demo loads from the page and its notes and key show', { skip }, async () => {
  const env = await soundPage();
  try {
    await env.bridge.clear();
    await env.page.click('#bDemoTone');
    await env.bridge.waitSent('demo', 1);
    // The new analysis arrives fresh: the page captures its sound and sends it back.
    await waitUntil(async () => {
      await env.bridge.cmd({ cmd: 'tick', n: 3 });
      return (await env.bridge.sent('cap')).length >= 1;
    }, 'the fresh analysis', 20000);
    await tickUntil(env, () => A.res && A.res.notes.length >= 28 && $$('#sndStats .snd-tile').length === 8, 'the analysis on the page');
    await env.page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    const r = await env.page.evaluate(() => ({
      label: $('#srcName').textContent,
      key: $$('#sndStats .snd-tile')[0].querySelector('.t-v').textContent,
      want: PC[A.res.key.root] + (A.res.key.minor ? ' minor' : ' major'),
      notes: +$$('#sndStats .snd-tile')[2].querySelector('.t-v').textContent,
      empty: $('#srcEmpty').hidden,
      toast: $('#toast') ? $('#toast').textContent : ''
    }));
    assert.equal(r.key, r.want);
    assert.ok(r.notes >= 28, r.notes + ' notes');
    assert.ok(r.label.startsWith('Demo bass tone'), r.label);
    assert.equal(r.empty, true);
    assert.ok(!r.toast.includes('Sound captured'), 'the demo is captured without a toast');
    // A fresh analysis sets the knobs as parameters.
    const cut = (await env.bridge.sent('param')).filter(p => p.id === 'cut');
    assert.equal(cut.length, 1);
    assert.equal(cut[0].v, await env.page.evaluate(() => CAP.cut));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a factory sound changes what the voice plays, and the captured tone comes back', { skip }, async () => {
  const env = await soundPage();
  try {
    await tickUntil(env, () => !!A.res, 'the analysis');
    const captured = await renderedHz(env);
    await env.page.click('#bSounds');
    await env.page.click('.menu-item:has-text("Sub")');
    await env.page.click('.menu-item:has-text("Pure Sub")');
    await env.bridge.waitSent('shape', 1);
    assert.equal(await env.page.evaluate(() => $('#srcName').textContent), 'Pure Sub · factory sound');
    const sub = await renderedHz(env);
    assert.ok(sub < 0.7 * captured, 'Pure Sub ' + sub + ' Hz against the captured ' + captured + ' Hz');
    await env.page.click('#bResetSound');
    await env.bridge.waitSent('shapeClear', 1);
    const back = await renderedHz(env);
    assert.ok(Math.abs(back - captured) < 0.05 * captured, back + ' Hz against ' + captured + ' Hz');
  } finally { await env.close(); }
});

test('a double-click puts a knob back to its captured value, and Output to the sound\'s own', { skip }, async () => {
  const env = await soundPage();
  try {
    await tickUntil(env, () => !!A.res, 'the analysis');
    const cap = await env.page.evaluate(() => { setP('cut', 40); return CAP.cut; });
    assert.notEqual(cap, 40);
    await env.bridge.clear();
    await env.page.dblclick('#knob-cut');
    const params = (await env.bridge.waitSent('param', 1)).filter(p => p.id === 'cut');
    assert.equal(params[params.length - 1].v, cap);
    assert.equal(await env.page.evaluate(() => P.cut), cap);
    const gestures = (await env.bridge.sent('gesture')).filter(g => g.id === 'cut').map(g => g.on);
    assert.deepEqual(gestures.slice(-2), [true, false]);
    // With "808 Short" on, Output goes to the sound's level.
    await env.page.evaluate(() => applySound(SOUNDS.find(s => s.name === '808 Short')));
    await env.page.evaluate(() => setP('vol', 0.3));
    await env.page.dblclick('#knob-vol');
    assert.equal(await env.page.evaluate(() => P.vol), 1.0);
    // The native side holds what the page sent.
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('two pointers play two keys, and two on one key, each with its own on and off', { skip }, async () => {
  const env = await soundPage();
  try {
    await env.bridge.clear();
    await env.page.evaluate(() => {
      const key = m => $('#sndKb .key[data-m="' + m + '"]');
      const ev = (type, el, id) => el.dispatchEvent(new PointerEvent(type, { pointerId: id, bubbles: true, isPrimary: id === 1 }));
      ev('pointerdown', key(28), 1);
      ev('pointerdown', key(31), 2);
      ev('pointerup', window.document.body, 1);
      ev('pointerup', window.document.body, 2);
      ev('pointerdown', key(36), 3);
      ev('pointerdown', key(36), 4);
      ev('pointercancel', window.document.body, 4);
      ev('pointerup', window.document.body, 3);
    });
    const notes = (await env.bridge.waitSent('note', 8)).map(n => [n.m, n.on]);
    assert.deepEqual(notes, [[28, true], [31, true], [28, false], [31, false], [36, true], [36, true], [36, false], [36, false]]);
    // Z and X move the keys by an octave within 12..48.
    const bases = await env.page.evaluate(() => {
      const out = [];
      for (const k of ['z', 'z', 'x', 'x', 'x', 'x']) { window.dispatchEvent(new KeyboardEvent('keydown', { key: k })); out.push(UI.kbBase); }
      return out;
    });
    assert.deepEqual(bases, [12, 12, 24, 36, 48, 48]);
    assert.equal(await env.page.evaluate(() => $('#kbRange').textContent), 'C3–C6');
  } finally { await env.close(); }
});
