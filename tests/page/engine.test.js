// The engine in the browser: the same seeds give the same cards as in node,
// for the page's own engine after start-up and for the worker's copy.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { launch, openPage, initMsg, root } = require('./pageEnv');

const digestSource = fs.readFileSync(path.join(root, 'tests', 'engine', 'digest.js'), 'utf8');
const golden = JSON.parse(fs.readFileSync(path.join(root, 'tests', 'engine', 'golden-digest.json'), 'utf8'));

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

test('Chromium gives node\'s digest, on the page after init and in a worker', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ studio: { original: [{ s: 0, l: 4, m: 40, v: 0.9 }], bars: 2 } }));
    await env.page.waitForFunction(() => studioBooted);
    assert.deepEqual(await env.page.evaluate(src => { (0, eval)(src); return TarnwellDigest(TarnwellEngine); }, digestSource), golden);
    // The worker loads engine.js the way worker.js does.
    const inWorker = await env.page.evaluate(src => new Promise((resolve, reject) => {
      const body = "importScripts(new URL('engine.js', location.href.replace(/^blob:/, '')).href);\n" + src +
        '\npostMessage(TarnwellDigest(self.TarnwellEngine));';
      const w = new Worker(URL.createObjectURL(new Blob([body], { type: 'text/javascript' })));
      w.onmessage = e => resolve(e.data);
      w.onerror = e => reject(new Error(String(e.message)));
    }), digestSource);
    assert.deepEqual(inWorker, golden);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('worker.js in Chromium answers two jobs posted back to back, in order, as generate on the page would', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => new Promise((resolve, reject) => {
      const line = [[0, 33], [3, 36], [6, 40], [8, 43], [12, 45], [16, 33], [20, 31], [24, 36], [28, 40]].map(([s, m]) => ({ s, l: 2, m, v: 0.8 }));
      const jobs = [{ id: 1, orig: line, opts: { bars: 2, style: 'groove', baseSeed: 11, count: 4 } },
        { id: 2, orig: line, opts: { bars: 2, style: 'ideas', ranking: 'composer', ideaPick: 'v2', baseSeed: 12, count: 8 } }];
      const w = new Worker('worker.js');
      const got = [];
      w.onmessage = e => {
        got.push(e.data);
        if (got.length < jobs.length) return;
        w.terminate();
        resolve({ got, page: jobs.map(j => TarnwellEngine.generate(j.orig, j.opts)) });
      };
      w.onerror = e => reject(new Error(String(e.message)));
      for (const j of jobs) w.postMessage(j);
    }));
    assert.deepEqual(r.got.map(a => a.id), [1, 2]);
    r.got.forEach((a, i) => {
      assert.ok(a.res && a.res.variations.length > 0, 'job ' + a.id);
      assert.deepEqual(a.res.variations, r.page[i].variations, 'job ' + a.id);
      assert.deepEqual(a.res.notice, r.page[i].notice, 'job ' + a.id);
    });
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('Chromium gives node\'s starters, fills, rhythm cards and line tools, and its worker writes the starter cards and fills', async () => {
  const toolsSource = fs.readFileSync(path.join(root, 'tests', 'engine', 'tools-digest.js'), 'utf8');
  const toolsDigest = require('../engine/tools-digest');
  const E = require('../../ui/engine');
  const env = await openPage(browser);
  try {
    assert.deepEqual(await env.page.evaluate(src => { (0, eval)(src); return TarnwellToolsDigest(TarnwellEngine); }, toolsSource), toolsDigest(E));
    const line = [[0, 33], [3, 36], [6, 40], [8, 43], [12, 45], [16, 33], [20, 31], [24, 36], [28, 40]].map(([s, m]) => ({ s, l: 2, m, v: 0.8 }));
    const jobs = [{ id: 1, fn: 'writeCards', opts: { bars: 2, genre: 'house', baseSeed: 3, count: 4, chords: E.parseChords('Am F', 2).chords } },
      { id: 2, fn: 'fillLine', orig: line, opts: { bars: 2, phrase: 4, genre: 'funk', seed: 5 } }];
    const got = await env.page.evaluate(jobs => new Promise((resolve, reject) => {
      const w = new Worker('worker.js'), out = [];
      w.onmessage = e => { out.push(e.data); if (out.length === jobs.length) { w.terminate(); resolve(out); } };
      w.onerror = e => reject(new Error(String(e.message)));
      for (const j of jobs) w.postMessage(j);
    }), jobs);
    assert.deepEqual(got[0], { id: 1, res: structuredClone(E.writeCards(jobs[0].opts)) });
    assert.deepEqual(got[1], { id: 2, res: E.fillLine(line, jobs[1].opts) });
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
