// A bass recording dropped on the window, against the real native side (the page host):
// it is stored in Stems, becomes the stem and is analysed, and the Sound page shows it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { launch, openHostPage, hostMissing } = require('./pageEnv');
const { waitUntil } = require('./bridges');

const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

/** A mono 16-bit WAV of plucked notes (MIDI numbers), each `seconds` long, at 44.1 kHz. */
function bassWav(notes, seconds) {
  const rate = 44100, per = Math.round(seconds * rate), n = per * notes.length;
  const data = Buffer.alloc(n * 2);
  notes.forEach((m, k) => {
    const f = 440 * Math.pow(2, (m - 69) / 12);
    for (let i = 0; i < per; i++) {
      const t = i / rate;
      const env = Math.min(1, t / 0.004) * Math.exp(-t / 0.35) * Math.min(1, (per - i) / (0.01 * rate));
      let v = 0;
      for (let h = 1; h <= 8; h++) v += Math.sin(2 * Math.PI * f * h * t) / h;
      data.writeInt16LE(Math.round(0.4 * env * v * 32767 / 1.7), (k * per + i) * 2);
    }
  });
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data.length, 4); head.write('WAVE', 8);
  head.write('fmt ', 12); head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24); head.writeUInt32LE(rate * 2, 28); head.writeUInt16LE(2, 32); head.writeUInt16LE(16, 34);
  head.write('data', 36); head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/** Drops one file on the window through real drag events. */
async function dropFile(page, name, bytes) {
  await page.evaluate(async ([n, b64]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(b64), c => c.charCodeAt(0))], n));
    const target = document.elementFromPoint(700, 400) || document.body;
    for (const type of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, bytes.toString('base64')]);
}

/** Every file under dir, as paths. */
function filesUnder(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap(e => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? filesUnder(p) : [p];
  });
}

test('a dropped bass recording becomes the stem: analysed with its progress, shown on the Sound page, named in the saved state', { skip }, async () => {
  const env = await openHostPage(browser);
  try {
    const notes = [40, 43, 45, 38, 36, 40];
    const wav = bassWav(notes, 0.5);
    await env.page.evaluate(() => {
      setPage('sound');
      // What the source line showed, every change of it, and every toast.
      window.__labels = []; window.__toasts = [];
      new MutationObserver(() => window.__labels.push($('#srcName').textContent))
        .observe($('#srcName'), { childList: true, characterData: true, subtree: true });
      const t = window.toast; window.toast = text => { window.__toasts.push(String(text)); t(text); };
    });
    await dropFile(env.page, 'My Bass.wav', wav);
    await env.bridge.waitSent('dropEnd', 1);
    // The native timer carries the progress and then the analysis to the page.
    await waitUntil(async () => {
      await env.bridge.cmd({ cmd: 'tick', n: 3 });
      return env.page.evaluate(() => A.name === 'My Bass.wav' && A.res && A.res.notes.length > 0 &&
        $('#srcName').textContent === 'My Bass.wav');
    }, 'the dropped stem\'s analysis on the page', 30000);
    await env.page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    const r = await env.page.evaluate(() => ({
      labels: window.__labels, toasts: window.__toasts,
      pitches: A.res.notes.map(n => n.m),
      shownNotes: +$$('#sndStats .snd-tile')[2].querySelector('.t-v').textContent,
      empty: $('#srcEmpty').hidden
    }));
    assert.ok(r.labels.some(l => /^My Bass\.wav · analyzing \d+%$/.test(l)), 'the analysis showed its progress: ' + r.labels.join(' | '));
    assert.deepEqual(r.pitches, notes, 'the recording\'s notes');
    assert.equal(r.shownNotes, notes.length);
    assert.equal(r.empty, true);
    assert.ok(!r.toasts.some(t => t.includes("can't load it as a stem")), r.toasts.join(' | '));
    assert.ok(r.toasts.includes('Sound captured from My Bass.wav. Tarnwell now plays your lines in that tone.'), r.toasts.join(' | '));

    // Stored in Stems, and the saved state names that file.
    const stored = filesUnder(env.home).filter(p => path.basename(path.dirname(p)) === 'Stems');
    assert.deepEqual(stored.map(p => path.basename(p)), ['My Bass.wav']);
    assert.ok(fs.readFileSync(stored[0]).equals(wav));
    const { state } = await env.bridge.cmd({ cmd: 'state' }, true);
    assert.equal(state.stemName, 'My Bass.wav');
    assert.equal(state.stemPath, stored[0]);
    assert.equal(state.stemIsDemo, '0');
    assert.deepEqual(JSON.parse(state.analysis).notes.map(n => n.m), notes);

    // The same recording dropped again loads again, from the same file.
    await env.page.evaluate(() => { window.__labels.length = 0; });
    await dropFile(env.page, 'My Bass.wav', wav);
    await env.bridge.waitSent('dropEnd', 2);
    await waitUntil(async () => {
      await env.bridge.cmd({ cmd: 'tick', n: 3 });
      return env.page.evaluate(() => window.__labels.some(l => l.includes('analyzing')) && $('#srcName').textContent === 'My Bass.wav');
    }, 'the second analysis', 30000);
    assert.deepEqual(filesUnder(env.home).filter(p => path.basename(path.dirname(p)) === 'Stems'), stored);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('a dropped file that is no audio is stored and explained, and the stem stays', { skip }, async () => {
  const env = await openHostPage(browser);
  try {
    await env.page.evaluate(() => {
      setPage('sound');
      window.__toasts = [];
      const t = window.toast; window.toast = text => { window.__toasts.push(String(text)); t(text); };
    });
    const before = (await env.bridge.cmd({ cmd: 'state' }, true)).state;
    await dropFile(env.page, 'notes.wav', Buffer.from('not a recording at all'));
    await env.bridge.waitSent('dropEnd', 1);
    await waitUntil(async () => {
      await env.bridge.cmd({ cmd: 'tick', n: 3 });
      return env.page.evaluate(() => window.__toasts.includes("Couldn't read notes.wav. Try WAV, AIFF, MP3 or M4A."));
    }, 'the can\'t-read toast');
    const after = (await env.bridge.cmd({ cmd: 'state' }, true)).state;
    assert.equal(after.stemName, before.stemName);
    assert.equal(after.stemIsDemo, '1');
  } finally { await env.close(); }
});
