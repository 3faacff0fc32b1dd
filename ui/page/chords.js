// ---- the key and the chords: the Song & key panel, the chord lane, the chord menu, the progression chips and the chord sources ----

const SOURCE_TIPS = { auto: 'read from your bassline', typed: 'typed by you', manual: 'set by you', midi: 'captured from Logic MIDI', sidechain: 'heard in the sidechain' };
const SOURCE_FROM = { auto: 'read from your line', typed: 'typed', manual: 'set by you', midi: 'from Logic MIDI', sidechain: 'heard on the Side Chain' };
const CHORD_FILE_MS = 5 * 60 * 1000;
const SC_MENU_NAME = 'Let the Side Chain decide';

function scaleNames() { return Array.isArray(E.SCALE_NAMES) ? E.SCALE_NAMES : ['Minor', 'Major']; }
function keyText(k) { return PC[k.root] + ' ' + String(scaleNames()[k.scale] || '').toLowerCase(); }
function cName(c) { return typeof E.chordName === 'function' ? E.chordName(c, S.key) : '—'; }
function hasLine() { return Array.isArray(S.original) && S.original.length > 0; }
/** A stored chord the lane and the engine can use: a whole-number root, and its halves or parts only when they are usable too. */
function usableChord(c) {
  if (!isObj(c) || !Number.isInteger(c.root) || c.root < 0 || c.root > 11) return null;
  const out = Object.assign({}, c, { q: typeof c.q === 'string' ? c.q : '' });
  if ('second' in out && !usableChord(out.second)) delete out.second;
  if ('parts' in out) {
    const parts = Array.isArray(out.parts) ? out.parts.filter(p => usableChord(p) && Number.isInteger(p.at) && p.at > 0 && p.at < 16) : [];
    if (parts.length) out.parts = parts; else delete out.parts;
  }
  if ('alt' in out && !usableChord(out.alt)) delete out.alt;
  return out;
}
function barChords() { return Array.from({ length: S.bars }, (_, i) => (Array.isArray(S.chords) ? usableChord(S.chords[i]) : null)); }
function someChord() { return Array.isArray(S.chords) && S.chords.some(Boolean); }
/** Chords from the song: a source other than the line, with some chord set. */
function songChords() { return S.chordSource !== 'auto' && someChord(); }
function scFollowing() { return S.chordSource === 'sidechain' && S.scFollow !== false && !midiFxOn(); }

let readCache = { key: '', chords: [] };
/** The chord the engine reads from each bar of the user's line. */
function readChords() {
  const key = JSON.stringify([S.original, S.bars, S.key.root, S.key.scale]);
  if (readCache.key !== key) {
    readCache = { key, chords: hasLine() && typeof E.inferChords === 'function' ? E.inferChords(S.original, S.bars, S.key) : [] };
  }
  return readCache.chords;
}

function chordUnsure(bar) {
  return S.chordSource === 'sidechain' && !(Array.isArray(S.chordPins) && S.chordPins[bar]) && barConfidence(barChords()[bar]) < UNSURE;
}

/** The chords the engine writes over: unsure heard bars as none, so ideas follow the user's own line there. */
function chordsForEngine() {
  return barChords().map((c, b) => (c && !chordUnsure(b) ? copyJson(c) : null));
}

// ---- the key ----

/** The key the processor was last told (null until the first render, which takes the loaded key as told). */
let keySent = null;

function sendKeyParams() {
  keySent = S.key.root + '|' + S.key.scale;
  send({ type: 'param', id: 'root', v: S.key.root });
  send({ type: 'param', id: 'scale', v: S.key.scale });
}

/** Reads the key when it is automatic: from the song's chords, else the line; returns how it was read, or null. */
function autoKey() {
  if (!S.key.auto) return null;
  let k = null, how = null;
  if (songChords() && typeof E.songKeyFromChords === 'function') { k = E.songKeyFromChords(S.chords, S.original); how = 'song'; }
  if (!k && hasLine() && typeof E.detectKeyFull === 'function') { k = E.detectKeyFull(S.original, S.chords); how = k.from === 'chords' ? 'chords' : 'line'; }
  if (!k) return null;
  S.key = Object.assign({}, S.key, { root: k.root, scale: k.scale, unsure: !!k.unsure });
  sendKeyParams();
  renderKeyInfo();
  return how;
}

