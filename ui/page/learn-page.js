// ---- the Learn page, the learning chip and the taste bar: drawn from LEARN's data ----
// Names of files, tracks and profiles always go in as text (makeEl, textContent).

const LEARN_ROWS = 400;
const LV = () => LEARN.V;

/** Gives an element the id under which the tooltip tables know it. */
function withId(el, id) { el.id = id; return el; }

function lbtn(text, tip, fn, cls) {
  const b = makeEl('button', cls || 'btn', text);
  b.type = 'button';
  if (tip) b.title = tip;
  if (fn) b.addEventListener('click', fn);
  return b;
}
function lselect(options, value, fn, label) {
  const s = makeEl('select');
  if (label) s.setAttribute('aria-label', label);
  for (const [v, t] of options) { const o = makeEl('option', null, t); o.value = v; s.appendChild(o); }
  s.value = value;
  if (fn) s.addEventListener('change', () => fn(s.value));
  return s;
}
function lswitch(text, tip, on, fn) {
  const l = makeEl('label', 'lswitch');
  if (tip) l.title = tip;
  const c = makeEl('input');
  c.type = 'checkbox';
  c.checked = !!on;
  c.addEventListener('change', () => fn(c.checked, c));
  l.append(c, makeEl('span', null, text));
  return l;
}
function panelHead(num, title, hint) {
  const h = makeEl('div', 'lp-head');
  h.append(makeEl('span', 'lp-badge', num), makeEl('h3', null, title));
  if (hint) h.appendChild(makeEl('span', 'lp-hint', hint));
  return h;
}
const shortFolder = path => {
  const parts = String(path || '').split(/[\\/]/).filter(Boolean);
  const dirs = parts.slice(0, -1);
  return parts.length > 3 ? '\u2026/' + dirs.slice(-2).join('/') : dirs.join('/');
};

/** Builds the page once: the head, the three columns and their fixed controls. */
function buildLearnPage() {
  const page = $('#pageLearn');
  if (!page) return;
  const head = makeEl('div', 'lp-top panel');
  const words = makeEl('div', 'lp-words');
  words.append(makeEl('div', 'lp-kicker', 'Build your own musical knowledge'), makeEl('h2', null, 'Knowledge Library'),
    makeEl('p', null, 'Study the basslines you love. Tarnwell learns their rhythm and note moves as statistics and uses them to rank its ideas. It never copies a phrase.'));
  const tiles = makeEl('div', 'lp-tiles');
  tiles.id = 'lpTiles';
  head.append(words, tiles, lbtn('Folder', 'Open the folder where the library, profiles and feedback are stored', () => send({ type: 'libraryReveal' })));

  const coll = makeEl('div', 'lp-col lp-coll panel');
  const collHead = panelHead('01', 'Your bassline collection', '');
  const where = makeEl('span', 'lp-hint');
  where.id = 'lpWhere';
  collHead.appendChild(where);
  coll.appendChild(collHead);
  const bar = makeEl('div', 'lp-row');
  bar.append(withId(lbtn('Add MIDI', '', () => send({ type: 'libraryChooseFiles' })), 'lAdd'),
    withId(lbtn('Import folder', '', () => send({ type: 'libraryChooseFolder', recursive: LV().recursive })), 'lFolder'),
    lswitch('Subfolders', 'Also import the folders inside it', true, on => { LV().recursive = on; }));
  const prog = makeEl('div', 'lp-prog');
  prog.id = 'lpProg';
  prog.hidden = true;
  const meter = makeEl('progress');
  prog.append(meter, makeEl('span', 'lp-progt'), lbtn('Cancel', 'Stop the import', () => LEARN.cancelImport()));
  const filters = makeEl('div', 'lp-row');
  const search = withId(makeEl('input', 'lp-search'), 'lSearch');
  search.type = 'search';
  search.placeholder = 'Search names and folders';
  search.setAttribute('aria-label', 'Search names and folders');
  search.addEventListener('input', () => { LV().q = search.value; renderLearnTable(); });
  filters.append(search,
    withId(lselect([['', 'All genres']].concat(LIB_GENRES, [['none', 'No genre yet']]), '', v => { LV().genre = v; renderLearnTable(); }, 'Genre filter'), 'lGenreF'),
    withId(lselect([['', 'Any status'], ['ready', 'Ready'], ['labels', 'Needs labels'], ['review', 'Review'], ['dup', 'Duplicate'], ['excluded', 'Left out'], ['rejected', 'Can\u2019t use']],
      '', v => { LV().state = v; renderLearnTable(); }, 'Status filter'), 'lStatusF'));
  const table = makeEl('div', 'lp-table');
  table.id = 'lpTable';
  const bulk = makeEl('div', 'lp-row lp-bulk');
  bulk.id = 'lpBulk';
  const strip = makeEl('div', 'lp-drop', 'Drop MIDI files here, or a whole folder with Import folder');
  strip.id = 'lpDrop';
  coll.append(bar, prog, filters, table, bulk, strip);

  const mid = makeEl('div', 'lp-col lp-mid');
  const selP = makeEl('div', 'panel lp-sel');
  selP.id = 'lpSel';
  const tasteP = makeEl('div', 'panel lp-taste');
  tasteP.id = 'lpTaste';
  mid.append(selP, tasteP);
  const studyP = makeEl('div', 'lp-col panel lp-study');
  studyP.id = 'lpStudy';
  page.replaceChildren(head, coll, mid, studyP);
  buildBulkBar(bulk);
  placeLearnControls();
}

