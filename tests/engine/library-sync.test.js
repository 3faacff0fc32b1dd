'use strict';
// The Learn page's document sync against a fake store that answers as the native one does
// (a save names the revision it started from; another revision is refused with the stored copy).
const test = require('node:test');
const assert = require('node:assert/strict');
const { E } = require('./fixtures');
const { loadPageFiles } = require('./pageLoad');

const P = loadPageFiles(['learn-docs.js', 'learn-sync.js']);
const plain = (x) => JSON.parse(JSON.stringify(x));

/** The native store: one document a key with its revision; replies queue until delivered. */
class FakeStore {
  constructor() { this.docs = {}; this.replies = []; this.saves = []; this.last = {}; }
  stored(key) { const d = this.docs[key]; return d ? Object.assign(JSON.parse(JSON.stringify(d.data)), { _rev: d.rev }) : { [P.LIB_LIST[key]]: [], _rev: 0 }; }
  receive(win, m) {
    if (m.type !== 'librarySave') return;
    if (this.meddle) this.meddle();
    if (this.refuse) { this.replies.push([win, 'failed', m.key]); return; }
    this.saves.push({ win: win.name, baseRev: m.baseRev, chain: !!m.chain });
    // A chained save is based on what this window's save before it made, when it made one.
    const last = (this.last[win.name] || (this.last[win.name] = {}))[m.key];
    const base = m.chain && last && last.base === m.baseRev && last.rev > 0 ? last.rev : m.baseRev;
    const rev = this.docs[m.key] ? this.docs[m.key].rev : 0;
    if (base !== -1 && base !== rev) { this.last[win.name][m.key] = { base: m.baseRev, rev: -1 }; this.replies.push([win, 'conflict', m.key, this.stored(m.key)]); return; }
    this.docs[m.key] = { data: JSON.parse(JSON.stringify(m.data)), rev: rev + 1 };
    this.last[win.name][m.key] = { base: m.baseRev, rev: rev + 1 };
    this.replies.push([win, 'saved', m.key, rev + 1]);
  }
  /** Delivers the replies, in order, until none are left; returns how many conflicts there were. */
  settle() {
    let conflicts = 0;
    while (this.replies.length) {
      const [win, what, key, x] = this.replies.shift();
      if (what === 'saved') win.sync(key).onSaved(x);
      else if (what === 'failed') win.sync(key).onFailed();
      else { conflicts++; win.sync(key).onConflict(x); }
    }
    return conflicts;
  }
}

/** One window's page: its document syncs, a clock and timers it runs by hand. */
class Window {
  constructor(name, store, clock) {
    this.name = name; this.store = store; this.clock = clock; this.timers = []; this.toasts = []; this.merges = 0;
    const io = {
      send: (m) => store.receive(this, m), now: () => clock.t,
      later: (fn, ms) => { const h = { fn, at: clock.t + ms }; this.timers.push(h); return h; },
      cancel: (h) => { this.timers = this.timers.filter((x) => x !== h); },
      toast: (t) => this.toasts.push(t), merged: () => this.merges++,
    };
    this.syncs = Object.fromEntries(P.LIB_KEYS.map((k) => [k, P.makeDocSync(k, io)]));
  }
  sync(key) { return this.syncs[key]; }
  load() { for (const k of P.LIB_KEYS) this.syncs[k].take(this.store.stored(k)); }
  /** Runs the timers that are due by now + ms. */
  wait(ms) {
    this.clock.t += ms;
    for (const h of this.timers.filter((x) => x.at <= this.clock.t)) { this.timers = this.timers.filter((x) => x !== h); h.fn(); }
  }
  lib() { return this.syncs.library.doc; }
  item(id) { return this.lib().items.find((it) => it.id === id); }
}

const file = (i) => ({ name: 'line' + i + '.mid', path: '/music/line' + i + '.mid', hash: 'h' + i, timeSigs: [[0, 4, 4]],
  tracks: [{ index: 0, channel: 1, program: 33, name: 'Bass', drum: false, notes: Array.from({ length: 8 }, (_, k) => [k * 0.5 + (i % 3) * 0.25, k * 0.5 + 0.4, 33 + k + i, 100]) }] });

