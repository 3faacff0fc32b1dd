'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');
const vm = require('node:vm');
const { E, aMinorLine } = require('./fixtures');
const { servedSource } = require('../../scripts/assemble-page');

const UI = path.join(__dirname, '../../ui');

/** The worker script in a context of its own, as a browser would run it: a fake `self` with
    importScripts (loading the served scripts, the engine assembled) and a postMessage that records replies. Messages are copied. */
function startWorker() {
  const replies = [], loaded = [];
  const ctx = { postMessage: (m) => replies.push(structuredClone(m)) };
  ctx.self = ctx;
  ctx.importScripts = (...files) => { for (const f of files) { loaded.push(f); vm.runInContext(servedSource(f), ctx, { filename: f }); } };
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(UI, 'worker.js'), 'utf8'), ctx, { filename: 'worker.js' });
  return { post: (data) => ctx.onmessage({ data: structuredClone(data) }), replies, loaded, ctx };
}

test('the worker loads engine.js and answers two jobs in order, as generate on the page would', () => {
  const w = startWorker();
  assert.deepStrictEqual(w.loaded, ['engine.js']);
  const line = aMinorLine(2, 5);
  const a = { bars: 2, style: 'groove', baseSeed: 11, count: 4 }, b = { bars: 2, style: 'chord', baseSeed: 12, count: 4, ranking: 'composer' };
  w.post({ id: 1, orig: line, opts: a });
  w.post({ id: 2, orig: line, opts: b });
  assert.deepStrictEqual(w.replies.map((r) => r.id), [1, 2]);
  for (const [r, o] of [[w.replies[0], a], [w.replies[1], b]]) {
    const page = E.generate(line, o);
    assert.deepStrictEqual(r.res.variations, structuredClone(page.variations));
    assert.deepStrictEqual(r.res.notice, page.notice);
  }
});

test('a failing job is answered with its error text and the worker goes on', () => {
  const w = startWorker();
  const gen = w.ctx.TarnwellEngine.generate;
  w.ctx.TarnwellEngine.generate = () => { throw new Error('boom'); };
  w.post({ id: 7, orig: [], opts: {} });
  w.ctx.TarnwellEngine.generate = () => { throw 'plain'; };
  w.post({ id: 8, orig: [], opts: {} });
  w.ctx.TarnwellEngine.generate = gen;
  w.post({ id: 9, orig: aMinorLine(1, 2), opts: { bars: 1, style: 'nonsense', baseSeed: 3, count: 2 } });
  assert.deepStrictEqual(w.replies.slice(0, 2), [{ id: 7, error: 'boom' }, { id: 8, error: 'plain' }]);
  assert.strictEqual(w.replies[2].id, 9);
  assert.ok(w.replies[2].res.variations.length > 0);
  for (const c of w.replies[2].res.variations) assert.ok(c.style === 'groove' || c.fill);
});

test('the worker answers the starter and fill jobs as the engine on the page would, and refuses a job it does not know', () => {
  const w = startWorker();
  const chords = E.parseChords('Am F', 2).chords, line = aMinorLine(2, 5);
  const cards = { bars: 2, chords, genre: 'house', baseSeed: 4, count: 4 }, fills = { bars: 2, phrase: 4, genre: 'funk', seed: 2 };
  w.post({ id: 1, fn: 'writeCards', opts: cards });
  w.post({ id: 2, fn: 'fillLine', orig: line, opts: fills });
  for (const fn of ['constructor', '__proto__', 'toString', 42, 'repair']) w.post({ id: 3, fn, orig: line, opts: {} });
  assert.deepStrictEqual(w.replies[0], { id: 1, res: structuredClone(E.writeCards(cards)) });
  assert.deepStrictEqual(w.replies[1], { id: 2, res: structuredClone(E.fillLine(line, fills)) });
  for (const r of w.replies.slice(2)) assert.match(r.error, /^unknown engine job: /);
  assert.strictEqual(w.replies.length, 7);
});