/** The collection's promise about where files stay, in the words of the system it runs on. */
function renderLearnPlatform() {
  const where = $('#lpWhere');
  if (where) where.textContent = 'Nothing leaves ' + systemWords().yourComputer + '.';
}

function buildBulkBar(bulk) {
  const all = withId(lbtn('All shown', '', () => {
    const shown = LEARN.shownItems(), V = LV();
    const every = shown.length && shown.every(it => V.ticked.has(it.id));
    for (const it of shown) { if (every) V.ticked.delete(it.id); else V.ticked.add(it.id); }
    renderLearnTable();
  }), 'lAll');
  const count = makeEl('span', 'lp-count');
  count.id = 'lpCount';
  const g = withId(lselect([['', 'Genre\u2026']].concat(LIB_GENRES), '', null, 'Genre to apply'), 'lBulkGenre');
  const r = withId(lselect([['', 'Rights\u2026']].concat(LIB_RIGHTS.map(x => [x[0], x[1]])), '', null, 'Rights to apply'), 'lBulkRights');
  const apply = withId(lbtn('Apply', '', () => {
    if (!g.value && !r.value) { toast('Pick a genre or rights to apply.'); return; }
    const items = LEARN.lib().items.filter(it => LV().ticked.has(it.id));
    for (const it of items) { if (g.value) it.genre = g.value; if (r.value) it.rights = r.value; }
    LEARN.libChanged();
    toast('Labeled ' + plural(items.length, 'file') + '.');
  }), 'lBulkApply');
  const remove = lbtn('Remove', 'Remove the ticked files from the library (the files on disk stay)', () => {
    const ids = [...LV().ticked].filter(id => LEARN.itemById(id));
    if (!ids.length) return;
    LEARN.removeItems(ids);
    toast('Removed ' + ids.length + ' from the library. Profiles you already studied keep their statistics until you study again.');
  });
  bulk.append(all, count, g, r, apply, remove);
}

/** The learning chip and the taste bar, above the cards on the Variations page. */
function placeLearnControls() {
  const tools = $('.studio .card-tools');
  if (!tools || $('#learnChip')) return;
  const chip = lbtn('LEARN \u00B7 off', '', e => learnChipMenu(e), 'chip learn-chip');
  chip.id = 'learnChip';
  const bar = makeEl('div', 'taste-bar');
  bar.id = 'tasteBar';
  const label = makeEl('span', 'plabel', 'Taste');
  label.title = 'Teach Tarnwell your taste from the selected card. Only what you click counts; Undo takes it back.';
  bar.appendChild(label);
  for (const [a, icon, text] of LEARN_ACTIONS) {
    const b = lbtn(icon, text + ': teaches your taste from the selected card (a small nudge, at most 8%)', () => LEARN.feedback(a), 'btn icon');
    b.dataset.taste = a;
    b.setAttribute('aria-label', text);
    bar.appendChild(b);
  }
  const undo = lbtn('\u21B6', 'Take back the last feedback', () => LEARN.undoFeedback(), 'btn icon');
  undo.dataset.taste = 'undo';
  bar.appendChild(undo);
  tools.append(chip, bar);
}

