// ---- the Knowledge Library's documents: items, signatures, stamps and the record-by-record merge ----
// Pure functions of their arguments (the engine aside), so node runs them as the page does.

const LIB_KEYS = ['library', 'profiles', 'feedback'];
const LIB_LIST = { library: 'items', profiles: 'list', feedback: 'events' };
const LIB_MAX_FILES = 10000;
const LIB_MAX_PARTS = 12;
const LIB_MAX_REMOVED = 5000;
const LIB_MAX_EVENTS = 2000;
const LIB_MAX_RAW_NOTES = 30000;
const LIB_LONG_BARS = 96;

const LIB_GENRES = [['house', 'House'], ['tech', 'Tech house'], ['deep', 'Deep house'], ['disco', 'Disco'], ['funk', 'Funk'],
  ['garage', 'UK garage'], ['pop', 'Pop'], ['melodic', 'Melodic'], ['other', 'Other']];
const LIB_RIGHTS = [
  ['owned', 'My original', 'You wrote or played it'],
  ['commercial', 'Commercial licence', 'Its licence allows commercial use'],
  ['study', 'Study only', 'You may study it but not release what comes of it'],
  ['nc', 'Non-commercial', 'Its licence allows only non-commercial use'],
  ['unknown', 'Not sure', 'You don\u2019t know its rights yet; it is left out of every study']];
/** A file's state, in order of precedence. */
const LIB_STATES = [['rejected', 'Can\u2019t use'], ['review', 'Review'], ['excluded', 'Left out'], ['dup', 'Duplicate'],
  ['labels', 'Needs labels'], ['ready', 'Ready']];

const libLabel = (table, v) => { const r = table.find(x => x[0] === v); return r ? r[1] : ''; };
const isRec = v => !!v && typeof v === 'object' && !Array.isArray(v);
const numOr = (v, d) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

function itemState(it) {
  if (it.status === 'rejected') return 'rejected';
  if (it.status === 'review') return 'review';
  if (it.excluded) return 'excluded';
  if (it.dupOf) return 'dup';
  if (!it.genre || !it.rights || it.rights === 'unknown') return 'labels';
  return 'ready';
}

/** The genre a file's path and name suggest, or "". */
function genreGuess(text) {
  const t = String(text || '').toLowerCase();
  const tests = [[/tech ?house/, 'tech'], [/deep ?house/, 'deep'], [/garage|ukg|2.?step/, 'garage'], [/disco/, 'disco'],
    [/funk/, 'funk'], [/\bpop\b/, 'pop'], [/melodic/, 'melodic'], [/house/, 'house']];
  for (const [re, g] of tests) if (re.test(t)) return g;
  return '';
}

/** A path the native side can read again: absolute on this system or with a drive letter. */
function canReread(path) { return typeof path === 'string' && (path.startsWith('/') || /^[A-Za-z]:\\/.test(path)); }

function rawNoteCount(raw) {
  let n = 0;
  for (const t of raw && Array.isArray(raw.tracks) ? raw.tracks : []) n += Array.isArray(t.notes) ? t.notes.length : 0;
  return n;
}

/** The file's tracks as the item keeps them: drum tracks reduced to the kick notes. */
function rawOf(mf) {
  const tracks = (mf.tracks || []).map(t => (t.drum ? Object.assign({}, t, { notes: (t.notes || []).filter(n => n[2] === 35 || n[2] === 36) }) : t));
  return { tracks, timeSigs: Array.isArray(mf.timeSigs) ? mf.timeSigs : [] };
}

/** Clips, status and tracks of an item from the engine's reading of its file (and a chosen track). */
function applyClips(it, mf, chosenKey, eng) {
  const r = eng.clipsFromMidi(mf, chosenKey || null);
  it.status = r.status;
  it.reason = r.reason;
  it.trackKey = r.trackKey;
  it.trackOptions = r.trackOptions.slice(0, 8).map(o => ({ key: o.key, label: o.label }));
  const partBars = r.clips.length > 1 && r.clips.length > LIB_MAX_PARTS;
  it.clips = r.clips.slice(0, LIB_MAX_PARTS).map(c => ({ part: c.part, bars: c.bars, notes: c.notes, kick: c.kick, fp: eng.clipFingerprint(c), dup: null }));
  if (partBars) it.reason = (it.reason ? it.reason + ' ' : '') + 'Long file: the first ' + LIB_LONG_BARS + ' bars are studied.';
  it.bars = it.clips.reduce((t, c) => t + c.bars, 0);
  it.notes = it.clips.reduce((t, c) => t + c.notes.length, 0);
  it.kick = it.clips.some(c => c.kick.length > 0);
  if (it.status !== 'rejected' && Array.isArray(mf.tracks) && mf.tracks.length > 1) it.raw = rawOf(mf);
  else delete it.raw;
  return it;
}

