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

/** Runs `body(home, ...windows)` with `count` Learn windows that share a fresh home, then closes them. */
async function inHome(count, body) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-learn-home-'));
  const envs = [];
  try {
    for (let i = 0; i < count; i++) envs.push(await learnWindow(home));
    await body(home, ...envs);
    assert.deepEqual(envs.flatMap(e => e.errors), []);
  } finally {
    for (const e of envs) await e.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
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

/** A one-track Standard MIDI File (96 ticks a quarter) of [start, length, pitch] notes in sixteenths. */
function smfNotes(notes) {
  const vlq = n => { const out = [n & 0x7f]; while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80); return out; };
  const ev = [];
  for (const [s, l, p] of notes) ev.push({ t: s * 24, b: [0x90, p, 100] }, { t: (s + l) * 24, b: [0x80, p, 0] });
  ev.sort((a, b) => a.t - b.t || a.b[0] - b.b[0]);
  const bytes = [];
  let at = 0;
  for (const e of ev) { bytes.push(...vlq(e.t - at), ...e.b); at = e.t; }
  bytes.push(0, 0xff, 0x2f, 0);
  const len = bytes.length;
  return Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 0x4d, 0x54, 0x72, 0x6b, len >>> 24, (len >>> 16) & 255, (len >>> 8) & 255, len & 255, ...bytes]);
}

/** Imports a folder through the page's Import folder button and the native chooser, ticking the
    editor's timer until the page has the summary; `during(env)` runs after the first batch. */
async function importFolder(env, dir, during) {
  await env.page.evaluate(() => { setPage('learn'); $$('.lp-row .btn').find(b => b.textContent === 'Import folder').click(); });
  await env.bridge.waitSent('libraryChooseFolder', 1);
  await env.bridge.cmd({ cmd: 'choose', path: dir });
  let ran = false;
  for (let i = 0; i < 5000; i++) {
    await env.bridge.cmd({ cmd: 'tick', n: 1 });
    const s = await env.page.evaluate(() => ({ importing: !!LEARN.V.importing, n: LEARN.lib().items.length, toast: $('#toast').textContent }));
    if (!ran && during && s.n > 0) { ran = true; await during(env); continue; }
    if (!s.importing && /^Import (done|stopped)/.test(s.toast)) return s;
  }
  throw new Error('the import never ended');
}

test('Cancel during a large import stops within one batch and says "Import stopped"', { skip }, () => inHome(1, async (home, env) => {
    const dir = path.join(home, 'Music', 'pack');
    fs.mkdirSync(dir, { recursive: true });
    // No two files hold the same notes (the last pitch lies above the others), so none is "already in the library".
    for (let i = 0; i < 1500; i++) fs.writeFileSync(path.join(dir, 'line' + i + '.mid'), smfNotes([[0, 2, 33], [4, 2, 40], [16 + (i % 16), 1, 30 + ((i >> 4) % 24)], [24 + ((i >> 8) % 8), 1, 57]]));
    await env.page.evaluate(() => {
      const onItems = LEARN.onItems;
      window.__items = [];
      LEARN.onItems = m => { window.__items.push({ done: m.done, finished: m.finished, cancelled: m.cancelled }); onItems(m); };
    });
    let atCancel = -1;
    const end = await importFolder(env, dir, async e => {
      // Give the native side all the time it wants to read ahead, then press Cancel.
      await new Promise(r => setTimeout(r, 500));
      await e.bridge.clear();
      // The count and the click in one go: no message of the import lands between them.
      atCancel = await e.page.evaluate(() => {
        const n = LEARN.lib().items.length;
        $$('#lpProg button').find(x => x.textContent === 'Cancel').click();
        return n;
      });
      await e.bridge.waitSent('libraryCancel', 1);
    });
    assert.ok(atCancel > 0 && atCancel < 1500, 'pressed during the import: ' + atCancel);
    assert.equal(end.n, atCancel, 'nothing past the cancel is added');
    assert.equal(end.toast, 'Import stopped: ' + atCancel + ' added. Label the genre and rights to include them.');
    const last = await env.page.evaluate(() => window.__items[window.__items.length - 1]);
    assert.ok(last.finished && last.cancelled);
    assert.ok(last.done <= atCancel + 64, 'the native side stopped within one batch: ' + last.done);
}));

test('a second window reads the use-learning answer the first one gave before it asks', { skip }, () => inHome(2, async (home, a, b) => {
    const card = { style: 'groove', name: 'Groove 1', notes: [{ s: 0, l: 2, m: 33 }, { s: 4, l: 2, m: 36 }], parts: { sim: 0.6 } };
    await a.page.evaluate(c => LEARN.used('exported', c), card);
    await a.page.waitForSelector('.lp-dialog');
    await a.page.click('text=Yes, learn from what I use');
    await a.page.waitForFunction(() => LEARN.fb().implicit === true && !LEARN.syncs.feedback.pending() && LEARN.syncs.feedback.rev > 0, null, { timeout: 10000 });
    // B read the feedback before A answered; it asks the store, and records the use without asking.
    assert.equal(await b.page.evaluate(() => LEARN.fb().implicit), undefined);
    await b.page.evaluate(c => LEARN.used('kept', c), card);
    await b.page.waitForFunction(() => LEARN.fb().events.some(e => e.action === 'kept'), null, { timeout: 10000 });
    assert.deepEqual(await b.page.evaluate(() => [$$('.lp-dialog').length, LEARN.fb().implicit]), [0, true]);
}));