function renderLearnChip() {
  const chip = $('#learnChip');
  if (!chip) return;
  const l = LEARN.settings(), on = !!(l.use && LEARN.hasCopy());
  const pct = Math.round(l.strength * 100);
  const name = on ? l.snap.name || 'profile' : '';
  chip.textContent = on ? 'LEARN \u00B7 ' + name + ' \u00B7 ' + pct + '%' : 'LEARN \u00B7 off';
  chip.classList.toggle('on', on);
  chip.setAttribute('aria-pressed', on ? 'true' : 'false');
  const taste = l.tasteOn && l.taste && l.taste.n > 0;
  chip.title = on ? 'Variations are ranked with ' + name + ' (rev ' + l.snap.rev + ') at ' + pct + '% influence.' + (taste ? ' Your feedback counts too.' : '') + ' Click to change.'
    : 'No learned knowledge. Click to choose a profile.';
}

function learnChipMenu(e) {
  const l = LEARN.settings(), on = !!(l.use && LEARN.hasCopy());
  const items = [{ t: 'Default (no learning)', s: on ? '' : 'in use', f: () => LEARN.chooseProfile(null) }];
  for (const p of LEARN.profs().list) {
    const last = p.revs[p.revs.length - 1];
    const used = on && l.id === p.id;
    items.push({ t: p.name, s: last ? (used ? 'in use \u00B7 ' : '') + 'rev ' + last.rev + ' \u00B7 ' + last.stats.bars + ' bars' : 'not studied yet', f: () => LEARN.chooseProfile(p.id) });
  }
  if (on) {
    items.push('-');
    for (const v of [20, 35, 50]) items.push({ t: 'Influence ' + v + '%', s: Math.round(l.strength * 100) === v ? 'current' : '', f: () => LEARN.setStrength(v, true) });
  }
  const gen = S.lastGen && typeof S.lastGen === 'object' && typeof S.lastGen.seed === 'number' ? S.lastGen : null;
  if (LEARN.hasCopy() && gen) {
    const next = !gen.learned;
    items.push({ t: 'A/B: same ideas with learning ' + (next ? 'ON' : 'OFF'), s: 'Same seed and settings; only the learned ranking changes', f: () => {
      toast(next ? 'B: ' + l.snap.name + ' at ' + Math.round(l.strength * 100) + '%, same seed.' : 'A: learning off, same seed. Compare with the learned set.');
      later('generate', gen.style || undefined, { seed: gen.seed, learn: next });
    } });
  }
  items.push({ t: 'Open the Learn page', f: () => setPage('learn') });
  const r = e.currentTarget.getBoundingClientRect();
  showMenu(items, r.left, r.bottom + 4);
}

function renderTasteBar() {
  const bar = $('#tasteBar');
  if (!bar) return;
  const card = later('selectedCard');
  const has = !!(card && Array.isArray(card.notes) && card.notes.length);
  for (const b of $$('button[data-taste]', bar)) b.disabled = b.dataset.taste === 'undo' ? !LEARN.fb().events.length : !has;
}

function renderLearnPage() {
  if (!$('#pageLearn') || !$('#lpTiles')) return;
  renderLearnTiles();
  renderLearnProgress();
  renderLearnTable();
  renderLearnSelected();
  renderLearnTaste();
  renderLearnStudy();
  renderTasteBar();
}

function renderLearnTiles() {
  const items = LEARN.lib().items;
  const ready = items.filter(it => itemState(it) === 'ready');
  const p = LEARN.shownProfile();
  const bars = p ? LEARN.profileClips(p).reduce((t, c) => t + c.bars, 0) : LEARN.readyBars();
  const tile = (v, label, small) => { const t = makeEl('div', 'lp-tile'); t.append(makeEl('b', null, v), makeEl('span', null, label), makeEl('small', null, small)); return t; };
  $('#lpTiles').replaceChildren(
    tile(ready.length, 'Ready basslines', items.length + ' in the library'),
    tile(bars, 'Bars to study', p ? 'for ' + p.name : 'all ready files'),
    tile(new Set(ready.map(it => it.genre)).size, 'Genres', 'you set the labels'),
    tile(items.filter(it => ['review', 'labels'].includes(itemState(it))).length, 'Need you', 'review or labels'));
}

function renderLearnProgress() {
  const box = $('#lpProg'), run = LV().importing;
  box.hidden = !run;
  if (!run) return;
  const meter = $('progress', box);
  meter.max = Math.max(1, run.total);
  meter.value = run.done;
  $('.lp-progt', box).textContent = run.done + ' / ' + (run.total > 0 ? run.total : '\u2026');
}

