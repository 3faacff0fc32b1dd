// ---- editing on the piano roll: the pointer, the keys, locks, the kick lane, the bar menu, the roll's buttons ----

/** The end of an edit: the line cleaned up, a card marked edited, everything that shows the line refreshed. */
function edited(t) {
  setTargetNotes(t, normalize(t.notes.slice()));
  if (t.card) t.card.edited = true;
  else if (!origEditTold && S.variations.length) {
    origEditTold = true;
    toast('You edited the original. Generate again (↻) to get variations of the new version.');
  }
  afterLineChange();
}

function rollPoint(e) {
  const cv = $('#roll');
  const p = canvasPoint(cv, e);
  return { x: p.x, y: p.y, s: xStep(rollG, p.x) };
}

/** Locks steps a..b to v (one undo step is the caller's). */
function setLocks(a, b, v) {
  S.locks = paintLocks(Array.isArray(S.locks) ? S.locks : [], loopSteps(), a, b, v);
}

function clearEmptyLocks() { if (!S.locks.some(Boolean)) S.locks = []; }

/** Flips the kick at a step; the drawn pattern starts from the one in use. */
function toggleKick(step) {
  pushHistory(true);
  if (S.kickMode !== 'custom') {
    const k = kickPattern();
    S.kickCustom = Array.from({ length: 32 }, (_, i) => !!(Array.isArray(k) && k.length && k[i % k.length]));
    S.kickMode = 'custom';
  }
  const i = ((step % 32) + 32) % 32;
  S.kickCustom = S.kickCustom.slice();
  S.kickCustom[i] = !S.kickCustom[i];
  drawRoll();
  later('renderStatus');
  saveStudio();
}

/** The user's line takes the card's notes starting in bar b. */
function takeBar(b) {
  const card = selectedCard();
  if (!card) return;
  pushHistory();
  const inBar = n => n.s >= b * 16 && n.s < b * 16 + 16;
  S.original = normalize(S.original.filter(n => !inBar(n)).concat(card.notes.filter(inBar).map(n => Object.assign({}, n))));
  afterLineChange();
  toast('Bar ' + (b + 1) + ' copied into the original. Lock it so it stays while you generate other bars.');
}

function barMenu(bar, e) {
  const n = bar + 1;
  const locked = barIsLocked(S.locks, bar);
  const items = [
    { t: (locked ? 'Unlock bar ' : 'Lock bar ') + n, s: 'Locked bars never change when you generate', f: () => {
      pushHistory();
      setLocks(bar * 16, bar * 16 + 15, !locked);
      clearEmptyLocks();
      afterLineChange();
    } },
    { t: 'Rewrite only bar ' + n, s: 'Everything else stays as the original', f: () => {
      S.rewrite = bar + '-' + (bar + 1);
      S.rewriteFromRoll = true;
      syncControls();
      drawRoll();
      saveStudio();
      generate();
    } }
  ];
  if (selectedCard()) {
    items.push({ t: 'Copy bar ' + n + ' of this variation into the original', s: 'Build your line from the best bars of different variations', f: () => takeBar(bar) });
  }
  const r = $('#roll').getBoundingClientRect();
  showMenu(items, e ? e.clientX : r.left, e ? e.clientY : r.top);
}

function sameNote(a, b) { return a.s === b.s && a.m === b.m && a.l === b.l; }

