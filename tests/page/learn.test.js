// The Learn page with the stand-in bridge: the table, drops, names as text, profiles and the
// learning switch, and the documents' save messages.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const HOSTILE = '<img src=x onerror="window.__xss=1">.mid';

/** Library items as a stored document holds them. */
function items(n, extra) {
  return Array.from({ length: n }, (_, i) => Object.assign({
    id: 'h' + i, name: 'line ' + i + '.mid', path: '/home/u/Music/packs/house/line ' + i + '.mid', added: i, genre: 'house', rights: 'owned',
    excluded: false, status: 'ok', reason: '', trackKey: '0:1', trackOptions: [],
    // Every item's pattern differs, so none is a duplicate.
    clips: [{ part: '', bars: 4, notes: [{ s: 0, l: 1 + Math.floor(i / 336), m: 33, v: 0.8 }, { s: 2 + (i % 14), l: 1, m: 33 + (Math.floor(i / 14) % 24), v: 0.8 }], kick: [0, 4, 8, 12] }],
    bars: 4, notes: 2, kick: true, mod: i
  }, extra ? extra(i) : {}));
}

async function learnPage(docs) {
  const env = await openPage(browser);
  await env.bridge.native(initMsg());
  await env.page.waitForFunction(() => studioBooted);
  await env.page.evaluate(() => setPage('learn'));
  await env.bridge.waitSent('libraryLoad', 1);
  await env.bridge.native(Object.assign({ type: 'libraryLoaded', folder: '/k', library: { items: [], _rev: 3 }, profiles: { list: [] }, feedback: { events: [] } }, docs || {}));
  await env.page.waitForFunction(() => LEARN.V.loaded);
  return env;
}