function renderLearnTable() {
  const box = $('#lpTable');
  if (!box) return;
  const V = LV(), all = LEARN.lib().items, shown = LEARN.shownItems();
  const showCount = () => { $('#lpCount').textContent = V.ticked.size ? V.ticked.size + ' ticked' : shown.length + ' shown'; };
  showCount();
  if (!all.length) {
    box.replaceChildren(makeEl('p', 'lp-empty-h', 'Your library is empty.'),
      makeEl('p', 'lp-empty', 'Add bass MIDI files you made or have the right to study: your own lines, sample-pack MIDI, files you were given. Tarnwell reads the bass part, splits long files into 8-bar parts, and studies only the files you label.'));
    return;
  }
  const rows = [];
  const head = makeEl('div', 'lp-tr lp-th');
  head.append(makeEl('span'), makeEl('span', null, 'Name'), makeEl('span', null, 'Bars'), makeEl('span', null, 'Genre'), makeEl('span', null, 'Rights'), makeEl('span', null, 'Status'));
  rows.push(head);
  for (const it of shown.slice(0, LEARN_ROWS)) {
    const r = makeEl('div', 'lp-tr' + (it.id === V.sel ? ' sel' : ''));
    r.dataset.id = it.id;
    const tick = makeEl('input');
    tick.type = 'checkbox';
    tick.checked = V.ticked.has(it.id);
    tick.setAttribute('aria-label', 'Tick ' + it.name);
    tick.addEventListener('click', e => { e.stopPropagation(); if (tick.checked) V.ticked.add(it.id); else V.ticked.delete(it.id); showCount(); });
    const name = makeEl('span', 'lp-name');
    name.append(makeEl('span', null, it.name), makeEl('small', null, shortFolder(it.path)));
    const st = itemState(it);
    r.append(tick, name, makeEl('span', null, it.bars ? it.bars : '\u2014'), makeEl('span', null, libLabel(LIB_GENRES, it.genre) || '\u2014'),
      makeEl('span', null, libLabel(LIB_RIGHTS, it.rights)), makeEl('span', 'lp-state st-' + st, libLabel(LIB_STATES, st)));
    r.addEventListener('click', () => { V.sel = it.id; V.part = 0; renderLearnTable(); renderLearnSelected(); });
    rows.push(r);
  }
  if (shown.length > LEARN_ROWS) rows.push(makeEl('p', 'lp-more', (shown.length - LEARN_ROWS) + ' more. Search or filter to narrow the list.'));
  else if (!shown.length) rows.push(makeEl('p', 'lp-more', 'Nothing matches.'));
  box.replaceChildren(...rows);
}