/** Before a generation: an automatic key is read again when more than a quarter of the song's chord tones lie outside it. */
function keyBeforeGenerate() {
  if (S.key.auto && songChords() && typeof E.chordsOutside === 'function' && E.chordsOutside(S.chords, S.key) > 0.25) autoKey();
}

/** A stored key with a root or scale out of range takes the start value for it. */
function keepKeyInRange() {
  const k = S.key;
  if (!(Number.isInteger(k.root) && k.root >= 0 && k.root < 12)) k.root = KEY_START.root;
  if (!(Number.isInteger(k.scale) && k.scale >= 0 && k.scale < scaleNames().length)) k.scale = KEY_START.scale;
}

function renderKeyInfo() {
  keepKeyInRange();
  // However the key changed (undo, a new line, a load), the processor's key parameters follow it.
  if (keySent === null) keySent = S.key.root + '|' + S.key.scale;
  else if (keySent !== S.key.root + '|' + S.key.scale) sendKeyParams();
  const root = $('#keyRoot'), scale = $('#keyScale');
  if (root) root.value = String(S.key.root);
  if (scale) scale.value = String(S.key.scale);
  const auto = $('#bKeyAuto');
  if (auto) { auto.classList.toggle('on', !!S.key.auto); auto.setAttribute('aria-pressed', S.key.auto ? 'true' : 'false'); }
  const k = keyText(S.key);
  let t;
  if (!S.key.auto) t = 'Set by you: ' + k;
  else if (S.key.from === 'sidechain') t = 'Heard on the Side Chain: ' + k;
  else if (!hasLine()) t = 'Detected from your line once you bring one in';
  else if (songChords()) t = "From the song's chords: " + k;
  else if (S.key.unsure) t = 'Detected: ' + k + ' · unsure';
  else t = 'Detected from your line: ' + k;
  setText('#keyInfo', t);
}

function keyByHand(field, v) {
  pushHistory();
  S.key = Object.assign({}, S.key, { [field]: v, auto: false, unsure: false });
  sendKeyParams();
  refitAll();
  renderKeyInfo();
  renderChords();
  saveStudio();
  toast(field === 'root' ? 'Key set. Every card moved into it.' : 'Scale set. Every card moved into it.');
}

function keyAuto() {
  pushHistory();
  S.key = Object.assign({}, S.key, { auto: true });
  if (S.chordSource !== 'sidechain') delete S.key.from;
  const how = autoKey();
  refitAll();
  renderKeyInfo();
  renderChords();
  saveStudio();
  if (!how) return;
  if (S.key.unsure) toast(PC[S.key.root] + ": your line doesn't say major or minor, so ideas use notes that fit both. Pick the scale, or play the keys into Side Chain.");
  else toast('Detected ' + keyText(S.key) + ' from ' + (how === 'song' ? "the song's chords" : how === 'chords' ? 'your line and the chords' : 'your line') + '.');
}

// ---- the lane ----

function laneSegs() { return laneSegsOf(barChords(), readChords(), S.bars); }

function where(g) {
  const beat = (g.s % 16) / 4;
  return 'Bar ' + (Math.floor(g.s / 16) + 1) + (beat ? ', beat ' + (beat + 1) : '') + ', ' + plural((g.e - g.s) / 4, 'beat', 'beats');
}