test('450 items draw 400 rows and the line for the 50 more; a search narrows them', async () => {
  const env = await learnPage({ library: { items: items(450), _rev: 2 } });
  try {
    const r = await env.page.evaluate(() => ({ rows: $$('#lpTable .lp-tr:not(.lp-th)').length, more: $('#lpTable .lp-more').textContent,
      tiles: $$('#lpTiles .lp-tile b').map(b => b.textContent) }));
    assert.deepEqual(r, { rows: 400, more: '50 more. Search or filter to narrow the list.', tiles: ['450', '1800', '1', '0'] });
    await env.page.fill('.lp-search', 'line 44');
    assert.equal(await env.page.evaluate(() => $$('#lpTable .lp-tr:not(.lp-th)').length), 11);
    await env.page.fill('.lp-search', 'zzz');
    assert.equal(await env.page.evaluate(() => $('#lpTable .lp-more').textContent), 'Nothing matches.');
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('file and track names are shown as text, never as markup', async () => {
  const env = await learnPage({ library: { items: items(1, () => ({ id: 'evil', name: HOSTILE, path: '/x/' + HOSTILE,
    trackOptions: [{ key: '0:1', label: '<b>Bass</b>' }, { key: '1:2', label: '<i onmouseover=1>Keys</i>' }], reason: '<script>1</script>' })), _rev: 1 } });
  try {
    await env.page.click('#lpTable .lp-tr[data-id="evil"]');
    // An import of a file with such a name, too.
    await env.bridge.native({ type: 'libraryItems', items: [{ name: HOSTILE, path: '/y/' + HOSTILE, hash: 'ee', error: 'Not a MIDI file.' }], done: 1, total: 1, finished: true });
    const r = await env.page.evaluate(() => ({
      imgs: $$('#pageLearn img, #pageLearn b b, #pageLearn i, #pageLearn script').length, xss: window.__xss === 1,
      name: $('#lpSel .lp-seltitle b').textContent, options: $$('#lpSel select[aria-label="Bass track"] option').map(o => o.textContent),
      rows: $$('#lpTable .lp-name > span').map(s => s.textContent)
    }));
    assert.equal(r.imgs, 0);
    assert.equal(r.xss, false);
    assert.equal(r.name, '<img src=x onerror="window.__xss=1">.mid');
    assert.deepEqual(r.options, ['<b>Bass</b>', '<i onmouseover=1>Keys</i>']);
    assert.equal(r.rows.filter(t => t === '<img src=x onerror="window.__xss=1">.mid').length, 2);
  } finally { await env.close(); }
});

test('a WAV dropped on the Learn page uploads nothing; .MID is taken and .midi.txt is not', async () => {
  const env = await learnPage();
  try {
    const drop = names => env.page.evaluate(list => {
      const dt = new DataTransfer();
      for (const n of list) dt.items.add(new File([new Uint8Array([77, 84, 104, 100])], n));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, names);
    await env.bridge.clear();
    await drop(['Bass.wav']);
    await env.page.waitForTimeout(100);
    assert.equal((await env.bridge.sent('dropBegin')).length, 0);
    assert.equal(await env.page.evaluate(() => $('#toast').textContent), 'Drop .mid or .midi files here. For a folder, use Import folder.');
    await drop(['LINE.MID', 'notes.midi.txt', 'b.midi']);
    const begins = await env.bridge.waitSent('dropBegin', 2);
    await env.page.waitForTimeout(100);
    assert.deepEqual((await env.bridge.sent('dropBegin')).map(m => [m.name, m.purpose]), [['LINE.MID', 'library'], ['b.midi', 'library']]);
    assert.equal(begins.length, 2);
  } finally { await env.close(); }
});

test('a drop during an import toasts its own summary and leaves the import\'s progress alone', async () => {
  const env = await learnPage();
  try {
    await env.bridge.native({ type: 'libraryItems', items: [], done: 1, total: 5, finished: false, cancelled: false, note: '' });
    const midi = { name: 'drop.mid', path: '(dropped) drop.mid', hash: 'd1', timeSigs: [], tracks: [{ index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes: [[0, 0.5, 33, 100], [1, 1.5, 36, 100]] }] };
    await env.bridge.native({ type: 'libraryItems', items: [midi], done: 1, total: 1, finished: true, dropped: true });
    const r = await env.page.evaluate(() => ({ prog: !$('#lpProg').hidden, text: $('#lpProg .lp-progt').textContent, toast: $('#toast').textContent, n: LEARN.lib().items.length }));
    assert.deepEqual(r, { prog: true, text: '1 / 5', toast: 'Added drop.mid to the library. Label the genre and rights to include it.', n: 1 });
    await env.bridge.native({ type: 'libraryItems', items: [midi], done: 5, total: 5, finished: true, cancelled: false, note: '' });
    const after = await env.page.evaluate(() => ({ prog: !$('#lpProg').hidden, toast: $('#toast').textContent }));
    assert.deepEqual(after, { prog: false, toast: 'Import done: 0 added, 1 already in the library.' });
  } finally { await env.close(); }
});

test('the first save names the revision read; a missing one is 0, never -1', async () => {
  const env = await learnPage({ library: { items: [] } });
  try {
    await env.bridge.clear();
    await env.page.evaluate(() => $$('.lp-row .btn').find(b => b.textContent === 'New').click());
    await env.page.click('text=Create');
    const [save] = await env.bridge.waitSent('librarySave', 1, 3000);
    assert.equal(save.key, 'profiles');
    assert.equal(save.baseRev, 0);
    assert.equal(save.start, true);
    assert.equal(JSON.parse(save.text).list[0].name, 'My library');
  } finally { await env.close(); }
});

/** A profile with a studied, active revision, learned by the page's engine. */
async function withProfiles(env) {
  return env.page.evaluate(() => {
    const clips = LEARN.lib().items.map(it => Object.assign({ family: it.id }, it.clips[0]));
    const rev = Object.assign(E.learnProfile(clips, { id: 'pA', name: 'Studied', now: 1 }), { rev: 1 });
    return { list: [
      { id: 'pA', name: 'Studied', genres: [], rightsMode: 'personal', revs: [rev], draft: null, created: 1, mod: 1 },
      { id: 'pB', name: 'Never studied', genres: [], rightsMode: 'personal', revs: [], draft: null, created: 2, mod: 2 }], lastUsed: null, _rev: 4 };
  });
}

test('delete needs two clicks, and switching profile in between resets it', async () => {
  const env = await learnPage({ library: { items: items(6), _rev: 1 } });
  try {
    await env.bridge.native({ type: 'libraryLoaded', library: { items: items(6), _rev: 1 }, profiles: await withProfiles(env), feedback: { events: [] } });
    await env.page.evaluate(() => { LEARN.V.askedAt = 0; LEARN.onShow(); });
    await env.page.evaluate(() => LEARN.render());
    await env.page.click('#lpDelete');
    assert.equal(await env.page.textContent('#lpDelete'), 'Really delete?');
    await env.page.selectOption('#lpStudy select', 'pB');
    assert.equal(await env.page.textContent('#lpDelete'), 'Delete');
    await env.page.click('#lpDelete');
    await env.page.click('#lpDelete');
    const r = await env.page.evaluate(() => ({ names: LEARN.profs().list.map(p => p.name), toast: $('#toast').textContent }));
    assert.deepEqual(r, { names: ['Studied'], toast: 'Deleted Never studied. Projects that used it keep their saved copy.' });
  } finally { await env.close(); }
});

test('the Influence slider stops at 60%; learning on for a never-activated profile stays off', async () => {
  const env = await learnPage({ library: { items: items(6), _rev: 1 } });
  try {
    await env.bridge.native({ type: 'libraryLoaded', library: { items: items(6), _rev: 1 }, profiles: await withProfiles(env), feedback: { events: [] } });
    await env.page.evaluate(() => { LEARN.V.shown = 'pB'; LEARN.render(); });
    // The switch offers nothing for a profile that was never activated; choosing it is refused.
    const refused = await env.page.evaluate(() => ({ ok: LEARN.setUse(true), use: LEARN.settings().use, checked: $('#lpUse input').checked,
      disabled: $('#lpUse input').disabled, toast: $('#toast').textContent }));
    assert.deepEqual(refused, { ok: false, use: false, checked: false, disabled: true, toast: 'Study and activate this profile first.' });
    await env.page.evaluate(() => setPage('studio'));
    await env.page.click('#learnChip');
    await env.page.click('.menu-item:has-text("Never studied")');
    assert.equal(await env.page.evaluate(() => [LEARN.settings().use, $('#toast').textContent].join('|')), 'false|Study and activate this profile first.');
    await env.page.evaluate(() => setPage('learn'));
    await env.page.evaluate(() => { LEARN.V.shown = 'pA'; LEARN.render(); });
    await env.page.check('#lpUse input');
    await env.page.evaluate(() => { const s = $('#lpInfluence'); s.value = '100'; s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); });
    const r = await env.page.evaluate(() => ({ v: $('#lpInfluence').value, st: LEARN.settings().strength, ex: LEARN.engineExtras().learn.strength, chip: $('#learnChip').textContent }));
    assert.deepEqual(r, { v: '60', st: 0.6, ex: 0.6, chip: 'LEARN \u00B7 Studied \u00B7 60%' });
    // Releasing the slider records it for the next project.
    await env.bridge.waitSent('librarySave', 1, 3000);
    const saved = (await env.bridge.sent('librarySave')).filter(m => m.key === 'profiles').pop();
    assert.deepEqual(JSON.parse(saved.text).lastUsed, { id: 'pA', use: true, strength: 0.6 });
  } finally { await env.close(); }
});

test('feedback needs a selected card, is counted, taken back and steers only when on', async () => {
  const env = await learnPage();
  try {
    await env.page.evaluate(() => setPage('studio'));
    // The first cards of a new project come first; the test's own card replaces them.
    await env.page.waitForFunction(() => S.variations.length > 0 && !genBusy, null, { timeout: 20000 });
    await env.page.evaluate(() => { S.variations = []; S.selected = -1; LEARN.feedback('too_busy'); });
    assert.equal(await env.page.textContent('#toast'), 'Select a variation card first, then tell Tarnwell what you think of it.');
    await env.page.evaluate(() => { S.variations = [{ style: 'groove', name: 'Groove 1', notes: S.original.slice(1), parts: { sim: 0.7 } }]; S.selected = 0; LEARN.renderFeedbackBar(); });
    await env.page.click('#tasteBar button[data-taste="more_like"]');
    const r = await env.page.evaluate(() => ({ n: LEARN.fb().events.length, taste: !!LEARN.engineExtras().taste, toast: $('#toast').textContent }));
    assert.deepEqual(r, { n: 1, taste: true, toast: 'Noted \u201CMore like this\u201D for Groove 1. It steers the next ideas a little, more as you show it more (at most 8%). Undo takes it back.' });
    await env.page.click('#tasteBar button[data-taste="undo"]');
    assert.deepEqual(await env.page.evaluate(() => [LEARN.fb().events.length, !!LEARN.engineExtras().taste, $('#toast').textContent]), [0, false, 'Took back \u201CMore like this\u201D.']);
  } finally { await env.close(); }
});

test('a first use asks once; declining records nothing and asks no more', async () => {
  const env = await learnPage();
  try {
    const card = { style: 'groove', notes: [{ s: 0, l: 2, m: 33 }] };
    await env.bridge.clear();
    await env.page.evaluate(c => { LEARN.used('exported', c); LEARN.used('kept', c); }, card);
    // The stored answer is read first; none is stored, so the question is asked.
    assert.deepEqual((await env.bridge.waitSent('libraryLoad', 1)).map(m => m.keys), [['feedback']]);
    assert.equal(await env.page.evaluate(() => $$('.lp-dialog').length), 0);
    await env.bridge.native({ type: 'libraryLoaded', feedback: asText({ events: [], _rev: 0 }) });
    assert.equal(await env.page.evaluate(() => $$('.lp-dialog').length), 1);
    await env.page.click('text=No thanks');
    await env.page.evaluate(c => LEARN.used('kept', c), card);
    assert.deepEqual(await env.page.evaluate(() => [LEARN.fb().events.length, LEARN.fb().implicit, $$('.lp-dialog').length]), [0, false, 0]);
  } finally { await env.close(); }
});

test('a profile is studied from the labelled files, activated for the project and steers the next generation', async () => {
  const env = await learnPage({ library: { items: items(8, i => (i < 2 ? { rights: 'unknown' } : {})), _rev: 1 } });
  try {
    await env.page.evaluate(() => $$('.lp-row .btn').find(b => b.textContent === 'New').click());
    await env.page.click('text=Create');
    assert.match(await env.page.textContent('#lpStudy'), /6 files · 24 bars ready for this profile/);
    await env.page.click('text=Study library');
    const drafted = await env.page.evaluate(() => ({ toast: $('#toast').textContent, tag: $('#lpStudy .lp-tag').textContent,
      report: $('#lpStudy .lp-report p').textContent, use: LEARN.settings().use }));
    assert.match(drafted.toast, /^Studied 24 bars from 6 files in \d+ ms\. Listen to the report, then Activate to use it\.$/);
    assert.equal(drafted.tag, 'New study, not active');
    assert.match(drafted.report, /^(Not enough separate sources|Checked on|On \d+ held-out)/);
    assert.equal(drafted.use, false);
    await env.page.click('text=Activate');
    const active = await env.page.evaluate(() => ({ toast: $('#toast').textContent, rev: LEARN.engineExtras().learn.profile.rev,
      strength: LEARN.engineExtras().learn.strength, chip: $('#learnChip').textContent, tag: $('#lpStudy .lp-tag').textContent }));
    assert.deepEqual(active, { toast: 'My library revision 1 is active. Generating with it.', rev: 1, strength: 0.35,
      chip: 'LEARN \u00B7 My library \u00B7 35%', tag: 'Active rev 1' });
    await env.page.waitForFunction(() => S.lastGen && S.lastGen.learned === true, null, { timeout: 20000 });
    // A new study, discarded, leaves the active revision alone.
    await env.page.click('text=Study library');
    await env.page.click('text=Discard new study');
    assert.deepEqual(await env.page.evaluate(() => [$('#toast').textContent, LEARN.engineExtras().learn.profile.rev]),
      ['Discarded the new study. The active revision is unchanged.', 1]);
  } finally { await env.close(); }
});

/** A member of a native message sent as JSON text: base64 of its UTF-8. */
const asText = v => Buffer.from(typeof v === 'string' ? v : JSON.stringify(v), 'utf8').toString('base64');

/** A file the native reader read: one bass track of `n` sixteenth notes. */
function readFile(name, n) {
  const notes = [];
  for (let i = 0; i < n; i++) notes.push([i / 4, i / 4 + 0.2, 28 + (i % 12), 90]);
  return { name, path: '/m/' + name, hash: 'h-' + name, ppq: 96, format: 0, timeSigs: [], lengthQ: n / 4,
    tracks: [{ index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes }] };
}

test('a file at the reader\'s note limit joins the library and the batch goes on', async () => {
  const env = await learnPage();
  try {
    const items = JSON.stringify([readFile('huge.mid', 130000), readFile('small.mid', 32)]);
    // As the native side sends a batch: its JSON text in pieces, then the message with the last piece.
    const cut = Math.floor(items.length / 2);
    await env.bridge.native({ type: 'libraryPiece', slot: 'items', data: asText(items.slice(0, cut)) });
    await env.bridge.native({ type: 'libraryItems', items: asText(items.slice(cut)), done: 2, total: 3, finished: false, cancelled: false, note: '', import: 1 });
    await env.bridge.native({ type: 'libraryItems', items: asText([readFile('last.mid', 16)]), done: 3, total: 3, finished: true, cancelled: false, note: '', import: 1 });
    const r = await env.page.evaluate(() => ({ items: LEARN.lib().items.map(it => [it.name, it.status, it.clips.length]), toast: $('#toast').textContent, prog: !$('#lpProg').hidden }));
    assert.deepEqual(r, { items: [['huge.mid', 'ok', 12], ['small.mid', 'ok', 1], ['last.mid', 'ok', 1]], prog: false,
      toast: 'Import done: 3 added. Label the genre and rights to include them.' });
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('Cancel: nothing of the import is added after it, and the one summary says it stopped', async () => {
  const env = await learnPage();
  try {
    const batch = (from, n) => asText(Array.from({ length: n }, (_, i) => readFile('f' + (from + i) + '.mid', 16 + ((from + i) % 7))));
    await env.bridge.native({ type: 'libraryItems', items: batch(0, 3), done: 3, total: 50, finished: false, cancelled: false, note: '', import: 4 });
    assert.equal(await env.page.textContent('#lpProg .lp-progt'), '3 / 50');
    await env.bridge.clear();
    await env.page.click('#lpProg button:has-text("Cancel")');
    await env.bridge.waitSent('libraryCancel', 1);
    // A batch already on its way when Cancel was pressed, then the end of the import.
    await env.bridge.native({ type: 'libraryItems', items: batch(3, 3), done: 6, total: 50, finished: false, cancelled: false, note: '', import: 4 });
    await env.bridge.native({ type: 'libraryItems', items: asText([]), done: 6, total: 50, finished: true, cancelled: true, note: '', import: 4 });
    const r = await env.page.evaluate(() => ({ n: LEARN.lib().items.length, toasts: window.__toasts || null, toast: $('#toast').textContent, prog: !$('#lpProg').hidden }));
    assert.deepEqual([r.n, r.toast, r.prog], [3, 'Import stopped: 3 added. Label the genre and rights to include them.', false]);
    // The next import is taken whole.
    await env.bridge.native({ type: 'libraryItems', items: batch(10, 2), done: 2, total: 2, finished: true, cancelled: false, note: '', import: 5 });
    assert.deepEqual(await env.page.evaluate(() => [LEARN.lib().items.length, $('#toast').textContent]), [5, 'Import done: 2 added. Label the genre and rights to include them.']);
  } finally { await env.close(); }
});

test('pieces of an answer that never arrived whole spoil neither the next answer nor the page', async () => {
  const env = await learnPage();
  try {
    const doc = { items: items(3), _rev: 7 }, text = JSON.stringify(doc);
    // A load whose last message was lost (the view was hidden), then a whole one, then one in pieces.
    await env.bridge.native({ type: 'libraryPiece', slot: 'library', data: asText(text.slice(0, 40)), start: true });
    await env.bridge.native({ type: 'libraryLoaded', library: asText(doc), profiles: null, feedback: null, folder: '/k' });
    assert.deepEqual(await env.page.evaluate(() => [LEARN.lib().items.length, LEARN.syncs.library.rev]), [3, 7]);
    const more = JSON.stringify({ items: items(5), _rev: 8 });
    await env.bridge.native({ type: 'libraryPiece', slot: 'library', data: asText('{"broken'), start: true });
    await env.bridge.native({ type: 'libraryPiece', slot: 'library', data: asText(more.slice(0, 100)), start: true });
    await env.bridge.native({ type: 'libraryPiece', slot: 'library', data: asText(more.slice(100, 300)) });
    await env.bridge.native({ type: 'libraryLoaded', library: asText(more.slice(300)), profiles: null, feedback: null, folder: '/k' });
    assert.deepEqual(await env.page.evaluate(() => [LEARN.lib().items.length, LEARN.syncs.library.rev]), [5, 8]);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});
