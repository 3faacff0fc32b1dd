// Two windows of the Learn page, each against its own real native side (the page host), sharing
// one Knowledge folder: drops are read natively, saves meet the store's revision check.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, openPage, hostExe, hostMissing } = require('./pageEnv');
const { HostBridge } = require('./bridges');

const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

/** A one-track Standard MIDI File (96 ticks a quarter) of eighth notes from `pitches`. */
function smf(pitches) {
  const ev = [];
  const vlq = n => { const out = [n & 0x7f]; while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80); return out; };
  pitches.forEach(p => ev.push(...vlq(0), 0x90, p, 100, ...vlq(40), 0x80, p, 0, ...vlq(8), 0xb0, 7, 100));
  ev.push(0, 0xff, 0x2f, 0);
  const len = ev.length;
  return Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 0x4d, 0x54, 0x72, 0x6b, len >>> 24, (len >>> 16) & 255, (len >>> 8) & 255, len & 255, ...ev]);
}

function findFile(dir, name) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isFile() && e.name === name) return p;
    if (e.isDirectory()) { const f = findFile(p, name); if (f) return f; }
  }
  return null;
}

async function learnWindow(home) {
  const bridge = new HostBridge(hostExe, [], { env: Object.assign({}, process.env, { HOME: home, XDG_CONFIG_HOME: '', XDG_MUSIC_DIR: '' }) });
  const env = await openPage(browser, { bridge });
  await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
  await env.page.evaluate(() => setPage('learn'));
  await env.page.waitForFunction(() => LEARN.V.loaded, null, { timeout: 10000 });
  await env.page.evaluate(() => {
    window.__conflicts = 0;
    const onConflict = LEARN.onConflict;
    LEARN.onConflict = m => { window.__conflicts++; onConflict(m); };
  });
  return env;
}

/** Asks the window's native side for the stored documents again and waits for them. */
async function reload(env) {
  await env.page.evaluate(() => { LEARN.V.askedAt = 0; LEARN.onShow(); });
  await env.bridge.waitSent('libraryLoad', 1);
}

test('two windows on one Knowledge folder: drops are stored, labels made at once both survive', { skip }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-learn-home-'));
  const a = await learnWindow(home), b = await learnWindow(home);
  try {
    // Window A takes three files dropped on its Learn page; the native side reads them.
    await a.page.evaluate(async files => {
      const dt = new DataTransfer();
      for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.b64), c => c.charCodeAt(0))], f.name));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [[33, 36, 38, 40, 43, 45, 36, 33], [28, 31, 33, 35, 28, 40, 38, 35], [40, 38, 36, 35, 33, 31, 30, 28]]
      .map((p, i) => ({ name: 'line' + i + '.mid', b64: smf(p).toString('base64') })));
    await a.page.waitForFunction(() => LEARN.lib().items.length === 3 && !LEARN.syncs.library.pending() && LEARN.syncs.library.rev > 0, null, { timeout: 15000 });
    assert.deepEqual(await a.page.evaluate(() => LEARN.lib().items.map(it => [it.name, it.status, it.clips.length])),
      [['line0.mid', 'ok', 1], ['line1.mid', 'ok', 1], ['line2.mid', 'ok', 1]]);

    await b.bridge.clear();
    await reload(b);
    await b.page.waitForFunction(() => LEARN.lib().items.length === 3, null, { timeout: 10000 });

    // Both label a different file and save at the same moment.
    await a.bridge.clear(); await b.bridge.clear();
    await Promise.all([
      a.page.evaluate(() => { const it = LEARN.lib().items.find(x => x.name === 'line0.mid'); it.genre = 'disco'; LEARN.syncs.library.saveNow(); }),
      b.page.evaluate(() => { const it = LEARN.lib().items.find(x => x.name === 'line1.mid'); it.rights = 'owned'; LEARN.syncs.library.saveNow(); })]);
    const settled = env => env.page.waitForFunction(() => !LEARN.syncs.library.pending(), null, { timeout: 10000 });
    await settled(a); await settled(b);
    const conflicts = (await a.page.evaluate(() => window.__conflicts)) + (await b.page.evaluate(() => window.__conflicts));
    assert.equal(conflicts, 1);
    const saves = (await a.bridge.sent('librarySave')).length + (await b.bridge.sent('librarySave')).length;
    assert.equal(saves, 3, 'one of the two saves is refused once and sent again merged');

    for (const env of [a, b]) {
      await env.bridge.clear();
      await reload(env);
      await env.page.waitForFunction(() => {
        const byName = n => LEARN.lib().items.find(x => x.name === n);
        return byName('line0.mid').genre === 'disco' && byName('line1.mid').rights === 'owned';
      }, null, { timeout: 10000 });
    }
    const file = findFile(home, 'library.json');
    assert.ok(file && path.basename(path.dirname(file)) === 'Knowledge', 'stored in the Knowledge folder');
    const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(stored.items.map(it => [it.name, it.genre, it.rights]).sort(),
      [['line0.mid', 'disco', 'unknown'], ['line1.mid', '', 'owned'], ['line2.mid', '', 'unknown']]);
    assert.deepEqual(a.errors.concat(b.errors), []);
  } finally {
    await a.close(); await b.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
});