/** A store holding three files, and two windows that read it. */
function twoWindows() {
  const store = new FakeStore(), clock = { t: 1000 };
  const seed = new Window('seed', store, clock);
  seed.load();
  P.addItems(seed.lib(), [file(1), file(2), file(3)], clock.t, E);
  seed.sync('library').saveNow();
  store.settle();
  const a = new Window('a', store, clock), b = new Window('b', store, clock);
  a.load(); b.load();
  return { store, clock, a, b };
}

test('two windows label different files at once: both labels survive after one conflict', () => {
  const { store, a, b } = twoWindows();
  a.item('h1').genre = 'house'; a.sync('library').change();
  b.item('h2').rights = 'owned'; b.sync('library').change();
  a.wait(400); b.wait(0);
  assert.equal(store.settle(), 1);
  const stored = store.stored('library');
  assert.equal(stored.items.find((it) => it.id === 'h1').genre, 'house');
  assert.equal(stored.items.find((it) => it.id === 'h2').rights, 'owned');
  assert.equal(b.item('h1').genre, 'house', 'the window that merged has both');
  assert.equal(b.sync('library').rev, stored._rev);
  assert.equal(b.merges, 1);
});

test('a removal after a relabel wins; a relabel after the removal brings the file back', () => {
  for (const removalLater of [true, false]) {
    const { store, clock, a, b } = twoWindows();
    const relabel = () => { a.item('h3').genre = 'disco'; a.sync('library').change(); a.wait(400); };
    const remove = () => { b.lib().items = b.lib().items.filter((it) => it.id !== 'h3'); b.sync('library').change(); b.wait(400); };
    if (removalLater) { relabel(); clock.t += 50; remove(); } else { remove(); clock.t += 50; relabel(); }
    store.settle();
    const ids = store.stored('library').items.map((it) => it.id);
    assert.equal(ids.includes('h3'), !removalLater, removalLater ? 'the later removal wins' : 'the later relabel brings it back');
    const st = store.stored('library');
    if (!removalLater) assert.equal(st.items.find((it) => it.id === 'h3').genre, 'disco');
  }
});

test('a save asked while one is in flight goes out once, right after, with the new revision', () => {
  const { store, a } = twoWindows();
  const before = store.saves.length, rev = store.docs.library.rev;
  a.item('h1').genre = 'funk'; a.sync('library').change(); a.wait(400);
  a.item('h2').genre = 'pop'; a.sync('library').change(); a.wait(400);
  a.item('h3').genre = 'pop'; a.sync('library').change(); a.wait(400);
  assert.equal(store.saves.length - before, 1, 'only the first is on its way');
  store.settle();
  const mine = store.saves.slice(before);
  assert.deepEqual(mine.map((s) => s.baseRev), [rev, rev + 1]);
  assert.equal(store.settle(), 0);
  assert.equal(store.stored('library').items.find((it) => it.id === 'h3').genre, 'pop');
  assert.equal(a.sync('library').pending(), false);
});

test('a first save names revision 0, so it never overwrites a document another window stored', () => {
  const store = new FakeStore(), clock = { t: 5 };
  const a = new Window('a', store, clock), b = new Window('b', store, clock);
  a.load(); b.load();
  P.addItems(a.lib(), [file(1)], clock.t, E); a.sync('library').saveNow();
  P.addItems(b.lib(), [file(2)], clock.t, E); b.sync('library').saveNow();
  assert.deepEqual(store.saves.map((s) => s.baseRev), [0, 0]);
  assert.equal(store.settle(), 1);
  assert.deepEqual(store.stored('library').items.map((it) => it.id).sort(), ['h1', 'h2']);
});

