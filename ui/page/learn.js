// ---- the Knowledge Library's flows: documents, imports, profiles, study, taste ----

const LEARN_ACTIONS = [['more_like', '\u2665', 'More like this'], ['too_busy', '\u2212', 'Too busy'], ['too_similar', '\u2248', 'Too similar'],
  ['more_space', '\u25CC', 'More space'], ['great_ending', '\u2197', 'Great ending']];
const USE_LABELS = { exported: 'exported', kept: 'kept (\u2665)', refined: 'refined', comped: 'comped', made_original: 'used as original' };
const LEARN_DROP_MAX = 200;
const STRENGTH_START = 0.35;
const MAX_REVS = 5;
/** A document goes to the plug-in as JSON text in pieces of this many characters, with a
    pause between them: the web view reads each message whole on the plug-in's main thread. */
const LIB_PIECE_CHARS = 262144;
const LIB_PIECE_GAP_MS = 16;

const LEARN = (() => {
  /** What the page holds beside the documents: selection, filters, import progress, naming. */
  const V = {
    loaded: false, askedAt: 0, folder: '', sel: null, part: 0, ticked: new Set(), q: '', genre: '', state: '',
    shown: null, naming: null, delConfirm: false, asked: false, importing: null, counts: null, built: false, recursive: true,
    stopAt: null, useToAsk: null
  };
  const syncs = {};
  for (const key of LIB_KEYS) {
    syncs[key] = makeDocSync(key, {
      send: libSend, now: () => Date.now(), later: (fn, ms) => setTimeout(fn, ms), cancel: h => clearTimeout(h), toast,
      merged: k => afterMerge(k)
    });
  }

  // ---- the library's messages: in order, large documents in pieces both ways ----

  const out = { queue: [], timer: null };
  /** Sends a library message behind those before it; a save's document as text in pieces. */
  function libSend(msg) {
    if (msg.type !== 'librarySave' || msg.data === undefined) {
      out.queue.push(msg);
    } else {
      const text = JSON.stringify(msg.data), base = { type: 'librarySave', key: msg.key, baseRev: msg.baseRev };
      if (msg.chain) base.chain = true;
      for (let at = 0; ;) {
        let end = Math.min(text.length, at + LIB_PIECE_CHARS);
        // Never between the two halves of a character outside the BMP.
        if (end < text.length && /[\uD800-\uDBFF]/.test(text.charAt(end - 1))) end--;
        const piece = Object.assign({ text: text.slice(at, end) }, base);
        if (at === 0) piece.start = true;
        if (end < text.length) piece.more = true;
        out.queue.push(piece);
        if ((at = end) >= text.length) break;
      }
    }
    pumpOut();
  }
  function pumpOut() {
    while (out.timer === null && out.queue.length) {
      const m = out.queue.shift();
      send(m);
      if (m.more) out.timer = setTimeout(() => { out.timer = null; pumpOut(); }, LIB_PIECE_GAP_MS);
    }
  }
  /** A window that closes cannot wait between pieces. */
  function sendAllNow() {
    if (out.timer !== null) { clearTimeout(out.timer); out.timer = null; }
    while (out.queue.length) send(out.queue.shift());
  }

  // A large member comes as its JSON text, as base64 of whole UTF-8 characters: pieces first,
  // the last one in the message itself.
  const pieces = {};
  function textOf(b64) {
    let bin = '';
    try { bin = atob(b64); } catch (e) { return ''; }
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder().decode(bytes);
  }
  function onPiece(m) {
    if (!isRec(m) || typeof m.slot !== 'string' || typeof m.data !== 'string') return;
    // A first piece: what came before belongs to a message the page never received whole.
    if (m.start || !pieces[m.slot]) pieces[m.slot] = [];
    pieces[m.slot].push(m.data);
  }
  /** A message member that came as JSON text, after its pieces; any other value as it is. */
  function whole(slot, v) {
    const before = pieces[slot] || [];
    delete pieces[slot];
    if (typeof v !== 'string') return v;
    const parse = text => { try { return JSON.parse(text); } catch (e) { return undefined; } };
    const last = textOf(v), joined = before.length ? parse(before.map(textOf).join('') + last) : undefined;
    // Pieces left from a message that never arrived whole must not spoil a whole one.
    const got = joined !== undefined ? joined : parse(last);
    return got === undefined ? null : got;
  }
  const lib = () => syncs.library.doc;
  const profs = () => syncs.profiles.doc;
  const fb = () => syncs.feedback.doc;

  function afterMerge(key) {
    if (key === 'library') {
      if (V.sel && !lib().items.some(it => it.id === V.sel)) V.sel = null;
      rebuildDups(lib().items, E);
    }
    if (key === 'profiles' && V.shown && !profs().list.some(p => p.id === V.shown)) V.shown = null;
    if (key === 'feedback') retaste();
    render();
  }

  // ---- the project's learning settings ----

  /** The project's copy: {id, use, strength, snap, tasteOn, taste}; made on first use. */
  function proj() {
    if (!isRec(S.learn)) S.learn = { id: null, use: false, strength: STRENGTH_START, snap: null, tasteOn: true, taste: null };
    const l = S.learn;
    if (typeof l.strength !== 'number' || !Number.isFinite(l.strength)) l.strength = STRENGTH_START;
    l.strength = clamp(l.strength, 0, 0.6);
    if (l.tasteOn === undefined) l.tasteOn = true;
    delete l.profile;
    return l;
  }
  /** What a generation may use: the project's copy (on or off, for the A/B comparison) and its strength. */
  function projView() {
    const l = proj();
    return { id: l.id, use: !!l.use, strength: l.strength, profile: l.snap && l.snap.tables ? l.snap : null };
  }
  function hasCopy() { const l = proj(); return !!(l.snap && l.snap.tables); }
  function engineExtras() {
    const l = proj(), o = {};
    if (l.use && hasCopy() && l.strength > 0) o.learn = { profile: l.snap, strength: clamp(l.strength, 0, 0.6) };
    if (l.tasteOn && l.taste && l.taste.n > 0) o.taste = l.taste;
    return o;
  }
  function retaste() {
    const l = proj();
    if (l.tasteOn) l.taste = fb().events.length ? E.tasteFrom(fb().events) : null;
  }
  function projectChanged(regen) {
    saveStudio();
    renderChip();
    if (regen) later('generate');
  }
  function recordLast() {
    const l = proj();
    profs().lastUsed = { id: l.id, use: !!l.use, strength: l.strength };
    syncs.profiles.change();
  }

  // ---- documents ----

  function onShow() {
    if (!V.loaded || Date.now() - V.askedAt > 1500) { V.askedAt = Date.now(); libSend({ type: 'libraryLoad' }); }
    render();
  }

  /** The window is going: every change not yet saved goes to the plug-in now. */
  function saveBeforeClosing() {
    for (const key of LIB_KEYS) syncs[key].saveBeforeClosing();
    sendAllNow();
  }

  function onLoaded(m) {
    if (!isRec(m)) return;
    const first = !syncs.library.state.loaded;
    for (const key of LIB_KEYS) {
      if (!(key in m)) continue;
      const doc = whole(key, m[key]);
      if (syncs[key].state.loaded) syncs[key].reload(doc);
      else syncs[key].take(doc);
    }
    if (first && syncs.library.state.loaded) {
      const n = migrateItems(lib().items);
      if (n) {
        toast(n + ' file' + (n === 1 ? ' was' : 's were') + ' labeled \u201CLicensed to study\u201D in 0.2.0. They are now \u201CStudy only\u201D, so Commercial-safe profiles leave them out. Change any that have a commercial licence.');
        syncs.library.change();
      }
    }
    if (typeof m.folder === 'string') V.folder = m.folder;
    V.loaded = true;
    startFromLastUsed();
    rebuildDups(lib().items, E);
    retaste();
    render();
    if (V.useToAsk && 'feedback' in m) askUse();
  }

  /** A project that never chose a profile starts with the one used last. */
  function startFromLastUsed() {
    const l = proj(), last = profs().lastUsed;
    if (l.id || l.snap || !isRec(last)) return;
    const p = profs().list.find(x => x.id === last.id);
    if (!p || !p.revs.length) return;
    l.id = p.id;
    l.snap = p.revs[p.revs.length - 1];
    l.use = !!last.use;
    l.strength = typeof last.strength === 'number' ? clamp(last.strength, 0, 0.6) : STRENGTH_START;
    saveStudio();
  }

  function onSaved(m) { if (isRec(m) && syncs[m.key]) syncs[m.key].onSaved(m.rev); }
  function onConflict(m) {
    if (!isRec(m)) return;
    const data = whole('data', m.data);
    if (syncs[m.key]) syncs[m.key].onConflict(data);
  }
  function onSaveFailed(m) { if (isRec(m) && syncs[m.key]) syncs[m.key].onFailed(); }
  function libChanged() { syncs.library.change(); render(); }

  // ---- imports and drops ----

  function onItems(m) {
    if (!isRec(m)) return;
    const got = whole('items', m.items);
    let files = Array.isArray(got) ? got : [];
    // Once Cancel is pressed nothing more of that import is added; another import starts afresh.
    if (!m.dropped && V.stopAt !== null && V.stopAt !== m.import) V.stopAt = null;
    if (!m.dropped && V.stopAt !== null) files = [];
    const r = addItems(lib(), files, Date.now(), E);
    if (m.dropped) {
      // A drop is its own summary and leaves an import's progress alone.
      for (const f of files) toast(dropText(f, r));
    } else {
      const c = V.counts || (V.counts = { added: 0, already: 0, review: 0, rejected: 0 });
      c.added += r.added.length; c.already += r.already; c.review += r.review; c.rejected += r.rejected;
      V.importing = { done: numOr(m.done, 0), total: numOr(m.total, 0), id: m.import };
      // One summary, when the import has ended: stopped when it was cancelled.
      if (m.finished) {
        toast(importSummary(c, !!m.cancelled || V.stopAt !== null, typeof m.note === 'string' ? m.note : ''));
        V.importing = null;
        V.counts = null;
        V.stopAt = null;
      }
    }
    if (r.full) toast('The library holds up to 10,000 files.');
    if (r.added.length) { rebuildDups(lib().items, E); syncs.library.change(); }
    render();
  }

  function dropText(f, r) {
    const name = isRec(f) && typeof f.name === 'string' && f.name ? f.name : 'Untitled';
    const it = r.added.find(x => x.name === name);
    if (!it) return name + ' is already in the library.';
    if (it.status === 'rejected') return 'Couldn\u2019t use ' + name + ': ' + it.reason;
    if (it.status === 'review') return 'Added ' + name + ' to review: ' + it.reason;
    return 'Added ' + name + ' to the library. Label the genre and rights to include it.';
  }

  function cancelImport() {
    if (V.importing) V.stopAt = V.importing.id;
    send({ type: 'libraryCancel' });
    render();
  }

  function onDrop(files) {
    const mids = Array.from(files || []).filter(f => f && isMidiName(String(f.name)));
    if (!mids.length) { toast('Drop .mid or .midi files here. For a folder, use Import folder.'); return; }
    for (const f of mids.slice(0, LEARN_DROP_MAX)) sendDroppedFile(f, 'library');
    if (mids.length > LEARN_DROP_MAX) toast('Dropped the first 200. Use Import folder for more.');
  }

  // ---- items ----

  const itemById = id => lib().items.find(it => it.id === id) || null;
  const mayRereadItem = it => !!it.raw || canReread(it.path);

  function setTrack(it, key) {
    if (it.raw) {
      applyClips(it, Object.assign({ name: it.name, path: it.path, hash: it.id }, it.raw), key, E);
      V.part = 0;
      rebuildDups(lib().items, E);
      libChanged();
    } else if (canReread(it.path)) {
      libSend({ type: 'libraryReread', id: it.id, path: it.path, key });
      toast('Reading ' + it.name + ' again\u2026');
    }
  }

  function onReread(m) {
    if (!isRec(m)) return;
    const mf = whole('item', m.item);
    const it = itemById(m.id);
    if (!it) return;
    if (!isRec(mf) || (typeof mf.error === 'string' && mf.error)) {
      toast('Couldn\u2019t read ' + it.name + ' again' + (isRec(mf) && mf.error ? ': ' + mf.error : ' (moved or deleted?)') + '. Remove it and add it again to pick another track.');
      return;
    }
    if (typeof mf.hash === 'string' && mf.hash && mf.hash !== it.id && !it.id.startsWith('x')) {
      toast(it.name + ' has changed since you added it. Remove it and add it again.');
      return;
    }
    applyClips(it, mf, typeof m.key === 'string' ? m.key : null, E);
    V.part = 0;
    rebuildDups(lib().items, E);
    libChanged();
  }

  function removeItems(ids) {
    const set = new Set(ids);
    lib().items = lib().items.filter(it => !set.has(it.id));
    for (const id of ids) V.ticked.delete(id);
    if (V.sel && set.has(V.sel)) V.sel = null;
    rebuildDups(lib().items, E);
    libChanged();
  }

  /** The items shown: matching the genre and state filters and holding the search text. */
  function shownItems() {
    const q = V.q.trim().toLowerCase();
    return lib().items.filter(it => {
      if (V.genre === 'none' ? !!it.genre : V.genre && it.genre !== V.genre) return false;
      if (V.state && itemState(it) !== V.state) return false;
      return !q || (it.name + ' ' + it.path).toLowerCase().includes(q);
    });
  }

  // ---- profiles ----

  const profileById = id => profs().list.find(p => p.id === id) || null;
  function shownProfile() {
    const list = profs().list;
    return profileById(V.shown) || list[0] || null;
  }
  function allowedRights(p) { return p.rightsMode === 'commercial' ? ['owned', 'commercial'] : ['owned', 'commercial', 'study', 'nc']; }
  /** The clips a profile studies: ready items with allowed rights and genres, duplicates once. */
  function profileClips(p) {
    const rights = allowedRights(p), out = [];
    for (const it of lib().items) {
      if (itemState(it) !== 'ready' || !rights.includes(it.rights)) continue;
      if (p.genres.length && !p.genres.includes(it.genre)) continue;
      for (const c of it.clips) if (!c.dup) out.push({ notes: c.notes, bars: c.bars, kick: c.kick, family: it.id, genre: it.genre });
    }
    return out;
  }
  function readyBars() { return lib().items.filter(it => itemState(it) === 'ready').reduce((t, it) => t + (it.bars || 0), 0); }

  function newProfileName() { const n = profs().list.length; return 'My ' + (n ? 'profile ' + (n + 1) : 'library'); }
  function createProfile(name) {
    const now = Date.now();
    const p = { id: 'p' + E.hashSeed(name, now, Math.random()).toString(36), name: name.slice(0, 40), genres: [], rightsMode: 'personal',
      revs: [], draft: null, created: now, mod: now };
    profs().list.push(p);
    V.shown = p.id;
    syncs.profiles.change();
    return p;
  }
  function renameProfile(p, name) { p.name = name.slice(0, 40); syncs.profiles.change(); }
  function deleteProfile(p) {
    profs().list = profs().list.filter(x => x !== p);
    V.shown = null;
    V.delConfirm = false;
    syncs.profiles.change();
    toast('Deleted ' + p.name + '. Projects that used it keep their saved copy.');
    render();
  }

  function study(p) {
    if (!p) { toast('Make a profile first.'); return; }
    const clips = profileClips(p);
    if (!clips.length) {
      toast(p.genres.length ? 'No ready basslines match this profile\u2019s genres and rights. Label some files first.'
        : 'No ready basslines yet. Label the genre and rights of some files first.');
      return;
    }
    const t0 = Date.now();
    const rev = E.learnProfile(clips, { id: p.id, name: p.name, genres: p.genres, rightsMode: p.rightsMode });
    const last = p.revs.length ? p.revs[p.revs.length - 1] : null;
    rev.rev = 1 + (last && Number.isInteger(last.rev) ? last.rev : 0);
    p.draft = rev;
    syncs.profiles.change();
    toast('Studied ' + rev.stats.bars + ' bars from ' + rev.stats.files + ' file' + (rev.stats.files === 1 ? '' : 's') + ' in ' + (Date.now() - t0) + ' ms. Listen to the report, then Activate to use it.');
    render();
  }

  function activate(p) {
    if (!p || !p.draft) return;
    p.revs.push(p.draft);
    while (p.revs.length > MAX_REVS) p.revs.shift();
    const rev = p.draft;
    p.draft = null;
    const l = proj();
    Object.assign(l, { id: p.id, snap: rev, use: true });
    recordLast();
    syncs.profiles.change();
    toast(p.name + ' revision ' + rev.rev + ' is active. Generating with it.');
    render();
    projectChanged(true);
  }

  function revert(p) {
    if (!p) return;
    if (p.draft) {
      p.draft = null;
      syncs.profiles.change();
      toast('Discarded the new study. The active revision is unchanged.');
      render();
      return;
    }
    if (p.revs.length < 2) return;
    p.draft = p.revs.pop();
    const back = p.revs[p.revs.length - 1];
    const l = proj();
    if (l.id === p.id) l.snap = back;
    syncs.profiles.change();
    toast('Back to revision ' + back.rev + '. The newer one is kept as a draft until you study again.');
    render();
    projectChanged(l.id === p.id);
  }

  /** Chooses a profile for the project (null: none). False when it has nothing active. */
  function chooseProfile(id) {
    const l = proj();
    if (id === null) {
      Object.assign(l, { id: null, use: false, snap: null });
    } else {
      const p = profileById(id);
      if (!p || !p.revs.length) { toast('Study and activate this profile first.'); render(); return false; }
      Object.assign(l, { id: p.id, use: true, snap: p.revs[p.revs.length - 1] });
    }
    recordLast();
    render();
    projectChanged(true);
    return true;
  }

  /** The "Use learned knowledge" switch. */
  function setUse(on) {
    const l = proj(), p = shownProfile();
    if (!on) { l.use = false; recordLast(); render(); projectChanged(true); return true; }
    if (!hasCopy() || (p && l.id !== p.id)) return chooseProfile(p ? p.id : '');
    l.use = true;
    recordLast();
    render();
    projectChanged(true);
    return true;
  }

  function setStrength(pct, done) {
    const l = proj();
    l.strength = clamp(Math.round(pct) / 100, 0, 0.6);
    if (!done) { renderChip(); return; }
    recordLast();
    projectChanged(l.use);
  }

  // ---- taste ----

  const actionLabel = a => { const r = LEARN_ACTIONS.find(x => x[0] === a); return r ? r[2] : USE_LABELS[a] || a; };
  function cardEvent(action, card) {
    const sim = card.parts && typeof card.parts.sim === 'number' ? card.parts.sim : typeof card.sim === 'number' ? card.sim : null;
    return { t: Date.now(), action, style: card.style || '', idiom: card.idiom || '', role: card.role || '', twin: !!card.twin, sim,
      f: E.variationFeatures(card.notes, S.original, S.bars) };
  }
  function addEvent(ev) {
    const list = fb().events;
    // One key per event: a second event in the same millisecond moves on by one.
    while (list.some(e => e.t === ev.t && e.action === ev.action)) ev.t++;
    list.push(ev);
    while (list.length > LIB_MAX_EVENTS) list.shift();
    feedbackChanged();
  }
  /** Taste is recomputed from the whole list after every change, so undo is exact. */
  function feedbackChanged() {
    retaste();
    syncs.feedback.change();
    saveStudio();
    renderChip();
    renderFeedbackBar();
    render();
  }
  function feedback(action) {
    const card = later('selectedCard');
    if (!card || !Array.isArray(card.notes) || !card.notes.length) { toast('Select a variation card first, then tell Tarnwell what you think of it.'); return; }
    addEvent(cardEvent(action, card));
    const name = card.name || later('styleLabel', card.style) || 'this card';
    toast('Noted \u201C' + actionLabel(action) + '\u201D for ' + name + '. It steers the next ideas a little, more as you show it more (at most 8%). Undo takes it back.');
  }
  function undoFeedback() {
    const ev = fb().events.pop();
    if (!ev) return;
    feedbackChanged();
    toast('Took back \u201C' + actionLabel(ev.action) + '\u201D.');
  }
  function clearFeedback() {
    if (!fb().events.length) return;
    fb().events = [];
    feedbackChanged();
    toast('All taste feedback cleared.');
  }
  function setTasteOn(on) {
    const l = proj();
    l.tasteOn = !!on;
    if (on && !l.taste) retaste();
    saveStudio();
    renderChip();
    render();
  }
  function setImplicit(v) {
    fb().implicit = v;
    syncs.feedback.change();
    render();
  }

  /** A card the user exported, kept, refined, comped or made the original. */
  function used(action, card) {
    if (!card || !Array.isArray(card.notes) || !card.notes.length || !USE_LABELS[action]) return;
    const allowed = fb().implicit;
    if (allowed === false) return;
    const ev = cardEvent(action, card);
    if (allowed === true) { addEvent(ev); return; }
    if (V.asked) return;
    V.asked = true;
    // Another window may have answered since this one read the feedback: read it first.
    V.useToAsk = ev;
    libSend({ type: 'libraryLoad', keys: ['feedback'] });
  }
  function askUse() {
    const ev = V.useToAsk, allowed = fb().implicit;
    V.useToAsk = null;
    if (allowed === true) addEvent(ev);
    else if (allowed !== false) later('learnAskUse', ev);
  }
  /** The answer to the use-learning question; `said`, what the asking action told the user, is shown before it. */
  function answerUse(yes, ev, said) {
    setImplicit(yes);
    if (yes) addEvent(ev);
    toast((said ? said + ' ' : '') + (yes ? 'Tarnwell will learn from what you use. Switch it off on the Learn page.'
      : 'Not learning from what you use. You can switch it on on the Learn page.'));
  }

  function render() { if (V.built) later('renderLearnPage'); }
  function renderChip() { if (V.built) later('renderLearnChip'); }
  function renderFeedbackBar() { if (V.built) later('renderTasteBar'); }
  function init() {
    later('buildLearnPage');
    V.built = true;
    render(); renderChip(); renderFeedbackBar();
    for (const ev of ['pagehide', 'beforeunload']) window.addEventListener(ev, saveBeforeClosing);
    document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') saveBeforeClosing(); });
  }

  return {
    V, syncs, lib, profs, fb, proj: projView, settings: proj, hasCopy, engineExtras, init, onShow, onDrop, onLoaded, onItems, onSaved, onConflict, onSaveFailed, onReread,
    onPiece, cancelImport, saveBeforeClosing,
    renderChip, renderFeedbackBar, render, used, answerUse, feedback, undoFeedback, clearFeedback, setTasteOn, setImplicit,
    itemById, mayRereadItem, setTrack, removeItems, shownItems, libChanged, profileById, shownProfile, profileClips, readyBars,
    newProfileName, createProfile, renameProfile, deleteProfile, study, activate, revert, chooseProfile, setUse, setStrength, actionLabel
  };
})();
