// ---- phrase comping: a new card joined bar by bar from the original and the cards ----

/** The rows of the sheet: the original (tag "O") and each card (its number). */
function compRows() {
  return [{ tag: 'O', notes: S.original.slice(), card: null }]
    .concat(S.variations.slice(0, 8).map((c, i) => ({ tag: String(i + 1), notes: Array.isArray(c.notes) ? c.notes.slice() : [], card: c })));
}

/** The segments of a pick: runs of bars taken from one row. */
function compSegments(pick) {
  const out = [];
  pick.forEach((row, b) => {
    const last = out[out.length - 1];
    if (last && last.row === row) last.end = b + 1;
    else out.push({ row, start: b, end: b + 1 });
  });
  return out;
}

/** The join line: where each segment comes from, and the joins that needed smoothing. */
function compJoinText(pick, joins, rows) {
  const segs = compSegments(pick).map(g => rangeName([g.start, g.end])
    + (g.row === 0 ? ' from original' : ' from card ' + rows[g.row].tag));
  const rough = (joins || []).filter(j => j.how !== 'clean');
  let t = segs.join(' · ');
  if (rough.length) t += ' — smoothed ' + plural(rough.length, 'join') + ' (' + rough.map(j => 'bar ' + (j.bar + 1) + ': ' + j.how).join(', ') + ')';
  return t;
}

function compJoined(rows, pick) {
  return E.compBars(rows.map(r => r.notes), pick, { key: { root: S.key.root, scale: S.key.scale }, locks: locksOrNull() });
}

/**
 * Makes the comp card from the pick; `replacing` is the card this sheet made
 * before, which the new one takes the place of. Returns the card, or null
 * (and says why) when none was made.
 */
function makeCompCard(rows, pick, replacing) {
  const segs = compSegments(pick);
  if (new Set(pick).size < 2) { toast('All bars come from one line. Pick bars from at least two rows to comp.'); return null; }
  const joined = compJoined(rows, pick);
  pushHistory();
  let at = replacing ? S.variations.indexOf(replacing) : -1;
  if (at < 0 && S.variations.length < SLOTS) at = S.variations.length;
  if (at < 0) {
    const used = new Set(pick.filter(r => r > 0).map(r => rows[r].card));
    at = S.variations.findIndex(c => !c.fav && !used.has(c));
  }
  if (at < 0) {
    history.pop();
    markUndo();
    toast('All 8 cards are kept or used in the comp. Un-heart one to make room.');
    return null;
  }
  const ctx = E.makeContext(S.original, { bars: S.bars, key: S.key, chords: chordsToWrite() });
  const card = {
    id: 'comp' + Date.now().toString(36), seed: 0, style: 'evolve', idiom: null, section: S.section, amount: S.amount,
    name: 'Comp ' + segs.map(g => rows[g.row].tag).join('·'), notes: joined.notes, score: 0,
    parts: { sim: S.original.length ? E.lineSim(S.original, joined.notes, ctx) : 0 },
    why: 'Comped: ' + compJoinText(pick, joined.joins, rows), fill: false, comp: pick.slice()
  };
  S.variations[at] = card;
  S.selected = at;
  if (S.view === 'original') S.view = 'both';
  afterLineChange();
  learnUsed('comped', card);
  return card;
}

/** Draws one line's notes (or one bar of them) on a shared pitch range. */
function drawCompLine(canvas, notes, from, steps, lo, hi, colour, chordColour) {
  if (!canvas.getContext) return;
  const w = canvas.clientWidth || 100, h = canvas.clientHeight || 40;
  const dpr = (window.devicePixelRatio || 1) * appScale;
  canvas.width = Math.round(w * dpr);
  canvas.height = Math.round(h * dpr);
  const g = canvas.getContext('2d');
  g.setTransform(canvas.width / w, 0, 0, canvas.height / h, 0, 0);
  g.clearRect(0, 0, w, h);
  const row = h / Math.max(1, hi - lo);
  const plain = tokenValue(colour), marked = chordColour ? tokenValue(chordColour) : plain;
  for (const n of notes) {
    if (n.s < from || n.s >= from + steps) continue;
    g.fillStyle = n.ch ? marked : plain;
    g.fillRect((n.s - from) / steps * w, (hi - n.m) * row - row / 2, Math.max(2, n.l / steps * w), Math.max(2, row));
  }
}