function chipTitle(g) {
  const b = Math.floor(g.s / 16);
  const c = barChords()[b];
  const name = cName({ root: g.root, q: g.q });
  const pinned = !!(S.chordPins && S.chordPins[b]);
  if (pinned) return where(g) + ': ' + name + ', set by you; the Side Chain leaves it alone. Click to change, or "' + SC_MENU_NAME + '" to hand it back.';
  if (c && S.chordSource === 'sidechain') {
    const alt = c.alt || (c.second && c.second.alt);
    return where(g) + ': ' + name + ', heard on the Side Chain, ' + Math.round(barConfidence(c) * 100) + '% sure'
      + (alt ? '; 2nd guess ' + cName(alt) : '') + '.' + (chordUnsure(b) ? ' Unsure, so ideas follow your own line in this bar.' : '') + ' Click to pick the chord.';
  }
  if (g.set) return where(g) + ': ' + name + ' (' + SOURCE_TIPS[S.chordSource] + '). Click to change, drag the right edge to change its length.';
  return where(g) + ': ' + name + ', read from your bassline. Click to set the real chord.';
}

function laneLabel() {
  const b = makeEl('button', 'lane-label', later('rhythmModeOn') ? 'RHYTHM ▾' : 'CHORDS ▾');
  b.type = 'button';
  b.title = 'Chords ' + SOURCE_TIPS[S.chordSource] + '. Click for where chords come from.';
  b.addEventListener('click', e => chordSourceMenu(e));
  return b;
}

/**
 * A chip's text as it fits: the whole name, else the root with "…" (never a
 * shortened quality, which would name another chord), else the root alone.
 * The tooltip has it all.
 */
function chipText(text, root, w) {
  const fit = Math.floor((w - (w < 34 ? 4 : 13)) / (w < 34 ? 5.6 : 6.6));
  const len = t => Array.from(t).length;
  if (len(text) <= fit) return text;
  return len(root) + 1 <= fit ? root + '…' : len(root) <= fit ? root : '';
}

/** The lane above the roll: one chip per chord, aligned with the roll's steps. */
function renderChords() {
  const lane = $('#chordLane');
  if (lane) {
    const kids = [laneLabel()];
    const G = rollG;
    if (G && hasLine()) {
      const segs = laneSegs();
      const end = G.start + G.visible;
      segs.forEach((g, i) => {
        if (g.e <= G.start || g.s >= end) return;
        const left = stepX(G, Math.max(g.s, G.start));
        const w = Math.max(12, stepX(G, Math.min(g.e, end)) - left);
        const b = Math.floor(g.s / 16);
        const unsure = chordUnsure(b), pinned = !!(S.chordPins && S.chordPins[b]);
        const chip = makeEl('button', 'chord-chip', chipText(cName({ root: g.root, q: g.q }) + (unsure ? '?' : '') + (pinned ? ' •' : ''), cName({ root: g.root, q: '' }), w));
        chip.type = 'button';
        chip.classList.toggle('set', g.set);
        chip.classList.toggle('pinned', pinned);
        chip.classList.toggle('unsure', unsure);
        chip.classList.toggle('short', w < 34);
        chip.style.left = left + 'px';
        chip.style.width = w + 'px';
        chip.title = chipTitle(g);
        chip.dataset.s = String(g.s);
        chip.addEventListener('click', e => { if (!chip.dataset.dragged) chordMenu(b, g, e); delete chip.dataset.dragged; });
        if (i < segs.length - 1 && w >= 10) {
          const grip = makeEl('span', 'chip-grip');
          grip.addEventListener('pointerdown', e => dragEdge(e, i, chip));
          chip.appendChild(grip);
        }
        kids.push(chip);
      });
    }
    lane.replaceChildren(...kids);
  }
  renderProg();
  renderKeyInfo();
}

/** Rewrites the bars from segments and refreshes; the changed bars are returned. */
function setLane(list) {
  const r = writeLane(list, barChords(), readChords(), S.bars);
  S.chords = r.chords;
  return r.changed;
}

const CHORDS_CHANGED = 'Chords changed. Generate again to use them.';

function laneEdited(changed, message) { chordsEdited(changed, true, message || CHORDS_CHANGED); }