function onRollDown(e) {
  if ((e.button !== 0 && e.button !== 2) || !rollG) return;
  const p = rollPoint(e);
  const zone = rollZone(rollG, p.x, p.y);
  const cv = $('#roll');
  const capture = () => { try { cv.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ } };
  const step = Math.floor(p.s);
  if (zone === 'keys' || zone === 'gap') return;
  if (zone === 'ruler') { barMenu(Math.floor(p.s / 16), e); return; }
  if (zone === 'kick') { toggleKick(step); return; }
  const t = editTarget();
  if (zone === 'vel') {
    pushHistory();
    rollDrag = { kind: 'vel', t };
    capture();
    onRollMove(e);
    return;
  }
  if (lockMode) {
    pushHistory();
    const v = !(Array.isArray(S.locks) && S.locks[step]);
    rollDrag = { kind: 'lock', a: step, v };
    capture();
    setLocks(step, step, v);
    drawRoll();
    return;
  }
  const hit = hitNote(rollG, t.notes, p.x, p.y);
  if (hit) {
    const note = hit.note;
    if (e.shiftKey || e.button === 2) {
      pushHistory();
      if (rollSel === note) rollSel = null;
      t.notes.splice(t.notes.indexOf(note), 1);
      edited(t);
      return;
    }
    if (e.altKey) { toggleSlide(t, note); return; }
    if (e.button !== 0) return;
    rollSel = note;
    audition(note.m);
    rollDrag = { kind: hit.edge ? 'len' : 'move', t, note, from: { s: note.s, m: note.m, l: note.l }, s0: p.s, row0: yPitch(rollG, p.y), pushed: false };
    capture();
    drawRoll();
    markRollTools();
    return;
  }
  if (e.button !== 0 || step < 0 || step >= loopSteps()) return;
  pushHistory();
  const r = drawNoteAt(t.notes, p.s, yPitch(rollG, p.y), editOpts());
  if (!r) return;
  setTargetNotes(t, r.notes);
  rollSel = r.note;
  audition(r.note.m);
  rollDrag = { kind: 'len', t: editTarget(), note: r.note, from: { s: r.note.s, m: r.note.m, l: r.note.l }, pushed: true, drawn: true };
  capture();
  drawRoll();
}

/** Takes the undo step the first time a drag really changes the note. */
function dragStep(d) {
  if (d.pushed) return;
  pushHistory();
  d.pushed = true;
}

function onRollMove(e) {
  const d = rollDrag;
  if (!d || !rollG) return;
  const p = rollPoint(e);
  const o = editOpts();
  if (d.kind === 'vel') {
    const n = velocityNote(d.t.notes, p.s);
    if (!n) return;
    n.v = velocityAt(p.y - rollG.velTop);
  } else if (d.kind === 'lock') {
    setLocks(d.a, clamp(Math.floor(p.s), 0, loopSteps() - 1), d.v);
  } else if (d.kind === 'move') {
    const probe = Object.assign({}, d.note);
    moveNoteBy(d.t.notes.map(n => (n === d.note ? probe : n)), probe, d.from, p.s - d.s0, yPitch(rollG, p.y) - d.row0, o);
    if (sameNote(probe, d.note)) return;
    dragStep(d);
    if (moveNoteBy(d.t.notes, d.note, d.from, p.s - d.s0, yPitch(rollG, p.y) - d.row0, o)) audition(d.note.m);
  } else {
    const l = lengthAt(d.note, p.s, o);
    if (l === d.note.l) return;
    dragStep(d);
    d.note.l = l;
    lastLen = l;
  }
  d.moved = true;
  drawRoll();
}

function onRollUp() {
  const d = rollDrag;
  rollDrag = null;
  if (!d) return;
  if (d.kind === 'lock') { clearEmptyLocks(); drawRoll(); saveStudio(); return; }
  if (d.kind === 'vel' || d.pushed) edited(d.t);
}

function toggleSlide(t, note) {
  pushHistory();
  note.sl = !note.sl;
  rollSel = note;
  edited(t);
}

/** The Slide button: the modifier-free way to slide into the selected note. */
function slideSelNote() {
  const n = rollSelNote();
  if (n) toggleSlide(editTarget(), n);
}

function deleteSelNote() {
  const n = rollSelNote();
  if (!n) return;
  const t = editTarget();
  pushHistory();
  t.notes.splice(t.notes.indexOf(n), 1);
  rollSel = null;
  edited(t);
}

