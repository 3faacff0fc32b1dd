// The page against the real native side: the page host program runs the
// processor and the editor core with no window, behind the same bridge calls.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { launch, openHostPage, hostMissing, hostExe } = require('./pageEnv');
const { waitUntil } = require('./bridges');

const midiFxHostExe = path.join(path.dirname(hostExe), 'tw_page_host_TarnwellMIDI');
const skip = hostMissing;

let browser;
test.before(async () => { if (!skip) browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

const hostPage = exe => openHostPage(browser, exe);

test('the real native side answers the handshake with an init the page applies', { skip }, async () => {
  const env = await hostPage();
  try {
    const r = await env.page.evaluate(() => ({ ver: $('#ver').innerText.split('\n')[0], bpm: T.bpm, history: history.length,
      skin: document.documentElement.getAttribute('data-skin') }));
    assert.equal(r.ver, 'v1.5.12');
    assert.equal(r.history, 1, 'the first cards are the one undo step: the init itself takes none');
    assert.equal(r.skin, 'clean', 'a new plug-in state opens in clean');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('the project state is stored natively and comes back with the next init', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => { S.swing = 0.25; S.style = 'funk'; S.scMode = 'rhythm'; flushStudio(); });
    await env.bridge.waitSent('studio', 1);
    // The page starts over (as after a reload of the web view) and asks again.
    await env.page.evaluate(() => { studioBooted = false; S.swing = 0; S.style = 'groove'; delete S.scMode; send({ type: 'hello' }); });
    await env.page.waitForFunction(() => studioBooted && S.style === 'funk', null, { timeout: 20000 });
    assert.deepEqual(await env.page.evaluate(() => [S.swing, S.scMode, S.page]), [0.25, 'rhythm', 'studio']);
  } finally { await env.close(); }
});

test('a stored project that no longer parses is kept, and the user is told', { skip }, async () => {
  const env = await hostPage();
  try {
    const damaged = '{"original": [{"s": 0, "l": 4, "m": 40';
    // The page starts over first, so it saves nothing from here on: a save of its start-up
    // project (the first cards land late on a busy machine) would replace the damaged text
    // before the page asks for it. What it sent before reaches the host ahead of the command.
    // Every toast is kept: on a busy machine a later one may replace it before a poll sees it.
    await env.page.evaluate(() => {
      studioBooted = false;
      window.__toasts = []; const t = window.toast; window.toast = text => { window.__toasts.push(String(text)); t(text); };
    });
    await env.bridge.cmd({ cmd: 'pageText', which: 'studio', text: damaged }, true);
    await env.page.evaluate(() => send({ type: 'hello' }));
    await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
    await waitUntil(() => env.page.evaluate(() => window.__toasts.some(t => t.includes('could not be read'))), 'the toast');
    // Past the save delay, and a save asked for outright: the damaged text is still what is stored.
    await env.page.evaluate(() => new Promise(r => setTimeout(r, 400)));
    await env.page.evaluate(() => flushStudio());
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    const r = await env.bridge.cmd({ cmd: 'pageText', which: 'studio' }, true);
    assert.equal(r.pageText, damaged);
  } finally { await env.close(); }
});

test('a chosen skin is stored natively and opens again from init', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => setSkin('ember', 'hd-off'));
    await env.page.evaluate(() => { setSkin('clean', false); studioBooted = false; send({ type: 'hello' }); });
    await env.page.waitForFunction(() => studioBooted && skin === 'ember', null, { timeout: 20000 });
    assert.deepEqual(await env.page.evaluate(() => [hdOn, document.documentElement.getAttribute('data-hd')]), [false, 'off']);
  } finally { await env.close(); }
});

test('the timer\'s ticks drive the page\'s transport', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => { T.bpm = 0; });
    await env.bridge.cmd({ cmd: 'process', seconds: 0.1, playing: true, bpm: 96 }, true);
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(() => env.page.evaluate(() => T.bpm === 96 && T.playing === true), 'a tick with the host tempo');
  } finally { await env.close(); }
});