/**
 * After chords were set by hand: while the Side Chain is followed the bars
 * are pinned (or handed back), the source follows, the cards refit. Without a
 * message, a pinned bar is named, else the chords changed.
 */
function chordsEdited(bars, pin, message) {
  const following = scFollowing();
  if (following) {
    S.chordPins = Array.from({ length: S.bars }, (_, i) => !!(S.chordPins && S.chordPins[i]));
    for (const x of bars) S.chordPins[x] = pin;
  }
  if (S.chordSource === 'auto') S.chordSource = 'manual';
  if (!someChord()) S.chordSource = 'auto';
  refitAll();
  renderChords();
  later('drawRoll');
  saveStudio();
  const b = bars[0];
  if (message) toast(message);
  else if (following && pin && b !== undefined && S.chords[b]) toast('Bar ' + (b + 1) + ' kept as ' + cName(S.chords[b]) + ' while the Side Chain listens. Generate again to use it.');
  else toast(CHORDS_CHANGED);
}

/** Drags a chip's right edge in whole beats; the first real move takes the undo step. */
function dragEdge(e, i, chip) {
  e.preventDefault();
  e.stopPropagation();
  const segs = laneSegs();
  const g = segs[i];
  const lane = $('#chordLane');
  // The lane is rebuilt while the edge moves, so the drag listens on the document, not on the grip.
  const el = document;
  let pushed = false, len = g.e - g.s, lastKey = '';
  const changed = new Set();
  const stepOf = ev => {
    const r = lane.getBoundingClientRect();
    return xStep(rollG, (ev.clientX - r.left) * lane.clientWidth / r.width);
  };
  const move = ev => {
    const r = dragEdgeTo(segs, i, stepOf(ev));
    if (!r) return;
    const key = JSON.stringify(r.list);
    if (key === lastKey || r.len === len && !pushed) return;
    lastKey = key;
    if (!pushed) { pushHistory(); pushed = true; }
    len = r.len;
    for (const b of setLane(r.list)) changed.add(b);
    chip.dataset.dragged = '1';
    renderChordsSoon();
  };
  const up = () => {
    el.removeEventListener('pointermove', move);
    el.removeEventListener('pointerup', up);
    el.removeEventListener('pointercancel', up);
    if (!pushed) return;
    laneEdited(Array.from(changed), cName({ root: g.root, q: g.q }) + ' now plays ' + plural(len / 4, 'beat', 'beats') + '. Generate again to use it.');
  };
  el.addEventListener('pointermove', move);
  el.addEventListener('pointerup', up);
  el.addEventListener('pointercancel', up);
}

function renderChordsSoon() { redrawSoon('renderChords'); }

// ---- the chord menu ----