function renderLearnSelected() {
  const box = $('#lpSel');
  const it = LEARN.itemById(LV().sel);
  const parts = [panelHead('', 'Selected bassline')];
  if (!it) {
    parts.push(makeEl('p', 'lp-hint', 'Click a file in the list to hear what Tarnwell read from it, pick the bass track if needed, and set its genre and rights.'));
    box.replaceChildren(...parts);
    return;
  }
  const st = itemState(it);
  const title = makeEl('div', 'lp-seltitle');
  title.append(makeEl('b', null, it.name), makeEl('span', 'lp-state st-' + st, libLabel(LIB_STATES, st)));
  parts.push(title, makeEl('small', 'lp-path', it.path));
  const why = st === 'dup' ? 'The same pattern as ' + it.dupOf + '. Studied once, not twice.' : it.reason;
  if (why) parts.push(makeEl('p', 'lp-reason' + (st === 'rejected' ? ' bad' : ''), why));
  if (Array.isArray(it.trackOptions) && it.trackOptions.length > 1 && LEARN.mayRereadItem(it)) {
    const row = makeEl('div', 'lp-row');
    const sel = lselect(it.trackOptions.map(o => [o.key, o.label]), it.trackKey, it.status === 'review' ? null : v => LEARN.setTrack(it, v), 'Bass track');
    sel.title = 'Bass track: the track of the file that holds its bass line. Tarnwell reads that one.';
    row.append(makeEl('span', 'lp-lab', 'Bass track'), sel);
    if (it.status === 'review') row.appendChild(lbtn('Use this track', 'Read the file with this track as its bass', () => LEARN.setTrack(it, sel.value)));
    parts.push(row);
  }
  const clip = it.clips[LV().part] || it.clips[0];
  if (clip) {
    const cv = makeEl('canvas', 'lp-part');
    cv.title = 'The notes Tarnwell read from this part, the kick it found marked along the bottom.';
    cv.setAttribute('aria-label', 'The part\'s notes');
    cv.width = 420; cv.height = 90;
    parts.push(cv);
    const line = plural(clip.bars, 'bar') + ' \u00B7 ' + clip.notes.length + ' notes' + (clip.kick.length ? ' \u00B7 kick found' : '') + (clip.dup ? ' \u00B7 duplicate part' : '');
    const row = makeEl('div', 'lp-row');
    row.appendChild(makeEl('span', 'lp-lab', line));
    if (it.clips.length > 1) {
      const part = lselect(it.clips.map((c, i) => [String(i), c.part || 'Part ' + (i + 1)]), String(it.clips.indexOf(clip)), v => { LV().part = +v; renderLearnSelected(); }, 'Part');
      part.title = 'Part: long files are split into 8-bar parts; pick one to see it or try it as your line.';
      row.appendChild(part);
    }
    row.appendChild(lbtn('Try as my line', 'Play this part as your line on the Variations page', () => {
      setPage('studio');
      later('setOriginal', clip.notes.map(n => Object.assign({}, n)), 'library', clip.bars);
      toast('Loaded ' + it.name + (clip.part ? ' (' + clip.part + ')' : '') + ' as your line.');
    }));
    parts.push(row);
    requestAnimationFrame(() => drawLearnPart(cv, clip));
  }
  if (it.status !== 'rejected') {
    const row = makeEl('div', 'lp-row');
    const genre = lselect([['', 'Choose\u2026']].concat(LIB_GENRES), it.genre || '', v => { it.genre = v; LEARN.libChanged(); }, 'Genre');
    genre.title = 'Genre of this file: a profile can focus its study on some genres.';
    row.append(genre,
      lswitch('Leave out', "Keep it in the library but don't study it", it.excluded, on => { it.excluded = on; LEARN.libChanged(); }));
    const rights = makeEl('div', 'seg small lp-rights');
    rights.setAttribute('role', 'radiogroup');
    for (const [v, t, tip] of LIB_RIGHTS) {
      const b = lbtn(t, tip, () => { it.rights = v; LEARN.libChanged(); }, it.rights === v ? 'on' : '');
      b.setAttribute('role', 'radio');
      b.setAttribute('aria-checked', it.rights === v ? 'true' : 'false');
      rights.appendChild(b);
    }
    parts.push(row, rights, makeEl('p', 'lp-hint', 'Rights are your own statement; Tarnwell can\u2019t check them. Commercial-safe profiles study only \u201CMy original\u201D and \u201CCommercial licence\u201D. \u201CStudy only\u201D and \u201CNon-commercial\u201D are for personal profiles.'));
  }
  parts.push(lbtn('Remove from library', 'Remove this file from the library (the file on disk stays)', () => LEARN.removeItems([it.id])));
  box.replaceChildren(...parts);
}

function drawLearnPart(cv, clip) {
  const g = cv.getContext('2d');
  if (!g) return;
  const css = getComputedStyle(document.documentElement), tok = n => css.getPropertyValue(n).trim() || '#888';
  const W = cv.width, H = cv.height, steps = clip.bars * 16;
  g.clearRect(0, 0, W, H);
  let lo = Infinity, hi = -Infinity;
  for (const n of clip.notes) { lo = Math.min(lo, n.m - 2); hi = Math.max(hi, n.m + 2); }
  const rowH = Math.max(H / 12, H / (hi - lo + 1)), x = s => (s / steps) * W;
  g.strokeStyle = tok('--line2');
  for (let s = 0; s <= steps; s += 4) { g.globalAlpha = s % 16 ? 0.35 : 1; g.beginPath(); g.moveTo(x(s) + 0.5, 0); g.lineTo(x(s) + 0.5, H); g.stroke(); }
  g.globalAlpha = 1;
  g.fillStyle = tok('--kick');
  for (const k of clip.kick) g.fillRect(x(k), H - 4, Math.max(2, x(1) - 1), 4);
  g.fillStyle = tok('--accent');
  for (const n of clip.notes) {
    g.globalAlpha = 0.45 + 0.55 * clamp(typeof n.v === 'number' ? n.v : 0.8, 0, 1);
    g.fillRect(x(n.s), Math.min(H - rowH, (hi - n.m) * (H - rowH) / Math.max(1, hi - lo)), Math.max(2, x(n.l) - 1), rowH - 1);
  }
  g.globalAlpha = 1;
}