/** A new library item from a file the native reader read (or its failure record). */
function makeItem(mf, now, eng) {
  const name = typeof mf.name === 'string' && mf.name ? mf.name : 'Untitled';
  const path = typeof mf.path === 'string' ? mf.path : '';
  const id = typeof mf.hash === 'string' && mf.hash ? mf.hash : 'x' + eng.hashSeed(name, path, now).toString(36);
  const it = { id, name, path, added: now, genre: genreGuess(path + ' ' + name), rights: 'unknown', excluded: false, mod: now, dupOf: '' };
  return applyClips(it, mf, null, eng);
}

const LIB_UNREADABLE = 'Tarnwell couldn\u2019t read the notes of this file.';
/** An item, or one that can't be used when its notes defeat the reading: one file never stops a batch. */
function makeItemOrFailure(mf, now, eng) {
  try {
    return makeItem(mf, now, eng);
  } catch (e) {
    return makeItem({ name: mf.name, path: mf.path, hash: mf.hash, error: LIB_UNREADABLE }, now, eng);
  }
}

/** Marks repeated patterns: a clip seen before is a duplicate of its first owner. */
function rebuildDups(items, eng) {
  const owner = new Map();
  for (const it of items) {
    it.dupOf = '';
    if (it.status === 'rejected' || !Array.isArray(it.clips) || !it.clips.length) continue;
    let all = true, first = null;
    for (const c of it.clips) {
      if (typeof c.fp !== 'string' || !c.fp.startsWith('v2:')) c.fp = eng.clipFingerprint(c);
      const o = owner.get(c.fp);
      if (o && o !== it) { c.dup = o.id; if (!first) first = o; } else { c.dup = null; all = false; owner.set(c.fp, it); }
    }
    if (all && first) it.dupOf = first.name || 'another file';
  }
}

/** Items labelled "Licensed to study" before are "Study only" now; the count changed. */
function migrateItems(items) {
  let n = 0;
  for (const it of items) if (it.rights === 'licensed') { it.rights = 'study'; n++; }
  return n;
}

/**
 * A document with its list and defaults; null when it arrives without its list. Its records are
 * taken as they are (a message's objects belong to no one else); copying a large library would
 * double the time of every load and merge.
 */
function docFrom(key, d) {
  if (!isRec(d) || !Array.isArray(d[LIB_LIST[key]])) return null;
  const doc = Object.assign({}, d);
  if (isRec(doc.removed)) doc.removed = Object.assign({}, doc.removed);
  doc.schema = 1;
  if (!isRec(doc.removed)) doc.removed = {};
  doc[LIB_LIST[key]] = doc[LIB_LIST[key]].filter(isRec);
  if (key === 'library') {
    for (const it of doc.items) {
      if (typeof it.id !== 'string') it.id = String(it.id);
      if (typeof it.name !== 'string' || !it.name) it.name = 'Untitled';
      if (!Array.isArray(it.clips)) it.clips = [];
      if (typeof it.rights !== 'string') it.rights = 'unknown';
    }
  } else if (key === 'profiles') {
    if (!('lastUsed' in doc)) doc.lastUsed = null;
    for (const p of doc.list) { if (!Array.isArray(p.revs)) p.revs = []; if (!('draft' in p)) p.draft = null; if (!Array.isArray(p.genres)) p.genres = []; }
  }
  delete doc._rev;
  return doc;
}
function emptyDoc(key) { return docFrom(key, { [LIB_LIST[key]]: [] }); }
const revOf = d => (isRec(d) && Number.isInteger(d._rev) ? d._rev : 0);

const eventKey = e => e.t + ':' + e.action;
/** Each record's signature, by its key: what a change of that record changes. */
function docSigs(key, doc) {
  const sigs = new Map();
  if (key === 'library') {
    for (const it of doc.items) sigs.set(it.id, JSON.stringify([it.genre, it.rights, !!it.excluded, it.trackKey, it.status, it.name]));
  } else if (key === 'profiles') {
    for (const p of doc.list) sigs.set(p.id, JSON.stringify(Object.assign({}, p, { mod: 0 })));
  } else {
    for (const e of doc.events) sigs.set(eventKey(e), '1');
  }
  return sigs;
}
const recKey = (key, r) => (key === 'feedback' ? eventKey(r) : r.id);

/** Before a save: changed records get `mod` now, remembered records that are gone a removal time. */
function stampDoc(key, doc, sigs, now) {
  const cur = docSigs(key, doc);
  if (key !== 'feedback') {
    for (const r of doc[LIB_LIST[key]]) if (sigs.get(r.id) !== cur.get(r.id)) r.mod = now;
  }
  for (const k of sigs.keys()) if (!cur.has(k)) doc.removed[k] = now;
  trimRemoved(doc);
}

function trimRemoved(doc) {
  const keys = Object.keys(doc.removed);
  if (keys.length <= LIB_MAX_REMOVED) return;
  const keep = keys.sort((a, b) => doc.removed[b] - doc.removed[a]).slice(0, LIB_MAX_REMOVED);
  const o = {};
  for (const k of keep) o[k] = doc.removed[k];
  doc.removed = o;
}

