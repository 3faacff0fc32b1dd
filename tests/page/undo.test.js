// Undo and redo, joining a menu step with its Generate, and the line clean-up.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser, env;
test.before(async () => {
  browser = await launch();
  env = await openPage(browser);
  await env.bridge.native(initMsg({ studio: { original: [], bars: 4, chordSource: 'auto' } }));
});
test.after(async () => { await env.close(); await browser.close(); });

const run = fn => env.page.evaluate(fn);

test('the 81st step drops the oldest; Undo then stops after 80', async () => {
  const r = await run(() => {
    history = []; future = [];
    for (let i = 0; i < 81; i++) { pushHistory(); S.offset = i + 1; }
    const kept = history.length;
    let undone = 0;
    while (history.length) { undo(); undone++; }
    const offsetAfter = S.offset;
    undo();
    return { kept, undone, offsetAfter, offsetStill: S.offset, redo: future.length, undoOff: $('#bUndo').disabled };
  });
  // The step that set offset 1 was dropped, so the oldest restorable state is offset 1.
  assert.deepEqual(r, { kept: 80, undone: 80, offsetAfter: 1, offsetStill: 1, redo: 80, undoOff: true });
});

test('a new change after an Undo empties the Redo list', async () => {
  const r = await run(() => {
    history = []; future = [];
    pushHistory(); S.bars = 8;
    pushHistory(); S.bars = 16;
    undo();
    const redoBefore = future.length;
    pushHistory(); S.bars = 2;
    return { redoBefore, redoAfter: future.length, redoOff: $('#bRedo').disabled };
  });
  assert.deepEqual(r, { redoBefore: 1, redoAfter: 0, redoOff: true });
});

test('undo and redo restore the line, and the settings only for steps that hold them', async () => {
  const r = await run(() => {
    history = []; future = [];
    S.original = [{ s: 0, l: 2, m: 40, v: 0.8 }]; S.style = 'groove'; S.amount = 0.5;
    pushHistory(true);
    S.original = []; S.style = 'funk'; S.amount = 0.9; S.scMode = 'rhythm';
    pushHistory(false);
    S.original = [{ s: 4, l: 1, m: 50 }]; S.style = 'latin';
    undo();   // a line-only step: the style stays
    const a = { notes: S.original.length, style: S.style, scMode: S.scMode };
    undo();   // a step with settings
    const b = { notes: S.original[0].m, style: S.style, amount: S.amount, scMode: S.scMode };
    redo();
    const c = { notes: S.original.length, style: S.style, amount: S.amount };
    return { a, b, c };
  });
  assert.deepEqual(r.a, { notes: 0, style: 'latin', scMode: 'rhythm' });
  assert.deepEqual(r.b, { notes: 40, style: 'groove', amount: 0.5, scMode: undefined });
  // Redo puts back the state Undo replaced, settings included (the style was latin then).
  assert.deepEqual(r.c, { notes: 0, style: 'latin', amount: 0.9 });
});

test('chromaReset goes out only when the restored chord source is the side chain and the current one is not', async () => {
  await env.bridge.clear();
  const cases = [['sidechain', 'auto', 1], ['auto', 'sidechain', 0], ['sidechain', 'sidechain', 0], ['auto', 'typed', 0]];
  for (const [restored, current, want] of cases) {
    await env.bridge.clear();
    await env.page.evaluate(([a, b]) => { history = []; S.chordSource = a; pushHistory(); S.chordSource = b; undo(); }, [restored, current]);
    assert.equal((await env.bridge.sent('chromaReset')).length, want, restored + ' over ' + current);
  }
});

test('a menu step joins the next Generate unless something else was recorded in between', async () => {
  const r = await run(() => {
    history = []; future = [];
    pushHistory(); joinNextGenerate();
    const joined = !generateUndoStep();
    const len1 = history.length;
    pushHistory(); joinNextGenerate(); pushHistory();
    const own = generateUndoStep();
    const plain = generateUndoStep();
    return { joined, len1, own, plain, len: history.length, joinStep };
  });
  assert.deepEqual(r, { joined: true, len1: 1, own: true, plain: true, len: 5, joinStep: 0 });
});

test('normalize: order, bounds, one note per step, lengths and slides', async () => {
  const cases = [
    ['a note is shortened to end where the next starts', 4, [{ s: 4, l: 8, m: 40 }, { s: 6, l: 2, m: 41 }], [[4, 2, 40], [6, 2, 41]]],
    ['two notes on one step: the later in the list wins', 4, [{ s: 4, l: 2, m: 40 }, { s: 4, l: 2, m: 45 }], [[4, 2, 45]]],
    ['notes outside the loop are dropped', 4, [{ s: 64, l: 2, m: 40 }, { s: -1, l: 2, m: 40 }, { s: 63, l: 4, m: 41 }], [[63, 1, 41]]],
    ['sorted by start, stable', 1, [{ s: 8, l: 1, m: 50 }, { s: 2, l: 1, m: 48 }], [[2, 1, 48], [8, 1, 50]]],
    ['lengths are rounded and at least one step', 1, [{ s: 0, l: 0.2, m: 40 }, { s: 4, l: 2.6, m: 41 }], [[0, 1, 40], [4, 3, 41]]]
  ];
  for (const [what, bars, notes, want] of cases) {
    const got = await env.page.evaluate(([b, n]) => { S.bars = b; return normalize(n).map(x => [x.s, x.l, x.m]); }, [bars, notes]);
    assert.deepEqual(got, want, what);
  }
  const slides = await run(() => {
    S.bars = 1;
    return normalize([{ s: 0, l: 2, m: 40 }, { s: 2, l: 2, m: 42, sl: true }, { s: 6, l: 1, m: 43, sl: true }])
      .map(n => !!n.sl);
  });
  assert.deepEqual(slides, [false, true, false]);
});