function openComp() {
  if (!S.variations.length) { toast('Generate some cards first, then comp the best bars together.'); return; }
  for (const o of $$('.overlay.comp')) o.remove();
  const rows = compRows();
  const bars = S.bars;
  const from = S.selected >= 0 && S.variations[S.selected] ? S.selected + 1 : 0;
  const pick = Array.from({ length: bars }, () => from);
  const all = rows.flatMap(r => r.notes.map(n => n.m));
  const lo = Math.min(30, ...all) - 1, hi = Math.max(40, ...all) + 1;
  let made = null, dragRow = -1;

  const [ov, sheet] = dialogSheet('overlay comp', 'sheet comp-sheet', 'Comp the best bars');
  const grid = makeEl('div', 'comp-grid');
  grid.style.gridTemplateColumns = '28px repeat(' + bars + ', minmax(0, 1fr))';
  const cells = [];
  rows.forEach((r, ri) => {
    grid.appendChild(makeEl('div', 'comp-tag', r.tag));
    cells.push([]);
    for (let b = 0; b < bars; b++) {
      const c = document.createElement('canvas');
      c.className = 'comp-cell';
      c.dataset.row = String(ri);
      c.dataset.bar = String(b);
      c.addEventListener('pointerdown', e => { e.preventDefault(); dragRow = ri; setPick(b, ri); });
      c.addEventListener('pointerenter', () => { if (dragRow === ri) setPick(b, ri); });
      grid.appendChild(c);
      cells[ri].push(c);
    }
  });
  const endDrag = () => { dragRow = -1; };
  document.addEventListener('pointerup', endDrag);
  document.addEventListener('pointercancel', endDrag);
  const preview = document.createElement('canvas');
  preview.className = 'comp-preview';
  const join = makeEl('div', 'comp-join');
  const close = () => {
    ov.remove();
    document.removeEventListener('pointerup', endDrag);
    document.removeEventListener('pointercancel', endDrag);
  };

  function refresh() {
    rows.forEach((r, ri) => cells[ri].forEach((c, b) => c.classList.toggle('on', pick[b] === ri)));
    const joined = compJoined(rows, pick);
    drawCompLine(preview, joined.notes, 0, bars * 16, lo, hi, '--accent', '--accent3');
    join.textContent = compJoinText(pick, joined.joins, rows);
  }
  function setPick(b, ri) {
    if (pick[b] === ri) return;
    pick[b] = ri;
    refresh();
  }
  const setAll = ri => { pick.fill(ri); refresh(); };
  const button = (text, fn, cls) => { const b = makeEl('button', cls || 'btn', text); b.type = 'button'; b.addEventListener('click', fn); return b; };
  const make = () => { const c = makeCompCard(rows, pick, made); if (c) made = c; return c; };
  const starts = makeEl('div', 'sheet-buttons');
  starts.append(button('Start from the selected card', () => setAll(S.selected >= 0 && rows[S.selected + 1] ? S.selected + 1 : 0)),
    button('Start from the original', () => setAll(0)));
  const actions = makeEl('div', 'sheet-buttons');
  actions.append(button('Close', close),
    button('▶ Listen', () => {
      if (!make()) return;
      if (!T.auto) later('playLine', true);
      toast('Playing the comp. It is now a card; keep comping or close.');
    }),
    button('Make comp card', () => {
      if (!make()) return;
      close();
      toast('Comp card made and selected. Refine, ♥ or drag it to Logic like any card. Undo (' + systemWords().cmd + 'Z) removes it.');
    }, 'btn primary'));
  sheet.append(makeEl('h2', 'sheet-title', 'Comp the best bars'),
    makeEl('p', 'sheet-text', 'Click a bar in any row to use that bar. Drag along a row to take several bars at once. Tarnwell joins them and smooths each join: a note that would ring into another card\'s bar is cut at the bar line, and a big jump gets an approach note or an octave move.'),
    grid, starts, preview, join, actions);
  ov.appendChild(sheet);
  ov.addEventListener('pointerdown', e => { if (e.target === ov) close(); });
  sheet.addEventListener('keydown', e => { if (e.key === 'Escape') { e.stopPropagation(); close(); } });
  $('#app').appendChild(ov);
  rows.forEach((r, ri) => cells[ri].forEach((c, b) => drawCompLine(c, r.notes, b * 16, 16, lo, hi, ri === 0 ? '--orig' : '--accent')));
  refresh();
}

onWire('controls', () => click('#bComp', openComp));