const birth = r => numOr(r.mod, numOr(r.added, numOr(r.created, 0)));
/** What the merge compares: each record's signature and change time, and the removals. */
function docShape(key, doc) {
  const sigs = docSigs(key, doc), out = [];
  for (const r of doc[LIB_LIST[key]]) out.push(recKey(key, r) + '\u0000' + sigs.get(recKey(key, r)) + '\u0000' + numOr(r.mod, 0));
  return out.sort().join('\u0001') + '\u0002' + Object.keys(doc.removed).length;
}

/**
 * Merges the stored document into the page's copy, record by record: the newer change of a record
 * wins and removals are remembered. Returns {doc, differs}: `differs` when the merge holds something
 * the stored document lacks, so it has to be saved again.
 */
function mergeDocs(key, mine, storedRaw) {
  const stored = docFrom(key, storedRaw) || emptyDoc(key);
  const out = Object.assign({}, stored, mine);
  const removed = Object.assign({}, stored.removed);
  for (const k in mine.removed) removed[k] = Math.max(numOr(removed[k], 0), numOr(mine.removed[k], 0));
  out.removed = removed;
  trimRemoved(out);
  const gone = (k, time) => k in out.removed && out.removed[k] >= time;
  if (key === 'feedback') {
    const byKey = new Map();
    for (const e of stored.events) byKey.set(eventKey(e), e);
    for (const e of mine.events) byKey.set(eventKey(e), e);
    out.events = [...byKey.entries()].filter(([k]) => !(k in out.removed)).map(([, e]) => e)
      .sort((a, b) => numOr(a.t, 0) - numOr(b.t, 0)).slice(-LIB_MAX_EVENTS);
    out.implicit = mine.implicit !== undefined ? mine.implicit : stored.implicit;
    if (out.implicit === undefined) delete out.implicit;
  } else {
    const list = LIB_LIST[key];
    if (key === 'library') migrateItems(stored.items);
    const byId = new Map();
    for (const r of stored[list]) byId.set(r.id, r);
    for (const r of mine[list]) {
      const s = byId.get(r.id);
      if (!s || numOr(r.mod, 0) >= numOr(s.mod, 0)) byId.set(r.id, r);
    }
    for (const [id, r] of byId) if (gone(id, birth(r))) byId.delete(id);
    const ordered = mine[list].filter(r => byId.has(r.id)).map(r => byId.get(r.id));
    const seen = new Set(ordered.map(r => r.id));
    const rest = [...byId.values()].filter(r => !seen.has(r.id));
    if (key === 'library') rest.sort((a, b) => numOr(a.added, 0) - numOr(b.added, 0));
    out[list] = ordered.concat(rest);
    if (key === 'profiles') out.lastUsed = mine.lastUsed ? mine.lastUsed : stored.lastUsed || null;
  }
  return { doc: out, differs: docShape(key, out) !== docShape(key, stored) };
}

/** The document as it is sent to be stored: multitrack data only where it cannot be read again. */
function saveForm(key, doc) {
  if (key !== 'library') return doc;
  const items = doc.items.map(it => {
    if (!it.raw) return it;
    const keep = (it.status === 'review' || !canReread(it.path)) && rawNoteCount(it.raw) <= LIB_MAX_RAW_NOTES;
    if (keep) return it;
    const copy = Object.assign({}, it);
    delete copy.raw;
    return copy;
  });
  return Object.assign({}, doc, { items });
}

/**
 * Adds the files of one import batch to the library: a file whose content is an item already is
 * counted as there; the library stops at 10,000 files. Returns the counts and the new items.
 */
function addItems(doc, files, now, eng) {
  const r = { added: [], already: 0, review: 0, rejected: 0, full: false };
  const ids = new Set(doc.items.map(it => it.id));
  for (const mf of files) {
    if (!isRec(mf)) continue;
    if (doc.items.length >= LIB_MAX_FILES) { r.full = true; break; }
    if (typeof mf.hash === 'string' && mf.hash && ids.has(mf.hash)) { r.already++; continue; }
    const it = makeItemOrFailure(mf, now, eng);
    if (ids.has(it.id)) { r.already++; continue; }
    ids.add(it.id);
    doc.items.push(it);
    r.added.push(it);
    if (it.status === 'review') r.review++;
    if (it.status === 'rejected') r.rejected++;
  }
  return r;
}

/** The summary of an import: "Import done: 3 added, 1 already in the library." and what to do next. */
function importSummary(counts, stopped, note) {
  const parts = [counts.added + ' added'];
  if (counts.already) parts.push(counts.already + ' already in the library');
  if (counts.review) parts.push(counts.review + ' to review');
  if (counts.rejected) parts.push(counts.rejected + " can't be used");
  return (stopped ? 'Import stopped: ' : 'Import done: ') + parts.join(', ') + '.' + (note ? ' ' + note : '')
    + (counts.added ? ' Label the genre and rights to include them.' : '');
}
