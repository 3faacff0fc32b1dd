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
    assert.deepEqual((await bridge.sent()).map(m => m.type), ['hello', 'libraryLoad', 'studio']);
  } finally { await env.close(); await browser.close(); }
});
