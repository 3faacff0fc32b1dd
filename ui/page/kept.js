// ---- kept lines: the sheet of hearted lines, in this project and across all projects ----

/** A kept line's key as "C♯ minor"; empty when it has none. */
function keptKeyName(k) {
  if (!isObj(k.key) || !Number.isFinite(k.key.root)) return '';
  const scales = Array.isArray(E.SCALE_NAMES) ? E.SCALE_NAMES : [];
  const scale = scales[k.key.scale];
  return PC[((k.key.root % 12) + 12) % 12] + (scale ? ' ' + scale.toLowerCase() : '');
}

function keptBars(k) {
  const n = Number.isFinite(k.bars) && k.bars > 0 ? Math.round(k.bars) : null;
  return n === null ? '? bars' : plural(n, 'bar');
}

function keptNotes(k) { return (Array.isArray(k.notes) ? k.notes : []).filter(isNote); }

/** A kept line back as a card; `play` also plays it. One undo step, taken back when no place is free. */
function keptToCard(k, play) {
  pushHistory();
  const bars = Number.isFinite(k.bars) && k.bars >= 1 ? clamp(Math.round(k.bars), 1, 32) : S.bars;
  if (bars !== S.bars && !S.original.length) S.bars = bars;
  const L = S.bars * 16;
  const notes = keptNotes(k).filter(n => n.s >= 0 && n.s < L).map(n => Object.assign({}, n));
  const keyName = keptKeyName(k);
  const name = String(typeof k.name === 'string' && k.name ? k.name : 'Kept line');
  let at = S.variations.length < SLOTS ? S.variations.length : S.variations.findIndex(c => !c.fav);
  if (at < 0) {
    history.pop();
    markUndo();
    toast('All 8 cards are kept (♥). Un-heart one to make room.');
    return;
  }
  S.variations[at] = {
    id: 'kept' + Date.now().toString(36), seed: 0, style: 'evolve', idiom: null, section: S.section, amount: S.amount,
    name: '♥ ' + name, notes, score: 0, parts: {}, why: keyName ? 'Kept line, written in ' + keyName + '.' : 'Kept line.',
    fill: false, fav: true, keptId: k.id
  };
  S.selected = at;
  if (S.view === 'original') S.view = 'both';
  afterLineChange();
  if (play && !T.auto) later('playLine', true);
  const moved = isObj(k.key) && (k.key.root !== S.key.root || k.key.scale !== S.key.scale);
  toast('♥ ' + name + ' is card ' + (at + 1) + '.' + (moved && keyName ? ' It was kept in ' + keyName + '; Refine or More… can move it.' : ''));
}

/** Forgets a kept line from one list: the project's, or every project's (which the plug-in stores). */
function forgetKept(tab, id) {
  if (tab === 'project') S.kept = (Array.isArray(S.kept) ? S.kept : []).filter(k => k.id !== id);
  else {
    KEPT_ALL = KEPT_ALL.filter(k => k.id !== id);
    send({ type: 'kept', kept: KEPT_ALL });
  }
  saveStudio();
}

function keptRow(k, tab, redraw) {
  const row = makeEl('div', 'kept-row');
  const mini = document.createElement('canvas');
  const info = makeEl('div', 'kept-info');
  const when = Number.isFinite(k.t) ? new Date(k.t).toLocaleDateString() : '';
  info.append(makeEl('div', 'kept-name', String(typeof k.name === 'string' && k.name ? k.name : 'Kept line')),
    makeEl('div', 'kept-meta', [keptBars(k), keptKeyName(k), when].filter(Boolean).join(' · ')));
  const btns = makeEl('div', 'kept-buttons');
  const b = (text, title, fn) => { const x = cardButton('btn', text, title); x.addEventListener('click', fn); btns.appendChild(x); return x; };
  b('▶', 'Put it in a card and play it', () => keptToCard(k, true));
  b('Use', 'Put it back as a card', () => keptToCard(k, false));
  const drag = b('Drag', 'Drag it onto a track in Logic as MIDI', () => {});
  drag.addEventListener('pointerdown', () => send({ type: 'drag', item: exportItem(keptNotes(k), '♥ ' + (k.name || 'Kept line')) }));
  b('✕', tab === 'project' ? 'Forget it in this project' : 'Forget it in every project', () => { forgetKept(tab, k.id); redraw(); });
  row.append(mini, info, btns);
  return { row, draw: () => drawMini(mini, keptNotes(k), false, cardColor(k)) };
}

function openKept() {
  for (const o of $$('.overlay.kept')) o.remove();
  const project = () => (Array.isArray(S.kept) ? S.kept : []);
  let tab = project().length ? 'project' : 'all';
  const [ov, sheet] = dialogSheet('overlay kept', 'sheet kept-sheet', '♥ Kept lines');
  sheet.tabIndex = -1;
  const tabs = makeEl('div', 'kept-tabs');
  const list = makeEl('div', 'kept-list');
  const close = () => ov.remove();
  function render() {
    const tp = cardButton('btn', 'This project (' + project().length + ')');
    const ta = cardButton('btn', 'All projects (' + KEPT_ALL.length + ')');
    tp.dataset.tab = 'project';
    ta.dataset.tab = 'all';
    tp.classList.toggle('on', tab === 'project');
    ta.classList.toggle('on', tab === 'all');
    tp.addEventListener('click', () => { tab = 'project'; render(); });
    ta.addEventListener('click', () => { tab = 'all'; render(); });
    tabs.replaceChildren(tp, ta);
    const entries = tab === 'project' ? project() : KEPT_ALL;
    if (!entries.length) {
      list.replaceChildren(makeEl('div', 'kept-empty', tab === 'project' ? 'Nothing kept in this project yet. ♥ a card to keep it.'
        : 'Nothing kept yet. Every card you ♥ shows up here, in every project.'));
      return;
    }
    const rows = entries.map(k => keptRow(k, tab, render));
    list.replaceChildren(...rows.map(r => r.row));
    rows.forEach(r => r.draw());
  }
  const closeB = cardButton('btn', 'Close');
  closeB.addEventListener('click', close);
  const foot = makeEl('div', 'sheet-buttons');
  foot.appendChild(closeB);
  sheet.append(makeEl('h2', 'sheet-title', '♥ Kept lines'), tabs, list, foot);
  ov.appendChild(sheet);
  ov.addEventListener('pointerdown', e => { if (e.target === ov) close(); });
  // While the sheet is open its keys stay with it: Escape closes it and nothing reaches the page's shortcuts.
  const keys = e => {
    if (!ov.isConnected) { window.removeEventListener('keydown', keys, true); return; }
    e.stopPropagation();
    if (e.key === 'Escape') close();
  };
  window.addEventListener('keydown', keys, true);
  $('#app').appendChild(ov);
  render();
  sheet.focus();
}

onWire('controls', () => click('#bKept', openKept));