function renderLearnTaste() {
  const box = $('#lpTaste'), l = LEARN.settings(), fbk = LEARN.fb(), ev = fbk.events;
  const parts = [panelHead('03', 'Teach Tarnwell your taste'),
    lswitch('Use', 'Use your feedback when ranking variations', l.tasteOn, on => LEARN.setTasteOn(on)),
    makeEl('p', 'lp-hint', 'Select a card on the Variations page and use the taste buttons above the cards. Their pull is capped at 8%.')];
  const uses = ev.filter(e => USE_LABELS[e.action]).length;
  const imp = lswitch('Also learn from what I use', 'Also learn from the cards you export, keep (\u2665), refine, comp or make your original. Nothing but the style and a few numbers is stored.',
    fbk.implicit === true, on => LEARN.setImplicit(on));
  imp.appendChild(makeEl('small', null, plural(uses, 'use')));
  parts.push(imp);
  const sum = l.taste ? E.tasteSummary(l.taste) : '';
  if (sum) parts.push(makeEl('p', null, 'So far you lean toward: ' + sum + '.'));
  const counts = makeEl('div', 'lp-counts');
  for (const [a, icon, text] of LEARN_ACTIONS) {
    const c = makeEl('div', 'lp-counter');
    c.append(makeEl('b', null, ev.filter(e => e.action === a).length), makeEl('span', null, icon), makeEl('small', null, text));
    counts.appendChild(c);
  }
  parts.push(counts, makeEl('p', 'lp-hint', ev.length ? plural(ev.length, 'event') + ' \u00B7 last: ' + LEARN.actionLabel(ev[ev.length - 1].action) : 'No feedback yet'));
  const row = makeEl('div', 'lp-row');
  const undo = withId(lbtn('\u21B6 Undo last', '', () => LEARN.undoFeedback()), 'lFbUndo');
  const clear = withId(lbtn('Clear all', '', () => LEARN.clearFeedback()), 'lFbClear');
  undo.disabled = clear.disabled = !ev.length;
  row.append(undo, clear);
  parts.push(row);
  box.replaceChildren(...parts);
}

function renderLearnStudy() {
  const box = $('#lpStudy'), V = LV(), p = LEARN.shownProfile(), l = LEARN.settings();
  const active = p && p.revs.length ? p.revs[p.revs.length - 1] : null;
  const head = panelHead('02', 'Study engine');
  if (p) head.appendChild(makeEl('span', 'lp-tag', p.draft ? 'New study, not active' : active ? 'Active rev ' + active.rev : ''));
  const parts = [head];
  const row = makeEl('div', 'lp-row');
  const list = LEARN.profs().list;
  const pick = lselect(list.length ? list.map(x => [x.id, x.name]) : [['', 'No profiles yet']], p ? p.id : '', v => { V.shown = v; V.delConfirm = false; V.naming = null; LEARN.render(); }, 'Profile');
  pick.disabled = !list.length;
  pick.id = 'lProf';
  row.append(makeEl('span', 'lp-lab', 'Profile'), pick, withId(lbtn('New', '', () => { V.naming = { id: null, value: LEARN.newProfileName() }; renderLearnStudy(); }), 'lNew'));
  if (p) {
    row.appendChild(lbtn('Rename', 'Rename this profile', () => { V.naming = { id: p.id, value: p.name }; renderLearnStudy(); }));
    const del = lbtn(V.delConfirm ? 'Really delete?' : 'Delete', 'Delete this profile', () => {
      if (!V.delConfirm) { V.delConfirm = true; renderLearnStudy(); return; }
      LEARN.deleteProfile(p);
    });
    del.id = 'lpDelete';
    row.appendChild(del);
  }
  parts.push(row);
  if (V.naming) parts.push(namingRow(V));
  if (p) parts.push(...studyControls(p, active));
  else parts.push(makeEl('p', 'lp-hint', 'A profile is a set of basslines studied together, for example \u201CMy house lines\u201D or \u201CDisco licensed pack\u201D. Make one to start.'));
  parts.push(makeEl('hr'), ...useControls(p, active, l));
  box.replaceChildren(...parts);
}

