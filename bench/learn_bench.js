'use strict';
// The Knowledge Library's page work for a large library: 2,000 files of 12 eight-bar parts.
// Times (min and median of 5, in node) of what the page does on a save (stamp, save form, JSON
// text), on a load (parse, defaults, signatures, duplicates), a merge with another window's copy,
// a study of every part, and a file at the reader's note limit taken into the library. Prints
// figures only; it never fails on time.
const path = require('node:path');
const E = require(path.join(__dirname, '../ui/engine'));
const { loadPageFiles } = require(path.join(__dirname, '../tests/engine/pageLoad'));
const P = loadPageFiles(['learn-docs.js']);

const FILES = 2000, PARTS = 12, RUNS = 5;
function library() {
  const rng = new E.Rng(7), items = [];
  for (let i = 0; i < FILES; i++) {
    const clips = [];
    for (let c = 0; c < PARTS; c++) {
      const notes = [];
      for (let s = 0; s < 128; s += rng.pick([2, 3, 4, 4, 6])) notes.push({ s, l: rng.pick([1, 2, 3]), m: rng.int(28, 48), v: Math.round(rng.next() * 100) / 100 });
      clips.push({ part: 'bars ' + (c * 8 + 1) + '–' + (c * 8 + 8), bars: 8, notes, kick: [0, 4, 8, 12], fp: '', dup: null });
    }
    items.push({ id: 'h' + i.toString(16).padStart(64, '0'), name: 'line ' + i + '.mid', path: '/home/u/Music/packs/line ' + i + '.mid', added: i,
      genre: 'house', rights: 'owned', excluded: false, status: 'ok', reason: '', trackKey: '0:1', trackOptions: [{ key: '0:1', label: 'Bass · ch 1' }],
      clips, bars: 96, notes: clips.reduce((t, c) => t + c.notes.length, 0), kick: true, mod: i, dupOf: '' });
  }
  return { schema: 1, removed: {}, items };
}
function time(fn) {
  const t = [];
  let out;
  for (let i = 0; i < RUNS; i++) { const t0 = process.hrtime.bigint(); out = fn(); t.push(Number(process.hrtime.bigint() - t0) / 1e6); }
  t.sort((a, b) => a - b);
  return { min: t[0], med: t[RUNS >> 1], out };
}

const doc = P.docFrom('library', library());
P.rebuildDups(doc.items, E);
const sigs = P.docSigs('library', doc);
const save = time(() => { P.stampDoc('library', doc, sigs, 5); return JSON.stringify({ type: 'librarySave', key: 'library', data: P.saveForm('library', doc), baseRev: 1 }); });
const text = JSON.stringify(Object.assign({ _rev: 1 }, doc));
const load = time(() => { const d = P.docFrom('library', JSON.parse(text)); P.docSigs('library', d); P.rebuildDups(d.items, E); return d; });
const other = JSON.parse(text);
other.items[5].genre = 'disco'; other.items[5].mod = 99999;
const merge = time(() => P.mergeDocs('library', doc, other));
const clips = [];
for (const it of doc.items) for (const c of it.clips) clips.push({ notes: c.notes, bars: c.bars, kick: c.kick, family: it.id, genre: it.genre });
const study = time(() => E.learnProfile(clips, { now: 1 }));
// A file at the reader's note limit as the page takes it in: 130,000 notes in one track.
const bigNotes = [];
for (let i = 0; i < 130000; i++) bigNotes.push([i / 4, i / 4 + 0.2, 28 + (i % 12), 90]);
const bigFile = { name: 'big.mid', path: '/m/big.mid', hash: 'big', ppq: 96, format: 0, timeSigs: [], lengthQ: 32500,
  tracks: [{ index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes: bigNotes }] };
const bigItem = time(() => P.addItems(P.emptyDoc('library'), [bigFile], 1, E));
const mb = (Buffer.byteLength(save.out) / 1048576).toFixed(1);
console.log('Knowledge Library page work: ' + FILES + ' files x ' + PARTS + ' parts (' + mb + ' MB of JSON a save), ms, min and median of ' + RUNS);
for (const [what, r, aim] of [['save (stamp, form, text)', save, 'aim: <= 200 ms'], ['load (parse, defaults, duplicates)', load, 'aim: none'],
  ['merge with another window', merge, 'aim: none'], ['study every part', study, 'aim: none'],
  ['a 130,000-note file taken in', bigItem, 'aim: <= 500 ms (linear in its notes)']]) {
  console.log('  ' + what.padEnd(36) + r.min.toFixed(1).padStart(9) + ' min' + r.med.toFixed(1).padStart(9) + ' median   ' + aim);
}
