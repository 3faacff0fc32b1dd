// ---- how a line gets in and how long the loop is: the Length buttons, the "More…" menu, captured, recorded
// and loaded lines, the empty-roll card, and starter lines written from chords, the side chain or drums ----

// ---- the loop's length ----

/** Changes the loop's length in one undo step (nothing when unchanged); cycle chords heard on the side chain come along. */
function setLength(bars, cycleChords) {
  if (bars === S.bars || !LOOP_LENGTHS.includes(bars)) return false;
  pushHistory();
  genToken++;
  fitToLength(S, bars, cycleChords);
  if (Array.isArray(cycleChords)) S.chordSource = 'sidechain';
  afterLineChange();
  if (hasLine()) {
    joinNextGenerate();
    // The carried selected card holds its place for this one generation only.
    Promise.resolve(generate()).then(() => { for (const c of S.variations) if (c) delete c.holdSlot; });
  }
  return true;
}

function lengthClick(v) {
  if (v === 'auto') {
    if (!S.lenManual) return;
    S.lenManual = false;
    renderLength();
    saveStudio();
    toast("Auto length: when the Side Chain's chords run longer than the loop, Tarnwell loops their length by itself.");
    return;
  }
  const b = +v;
  const wasFixed = !!S.lenManual;
  const changed = setLength(b);
  S.lenManual = true;
  renderLength();
  if (changed) saveStudio();
  else if (!wasFixed) {
    saveStudio();
    toast('Length fixed at ' + plural(b, 'bar', 'bars') + ". Press Auto to let the Side Chain's chords set it.");
  }
}

