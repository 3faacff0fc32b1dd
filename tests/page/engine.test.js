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