test('seven conflicts in a row give up with the message; the changes stay for the next save', () => {
  const { store, clock, a } = twoWindows();
  let other = 0;
  // Another window saves just before each of this window's saves.
  store.meddle = () => { const d = store.docs.library; d.rev++; d.data.items[1].mod = clock.t + 1000 + other; d.data.items[1].genre = 'g' + other++; };
  a.item('h1').genre = 'deep'; a.sync('library').saveNow();
  assert.equal(store.settle(), 7);
  assert.deepEqual(a.toasts, [P.LIB_GAVE_UP]);
  assert.equal(a.sync('library').state.inFlight, false);
  assert.equal(a.sync('library').pending(), true, 'the change is still owed');
  assert.equal(a.item('h1').genre, 'deep');
  store.meddle = null;
  a.sync('library').saveNow();
  assert.equal(store.settle(), 0);
  assert.equal(store.stored('library').items.find((it) => it.id === 'h1').genre, 'deep');
});

test('adding a file whose content is already there counts it as already there', () => {
  const { a } = twoWindows();
  const r = P.addItems(a.lib(), [file(2), Object.assign(file(9), {}), { name: 'bad.mid', path: '/bad.mid', hash: '', error: 'Not a MIDI file.' }], 1, E);
  assert.equal(r.already, 1);
  assert.deepEqual(plain(r.added.map((it) => it.status)), ['ok', 'rejected']);
  assert.match(r.added[1].id, /^x[0-9a-z]+$/);
  assert.equal(P.importSummary(Object.assign({}, r, { added: r.added.length }), false, ''), "Import done: 2 added, 1 already in the library, 1 can't be used. Label the genre and rights to include them.");
});

test('feedback merges by event, removals remembered; the stored multitrack data only where it cannot be read again', () => {
  const mine = P.docFrom('feedback', { events: [{ t: 1, action: 'more_like' }, { t: 3, action: 'too_busy' }], removed: { '2:kept': 9 }, implicit: true });
  const m = P.mergeDocs('feedback', mine, { events: [{ t: 2, action: 'kept' }, { t: 4, action: 'more_space' }], implicit: false, _rev: 4 });
  assert.deepEqual(plain(m.doc.events.map((e) => e.t)), [1, 3, 4]);
  assert.equal(m.doc.implicit, true);
  assert.equal(m.differs, true);
  const doc = P.docFrom('library', { items: [
    { id: 'a', name: 'a', path: '/x/a.mid', status: 'ok', raw: { tracks: [{ notes: [[0, 1, 30, 1]] }] } },
    { id: 'b', name: 'b', path: '(dropped) b.mid', status: 'ok', raw: { tracks: [{ notes: [[0, 1, 30, 1]] }] } },
    { id: 'c', name: 'c', path: '/x/c.mid', status: 'review', raw: { tracks: [{ notes: Array(30001).fill([0, 1, 30, 1]) }] } }] });
  assert.deepEqual(plain(P.saveForm('library', doc).items.map((it) => !!it.raw)), [false, true, false]);
  assert.equal(doc.items[0].raw !== undefined, true, 'the page keeps its copy');
});

test('items labelled licensed before are study only after a merge; genres are guessed from path and name', () => {
  const mine = P.emptyDoc('library');
  const m = P.mergeDocs('library', mine, { items: [{ id: 'q', name: 'q', rights: 'licensed', added: 1 }], _rev: 2 });
  assert.equal(m.doc.items[0].rights, 'study');
  const cases = [['/packs/Tech House/a.mid', 'tech'], ['deephouse 1.mid', 'deep'], ['UKG roller.mid', 'garage'], ['2-step.mid', 'garage'],
    ['Disco Funk.mid', 'disco'], ['popcorn.mid', ''], ['my pop line.mid', 'pop'], ['House.mid', 'house'], ['x.mid', '']];
  for (const [text, g] of cases) assert.equal(P.genreGuess(text), g, text);
});

