'use strict';
// The Knowledge Library's page work for a large library: 2,000 files of 12 eight-bar parts.
// Times (median of 5, in node) of what the page does on a save (stamp, save form, JSON text),
// on a load (parse, defaults, signatures, duplicates), a merge with another window's copy, and a
// study of every part. Prints figures only; it never fails on time.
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
  return { med: t[RUNS >> 1], out };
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
const mb = (Buffer.byteLength(save.out) / 1048576).toFixed(1);
console.log('Knowledge Library page work: ' + FILES + ' files x ' + PARTS + ' parts (' + mb + ' MB of JSON a save), median ms of ' + RUNS + '; aim: a save under 200 ms');
for (const [what, r] of [['save (stamp, form, text)', save], ['load (parse, defaults, duplicates)', load], ['merge with another window', merge], ['study every part', study]]) {
  console.log('  ' + what.padEnd(36) + r.med.toFixed(1).padStart(9));
}