function namingRow(V) {
  const row = makeEl('div', 'lp-row');
  const field = makeEl('input', 'lp-name-field');
  field.maxLength = 40;
  field.value = V.naming.value;
  field.setAttribute('aria-label', 'Profile name');
  field.title = 'The profile\'s name (up to 40 characters). Enter keeps it, Esc cancels.';
  const done = () => {
    const name = field.value.trim();
    if (!name) return;
    const p = V.naming.id ? LEARN.profileById(V.naming.id) : null;
    if (p) LEARN.renameProfile(p, name); else LEARN.createProfile(name);
    V.naming = null;
    LEARN.render();
  };
  const cancel = () => { V.naming = null; renderLearnStudy(); };
  field.addEventListener('input', () => { V.naming.value = field.value; });
  field.addEventListener('keydown', e => { if (e.key === 'Enter') done(); else if (e.key === 'Escape') cancel(); e.stopPropagation(); });
  row.append(field, lbtn(V.naming.id ? 'Rename' : 'Create', V.naming.id ? 'Give the profile this name' : 'Make the profile with this name', done),
    lbtn('Cancel', 'Keep things as they were', cancel));
  requestAnimationFrame(() => field.focus());
  return row;
}

function studyControls(p, active) {
  const out = [makeEl('div', 'lp-lab', 'Focus the study (none ticked = every genre)')];
  const chips = makeEl('div', 'lp-chips');
  for (const [g, label] of LIB_GENRES) {
    const on = p.genres.includes(g);
    chips.appendChild(lbtn(label, 'Study only ' + label + ' files (none ticked = every genre)', () => { p.genres = on ? p.genres.filter(x => x !== g) : p.genres.concat(g); LEARN.syncs.profiles.change(); LEARN.render(); }, 'chip' + (on ? ' on' : '')));
  }
  const rights = makeEl('div', 'seg small');
  for (const [v, t, tip] of [['personal', 'Personal use', 'Studies every labeled file, including Study only and Non-commercial'], ['commercial', 'Commercial-safe', 'Studies only files labeled My original or Commercial licence']]) {
    rights.appendChild(lbtn(t, tip, () => { p.rightsMode = v; LEARN.syncs.profiles.change(); LEARN.render(); }, p.rightsMode === v ? 'on' : ''));
  }
  out.push(chips, makeEl('div', 'lp-lab', 'Rights'), rights);
  if (p.rightsMode === 'commercial') out.push(makeEl('p', 'lp-hint', 'Filters by your labels only; it isn\u2019t legal clearance. Release clearance of Tarnwell itself is separate: Tarnwell\'s built-in tables are Marrowby\'s own hand-written ones (no outside data set).'));
  const clips = LEARN.profileClips(p);
  const files = new Set(clips.map(c => c.family)).size;
  const go = lbtn('\u2727 Study library', 'Study the ready files of this profile', () => LEARN.study(p));
  go.disabled = !clips.length;
  out.push(makeEl('p', null, plural(files, 'file') + ' \u00B7 ' + clips.reduce((t, c) => t + c.bars, 0) + ' bars ready for this profile'), go);
  const shown = p.draft || active;
  out.push(shown ? studyReport(shown) : makeEl('p', 'lp-hint', 'Label some files, then Study. The report shows what Tarnwell found and checks it on files it didn\'t study.'));
  const row = makeEl('div', 'lp-row');
  const back = lbtn(p.draft ? '\u21B6 Discard new study' : '\u21B6 Revert to previous',
    p.draft ? 'Throw the new study away and keep the active one' : 'Go back to the study before the active one', () => LEARN.revert(p));
  back.disabled = !p.draft && p.revs.length < 2;
  const act = lbtn('\u2713 Activate', 'Use the new study from now on', () => LEARN.activate(p));
  act.disabled = !p.draft;
  row.append(back, act);
  out.push(row);
  return out;
}