test('coming back to the page: a pending save merges and waits; otherwise local changes are stamped, merged and saved', () => {
  const { store, clock, a, b } = twoWindows();
  clock.t += 10;
  // B changes a file, and A comes back to the page while its own change waits to be saved.
  b.item('h2').genre = 'funk'; b.sync('library').saveNow(); store.settle();
  a.item('h1').genre = 'pop'; a.sync('library').change();
  a.sync('library').reload(store.stored('library'));
  assert.equal(a.item('h2').genre, 'funk');
  assert.equal(a.sync('library').rev, store.docs.library.rev);
  const before = store.saves.length;
  a.wait(400);
  assert.equal(store.settle(), 0, 'the wait ends in one save with the revision just read');
  assert.equal(store.saves.length - before, 1);
  // Unsaved local edits made without a change call are found by their signatures when the page comes back.
  clock.t += 10;
  b.item('h3').rights = 'study';
  b.sync('library').reload(store.stored('library'));
  assert.equal(b.item('h1').genre, 'pop');
  assert.equal(store.settle(), 0);
  assert.equal(store.stored('library').items.find((it) => it.id === 'h3').rights, 'study');
  // Nothing new on either side: coming back sends nothing.
  const n = store.saves.length;
  a.sync('library').reload(store.stored('library'));
  assert.equal(store.saves.length, n);
});

test('a refused save keeps the change owed: coming back to the page sends it, and nothing is lost', () => {
  const { store, a } = twoWindows();
  store.refuse = true;
  a.item('h1').genre = 'disco'; a.sync('library').change(); a.wait(400);
  store.settle(); store.refuse = false;
  assert.equal(a.sync('library').pending(), true);
  a.sync('library').reload(store.stored('library'));
  store.settle();
  assert.equal(store.stored('library').items.find((it) => it.id === 'h1').genre, 'disco');
  assert.equal(a.sync('library').pending(), false);
});

test('a closing window sends what waits, and a change made while a save is on its way goes chained behind it', () => {
  const { store, a } = twoWindows();
  // Waiting: it goes at once.
  a.item('h1').genre = 'funk'; a.sync('library').change();
  a.sync('library').saveBeforeClosing();
  assert.equal(a.timers.length, 0);
  // On its way, with a later change: both are stored, the second on the revision the first made.
  a.item('h2').genre = 'pop'; a.sync('library').change();
  a.sync('library').saveBeforeClosing();
  assert.deepEqual(store.saves.slice(-2).map((x) => x.chain), [false, true]);
  assert.equal(store.settle(), 0);
  const stored = store.stored('library');
  assert.deepEqual([stored.items.find((it) => it.id === 'h1').genre, stored.items.find((it) => it.id === 'h2').genre], ['funk', 'pop']);
  // Nothing owed: nothing is sent.
  const n = store.saves.length;
  a.sync('library').saveBeforeClosing();
  assert.equal(store.saves.length, n);
});

test('a merge drops a record whose removal is at or after its last change, and keeps one changed after it', () => {
  // A profile changed at 100 in the stored document; the page's copy removed it at some time.
  const stored = { list: [{ id: 'p1', name: 'House', mod: 100 }, { id: 'p2', name: 'Funk', mod: 50 }], lastUsed: null };
  for (const [removedAt, kept] of [[99, true], [100, false], [101, false]]) {
    const mine = P.docFrom('profiles', { list: [], removed: { p1: removedAt }, lastUsed: null });
    const { doc } = P.mergeDocs('profiles', mine, JSON.parse(JSON.stringify(stored)));
    assert.deepEqual(doc.list.map((p) => p.id), kept ? ['p1', 'p2'] : ['p2'], 'removed at ' + removedAt);
  }
  // A record without a change time counts from when it was added.
  const added = { items: [{ id: 'f1', name: 'a.mid', added: 40, clips: [], rights: 'own' }] };
  for (const [removedAt, kept] of [[39, true], [40, false]]) {
    const { doc } = P.mergeDocs('library', P.docFrom('library', { items: [], removed: { f1: removedAt } }), JSON.parse(JSON.stringify(added)));
    assert.equal(doc.items.length, kept ? 1 : 0, 'library item removed at ' + removedAt);
  }
});