/** Drops files on the Learn page of `env` and waits until the library holds `count` files. */
async function dropFiles(env, files, count) {
  await env.page.evaluate(async list => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([Uint8Array.from(atob(f.b64), c => c.charCodeAt(0))], f.name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files.map(f => ({ name: f.name, b64: f.bytes.toString('base64') })));
  await env.page.waitForFunction(n => LEARN.lib().items.length === n, count, { timeout: 20000 });
}

test('a reload of the window right after Study, Activate, Study, Activate and Revert keeps all of them', { skip }, () => inHome(1, async (home, env) => {
    await dropFiles(env, [0, 1, 2, 3, 4, 5].map(i => ({ name: 'l' + i + '.mid', bytes: smfNotes([[0, 2, 33 + i], [4, 2, 40], [8 + i, 2, 38], [12, 4, 36]]) })), 6);
    await env.page.evaluate(() => {
      for (const it of LEARN.lib().items) { it.genre = 'house'; it.rights = 'owned'; }
      LEARN.libChanged();
      const p = LEARN.createProfile('Walk');
      LEARN.study(p);
      LEARN.activate(p);
    });
    await env.page.waitForFunction(() => !LEARN.syncs.profiles.pending() && LEARN.syncs.profiles.rev > 0, null, { timeout: 10000 });
    // Then three more steps and, at once, the window goes and comes back.
    await env.page.evaluate(() => {
      const p = LEARN.profs().list[0];
      LEARN.study(p);
      LEARN.activate(p);
      LEARN.revert(p);
    });
    await env.page.reload();
    await env.page.waitForFunction(() => typeof studioBooted !== 'undefined' && studioBooted, null, { timeout: 20000 });
    await env.page.evaluate(() => setPage('learn'));
    await env.page.waitForFunction(() => LEARN.V.loaded && LEARN.profs().list.length === 1, null, { timeout: 10000 });
    const p = await env.page.evaluate(() => { const x = LEARN.profs().list[0]; return { revs: x.revs.map(r => r.rev), draft: x.draft && x.draft.rev }; });
    assert.deepEqual(p, { revs: [1], draft: 2 });
    const stored = JSON.parse(fs.readFileSync(findFile(home, 'profiles.json'), 'utf8'));
    assert.deepEqual([stored.list[0].revs.map(r => r.rev), stored.list[0].draft.rev], [[1], 2]);
}));

/** Eight bars of one feel, in sixteenths: "rooted" plays roots and octaves (or fifths) on the beats,
    "walking" walks by steps on the off-beat eighths. */
function feelNotes(feel, seed) {
  const out = [], roots = [33, 33, 36, 38];
  let x = seed;
  const step = () => { x = (x * 1103515245 + 12345) % 2147483648; return [1, 2, -1, -2, 2][x % 5]; };
  for (let b = 0; b < 8; b++) {
    const r = roots[(b + seed) % 4];
    let m = r;
    for (const c of feel === 'rooted' ? [0, 4, 8, 12] : [2, 6, 10, 14]) {
      out.push([b * 16 + c, 2, m]);
      m = feel === 'rooted' ? (m === r ? r + (step() > 0 ? 12 : 7) : r) : m + step();
    }
  }
  return out;
}

test('a profile studied on one feel of the library moves the default ideas toward it; at 0% they are the ideas without learning', { skip }, () => inHome(1, async (home, env) => {
    const files = [];
    for (const feel of ['rooted', 'walking']) for (let i = 1; i <= 10; i++) files.push({ name: feel + i + '.mid', bytes: smfNotes(feelNotes(feel, i)) });
    await dropFiles(env, files, 20);
    const result = await env.page.evaluate(async () => {
      // Two feels labelled apart; the profile studies the walking one.
      for (const it of LEARN.lib().items) { it.genre = it.name.startsWith('walking') ? 'deep' : 'disco'; it.rights = 'owned'; }
      LEARN.libChanged();
      const p = LEARN.createProfile('Walking');
      p.genres = ['deep'];
      LEARN.study(p);
      LEARN.activate(p);
      const user = [];
      for (let b = 0; b < 4; b++) for (let s = 0; s < 16; s += 2) user.push({ s: b * 16 + s, l: 1, m: [33, 36, 38, 33][b], v: 0.8 });
      setOriginal(user, 'test', 4, 0);
      const idle = async () => { while (genBusy) await new Promise(r => setTimeout(r, 20)); };
      const cards = async (seed) => {
        await idle(); // the generation a switch starts comes first
        await generate(undefined, { seed });
        await idle();
        if (!S.lastGen || S.lastGen.seed !== seed) throw new Error('not the generation asked for');
        return S.variations.map(v => v.notes);
      };
      const fit = (cs) => cs.reduce((t, ns) => { const l = E.learnedLL(LEARN.settings().snap, ns, 4); return t + 0.4 * l.beat + 0.35 * l.int + 0.25 * l.app; }, 0) / cs.length;
      const out = [];
      for (const seed of [11, 12, 13]) {
        LEARN.setUse(false);
        const off = await cards(seed);
        LEARN.setUse(true);
        LEARN.setStrength(35, true);
        const on = await cards(seed);
        LEARN.setStrength(0, true);
        const zero = await cards(seed);
        out.push({ mode: ideasMode(), n: off.length, changed: on.filter((ns, i) => JSON.stringify(ns) !== JSON.stringify(off[i])).length,
          same: JSON.stringify(zero) === JSON.stringify(off), offFit: fit(off), onFit: fit(on) });
      }
      return out;
    });
    for (const r of result) {
      assert.equal(r.mode, true, 'the default ideas');
      assert.equal(r.n, 8);
      assert.ok(r.changed >= 1, 'at 35% the ideas change: ' + JSON.stringify(r));
      assert.equal(r.same, true, 'at 0% the ideas without learning');
    }
    const mean = k => result.reduce((t, r) => t + r[k], 0) / result.length;
    assert.ok(mean('onFit') > mean('offFit'), 'closer to the studied feel: ' + mean('onFit') + ' against ' + mean('offFit'));
}));

test('a large library goes to the store and back in pieces, and is stored as the page holds it', { skip }, () => inHome(2, async (home, a, b) => {
    await a.bridge.clear();
    const made = await a.page.evaluate(() => {
      // 500 files of 12 eight-bar parts, as a long import leaves them.
      for (let i = 0; i < 500; i++) {
        const clips = [];
        for (let c = 0; c < 12; c++) {
          const notes = [];
          for (let s = (i + c) % 3; s < 128; s += 2 + ((s + i) % 3)) notes.push({ s, l: 1 + (s % 3), m: 28 + ((s + c) % 20), v: ((s * 7 + i) % 100) / 100 });
          clips.push({ part: 'bars ' + (c * 8 + 1) + '\u2013' + (c * 8 + 8), bars: 8, notes, kick: [0, 4, 8, 12], fp: '', dup: null });
        }
        LEARN.lib().items.push({ id: 'h' + i, name: 'B\u00e4ss line ' + i + ' \ud83c\udfb8.mid', path: '/m/' + i + '.mid', added: i, genre: 'house', rights: 'owned',
          excluded: false, status: 'ok', reason: '', trackKey: '0:1', trackOptions: [], clips, bars: 96, notes: 0, kick: true, mod: i, dupOf: '' });
      }
      LEARN.libChanged();
      LEARN.syncs.library.saveNow();
      return JSON.stringify(LEARN.lib().items).length;
    });
    assert.ok(made > 4e6, 'several megabytes: ' + made);
    await a.page.waitForFunction(() => !LEARN.syncs.library.pending() && LEARN.syncs.library.rev > 0, null, { timeout: 30000 });
    const saves = (await a.bridge.sent('librarySave')).filter(m => m.key === 'library');
    assert.ok(saves.length >= 16, 'sent in pieces: ' + saves.length);
    assert.ok(saves.every(m => typeof m.text === 'string' && m.text.length <= 262144));
    assert.deepEqual(saves.map(m => !!m.more), saves.map((m, i) => i < saves.length - 1));

    // The other window reads it, in pieces of at most 512 KiB.
    await b.page.evaluate(() => {
      window.__pieces = [];
      const onPiece = LEARN.onPiece;
      LEARN.onPiece = m => { window.__pieces.push(atob(m.data).length); onPiece(m); };
    });
    await reload(b);
    await b.page.waitForFunction(() => LEARN.lib().items.length === 500, null, { timeout: 30000 });
    const pieces = await b.page.evaluate(() => window.__pieces);
    assert.ok(pieces.length >= 8 && pieces.every(n => n <= 524288), JSON.stringify(pieces));
    // The same files, names and notes in both windows and on disk (compared as text: they are large).
    const same = await Promise.all([a, b].map(env => env.page.evaluate(() => JSON.stringify(LEARN.lib().items.map(it => [it.id, it.name, it.clips.map(c => c.notes)])))));
    assert.ok(same[0] === same[1], 'both windows hold the same library');
    const stored = JSON.parse(fs.readFileSync(findFile(home, 'library.json'), 'utf8'));
    assert.ok(JSON.stringify(stored.items.map(it => [it.id, it.name, it.clips.map(c => c.notes)])) === same[0], 'stored as the page holds it');
}));
