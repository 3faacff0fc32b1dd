// The bridge to a page host process speaks JSON lines both ways, so page tests
// can run against the real native side by swapping the bridge.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { launch, openPage } = require('./pageEnv');
const { HostBridge, waitUntil } = require('./bridges');

test('a page host process answers the handshake and receives the page\'s messages', async () => {
  const browser = await launch();
  const bridge = new HostBridge(process.execPath, [path.join(__dirname, 'fake-host.js')]);
  const env = await openPage(browser, { bridge });
  try {
    await env.page.waitForFunction(() => studioBooted);
    assert.deepEqual(await env.page.evaluate(() => [S.bars, skin, $('#ver').innerText]), [8, 'ember', 'v9.9.9\nhost']);
    await env.page.evaluate(() => flushStudio());
    await waitUntil(() => env.page.evaluate(() => $('#toast').textContent === 'stored 8 bars'), 'the host\'s answer');
    // The handshake first; the start-up's own messages, and the flushed studio last.
    const types = (await bridge.sent()).map(m => m.type);
    assert.equal(types[0], 'hello');
    assert.ok(types.includes('libraryLoad') && types.includes('pattern'), types.join(' '));
    assert.equal(types.at(-1), 'studio');
    assert.deepEqual(await bridge.cmd({ cmd: 'echo', n: 7 }, true), { echoed: 7 });
  } finally { await env.close(); await browser.close(); }
});