test('clicking an idea card makes the processor play that card\'s notes on the host\'s beat', { skip }, async () => {
  const env = await hostPage();
  try {
    const card = [{ s: 0, l: 2, m: 40, v: 0.9 }, { s: 4, l: 2, m: 43, v: 0.8 }, { s: 6, l: 1, m: 45, v: 0.7 }, { s: 10, l: 3, m: 47, v: 0.85 }];
    await env.page.evaluate(cardNotes => {
      S.bars = 1;
      S.original = [{ s: 0, l: 4, m: 36, v: 0.85 }];
      S.variations = [
        { name: 'Tarnwell Deep', style: 'deep', role: 'deep', notes: [{ s: 0, l: 8, m: 33, v: 0.85 }], parts: { sim: 0.5 } },
        { name: 'Tarnwell Groove', style: 'groove', role: 'groove', notes: cardNotes, parts: { sim: 0.4 } }
      ];
      S.selected = -1;
      drawCards();
    }, card);
    await env.bridge.clear();
    const box = await env.page.locator('#cards .card[data-i="1"] .card-mini').boundingBox();
    assert.ok(box, 'the second card is on the page');
    await env.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const sent = await env.bridge.waitSent('pattern', 1);
    assert.deepEqual(sent[0].pattern.notes.map(n => [n.step, n.m]), card.map(n => [n.s, n.m]), 'the page sent the clicked card');
    assert.equal(await env.page.evaluate(() => S.selected), 1);

    // The page host runs at 48 kHz; 4.7 s at 100 bpm is the one-bar line twice round, and a little.
    const bpm = 100, rate = 48000, barSamples = 16 * (60 / bpm / 4) * rate;
    const out = await env.bridge.cmd({ cmd: 'process', seconds: 4.7, playing: true, bpm, ppq: 0 }, true);
    const ons = out.notes.filter(n => n.kind === 'on');
    const want = [0, 1].flatMap(loop => card.map(n => ({ note: n.m, sample: loop * barSamples + n.s * (60 / bpm / 4) * rate })));
    assert.deepEqual(ons.map(n => n.note), want.map(n => n.note), 'the card\'s pitches, in order, twice round the bar');
    ons.forEach((n, i) => assert.ok(Math.abs(n.sample - want[i].sample) <= 32,
      'note ' + i + ' at sample ' + n.sample + ', expected ' + want[i].sample));
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

// ---- Audio out and files in, through the real renderer, store and reader ----

const { execFileSync } = require('child_process');
const musicDir = home => path.join(home, 'Music', 'Marrowby', 'Tarnwell');
const wavsIn = dir => (fs.existsSync(dir) ? fs.readdirSync(dir).filter(f => f.endsWith('.wav')).map(f => path.join(dir, f)) : []);
const soxi = (flag, file) => execFileSync('soxi', [flag, file]).toString().trim();
const toastText = env => env.page.evaluate(() => $('#toast').textContent);

/** A one-bar line as the page's original, shown and selected for export. */
async function oneBarLine(env) {
  await env.page.evaluate(() => {
    S.bars = 1;
    S.original = [{ s: 0, l: 3, m: 36, v: 0.9 }, { s: 4, l: 2, m: 43, v: 0.8 }, { s: 8, l: 6, m: 40, v: 0.85 }];
    S.view = 'original';
    S.selected = -1;
  });
}

test('Export WAV renders the line into the Audio folder, shows it and says so', { skip }, async () => {
  const env = await hostPage();
  try {
    await oneBarLine(env);
    await env.page.click('#bExportWav');
    await env.bridge.waitSent('saveAudio', 1);
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(async () => /^Saved .*\.wav\. Drag it from the file browser onto an audio track\.$/.test(await toastText(env)), 'the saved toast');
    const files = wavsIn(path.join(musicDir(env.home), 'MIDI', 'Audio'));
    assert.equal(files.length, 1);
    // One bar at the page host's 120 BPM and 48 kHz, as an outside reader sees it.
    assert.deepEqual([soxi('-s', files[0]), soxi('-c', files[0]), soxi('-b', files[0])], ['96000', '2', '24']);
    const desk = await env.bridge.cmd({ cmd: 'desktop' }, true);
    assert.deepEqual(desk.reveals, files);
  } finally { await env.close(); }
});

test('"Save ... as audio (WAV)" from the Apply menu saves the same way', { skip }, async () => {
  const env = await hostPage();
  try {
    await oneBarLine(env);
    await env.page.click('#bApplyMenu');
    await env.page.locator('.menu .menu-item', { hasText: 'as audio (WAV)' }).click();
    await env.bridge.waitSent('saveAudio', 1);
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(async () => (await toastText(env)).startsWith('Saved '), 'the saved toast');
    assert.equal(wavsIn(path.join(musicDir(env.home), 'MIDI', 'Audio')).length, 1);
  } finally { await env.close(); }
});

test('dragging Export WAV drags a rendered file out of the Dragged folder', { skip }, async () => {
  const env = await hostPage();
  try {
    await oneBarLine(env);
    const box = await env.page.locator('#bExportWav').boundingBox();
    await env.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await env.page.mouse.down();
    await env.page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 - 30, { steps: 5 });
    await env.page.mouse.up();
    await env.bridge.waitSent('dragAudio', 1);
    const desk = await waitUntil(async () => { const d = await env.bridge.cmd({ cmd: 'desktop' }, true); return d.drags.length ? d : null; }, 'a drag');
    const files = wavsIn(path.join(musicDir(env.home), 'MIDI', 'Dragged'));
    assert.deepEqual(desk.drags, [files]);
    assert.equal(soxi('-s', files[0]), '96000');
  } finally { await env.close(); }
});

test('the MIDI-effect build refuses to render audio with its own words', { skip: skip || (fs.existsSync(midiFxHostExe) ? false : 'no MIDI-effect page host') }, async () => {
  const env = await hostPage(midiFxHostExe);
  try {
    await oneBarLine(env);
    await env.page.evaluate(() => saveAudio(false));
    await env.bridge.waitSent('saveAudio', 1);
    await env.bridge.cmd({ cmd: 'tick', n: 2 });
    await waitUntil(async () => (await toastText(env)) ===
      "Tarnwell MIDI plays your synth, so it can't render audio. Drag the MIDI, or bounce the track in Logic.", 'the refusal');
    assert.equal(wavsIn(path.join(musicDir(env.home), 'MIDI', 'Audio')).length, 0);
  } finally { await env.close(); }
});

test('the MIDI-effect build\'s own init gives the page its name and hides the sound features', { skip: skip || (fs.existsSync(midiFxHostExe) ? false : 'no MIDI-effect page host') }, async () => {
  const env = await hostPage(midiFxHostExe);
  try {
    await waitUntil(() => env.page.evaluate(() => isMidiFx()), 'the MIDI-effect flag');
    const r = await env.page.evaluate(() => ({
      ver: $('#ver').title, tab: $('.tab[data-page="sound"]').hidden, wav: $('#bExportWav').hidden
    }));
    assert.match(r.ver, /^Tarnwell MIDI /);
    assert.equal(r.tab, true);
    assert.equal(r.wav, true);
  } finally { await env.close(); }
});

test('a MIDI file dropped on the window is stored and comes back as the import', { skip }, async () => {
  const env = await hostPage();
  try {
    await env.page.evaluate(() => { window.__imports = []; window.onImport = imp => window.__imports.push(imp); });
    // A type-0 file, 96 ticks per quarter: E1 and G1, a quarter each, starting in bar 2.
    const track = [0x83, 0x00, 0x90, 28, 100, 0x60, 0x80, 28, 0, 0x00, 0x90, 31, 127, 0x60, 0x80, 31, 0, 0x00, 0xFF, 0x2F, 0x00];
    const bytes = Buffer.from([0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
      0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, track.length, ...track]);
    await env.page.evaluate(async b64 => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), c => c.charCodeAt(0))], 'Groove.MID'));
      const target = document.elementFromPoint(700, 400) || document.body;
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, bytes.toString('base64'));
    await env.bridge.waitSent('dropEnd', 1);
    const imports = await waitUntil(async () => {
      await env.bridge.cmd({ cmd: 'tick', n: 1 });
      const got = await env.page.evaluate(() => window.__imports);
      return got.length ? got : null;
    }, 'the import');
    const round = x => Math.round(x * 1e6) / 1e6;
    imports[0].notes.forEach(n => { n.v = round(n.v); });
    assert.deepEqual(imports, [{ kind: 'midi', name: 'Groove',
      notes: [{ start: 0, end: 4, m: 28, v: round(100 / 127) }, { start: 4, end: 8, m: 31, v: 1 }] }]);
    assert.ok(fs.existsSync(path.join(musicDir(env.home), 'MIDI', 'Imported', 'Groove.MID')));
  } finally { await env.close(); }
});