/** The chord menu of bar b, or of a lane segment g in it. */
function chordMenu(b, g, e) {
  if (!hasLine()) return;
  const segs = laneSegs();
  const i = g ? segs.findIndex(x => x.s === g.s) : -1;
  const seg = i >= 0 ? segs[i] : null;
  const c = barChords()[b];
  const whole = !seg || (seg.s === b * 16 && seg.e === b * 16 + 16);
  const bySegs = !!seg && (!whole || !!(c && (c.second || c.parts)));
  const menu = makeEl('div', 'menu chord-menu');
  menu.setAttribute('role', 'menu');
  const beat = seg ? (seg.s % 16) / 4 : 0;
  menu.appendChild(makeEl('div', 'menu-head', seg ? 'Bar ' + (b + 1) + (beat ? ', beat ' + (beat + 1) : '') + ' · ' + plural((seg.e - seg.s) / 4, 'beat', 'beats') : 'Bar ' + (b + 1) + ' chord'));
  const pick = (root, q) => {
    pushHistory();
    if (bySegs) {
      const list = segs.map(x => ({ s: x.s, root: x.root, q: x.q }));
      list[i] = { s: seg.s, root, q };
      barSet(setLane(list));
    } else {
      S.chords = barChords();
      S.chords[b] = { root, q };
      barSet([b]);
    }
  };
  const heard = c && S.chordSource === 'sidechain' && !(S.chordPins && S.chordPins[b]);
  if (heard) {
    menu.appendChild(makeEl('div', 'menu-head', 'Heard ' + cName(c) + ' · ' + Math.round(barConfidence(c) * 100) + '% sure'));
    menu.appendChild(menuButton('Keep ' + cName(c), 'Confirm it: the Side Chain leaves this bar alone', () => {
      pushHistory();
      const kept = copyJson(c);
      for (const x of [kept, kept.second].concat(kept.parts || [])) if (x) { delete x.conf; delete x.alt; }
      S.chords = barChords();
      S.chords[b] = kept;
      barSet([b]);
    }));
    const alt = c.alt || (c.second && c.second.alt);
    if (alt) menu.appendChild(menuButton('Use the 2nd guess: ' + cName(alt), '', () => pick(alt.root, alt.q || '')));
  }
  const cur = seg || (c ? { root: c.root, q: c.q } : null);
  const grid = (list, shift) => {
    const box = makeEl('div', 'chord-grid');
    for (const ch of list) {
      const btn = makeEl('button', 'chord-pick', cName(ch));
      btn.type = 'button';
      if (cur && cur.root === ch.root && (cur.q || '') === (ch.q || '')) btn.classList.add('on');
      btn.title = shift ? 'Shift-click for minor' : '';
      btn.addEventListener('click', ev => { closeMenus(); pick(ch.root, shift && ev.shiftKey ? 'm' : ch.q || ''); });
      box.appendChild(btn);
    }
    return box;
  };
  if (typeof E.diatonicChords === 'function') menu.appendChild(grid(E.diatonicChords(S.key).map(x => ({ root: x.root, q: x.q })), false));
  menu.appendChild(grid(PC.map((_, r) => ({ root: r, q: '' })), true));
  menu.appendChild(makeEl('div', 'menu-sep'));
  const clear = () => { pushHistory(); S.chords = barChords(); S.chords[b] = null; barSet([b], true); };
  if (scFollowing()) menu.appendChild(menuButton(SC_MENU_NAME, 'The next time Logic plays, this bar follows what Tarnwell hears', clear));
  else menu.appendChild(menuButton('Read it from my line', 'Tarnwell guesses from the notes in this bar', clear));
  menu.appendChild(menuButton('Use this chord for all bars like this one', 'Applies to every bar with the same guessed chord', () => {
    pushHistory();
    const read = readChords();
    const like = read[b];
    S.chords = barChords();
    const got = [];
    for (let x = 0; x < S.bars; x++) {
      if (!like || !read[x] || read[x].root !== like.root || read[x].q !== like.q) continue;
      S.chords[x] = c ? copyJson(c) : null;
      got.push(x);
    }
    barSet(got, !c);
  }));
  if (seg) {
    if (seg.e - seg.s > 4) menu.appendChild(menuButton('Split into beats', 'One chip per beat: click one to change its chord', () => segEdit(splitSeg(segs, i, true), 'Split. Click a chip to give it its own chord, or drag its edge.')));
    if (seg.e - seg.s >= 8) menu.appendChild(menuButton('Split in two', 'Change the chord halfway', () => segEdit(splitSeg(segs, i, false), 'Split. Click a chip to give it its own chord, or drag its edge.')));
    if (i < segs.length - 1) menu.appendChild(menuButton('Join with the next chord', 'This chord plays on until the one after', () => segEdit(joinSeg(segs, i), 'Joined. Generate again to use it.')));
    menu.appendChild(makeEl('div', 'menu-hint', 'Or drag a chord\'s right edge to make it longer or shorter'));
  }
  const r = e && e.currentTarget instanceof Element ? e.currentTarget.getBoundingClientRect() : null;
  placeMenu(menu, r ? r.left : e ? e.clientX : 0, r ? r.bottom + 2 : e ? e.clientY : 0);
}

function segEdit(list, message) {
  pushHistory();
  laneEdited(setLane(list), message);
}