function studyReport(rev) {
  const box = makeEl('div', 'lp-report');
  const v = rev.validation || {}, st = rev.stats || {};
  box.appendChild(makeEl('p', v.status === 'ready' ? 'good' : v.status === 'no-gain' ? 'bad' : '', (v.message || '') + (st.lowConfidence ? ' Fewer than 64 bars: treat the result as a hint.' : '')));
  const dna = makeEl('div', 'lp-dna');
  dna.title = 'where notes start in the bar, 16 steps';
  const onset = Array.isArray(st.onset) ? st.onset : [];
  const top = onset.reduce((t, x) => Math.max(t, x), 1e-9);
  onset.forEach((x, i) => {
    const b = makeEl('span', i % 4 === 0 ? 'down' : i % 2 ? 'odd' : 'off');
    b.style.height = Math.round((x / top) * 100) + '%';
    dna.appendChild(b);
  });
  const beats = makeEl('div', 'lp-beats');
  for (let q = 1; q <= 4; q++) beats.appendChild(makeEl('span', null, q));
  const nums = makeEl('div', 'lp-nums');
  const num = (v, label) => { const d = makeEl('div'); d.append(makeEl('b', null, v), makeEl('small', null, label)); return d; };
  const pct = x => Math.round((x || 0) * 100) + '%';
  nums.append(num((st.notesPerBar || 0).toFixed(1), 'notes / bar'), num(pct(st.staccato), 'short notes'), num(pct(st.octave), 'octave jumps'),
    st.kick ? num(pct(st.kick.bassOnKick), 'bass on the kick') : num('\u2014', 'no drums in files'));
  box.append(makeEl('div', 'lp-lab', 'Rhythm DNA'), dna, beats, nums,
    makeEl('small', null, plural(st.files || 0, 'file') + ' \u00B7 ' + plural(st.clips || 0, 'part') + ' \u00B7 ' + (st.bars || 0) + ' bars \u00B7 '
      + ((st.genres || []).map(g => libLabel(LIB_GENRES, g)).join(', ') || 'all genres') + ' \u00B7 ' + (rev.rightsMode === 'commercial' ? 'commercial-safe labels' : 'personal use') + ' \u00B7 rev ' + rev.rev));
  return box;
}

function useControls(p, active, l) {
  const on = !!(l.use && LEARN.hasCopy());
  const sw = lswitch('Use learned knowledge in Variations', 'Variations use the studied patterns of the chosen profile', on, (want, box) => {
    if (!LEARN.setUse(want)) box.checked = false;
  });
  sw.id = 'lpUse';
  $('input', sw).disabled = !LEARN.hasCopy() && !active;
  const hint = LEARN.hasCopy()
    ? 'This project uses ' + l.snap.name + ' rev ' + l.snap.rev + '.' + (p && l.id !== p.id ? ' (not the profile shown above)' : '') + ' The copy is saved with the project.'
    : 'Off: Variations work exactly as in 0.1.';
  const slider = makeEl('input');
  slider.type = 'range';
  slider.id = 'lpInfluence';
  slider.min = '0'; slider.max = '60'; slider.step = '1';
  slider.value = String(Math.round(l.strength * 100));
  slider.setAttribute('aria-label', 'Influence');
  const val = makeEl('span', 'lp-val', slider.value + '%');
  slider.addEventListener('input', () => { LEARN.setStrength(+slider.value, false); val.textContent = Math.round(LEARN.settings().strength * 100) + '%'; });
  slider.addEventListener('change', () => LEARN.setStrength(+slider.value, true));
  const row = makeEl('div', 'lp-row');
  row.append(makeEl('span', 'lp-lab', 'Influence'), slider, val);
  const ends = makeEl('div', 'lp-ends');
  ends.append(makeEl('span', null, 'More your original'), makeEl('span', null, 'More learned style'));
  return [sw, makeEl('p', 'lp-hint', hint), row, ends];
}

/** The use-learning question, asked once: record the pending use only when allowed. */
function learnAskUse(ev) {
  const back = makeEl('div', 'lp-dialog-back');
  const box = makeEl('div', 'lp-dialog panel');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Learn from what you use?');
  // The action that asked (a Refine, a heart, a drag) says what it did while the question is open: the answer keeps it.
  const mark = toastMark();
  const close = yes => { back.remove(); LEARN.answerUse(yes, ev, toastSince(mark)); };
  const row = makeEl('div', 'lp-row');
  row.append(lbtn('No thanks', '', () => close(false)), lbtn('Yes, learn from what I use', '', () => close(true), 'btn primary'));
  box.append(makeEl('h3', null, 'Learn from what you use?'),
    makeEl('p', null, 'Tarnwell can notice which cards you export or drag to Logic, keep with \u2665, refine, comp or make your original, and slowly rank first suggestions toward them, for example toward minimal house grooves if that\'s what you keep using.'),
    makeEl('p', null, 'It stores only the card\'s style and a few numbers (how busy, how much space, how close to your line) on ' + systemWords().thisComputer + ', never your notes. Its pull is capped, like the feedback buttons, and you can switch it off or clear it on the Learn page at any time.'),
    row);
  back.appendChild(box);
  $('#app').appendChild(back);
}