test('dragging a card out and Open the MIDI folder reach the real native side and its desktop', { skip }, async () => {
  const env = await hostPage();
  try {
    const desktop = call => env.bridge.replies().filter(r => r.desktop === call);
    await env.page.evaluate(() => {
      S.variations = [{ id: 'a', seed: 1, style: 'groove', name: 'Bounce', notes: [{ s: 0, l: 2, m: 40, v: 0.9 }, { s: 4, l: 2, m: 43, v: 0.8 }], parts: { sim: 0.5 }, why: 'w' }];
      S.selected = -1;
      drawCards();
    });
    const box = await env.page.evaluate(() => { const r = $('#cards .card[data-i="0"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height - 20]; });
    await env.page.mouse.move(box[0], box[1]);
    await env.page.mouse.down();
    await env.page.mouse.move(box[0] + 40, box[1] - 40, { steps: 4 });
    await env.page.mouse.up();
    const [drag] = await waitUntil(() => desktop('drag').length && desktop('drag'), 'the drag');
    assert.equal(drag.paths.length, 1);
    assert.match(drag.paths[0], /Bounce.*\.mid$/);
    assert.ok(fs.existsSync(drag.paths[0]), drag.paths[0]);
    await env.page.evaluate(() => send({ type: 'reveal' }));
    const [shown] = await waitUntil(() => desktop('reveal').length && desktop('reveal'), 'the reveal');
    assert.match(shown.paths[0], /Marrowby\/Tarnwell\/MIDI$/);
  } finally { await env.close(); }
});