/** After a bar's chord was set from the menu. */
function barSet(bars, unpin) { chordsEdited(bars, !unpin, null); }

// ---- the progression chips ----

function renderProg() {
  const box = $('#progChips');
  if (!box) return;
  const set = someChord();
  const list = set ? barChords() : hasLine() ? readChords() : [];
  const from = later('rhythmModeOn') ? 'your line (rhythm from the Side Chain)' : SOURCE_FROM[S.chordSource] || SOURCE_FROM.auto;
  setText('#progLabel', list.length ? 'Chords · ' + plural(S.bars, 'bar', 'bars') + ' · ' + from : 'Chords · none yet');
  const chips = list.slice(0, 8).map((c, b) => {
    const unsure = set && chordUnsure(b);
    const heard = set && c && S.chordSource === 'sidechain';
    const pinned = !!(S.chordPins && S.chordPins[b]);
    const text = (c ? cName(c) : '·') + (pinned ? ' •' : '') + (heard ? ' ' + (unsure ? '?' : Math.round(barConfidence(c) * 100) + '%') : '');
    const chip = makeEl('button', 'prog-chip', text);
    chip.type = 'button';
    chip.classList.toggle('pinned', pinned);
    chip.classList.toggle('unsure', unsure);
    chip.title = 'Bar ' + (b + 1);
    chip.addEventListener('click', e => chordMenu(b, null, e));
    return chip;
  });
  if (list.length > 8) chips.push(makeEl('span', 'prog-more', '+' + (list.length - 8)));
  box.replaceChildren(...chips);
}

// ---- chord sources ----

/** Sets the chords from a source: one undo step unless told not to; generates when there is a line. */
function setChords(list, source, message, noHistory) {
  if (!noHistory) pushHistory();
  S.chords = Array.from({ length: S.bars }, (_, i) => (Array.isArray(list) && list[i]) || null);
  S.chordPins = [];
  S.chordSource = someChord() ? source : 'auto';
  if (S.chordSource !== 'auto') autoKey();
  renderChords();
  later('drawRoll');
  saveStudio();
  if (message) toast(message);
  if (hasLine() && S.chordSource !== 'auto') {
    if (!noHistory) joinNextGenerate();
    generate();
  }
}

function namesOf(list) {
  return list.slice(0, 8).map(c => cName(c)).join(' ') + (S.bars > 8 ? ' …' : '');
}

/** Chords read from MIDI notes {start, end, m, v}, repeated over the loop. */
function chordsFromList(notes, bars, source, what) {
  const nb = bars || (typeof E.suggestBars === 'function' ? E.suggestBars(notes) : 0) || S.bars;
  const read = typeof E.chordsFromNotes === 'function' ? E.chordsFromNotes(notes, nb, S.key) : [];
  const got = (Array.isArray(read) ? read : []).filter(Boolean);
  if (!got.length) { toast('No chords found in ' + what + '.'); return false; }
  const list = Array.from({ length: S.bars }, (_, i) => copyJson(read[i % read.length]) || null);
  setChords(list, source, 'Chords from ' + what + ': ' + namesOf(list.filter(Boolean)) + '. Generating with them.');
  return true;
}

/** Chords from the user's own line again; the side chain is no longer followed. */
function followBassline() {
  later('rememberScChords');
  S.scFollow = false;
  if (S.key.from === 'sidechain') { S.key = Object.assign({}, S.key); delete S.key.from; }
  setChords([], 'auto', 'Chords now come from your bassline. The Side Chain is no longer followed until you press Listen for chords.');
}