function renderLength() {
  for (const btn of $$('#lenSeg [data-len]')) {
    const v = btn.dataset.len;
    const on = v === 'auto' ? !S.lenManual : !!S.lenManual && +v === S.bars;
    btn.classList.toggle('on', on);
    btn.classList.toggle('cur', v !== 'auto' && +v === S.bars);
    btn.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

// ---- the "More…" menu and the kick modes ----

/** A kick choice: redraws the kick lane and the status line and saves. Drawing takes one undo step when it changes the mode. */
function setKickMode(mode) {
  if (mode === 'custom') {
    if (S.kickMode !== 'custom') {
      pushHistory(true);
      const k = kickPattern();
      S.kickCustom = Array.from({ length: 32 }, (_, i) => !!(Array.isArray(k) && k.length && k[i % k.length]));
      S.kickMode = 'custom';
    }
  } else S.kickMode = mode;
  later('drawRoll');
  later('renderStatus');
  saveStudio();
}

function demoLine() { setOriginal(DEMO.notes.map(n => Object.assign({}, n)), 'demo', 4, 0); }

function loadMidiFile() { send({ type: 'loadMidi' }); }

/**
 * Opens a menu on the control that was clicked, its bottom edge on the control's top. A menu opened from
 * another menu's item finds the first control through the click's target, which outlives the event.
 */
function menuAbove(items, e) {
  const el = e ? [e.currentTarget, e.target].find(t => t instanceof Element && t.isConnected) : null;
  const at = el ? el.closest('button') || el : null;
  const r = at ? at.getBoundingClientRect() : null;
  const x = r ? r.left : e && Number.isFinite(e.clientX) ? e.clientX : 0;
  const y = r ? r.top : e && Number.isFinite(e.clientY) ? e.clientY : 0;
  placeAbove(showMenu(items, x, y), y, r ? r.bottom : y);
}

function sourceMenu(e) {
  const n = Math.min(S.bars, 4);
  const items = [
    { t: 'Load a MIDI file…', s: 'Or drop a .mid file anywhere on the window', f: loadMidiFile },
    { t: 'Record with count-in', s: 'Play it on your keyboard: one bar count-in, then ' + plural(n, 'bar', 'bars'), f: recordClick },
    { t: 'Start again from the demo line', s: 'A minor house line, 4 bars', f: demoLine },
    midiFxOn() ? { t: 'Write a line from chords…', s: 'No bassline yet: Tarnwell reads chord / drum MIDI (or chords you type) and writes one', f: () => writeMenu(e) }
      : { t: 'Write a line from the sidechain or chords…', s: 'No bassline yet: Tarnwell hears the song (or reads chord / drum MIDI) and writes one', f: () => writeMenu(e) },
    '-'
  ];
  const mode = S.kickMode;
  if (!midiFxOn()) {
    items.push({ t: checked(S.useGroove !== false, 'Lock to the groove on the sidechain'), s: 'Send your drum bus (or the song) to Side Chain: ideas sit on its accents and stay off the snare (Composer)', f: () => {
      S.useGroove = S.useGroove === false;
      saveStudio();
      later('renderStatus');
      toast(S.useGroove ? 'Ideas lock to the sidechain groove.' : 'Ideas ignore the sidechain groove.');
    } });
    items.push({ t: checked(mode === 'learned', 'Kick: learn from sidechain'), s: 'In Logic, set Side Chain at the top of the plugin window to your kick track', f: () => setKickMode('learned') });
  }
  items.push({ t: checked(mode === 'four', 'Kick: four on the floor'), f: () => setKickMode('four') });
  items.push({ t: checked(mode === 'custom', 'Kick: draw my own'), s: 'Click steps in the kick lane under the roll', f: () => setKickMode('custom') });
  items.push({ t: checked(mode === 'off', 'Kick: ignore'), s: "Variations don't look at the kick at all", f: () => setKickMode('off') });
  menuAbove(items, e);
}

function writeMenu(e) {
  const items = [];
  if (!midiFxOn()) {
    items.push({ t: 'Listen to the sidechain and write', s: 'Send the song (without bass) to Side Chain and play it: chords and kick are heard, then a line is written', f: writeFromSidechain });
  }
  items.push({ t: 'Drums only: pick a key, then write', s: 'The kick and groove come from the drums on the Side Chain (or captured drum MIDI); you choose the key and chords',
    f: () => openKeyPicker("The line follows your drums' kick and groove. Drums have no key, so choose the key and the chords to play over.") });
  items.push({ t: 'Capture a chord region from Logic, then write', s: 'Put the chord or keys region on this track for one pass, press this, then Play', f: () => {
    S.writeFrom = 'chords';
    S.capturePurpose = 'chords';
    send({ type: 'capture', bars: S.bars });
    renderEmptyCard();
    toast('Chord capture armed for ' + plural(S.bars, 'bar', 'bars') + '. Play the chord region through this track.');
  } });
  items.push({ t: 'Capture a drum region from Logic (kick)', s: 'Put the drum MIDI on this track for one pass: Tarnwell takes the kick (C1 / B0) as its kick pattern', f: () => {
    S.capturePurpose = 'kick';
    send({ type: 'capture', bars: Math.min(S.bars, 2) });
    renderEmptyCard();
    toast('Kick capture armed. Play the drum region through this track.');
  } });
  items.push({ t: 'Load chords from a MIDI file, then write', s: 'Any chord or piano part', f: () => {
    S.writeFrom = 'chords';
    S.importPurpose = { kind: 'chords', until: Date.now() + CHORD_FILE_LIMIT_MS };
    loadMidiFile();
  } });
  items.push({ t: 'Type chords, then write', s: 'For example Am F C G', f: typeChordsThenWrite });
  if (someChord()) {
    items.push('-', { t: 'Write from the chords in the chord lane now', s: namesOf(barChords().filter(Boolean)), f: () => writeFromChords('your chords') });
  }
  menuAbove(items, e);
}

/** The chord typer, then a line from what was typed; cancelling stops writing. */
function typeChordsThenWrite() {
  S.writeFrom = 'chords';
  const before = JSON.stringify(S.chords);
  openChordTyper();
  const ov = $('.overlay.chord-typer');
  if (!ov) return;
  const gone = new MutationObserver(() => {
    if (ov.isConnected) return;
    gone.disconnect();
    if (S.writeFrom !== 'chords') return;
    if (JSON.stringify(S.chords) === before && !someChord()) { S.writeFrom = null; renderEmptyCard(); return; }
    if (S.chordSource === 'typed' && JSON.stringify(S.chords) !== before) writeFromChords('your typed chords');
    else S.writeFrom = null;
  });
  gone.observe(ov.parentNode, { childList: true });
}

function writeFromSidechain() {
  if (midiFxOn()) return;
  pushHistory();
  S.writeFrom = 'sidechain';
  S.chordSource = 'sidechain';
  S.scFollow = true;
  S.scMode = 'chords';
  S.chords = [];
  S.chordPins = [];
  S.kickMode = 'auto';
  resetListening();
  renderChords();
  renderScStatus();
  saveStudio();
  toast('Listening. In Logic, set Side Chain (top of this window) to the song without the bass (drums + keys, or a bus), then play '
    + plural(S.bars, 'bar', 'bars') + '. Tarnwell writes the line when it has heard every bar.');
}

// ---- the key picker ----

const PROGRESSIONS = {
  minor: [['Stay on the root', ['0m']], ['i VI III VII', ['0m', '8', '3', '10']], ['i iv v i', ['0m', '5m', '7m', '0m']], ['i VII VI VII', ['0m', '10', '8', '10']]],
  major: [['Stay on the root', ['0']], ['I V vi IV', ['0', '7', '9m', '5']], ['I IV V I', ['0', '5', '7', '0']], ['I vi IV V', ['0', '9m', '5', '7']]]
};
const MAJOR = 1;

/** A progression's chords over the loop, bar by bar from the key's root. */
function progressionChords(root, steps, bars) {
  const cycle = steps.map(x => ({ root: (root + parseInt(x, 10)) % 12, q: /m$/.test(x) ? 'm' : '' }));
  return Array.from({ length: bars }, (_, b) => Object.assign({}, cycle[b % cycle.length]));
}

function openKeyPicker(why) {
  for (const o of $$('.overlay.key-picker')) o.remove();
  hideToast();
  const pick = { root: S.key.root, scale: S.key.scale === MAJOR ? MAJOR : 0, prog: 0 };
  const [ov, sheet] = dialogSheet('overlay key-picker', 'sheet', 'Pick the key');
  const roots = makeEl('div', 'kp-roots');
  const scales = makeEl('div', 'kp-scales');
  const progs = makeEl('div', 'kp-progs');
  const button = (text, title, on, f) => {
    const b = makeEl('button', 'btn' + (on ? ' on' : ''), text);
    b.type = 'button';
    if (title) b.title = title;
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    b.addEventListener('click', () => { f(); draw(); });
    return b;
  };
  const draw = () => {
    roots.replaceChildren(...PC.map((n, r) => button(n, '', r === pick.root, () => { pick.root = r; })));
    scales.replaceChildren(button('Minor', '', pick.scale !== MAJOR, () => { pick.scale = 0; pick.prog = 0; }),
      button('Major', '', pick.scale === MAJOR, () => { pick.scale = MAJOR; pick.prog = 0; }));
    const list = PROGRESSIONS[pick.scale === MAJOR ? 'major' : 'minor'];
    const key = { root: pick.root, scale: pick.scale };
    progs.replaceChildren(...list.map(([label, steps], i) => button(
      progressionChords(pick.root, steps, steps.length).map(c => E.chordName(c, key)).join(' '), label, i === pick.prog, () => { pick.prog = i; })));
  };
  draw();
  const close = () => ov.remove();
  const write = () => {
    close();
    // The key, the chords and the line they write are one undo step.
    pushHistory();
    const scale = pick.scale === MAJOR ? MAJOR : 0;
    S.key = { root: pick.root, scale, auto: false, unsure: false };
    sendKeyParams();
    const steps = PROGRESSIONS[scale === MAJOR ? 'major' : 'minor'][pick.prog][1];
    S.chords = progressionChords(pick.root, steps, S.bars);
    S.chordPins = [];
    S.chordSource = 'typed';
    writeFromChords('the drums and ' + PC[pick.root] + (scale === MAJOR ? ' major' : ' minor'), true);
  };
  const row = makeEl('div', 'sheet-buttons');
  const cancel = makeEl('button', 'btn', 'Cancel');
  cancel.type = 'button';
  cancel.addEventListener('click', () => { close(); S.writeFrom = null; renderEmptyCard(); });
  const go = makeEl('button', 'btn primary', 'Write the line');
  go.type = 'button';
  go.addEventListener('click', write);
  row.append(cancel, go);
  sheet.append(makeEl('h2', 'sheet-title', 'Pick the key'), makeEl('p', 'sheet-text', why || ''), roots, scales,
    makeEl('div', 'plabel', 'Chords'), progs, row);
  ov.appendChild(sheet);
  $('#app').appendChild(ov);
  go.focus();
}

// ---- writing a starter line ----

/**
 * Writes a starter line from the lane's chords, the kick and the key; with the Composer, three starters and
 * their cards. `stepTaken`: the caller recorded the undo step this writing belongs to.
 */
async function writeFromChords(why, stepTaken) {
  if (!someChord()) {
    toast('No chords yet. Type them, capture a chord region, load a chord MIDI file, or listen to the sidechain.');
    return false;
  }
  const chords = barChords().map(c => (c ? copyJson(c) : null));
  const opts = { bars: S.bars, chords, key: { root: S.key.root, scale: S.key.scale }, genre: S.genre || 'auto' };
  const kick = kickPattern();
  if (kick) opts.kick = kick;
  const composer = S.ranking === 'composer';
  if (composer) opts.foundation = 'hook';
  const line = E.starterLine(opts);
  if (!Array.isArray(line) || !line.length) return false;
  if (!stepTaken) pushHistory();
  genToken++;
  const token = genToken;
  S.original = normalize(line.map(n => Object.assign({}, n)));
  S.source = 'written';
  S.offset = 0;
  S.variations = [];
  S.selected = -1;
  S.locks = [];
  S.rewrite = 'all';
  S.dismissed = true;
  S.writeFrom = null;
  if (S.key.auto && S.key.from !== 'sidechain') autoKey();
  afterLineChange();
  const names = namesOf(chords.filter(Boolean)).replace(/ …$/, '');
  const n = S.bars;
  if (!composer) {
    joinNextGenerate();
    generate();
    toast('Wrote a ' + n + '-bar starter line from ' + why + ': ' + names + '. The cards are variations of it.');
    return true;
  }
  try {
    const res = await runEngine(null, engineOpts({ style: 'random', baseSeed: Date.now() >>> 0 }), 'writeCards');
    if (token !== genToken) return true;
    S.variations = resultCards(res).slice(0, SLOTS);
    S.selected = S.variations.length ? 0 : -1;
    S.lastGen = { seed: null, style: null, learned: false };
    afterLineChange();
    toast('Wrote three ' + n + '-bar starters from ' + why + ' (' + names + '): Hook is your line, Deep Pocket and Movement are cards 1 and 2, and the rest are variations of all three.');
  } catch (e) {
    if (token === genToken) toast('Generating failed: ' + (e && e.message ? e.message : String(e)));
  }
  return true;
}

// ---- captured, recorded and loaded notes ----

function onRecorded(notes, bars, source, offset) {
  const list = Array.isArray(notes) ? notes.filter(n => isObj(n) && Number.isFinite(n.start) && Number.isFinite(n.m)) : [];
  const fromHost = source !== 'played';
  if (S.capturePurpose === 'chords') {
    S.capturePurpose = null;
    if (!list.length) {
      S.writeFrom = null;
      toast('No chords were captured. Make sure the chord region is on this track while Logic plays.');
    } else if (chordsFromList(list, bars, 'midi', 'Logic') && S.writeFrom === 'chords') writeFromChords('the chords captured from Logic');
    renderEmptyCard();
    return;
  }
  if (S.capturePurpose === 'kick') {
    S.capturePurpose = null;
    const k = kickFromNotes(list);
    renderEmptyCard();
    if (!k.hits) { toast('No kick (C1 or B0) in what was captured. Is the drum region on this track?'); return; }
    pushHistory(true);
    S.kickCustom = k.kick;
    S.kickMode = 'custom';
    later('drawRoll');
    later('renderStatus');
    saveStudio();
    toast('Kick taken from the drum MIDI: ' + plural(k.hits, 'hit', 'hits') + ' in 2 bars.');
    if (hasLine()) { joinNextGenerate(); generate(); }
    return;
  }
  if (!list.length) {
    toast(fromHost ? 'Nothing was captured. Make sure the region is on this track and Logic plays through the bars.' : 'Nothing was recorded. Play during the bars after the count-in.');
    return;
  }
  const b = LOOP_LENGTHS.includes(bars) ? bars : S.bars;
  const line = E.quantize(list, b, quantizeGrid(S.snap));
  setOriginal(line, fromHost ? 'logic' : 'played', b, fromHost ? (+offset || 0) : 0);
  toast(fromHost ? 'Captured ' + plural(S.original.length, 'note', 'notes') + ' from Logic (' + plural(b, 'bar', 'bars') + '). Pick a style to hear variations.'
    : 'Recorded ' + plural(S.original.length, 'note', 'notes') + '.');
}

function onImport(imp) {
  if (!isObj(imp)) return;
  const name = typeof imp.name === 'string' && imp.name ? imp.name : 'the file';
  const plan = importPlan(imp, S.importPurpose, Date.now(), S.snap);
  if (S.importPurpose) S.importPurpose = null;
  if (plan.kind === 'chords') {
    if (chordsFromList(plan.notes, 0, 'midi', name) && S.writeFrom === 'chords') writeFromChords(name);
    return;
  }
  if (plan.kind === 'empty') { toast('That MIDI file has no notes.'); return; }
  setOriginal(plan.notes, 'midi', plan.bars, 0);
  // Counted after the line took them in: the notes kept, not the file's.
  toast(loadedText(Object.assign({}, plan, { notes: S.original }), name));
}

// ---- the empty-roll card ----

function emptyCardShown() {
  if (S.page !== 'studio' || S.writeFrom || S.capturePurpose || T.cap === 1 || T.cap === 2) return null;
  if (!hasLine()) return 'empty';
  return !S.dismissed && isDemoLine() ? 'demo' : null;
}

/** The demo line as it came, not a line drawn or edited from it. */
function isDemoLine() {
  return S.source === 'demo' && S.original.length === DEMO.notes.length
    && S.original.every((n, i) => n.s === DEMO.notes[i].s && n.m === DEMO.notes[i].m);
}

function renderEmptyCard() {
  const wrap = $('#rollBox .roll-wrap');
  if (!wrap) return;
  const kind = emptyCardShown();
  let card = $('#emptyCard');
  if (!kind) { if (card) card.remove(); return; }
  // The MIDI-effect build has words of its own: the card is made again once "init" says which build runs.
  const fx = midiFxOn();
  if (card && card.dataset.kind === kind && card.dataset.fx === String(fx)) return;
  if (card) card.remove();
  card = makeEl('div', 'empty-card');
  card.id = 'emptyCard';
  card.dataset.kind = kind;
  card.dataset.fx = String(fx);
  const demo = kind === 'demo';
  const fxWords = emptyRollParts();
  card.append(makeEl('h3', 'empty-title', demo ? 'Start with your bassline' : 'The roll is empty'),
    fxWords ? para(fxWords, 'empty-text') : makeEl('p', 'empty-text', demo
      ? 'Put Tarnwell on your bass track. Press Capture and play the region in Logic, or drop a MIDI file here, or record it with the count-in. The demo line below lets you try the styles first.'
      : 'Click the roll to draw notes, press Capture and play your region, or drop a MIDI file. No bassline yet? Write from sidechain… listens to the song (or reads chord and drum MIDI) and writes one.'));
  const row = makeEl('div', 'empty-buttons');
  const dismiss = () => { S.dismissed = true; card.remove(); saveStudio(); };
  const add = (text, f, tip) => {
    const b = makeEl('button', 'btn', text);
    b.type = 'button';
    b.title = tip;
    b.addEventListener('click', e => { dismiss(); f(e); });
    row.appendChild(b);
  };
  add('Capture from Logic', () => later('captureClick'), 'Play the region in the host: it becomes your line from the next bar line.');
  add('Load MIDI file', loadMidiFile, 'Open a MIDI file: its bass part becomes your line.');
  add('Record with count-in', recordClick, 'Play your line on a keyboard after one bar of count-in.');
  if (fx) add('Write from chords…', e => writeMenu(e), 'Write a starter line from chord and drum MIDI, typed chords, or a key you pick.');
  else add('Write from sidechain…', e => writeMenu(e), 'Write a starter line from the song on the side chain, or from chord and drum MIDI.');
  add(demo ? 'Try the demo line' : 'Load the demo line', () => { if (!demo) demoLine(); }, 'Close this card and try the styles on the demo line.');
  card.appendChild(row);
  wrap.appendChild(card);
}

/** The refresh of this file's parts after every change of the line. */
function renderLines() {
  renderLength();
  renderScStatus();
}

function initLines() {
  for (const btn of $$('#lenSeg [data-len]')) {
    const v = btn.dataset.len;
    btn.title = v === 'auto'
      ? "Auto length: when the Side Chain's chords run longer than the loop (8 bars of chords into a 4-bar loop), Tarnwell loops their length by itself. Click a bar count to fix the length."
      : 'Loop ' + plural(+v, 'bar', 'bars') + ", fixed: Side Chain chords never change it (press Auto for that)";
    btn.addEventListener('click', () => lengthClick(v));
  }
  click('#bLineMore', sourceMenu);
  renderLength();
  renderEmptyCard();
}

onWire('controls', initLines);
