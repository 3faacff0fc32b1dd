// Files dropped on the window: size limits, toasts and the upload in pieces.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const { launch, openPage } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

/** Decodes the uploads the way the native side does: the pieces joined as one base64 stream. */
function decodeUploads(sent) {
  const files = [];
  let cur = null;
  for (const m of sent) {
    if (m.type === 'dropBegin') cur = { begin: m, data: [] };
    else if (m.type === 'dropChunk') cur.data.push(m.data);
    else if (m.type === 'dropEnd') { files.push(cur); cur = null; }
  }
  return files.map(f => {
    const text = f.data.join('');
    assert.match(text, /^[A-Za-z0-9+/]*={0,2}$/, 'padding only at the very end of the stream');
    return { begin: f.begin, pieces: f.data.length, bytes: Buffer.from(text, 'base64') };
  });
}

/** Drops files on the window through a real drop event. */
async function dropFiles(page, files) {
  await page.evaluate(async list => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([Uint8Array.from(atob(f.b64), c => c.charCodeAt(0))], f.name));
    const target = document.elementFromPoint(700, 400) || document.body;
    target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__dragging = $('#app').classList.contains('dragging');
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files.map(f => ({ name: f.name, b64: f.bytes.toString('base64') })));
}

test('an 800 KiB drop goes in two pieces and decodes to the same bytes', async () => {
  const env = await openPage(browser);
  try {
    const bytes = crypto.randomBytes(800 * 1024);
    await dropFiles(env.page, [{ name: 'Bass Stem.wav', bytes }]);
    await env.bridge.waitSent('dropEnd', 1);
    const [up] = decodeUploads(await env.bridge.sent());
    assert.deepEqual(up.begin, { type: 'dropBegin', name: 'Bass Stem.wav', size: 819200, purpose: '' });
    assert.equal(up.pieces, 2);
    assert.ok(up.bytes.equals(bytes));
    const r = await env.page.evaluate(() => ({ dragging: window.__dragging, after: $('#app').classList.contains('dragging'),
      toast: $('#toast').textContent }));
    assert.deepEqual(r, { dragging: true, after: false, toast: "Loading Bass Stem.wav as Tarnwell's sound…" });
  } finally { await env.close(); }
});

test('drags that carry files are told the drop copies', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => [['Files'], ['text/uri-list'], ['application/x-file-url'], ['public.file-url'],
      ['text/plain'], []].map(types => dragCarriesFiles({ types })));
    assert.deepEqual(r, [true, true, true, true, false, false]);
  } finally { await env.close(); }
});

test('pieces never carry padding in the middle, whatever the length', async () => {
  const env = await openPage(browser);
  try {
    for (const n of [1, 2, 786431, 786432, 786433, 786432 * 2 + 5]) {
      await env.bridge.clear();
      const bytes = crypto.randomBytes(n);
      await env.page.evaluate(async b64 => {
        await sendDroppedFile(new File([Uint8Array.from(atob(b64), c => c.charCodeAt(0))], 'x.mid'), '');
      }, bytes.toString('base64'));
      const [up] = decodeUploads(await env.bridge.sent());
      assert.equal(up.pieces, Math.ceil(n / 786432), 'pieces for ' + n);
      assert.ok(up.bytes.equals(bytes), 'bytes for ' + n);
    }
  } finally { await env.close(); }
});

test('dropping three files on the Ideas page uploads only the first, with its MIDI toast', async () => {
  const env = await openPage(browser);
  try {
    const files = ['One.MID', 'two.mid', 'three.wav'].map(name => ({ name, bytes: Buffer.from(name) }));
    await dropFiles(env.page, files);
    await env.bridge.waitSent('dropEnd', 1);
    await env.page.waitForTimeout(100);
    const ups = decodeUploads(await env.bridge.sent());
    assert.equal(ups.length, 1);
    assert.equal(ups[0].begin.name, 'One.MID');
    assert.equal(await env.page.evaluate(() => $('#toast').textContent), 'Loading One.MID…');
  } finally { await env.close(); }
});

test('on the Learn page every dropped file goes to the Learn page', async () => {
  const env = await openPage(browser);
  try {
    await env.page.evaluate(() => { LEARN.onDrop = files => { window.learnGot = files.map(f => f.name); }; setPage('learn'); });
    await dropFiles(env.page, ['a.mid', 'b.mid'].map(name => ({ name, bytes: Buffer.from('x') })));
    assert.deepEqual(await env.page.evaluate(() => window.learnGot), ['a.mid', 'b.mid']);
    assert.equal((await env.bridge.sent('dropBegin')).length, 0);
  } finally { await env.close(); }
});

test('size limits refuse before anything is read or sent', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(async () => {
      const fake = (name, size) => ({ name, size, arrayBuffer: () => { throw new Error('read'); } });
      const out = [];
      out.push([await sendDroppedFile(fake('huge.wav', 300 * 1024 * 1024), ''), $('#toast').textContent]);
      out.push([await sendDroppedFile(fake('big.mid', 21 * 1024 * 1024), 'library'), $('#toast').textContent]);
      return out;
    });
    assert.deepEqual(r, [
      [false, 'That file is over 250 MB. Bounce a shorter section.'],
      [false, 'big.mid is over 20 MB, skipped.']
    ]);
    assert.deepEqual(await env.bridge.sent(), [{ type: 'hello' }]);
  } finally { await env.close(); }
});

test('a file that cannot be read is reported and nothing is sent', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(async () => {
      const ok = await sendDroppedFile({ name: 'gone.wav', size: 10, arrayBuffer: () => Promise.reject(new Error('x')) }, '');
      return [ok, $('#toast').textContent];
    });
    assert.deepEqual(r, [false, "Couldn't open gone.wav from the drag. Drag it in again, or from Finder."]);
    assert.equal((await env.bridge.sent('dropBegin')).length, 0);
  } finally { await env.close(); }
});

test('two uploads started together go one after the other, never interleaved', async () => {
  const env = await openPage(browser);
  try {
    const a = crypto.randomBytes(900 * 1024), b = crypto.randomBytes(10);
    await env.page.evaluate(async ([x, y]) => {
      const file = (b64, name) => new File([Uint8Array.from(atob(b64), c => c.charCodeAt(0))], name);
      await Promise.all([sendDroppedFile(file(x, 'a.mid'), 'library'), sendDroppedFile(file(y, 'b.mid'), 'library')]);
    }, [a.toString('base64'), b.toString('base64')]);
    const types = (await env.bridge.sent()).filter(m => m.type.startsWith('drop')).map(m => m.type);
    assert.deepEqual(types, ['dropBegin', 'dropChunk', 'dropChunk', 'dropEnd', 'dropBegin', 'dropChunk', 'dropEnd']);
    const ups = decodeUploads(await env.bridge.sent());
    assert.ok(ups[0].bytes.equals(a) && ups[1].bytes.equals(b));
    assert.equal(ups[0].begin.purpose, 'library');
  } finally { await env.close(); }
});