function chordSourceMenu(e) {
  const items = [
    { t: 'Follow my bassline', s: 'Tarnwell reads a chord from each bar of your line (and stops following the Side Chain)', f: followBassline },
    { t: 'Type the progression…', f: openChordTyper },
    { t: 'Capture chords from Logic', f: () => {
      S.capturePurpose = 'chords';
      send({ type: 'capture', bars: S.bars });
      toast('Chord capture armed for ' + plural(S.bars, 'bar', 'bars') + '. Play your chord region through this track; it starts at the next bar line.');
    } },
    { t: 'Load chords from a MIDI file…', s: 'Any chord or piano part; the lowest note helps find the root', f: () => {
      S.importPurpose = { kind: 'chords', until: Date.now() + CHORD_FILE_MS };
      send({ type: 'loadMidi' });
    } }
  ];
  const sc = midiFxOn() ? null : later('scSourceItems');
  if (Array.isArray(sc)) items.push(...sc);
  items.push({ t: 'Clear my chords', s: 'Back to reading them from your bassline', f: () => {
    later('forgetScChords');
    S.scFollow = false;
    setChords([], 'auto', 'Chords cleared. The Side Chain is no longer followed until you press Listen for chords.');
  } });
  const r = e && e.currentTarget instanceof Element ? e.currentTarget.getBoundingClientRect() : null;
  showMenu(items, r ? r.left : 0, r ? r.bottom + 2 : 0);
}

/** The sheet where the progression is typed. */
function openChordTyper() {
  for (const o of $$('.overlay.chord-typer')) o.remove();
  const set = someChord();
  // A bar without a set chord shows the chord read from it, so every bar has its name in its place.
  const read = readChords();
  const shown = barChords().map((c, b) => (set && c) || read[b] || null);
  const tokens = shown.map(c => (c ? cName(c) : '')).filter(Boolean);
  const [ov, sheet] = dialogSheet('overlay chord-typer', 'sheet', 'Chords');
  const input = document.createElement('input');
  input.type = 'text';
  input.id = 'chordText';
  input.setAttribute('aria-label', 'Chords');
  input.value = tokens.join(' ');
  const err = makeEl('div', 'sheet-error');
  const close = () => ov.remove();
  const use = () => {
    const r = E.parseChords(input.value, S.bars);
    if (r.error) { err.textContent = r.error; return; }
    // A bar whose name was left as shown keeps its chord as it was, with the beats the user gave its parts.
    const typed = input.value.trim().split(/\s+/);
    const list = r.chords.map((c, b) => (set && tokens.length === S.bars && typed.length === S.bars && typed[b] === tokens[b] && shown[b] ? copyJson(shown[b]) : c));
    close();
    setChords(list, 'typed', 'Chords set: ' + namesOf(list.filter(Boolean)));
  };
  input.addEventListener('keydown', e => {
    if (e.key === 'Enter') { e.preventDefault(); use(); }
    if (e.key === 'Escape') { e.preventDefault(); close(); }
  });
  const useB = makeEl('button', 'btn primary', 'Use these chords');
  useB.type = 'button';
  useB.addEventListener('click', use);
  const cancel = makeEl('button', 'btn', 'Cancel');
  cancel.type = 'button';
  cancel.addEventListener('click', close);
  const row = makeEl('div', 'sheet-buttons');
  row.append(cancel, useB);
  sheet.append(makeEl('h2', 'sheet-title', 'Chords'), input, err, makeEl('p', 'sheet-text',
    'One chord per bar, separated by spaces. Am-G puts two chords in one bar (half and half), Am-G-F three (one beat, one beat, two beats) and Am-G-F-E one per beat. A short progression repeats to fill all ' + S.bars + ' bars. Tarnwell knows majors, m, 7, m7, maj7, sus2, sus4, dim, aug and 5.'), row);
  ov.appendChild(sheet);
  ov.addEventListener('pointerdown', e => { if (e.target === ov) close(); });
  $('#app').appendChild(ov);
  input.focus();
  input.select();
}

function initChords() {
  const root = $('#keyRoot'), scale = $('#keyScale');
  if (root) root.addEventListener('change', () => keyByHand('root', +root.value));
  if (scale) scale.addEventListener('change', () => keyByHand('scale', +scale.value));
  click('#bKeyAuto', keyAuto);
  click('#bChordMore', chordSourceMenu);
  renderKeyInfo();
}

onWire('controls', initChords);