function nudgeNotePitch(d) {
  const n = rollSelNote();
  if (!n) return;
  const m = clamp(n.m + d, ROLL.LO, ROLL.HI);
  if (m === n.m) return;
  pushHistory();
  n.m = m;
  audition(m);
  edited(editTarget());
}

function nudgeNoteTime(dir) {
  const n = rollSelNote();
  if (!n) return;
  const t = editTarget();
  const probe = Object.assign({}, n);
  if (!nudgeNote(t.notes.map(x => (x === n ? probe : x)), probe, dir, editOpts())) return;
  pushHistory();
  nudgeNote(t.notes, n, dir, editOpts());
  edited(t);
}

function onRollWheel(e) {
  if (!rollG || !zoomable()) return;
  const L = loopSteps();
  const win = rollWindow(L, S.zoom, S.viewStart);
  if (e.ctrlKey || e.metaKey) {
    e.preventDefault();
    const z = wheelZoom(S.bars, win.visible / 16, win.start, rollPoint(e).s, e.deltaY > 0);
    S.zoom = z.zoom;
    S.viewStart = z.start;
    viewChanged();
    return;
  }
  if (win.visible >= L) return;
  const dx = e.deltaX || (e.shiftKey ? e.deltaY : 0);
  if (!dx) return;
  e.preventDefault();
  scrollView(win.start + Math.sign(dx) * Math.max(1, Math.round(Math.abs(dx) / rollG.stepW)));
}

function setLockMode(on) {
  lockMode = on;
  if (on) toast('Drag across the roll to lock. Drag over a locked part to unlock. Click Lock again to finish.');
  markRollTools();
}

function unlockAll() {
  pushHistory();
  S.locks = [];
  S.rewrite = 'all';
  afterLineChange();
}

function setView(v) {
  if (blindOn()) return;
  S.view = v;
  drawRoll();
  drawCards();
  later('renderChords');
  sendPattern(false);
  saveStudio();
}

/** The roll's buttons as S has them. */
function markRollTools() {
  const blind = blindOn();
  for (const b of $$('#viewSeg [data-view]')) {
    b.classList.toggle('on', b.dataset.view === S.view);
    b.disabled = blind;
  }
  const snap = $('#snapSel');
  if (snap) snap.value = String(S.snap);
  const lock = $('#bLock');
  if (lock) { lock.classList.toggle('on', lockMode); lock.setAttribute('aria-pressed', lockMode ? 'true' : 'false'); }
  const box = $('#rollBox');
  if (box) box.classList.toggle('locking', lockMode);
  const slide = $('#bSlide');
  if (slide) {
    const n = rollSelNote();
    slide.disabled = !n;
    slide.classList.toggle('on', !!(n && n.sl));
  }
}

function initRoll() {
  const cv = $('#roll');
  if (!cv) return;
  cv.addEventListener('pointerdown', onRollDown);
  cv.addEventListener('pointermove', onRollMove);
  cv.addEventListener('pointerup', onRollUp);
  cv.addEventListener('pointercancel', onRollUp);
  // The web view's own menu would cover the roll, where the right button deletes.
  cv.addEventListener('contextmenu', e => e.preventDefault());
  // Only here may the wheel stop the page from scrolling.
  cv.addEventListener('wheel', onRollWheel, { passive: false });
  wireOverview();
  for (const b of $$('#viewSeg [data-view]')) b.addEventListener('click', () => setView(b.dataset.view));
  const snap = $('#snapSel');
  if (snap) snap.addEventListener('change', () => { S.snap = +snap.value; saveStudio(); });
  click('#bLock', () => setLockMode(!lockMode));
  click('#bUnlock', unlockAll);
  click('#bSlide', slideSelNote);
  click('#bFit', fitSelection);
  const zs = $('#zoomSel');
  if (zs) zs.addEventListener('change', () => setZoom(+zs.value));
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => redrawSoon('drawRoll', 'renderChords')).observe(cv);
}

onWire('controls', initRoll);
