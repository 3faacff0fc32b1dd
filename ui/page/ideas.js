// ---- the Ideas page: style tiles, presets, engine options, the engine call and the generation flows ----

/** Tile colours by position in the style list. */
const STYLE_TOKENS = ['--accent', '--accent', '--accent3', '--accent', '--accent', '--accent3',
  '--accent', '--accent', '--accent3', '--accent', '--accent3', '--accent'];

const FACTORY = [
  ['Groove Evolution', 'evolve', 0.65, 'all', 'yynn'], ['Deep House Roller', 'roll', 0.55, 'all', 'nynn'],
  ['Pop Verse Lift', 'melodic', 0.45, 'verse', 'yynn'], ['Tech Drive', 'drive', 0.7, 'all', 'nynn'],
  ['Minimal Deep', 'minimal', 0.6, 'all', 'nyny'], ['Disco Funk', 'funky', 0.7, 'all', 'yynn'],
  ['Chord Lock', 'chord', 0.5, 'all', 'ynyn'], ['Drop Weight', 'octave', 0.75, 'drop', 'yynn'],
  ['Build-up Walk', 'step', 0.6, 'build', 'nynn'], ['New Pocket', 'rhythmic', 0.6, 'all', 'nnny'],
  ['Push & Bounce', 'groove', 0.65, 'all', 'yynn'], ['Wild Card', 'creative', 0.9, 'all', 'nnnn']
].map(([name, style, amount, section, p]) => Object.freeze({
  name, style, amount, section,
  preserve: Object.freeze({ groove: p[0] === 'y', anchors: p[1] === 'y', rhythm: p[2] === 'y', range: p[3] === 'y' })
}));

const CUSTOM = 'Custom settings';
const SLOTS = 8;
const FIRST_TIP = 'Click a card (or press 1–8) to hear it with Logic. Drag a card onto a track to keep it.';

function styleList() { return Array.isArray(E.STYLES) ? E.STYLES : []; }
function styleLabel(id) { const s = styleList().find(x => x.id === id); return s ? s.label : id; }
function copyJson(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
function u32Random() { return (Math.random() * 4294967296) >>> 0; }
function midiFxOn() { return typeof isMidiFx === 'function' && isMidiFx(); }
function learnObj() { return typeof LEARN === 'object' && LEARN ? LEARN : null; }
function learnUsed(kind, card) { const l = learnObj(); if (l && typeof l.used === 'function') l.used(kind, card); }

// ---- presets ----

function allPresets() { return FACTORY.concat(USER_PRESETS); }
function allPresetNames() { return allPresets().map(p => p.name); }
function findPreset(name) { return allPresets().find(p => p.name === name) || null; }
function isUserPreset(name) { return USER_PRESETS.some(p => p.name === name); }

function samePreserve(a, b) {
  return ['groove', 'anchors', 'rhythm', 'range'].every(k => !!(a && a[k]) === !!(b && b[k]));
}

/** The current preset stays only while the settings still match it. */
function matchPreset() {
  const p = findPreset(S.preset);
  if (!p || p.style !== S.style || p.section !== S.section || Math.abs(p.amount - S.amount) >= 0.005 || !samePreserve(p.preserve, S.preserve)) {
    S.preset = CUSTOM;
  }
  buildPresetMenu();
}

function buildPresetMenu() {
  const sel = $('#preset');
  if (!sel) return;
  const group = (label, list) => {
    const g = document.createElement('optgroup');
    g.label = label;
    for (const p of list) { const o = document.createElement('option'); o.value = p.name; o.textContent = p.name; g.appendChild(o); }
    return g;
  };
  const parts = [group('Marrowby', FACTORY)];
  if (USER_PRESETS.length) parts.push(group('Yours', USER_PRESETS));
  const custom = document.createElement('option');
  custom.value = CUSTOM;
  custom.textContent = CUSTOM;
  const isPreset = !!findPreset(S.preset);
  custom.hidden = isPreset;
  parts.push(custom);
  sel.replaceChildren(...parts);
  sel.value = isPreset ? S.preset : CUSTOM;
  const fav = $('#presetFav');
  if (fav) {
    const mine = isUserPreset(S.preset);
    fav.classList.toggle('on', mine);
    fav.setAttribute('aria-pressed', mine ? 'true' : 'false');
    fav.textContent = mine ? '♥' : '♡';
  }
}

function applyPreset(name) {
  const p = findPreset(name);
  if (!p) { buildPresetMenu(); return; }
  pushHistory(true);
  S.style = p.style;
  S.amount = p.amount;
  S.section = p.section;
  S.preserve = Object.assign({}, PRESERVE_START, p.preserve);
  S.ideas = false;
  S.preset = p.name;
  syncControls();
  saveStudio();
  joinNextGenerate();
  generate();
}

function presetName() {
  return 'My ' + styleLabel(S.style) + ' ' + Math.round(S.amount * 100) + '%' + (S.section !== 'all' ? ' ' + S.section : '');
}

function sendPresets() { send({ type: 'presets', presets: USER_PRESETS.map(p => copyJson(p)) }); }

/** ♡: saves the settings as a user preset, or removes the current user preset. */
function togglePresetFav() {
  if (isUserPreset(S.preset)) {
    USER_PRESETS = USER_PRESETS.filter(p => p.name !== S.preset);
    S.preset = CUSTOM;
    toast('Preset removed.');
  } else {
    const name = presetName();
    const entry = { name, style: S.style, amount: S.amount, section: S.section, preserve: Object.assign({}, PRESERVE_START, S.preserve) };
    USER_PRESETS = USER_PRESETS.filter(p => p.name !== name).concat([entry]);
    S.preset = name;
    toast('Saved as "' + name + '".');
  }
  sendPresets();
  buildPresetMenu();
  saveStudio();
}

// ---- style tiles ----

function ideasMode() { return S.ranking === 'composer' && S.ideas !== false; }

const TILE_ICONS = ['M2 12h3l2-6 3 10 3-8 2 4h3', 'M2 14c3-8 6-8 9-2s6 4 9-6', 'M3 13h2v-4h2v6h2V7h2v8h2v-5h2v3h2',
  'M3 15V5h4v10h4V5h4v10h4', 'M3 12h6M13 12h6', 'M4 16l4-10 4 6 3-4 5 8', 'M2 14l4-4 4 4 4-4 4 4 2-2',
  'M3 16h4v-3h4v-3h4V7h4', 'M3 12c2-4 4 4 6 0s4 4 6 0 3 2 4 0', 'M4 16V8M10 16V5M16 16V9', 'M3 12h2v-3M8 15v-6M12 12h2M17 9v6',
  'M3 16c3 0 4-3 6-5s4-5 11-6'];

function buildStyles() {
  const box = $('#styles');
  if (!box) return;
  box.replaceChildren(...styleList().map((st, i) => {
    const b = makeEl('button', 'tile');
    b.type = 'button';
    b.dataset.style = st.id;
    b.style.setProperty('--tile', 'var(' + (STYLE_TOKENS[i] || '--accent') + ')');
    b.title = st.label + ': ' + st.desc + '. Click to write 8 variations of your line in this style.';
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 22 20');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', TILE_ICONS[i % TILE_ICONS.length]);
    svg.appendChild(path);
    b.appendChild(svg);
    b.appendChild(makeEl('span', 'tile-name', st.label));
    b.addEventListener('click', () => chooseStyle(st.id));
    return b;
  }));
  markStyles();
}

function markStyles() {
  const ideas = ideasMode();
  for (const b of $$('#styles .tile')) {
    const on = !ideas && b.dataset.style === S.style;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  const g = $('#bGen8');
  if (g) g.classList.toggle('on', ideas);
}

function chooseStyle(id) {
  // with no line generate only says so; a refused action takes no undo step
  if (!S.original.length) { generate(); return; }
  pushHistory(true);
  S.style = id;
  S.ideas = false;
  matchPreset();
  markStyles();
  saveStudio();
  joinNextGenerate();
  generate();
}

function generateIdeas() {
  S.ideas = true;
  markStyles();
  generate();
}

// ---- what the engine hears: the kick, the drums, the options ----

function histMax(h) { return Array.isArray(h) && h.length ? Math.max(...h.map(x => +x || 0)) : 0; }

/** The kick mode in effect: automatic becomes learned while the side chain's kick is heard. */
function kickModeNow() {
  if (S.kickMode !== 'auto') return S.kickMode;
  return histMax(T.hist) > 1.5 && T.kickAgo < 8 ? 'learned' : 'four';
}

function fourOnFloor() { return Array.from({ length: 16 }, (_, i) => i % 4 === 0); }

/** The kick pattern the engine writes against (null when off). */
function kickPattern() {
  const mode = kickModeNow();
  if (mode === 'off') return null;
  if (mode === 'custom') return Array.isArray(S.kickCustom) ? S.kickCustom.slice() : fourOnFloor();
  const mx = histMax(T.hist);
  if (mode === 'learned' && mx > 0) return T.hist.map(x => (+x || 0) > 0.35 * mx);
  return fourOnFloor();
}

function kickLenSteps() { return typeof T.kickLen === 'number' && T.kickLen > 0 ? T.kickLen * (+T.bpm || 120) / 60 * 4 : null; }

function kickExtras() {
  const learned = kickModeNow() === 'learned';
  const len = kickLenSteps();
  if (S.kickRel === 'follow' || S.kickRel === 'answer') {
    const o = { kickRel: S.kickRel };
    if (learned && Array.isArray(T.kickOff)) o.kickDetail = { off: T.kickOff.slice(), lenSteps: len === null ? 1 : len };
    return o;
  }
  if (S.ranking === 'composer' && learned && len !== null) return { kickDetail: { lenSteps: len } };
  return {};
}

/** The side chain's kick timing, for the status line; null when unknown. */
function kickTimingText() {
  if (kickModeNow() !== 'learned' || !Array.isArray(T.kickOff) || !Array.isArray(T.hist)) return null;
  const mx = histMax(T.hist);
  const offs = T.hist.map((h, i) => ((+h || 0) > 0.35 * mx ? +T.kickOff[i] : NaN)).filter(x => isFinite(x));
  if (!offs.length) return null;
  const msPer = 60000 / (+T.bpm || 120) / 4;
  const spread = Math.round((Math.max(...offs) - Math.min(...offs)) * msPer);
  let t = 'timing spread ' + spread + ' ms' + (spread >= 4 ? ' (played feel)' : ' (on the grid)');
  if (typeof T.kickLen === 'number' && T.kickLen > 0) t += ' · rings ~' + Math.round(T.kickLen * 1000) + ' ms';
  return t;
}

function hitSum(a) { return Array.isArray(a) ? a.reduce((s, x) => s + (+x || 0), 0) : 0; }
function drumsHeard() { return !!T.hits && hitSum(T.hits.mid) + hitSum(T.hits.hi) >= 4; }
/** Whether the side chain's groove is heard and steers the engine. */
function grooveUsed() { return S.ranking === 'composer' && S.useGroove !== false && drumsHeard(); }

function drumExtras() {
  return grooveUsed() ? { drums: { mid: copyJson(T.hits.mid), hi: copyJson(T.hits.hi) } } : {};
}

function rewriteRange() {
  if (!S.rewrite || S.rewrite === 'all') return null;
  const m = /^(\d+)-(\d+)$/.exec(S.rewrite);
  return m ? [+m[1], +m[2]] : null;
}

function locksOrNull() { return Array.isArray(S.locks) && S.locks.some(Boolean) ? S.locks.slice() : null; }

function chordsToWrite() {
  const c = later('chordsForEngine');
  return Array.isArray(c) ? c : copyJson(Array.isArray(S.chords) ? S.chords : []);
}

/** The engine's options from the page's settings; later keys win. */
function engineOpts(extra) {
  const key = { root: S.key.root, scale: S.key.scale };
  if (S.key.auto && S.key.unsure) key.unsure = true;
  const o = {
    bars: S.bars, key, chords: chordsToWrite(), kick: kickPattern(), locks: locksOrNull(), rewrite: rewriteRange(),
    preserve: Object.assign({}, S.preserve), amount: S.amount, style: S.style, section: S.section, genre: S.genre || 'auto', count: SLOTS
  };
  if (o.kick === null) delete o.kick;
  if (S.ranking === 'musical' || S.ranking === 'composer') o.ranking = S.ranking;
  if (S.ranking === 'composer' && S.ideaPick !== 'old') o.ideaPick = 'v2';
  Object.assign(o, kickExtras(), drumExtras());
  if (S.rhythmAmt < 1) o.rhythmAmt = S.rhythmAmt;
  if (S.noteAmt < 1) o.noteAmt = S.noteAmt;
  const l = learnObj();
  if (l && typeof l.engineExtras === 'function') Object.assign(o, l.engineExtras() || {});
  if (S.humanFeel) o.humanFeel = 1;
  return Object.assign(o, extra || {});
}

// ---- the engine call: a web worker, with the page itself as the fallback ----

const FIRST_JOB_MS = 2500;
const LATER_JOB_MS = 20000;
let worker = null;
let workerAnswered = false;
let jobSeq = 0;
const openJobs = new Map();

function startWorker() {
  try {
    worker = new Worker('worker.js');
  } catch (e) {
    worker = null;
    return;
  }
  worker.onmessage = ev => {
    const d = ev.data || {};
    const job = openJobs.get(d.id);
    if (!job) return;
    workerAnswered = true;
    finishJob(job);
    if (Object.prototype.hasOwnProperty.call(d, 'error')) job.reject(new Error(String(d.error)));
    else job.resolve(d.res);
  };
  worker.onerror = ev => {
    if (ev && typeof ev.preventDefault === 'function') ev.preventDefault();
    dropWorker();
    for (const job of Array.from(openJobs.values())) runOnPage(job);
  };
}

function dropWorker() {
  if (!worker) return;
  try { worker.terminate(); } catch (e) { /* already gone */ }
  worker = null;
}

function finishJob(job) {
  clearTimeout(job.timer);
  openJobs.delete(job.id);
}

/** The engine call a job names ("writeCards"; generation when it names none), as the worker runs it. */
function engineCall(job) { return job.fn === 'writeCards' ? E.writeCards(job.opts) : E.generate(job.orig, job.opts); }

function runOnPage(job) {
  finishJob(job);
  setTimeout(() => {
    try { job.resolve(engineCall(job)); } catch (e) { job.reject(e); }
  }, 16);
}

/** Runs the engine's generate (or the job `fn` names) off the page's thread when it can; the result is the same either way. */
function runEngine(orig, opts, fn) {
  const o = copyJson(opts);
  const line = copyJson(orig);
  return new Promise((resolve, reject) => {
    const job = { id: ++jobSeq, orig: line, opts: o, resolve, reject, timer: 0 };
    if (fn) job.fn = fn;
    if (!worker) { setTimeout(() => { try { resolve(engineCall(job)); } catch (e) { reject(e); } }, 16); return; }
    openJobs.set(job.id, job);
    const first = !workerAnswered;
    job.timer = setTimeout(() => {
      if (!openJobs.has(job.id)) return;
      // A worker that never answered its first job is given up for good.
      if (first && !workerAnswered) dropWorker();
      runOnPage(job);
    }, first ? FIRST_JOB_MS : LATER_JOB_MS);
    try { worker.postMessage(fn ? { id: job.id, fn, orig: line, opts: o } : { id: job.id, orig: line, opts: o }); } catch (e) { dropWorker(); runOnPage(job); }
  });
}

// ---- generating ----

/** Raised by every new line and reset: results started under an older token are dropped. */
let genToken = 0;
let genBusy = false;
/** The run that owns the busy mark, and the token it started under. */
let genRun = 0;
let genRunToken = -1;
/** The newest request that arrived while a generation ran (it runs once, afterwards). */
let genQueued = null;

function setBusy(on) {
  genBusy = on;
  const b = $('#busy');
  if (b) b.hidden = !on;
}

/** The positions whose card stays through a generation. */
function keptSlots(alsoSelected) {
  const out = [];
  for (let i = 0; i < SLOTS; i++) {
    const c = S.variations[i];
    out.push(c && (c.fav || c.holdSlot || (alsoSelected && i === S.selected)) ? c : null);
  }
  return out;
}

/** Kept cards keep their positions, new ones fill the others in order, and the row closes up. */
function placeCards(kept, fresh, others) {
  const row = [];
  let k = 0, j = 0;
  const rest = others || [];
  for (let i = 0; i < SLOTS; i++) {
    if (kept[i]) row.push(kept[i]);
    else if (k < fresh.length) row.push(fresh[k++]);
    else if (j < rest.length) row.push(rest[j++]);
  }
  return row;
}

function selectAfter(kept, row) {
  const was = S.selected >= 0 ? S.variations[S.selected] : null;
  if (was && kept.includes(was)) return row.indexOf(was);
  return row.length ? 0 : -1;
}

function resultCards(res) {
  if (Array.isArray(res)) return res;
  return res && Array.isArray(res.variations) ? res.variations : [];
}

function rhythmModeOn() { return S.scMode === 'rhythm' && !midiFxOn(); }

let lastPointerAt = 0;
document.addEventListener('pointerdown', () => { lastPointerAt = Date.now(); }, true);

function maybeFirstTip() {
  if (!lastPointerAt || prefGet('tw.firstTip') === '1') return;
  if (typeof toastShownAt === 'number' && Date.now() - toastShownAt < 1500) return;
  prefSet('tw.firstTip', '1');
  toast(FIRST_TIP);
}

/** Moves every new card onto the side chain's rhythm when the groove switch is on. */
function ontoSongGroove(cards, seed) {
  if (!S.scGroove || rhythmModeOn() || midiFxOn() || !cards.length) return;
  const grid = later('songRhythm');
  if (!grid || typeof E.rhythmCards !== 'function') {
    S.scRhythm = Object.assign({}, S.scRhythm, { waiting: true });
    later('renderScStatus');
    return;
  }
  cards.forEach((c, i) => {
    const rc = resultCards(E.rhythmCards(c.notes, grid, S.bars, SLOTS, (seed + i * 7919) >>> 0));
    if (!rc.length) return;
    c.notes = rc[i % rc.length].notes;
    c.why = (c.why ? c.why + ' ' : '') + "On the Side Chain's groove.";
  });
}

/** Writes new cards into the free positions; kept cards stay where they are. */
async function generate(styleOverride, ab) {
  const opt = ab || {};
  const join = joinStep;
  joinStep = 0;
  const joins = join !== 0 && join === history.length;
  if (!S.original.length) {
    toast('Bring in a line first: Capture from Logic, load a MIDI file or record one.');
    return;
  }
  if (genBusy && genRunToken === genToken) {
    // A newer request waits for the running one and then runs once; the newest wins.
    genQueued = { styleOverride, ab, join: joins ? history.length : 0 };
    return;
  }
  const run = ++genRun;
  const token = genToken;
  genRunToken = token;
  // Anything still waiting is older than this request.
  genQueued = null;
  setBusy(true);
  let shown = false;
  try {
    later('keyBeforeGenerate');
    refitAll();
    const kept = keptSlots(false);
    const need = kept.filter(c => !c).length;
    const style = styleOverride || (ideasMode() ? 'ideas' : S.style);
    const seed = opt.seed !== undefined ? opt.seed >>> 0 : u32Random();
    const extra = { style, count: need, baseSeed: seed, exclude: kept.filter(Boolean).map(c => c.notes) };
    if (opt.learn === false) { extra.learn = null; extra.taste = null; }
    const l = learnObj();
    const proj = opt.learn === true && l && typeof l.proj === 'function' ? l.proj() : null;
    if (proj && proj.profile) {
      const st = typeof proj.strength === 'number' ? proj.strength : 0.35;
      extra.learn = { profile: proj.profile, strength: clamp(st, 0.05, 0.6) };
    }
    let res = { variations: [] };
    let opts = null;
    if (rhythmModeOn()) {
      const grid = later('songRhythm');
      if (!grid || typeof E.rhythmCards !== 'function') {
        toast("Follow the Side Chain rhythm is on, but no rhythm is heard yet. Play Logic with the drums (or the song) on the Side Chain, then Generate.");
        return;
      }
      res = { variations: resultCards(E.rhythmCards(S.original, grid, S.bars, need, seed)) };
    } else if (need > 0) {
      opts = engineOpts(extra);
      res = await runEngine(S.original, opts);
    }
    if (token !== genToken) return;
    const fresh = resultCards(res).slice(0, need);
    ontoSongGroove(fresh, seed);
    followChords(fresh);
    S.lastGen = { seed, style: styleOverride || (style === 'ideas' ? 'ideas' : null), learned: !!(opts && opts.learn && opts.learn.profile) };
    if (!joins) pushHistory();
    const row = placeCards(kept, fresh);
    const sel = selectAfter(kept, row);
    S.variations = row;
    S.selected = sel;
    let msg = null;
    if (!row.length) msg = 'No different versions came out. Raise the amount or unlock some bars.';
    if (S.preserve.rhythm && style === 'rhythmic') msg = 'Rhythm is preserved, so Rhythmic can only change notes. Turn off Rhythm to get new rhythms.';
    if (res && res.notice) msg = res.notice;
    else if (fresh.length < need && row.length) {
      const one = fresh.length === 1;
      msg = rhythmModeOn()
        ? 'Only ' + fresh.length + (one ? ' different groove fits' : ' different grooves fit')
          + " the Side Chain's hits. Your notes stay on its hits; a busier part on the Side Chain gives more."
        : 'Only ' + fresh.length + (one ? ' clearly different version fits' : ' clearly different versions fit')
          + ' these settings. Raise the amount or rewrite more bars for more.';
    }
    if (msg) { toast(msg); shown = true; }
    if (!shown && fresh.length) maybeFirstTip();
    afterLineChange();
  } catch (e) {
    if (token === genToken) toast('Generating failed: ' + (e && e.message ? e.message : String(e)));
  } finally {
    if (run === genRun) {
      setBusy(false);
      const q = genQueued;
      genQueued = null;
      if (q) {
        joinStep = q.join;
        generate(q.styleOverride, q.ab);
      }
    }
  }
}

// ---- chords: new cards fitted to assigned chords, every card moved into the key ----

function chordsAssigned() {
  return S.chordSource !== 'auto' && Array.isArray(S.chords) && S.chords.some(Boolean) && !rhythmModeOn();
}

function barLocked(b) {
  if (!Array.isArray(S.locks)) return false;
  for (let s = b * 16; s < b * 16 + 16; s++) if (!S.locks[s]) return false;
  return true;
}

function followChords(cards) {
  if (!chordsAssigned() || typeof E.fitToChords !== 'function') return;
  const rw = rewriteRange();
  const skip = b => barLocked(b) || (rw !== null && (b < rw[0] || b >= rw[1]));
  for (const c of cards) c.notes = E.fitToChords(c.notes, chordsToWrite(), S.key, S.bars, skip);
}

function sameNotes(a, b) {
  return a.length === b.length && a.every((n, i) => n.m === b[i].m && n.s === b[i].s);
}

/** Moves every card into the current key (and chords); returns how many moved. */
function refitAll() {
  if (rhythmModeOn() || !S.variations.length || typeof E.snapToKey !== 'function') return 0;
  let moved = 0;
  const fit = chordsAssigned() && typeof E.fitToChords === 'function';
  // A locked bar is the user's: its notes stay as they are, in any key.
  const inLocked = n => barLocked(Math.floor(n.s / 16));
  S.variations = S.variations.map(c => {
    const kept = c.notes.filter(inLocked);
    let notes = kept.length ? E.snapToKey(c.notes.filter(n => !inLocked(n)), S.key).concat(copyJson(kept)).sort((a, b) => a.s - b.s)
      : E.snapToKey(c.notes, S.key);
    if (fit) notes = E.fitToChords(notes, chordsToWrite(), S.key, S.bars, barLocked);
    if (sameNotes(notes, c.notes)) return c;
    moved++;
    return Object.assign({}, c, { notes });
  });
  if (moved) { drawCards(); sendPattern(false); saveStudio(); }
  return moved;
}

// ---- small variations and Arrange ----

function selectedWithNotes() {
  const c = S.selected >= 0 ? S.variations[S.selected] : null;
  return c && Array.isArray(c.notes) && c.notes.length ? c : null;
}

async function smallVariations() {
  const src = selectedWithNotes();
  if (!src) { toast('Select the card you want to keep, then press ＋ Small variations.'); return; }
  if (genBusy) return;
  if (!src.fav) { src.fav = true; later('keepLine', src); }
  const kept = keptSlots(false);
  const free = kept.filter(c => !c).length;
  if (!free) { toast('All 8 cards are kept (♥). Un-heart some to make room for small variations.'); drawCards(); return; }
  const token = genToken;
  const run = ++genRun;
  genRunToken = token;
  setBusy(true);
  try {
    const opts = amount => engineOpts({
      style: 'random', amount, count: free, baseSeed: u32Random(),
      preserve: Object.assign({}, S.preserve, { groove: true, anchors: true }),
      exclude: kept.filter(Boolean).map(c => c.notes)
    });
    let fresh = resultCards(await runEngine(src.notes, opts(0.22)));
    if (fresh.length < Math.min(free, 4)) fresh = resultCards(await runEngine(src.notes, opts(0.34)));
    if (token !== genToken) return;
    fresh = fresh.slice(0, free);
    followChords(fresh);
    pushHistory();
    const base = String(src.name || '').replace(/ · small \d+$/, '');
    fresh.forEach((c, k) => {
      c.name = base + ' · small ' + (k + 1);
      c.why = 'A small variation of ' + base + ': ' + (c.why || '');
      c.from = src.keptId || src.id;
    });
    const row = placeCards(kept, fresh);
    S.variations = row;
    S.selected = row.indexOf(src);
    afterLineChange();
    toast(fresh.length ? base + ' is kept (♥). ' + fresh.length + ' small variation' + (fresh.length === 1 ? '' : 's') + ' of it; press again (V) for more.'
      : 'No small variations came out. Unlock some bars or try Refine.');
  } catch (e) {
    toast('Small variations failed: ' + (e && e.message ? e.message : String(e)));
  } finally {
    if (run === genRun) setBusy(false);
  }
}

const ARR_PARTS = [
  ['verse', 'Verse', 'fewer, softer notes, a little lower'],
  ['chorus', 'Chorus', 'roots on the downbeats, octave pops, a fill at the end'],
  ['breakdown', 'Breakdown', 'long roots, room for the drop'],
  ['build', 'Build', 'thinner start, climbing into the next part'],
  ['fill', 'Fill', 'the line with a fill at the end']
];
function partName(id) { const p = ARR_PARTS.find(x => x[0] === id); return p ? p[1] : id; }

function arrangeBase(name) {
  return String(name || '').split(' · ')[0].replace(/^(Verse|Chorus|Breakdown|Build|Fill) of /, '');
}

/** Song parts made from the selected card. The undo step is taken only when a part came out. */
function arrangeCards() {
  const src = selectedWithNotes();
  if (!src) { toast('Select the card you want to build the song from, then press Arrange.'); return; }
  if (genBusy) return;
  const kept = keptSlots(true);
  const free = kept.filter(c => !c).length;
  if (!free) { toast('All 8 cards are kept (♥). Un-heart some to make room for the song parts.'); return; }
  const base = arrangeBase(src.name);
  const seed = u32Random();
  const arrId = 'A' + seed.toString(36) + Date.now().toString(36);
  const parts = [];
  if (typeof E.arrangeLine === 'function') {
    for (const [id, label, words] of ARR_PARTS.slice(0, free)) {
      const notes = E.arrangeLine(src.notes, { bars: S.bars, key: S.key, chords: chordsToWrite(), locks: locksOrNull(), seed }, id);
      if (!Array.isArray(notes) || !notes.length) continue;
      parts.push({
        id: 'arr-' + id + '-' + seed.toString(36), seed, style: 'arrange', idiom: null, arr: id, section: id, arrId, arrBase: base,
        arrSrc: src.id, notes, name: label + ' of ' + base, why: label + ' of ' + base + ': ' + words + '.', from: src.keptId || src.id,
        amount: S.amount, score: 0, parts: {}, fill: false
      });
    }
  }
  if (!parts.length) { toast('No song parts came out.'); return; }
  pushHistory();
  src.fav = true;
  S.arrActive = arrId;
  const others = S.variations.filter(c => !kept.includes(c) && !c.arr);
  const row = placeCards(kept, parts, others);
  S.variations = row;
  S.selected = row.indexOf(src);
  afterLineChange();
  toast('New cards: ' + parts.map(p => partName(p.arr)).join(', ') + ', made from "' + base
    + '" for the parts of a song. Your line stays on its card. To save the whole song as one MIDI file, click ▾ next to Apply.');
}

function arrKey(c) { return c.arrId || 's' + c.seed + '|' + c.from; }

/** The song of one Arrange as one MIDI file. */
function arrangementSong() {
  const parts = S.variations.filter(c => c && c.arr);
  const groups = new Map();
  for (const c of parts) { const k = arrKey(c); if (!groups.has(k)) groups.set(k, []); groups.get(k).push(c); }
  const sel = S.selected >= 0 ? S.variations[S.selected] : null;
  const last = S.arrActive && groups.has(S.arrActive) ? S.arrActive : null;
  let key = null;
  const srcOfLast = last ? groups.get(last)[0].arrSrc : null;
  if (sel && sel.arr && arrKey(sel) !== last && sel.id !== srcOfLast) key = arrKey(sel);
  else if (last) key = last;
  else {
    let best = -1;
    for (const [k, list] of groups) if (list.length >= best) { best = list.length; key = k; }
  }
  const mine = key ? groups.get(key) : [];
  const byPart = id => mine.find(c => c.arr === id);
  const order = ['verse', byPart('fill') ? 'fill' : 'verse', 'chorus', 'breakdown', 'build', 'chorus'];
  const chosen = order.map(byPart).filter(Boolean);
  if (!chosen.length) { toast('Make the song parts first: select a card and press Arrange.'); return; }
  const L = S.bars * 16;
  const notes = [];
  chosen.forEach((c, i) => { for (const n of c.notes) notes.push(Object.assign({}, n, { s: n.s + i * L })); });
  const base = chosen[0].arrBase || '';
  send({ type: 'export', how: 'file', items: [exportItem(notes, 'song ' + base, { bars: S.bars * chosen.length })] });
  const missing = ARR_PARTS.map(p => p[0]).filter(id => !byPart(id) && id !== 'fill');
  let msg = 'Song of ' + base + ': ' + chosen.map(c => partName(c.arr)).join(' → ') + ', ' + S.bars + ' bars each.';
  if (missing.length) msg += ' Not in it: ' + missing.map(partName).join(', ') + ' (kept ♥ cards had their places; un-heart some and Arrange again).';
  if (groups.size > 1) msg += ' Song parts from an earlier Arrange were left out; select one of them first to save that song instead.';
  toast(msg);
}

// ---- a new line and the common refresh ----

function setOriginal(notes, source, bars, offset) {
  pushHistory();
  genToken++;
  if (bars) S.bars = bars;
  S.original = normalize((notes || []).map(n => Object.assign({}, n)));
  S.source = source;
  S.offset = offset || 0;
  S.variations = [];
  S.selected = -1;
  S.locks = [];
  S.rewrite = 'all';
  if (S.chordSource !== 'auto') {
    S.chords = Array.from({ length: S.bars }, (_, i) => (Array.isArray(S.chords) ? S.chords[i] || null : null));
  } else S.chords = [];
  if (S.key.auto && S.key.from !== 'sidechain' && S.original.length && typeof E.detectKey === 'function') {
    const k = E.detectKey(S.original);
    S.key = Object.assign({}, S.key, { root: k.root, scale: k.scale });
  }
  S.dismissed = true;
  afterLineChange();
  if (S.original.length) { joinNextGenerate(); generate(); }
}

/** The refresh after every change of the line, the cards or the selection. */
function afterLineChange() {
  later('computeRange');
  const steps = S.bars * 16;
  S.locks = Array.from({ length: steps }, (_, i) => !!(Array.isArray(S.locks) && S.locks[i]));
  if (!S.locks.some(Boolean)) S.locks = [];
  syncControls();
  later('drawRoll');
  drawCards();
  later('renderChords');
  sendPattern(false);
  saveStudio();
  const l = learnObj();
  if (l && typeof l.renderFeedbackBar === 'function') l.renderFeedbackBar();
  if (l && typeof l.renderChip === 'function') l.renderChip();
  later('renderRefineBar');
  later('renderAB');
  later('renderLines');
  updateSteps();
}

// ---- the settings panels ----

/** The "Bars to rewrite" choices for the loop length. */
function rewriteOptions(bars) {
  const out = [['all', 'All bars']];
  const add = (v, label) => { if (!out.some(o => o[0] === v)) out.push([v, 'Rewrite ' + label]); };
  if (bars >= 2) {
    const h = Math.floor(bars / 2);
    add('0-' + h, h === 1 ? 'Bar 1 only' : 'Bars 1–' + h);
    add(h + '-' + bars, h === 1 ? 'Bar 2 only' : 'Bars ' + (h + 1) + '–' + bars);
  }
  if (bars >= 4 && bars <= 8) for (let b = 0; b < bars; b++) add(b + '-' + (b + 1), 'Bar ' + (b + 1) + ' only');
  if (bars >= 8) for (let b = 0; b + 4 <= bars; b += 4) add(b + '-' + (b + 4), 'Bars ' + (b + 1) + '–' + (b + 4));
  if (bars >= 2) add((bars - 1) + '-' + bars, 'Last bar only');
  return out;
}

function buildRewrite() {
  const sel = $('#rewriteSel');
  const opts = rewriteOptions(S.bars);
  if (!opts.some(o => o[0] === S.rewrite)) {
    const m = /^(\d+)-(\d+)$/.exec(S.rewrite || '');
    if (m && +m[2] === +m[1] + 1 && +m[2] <= S.bars && S.rewriteFromRoll) opts.push([S.rewrite, 'Rewrite Bar ' + (+m[1] + 1) + ' only']);
    else S.rewrite = 'all';
  }
  if (!sel) return;
  fillSelect(sel, opts);
  sel.value = S.rewrite;
}

function setChecked(sel, on) { const el = $(sel); if (el) el.checked = !!on; }

/** Puts every control of the Ideas page and the footer in line with S. */
function syncControls() {
  const amt = $('#amount');
  if (amt) { amt.value = String(Math.round(S.amount * 100)); later('drawAmtKnob'); }
  setText('#amountV', Math.round(S.amount * 100) + '%');
  for (const [id, key] of [['#rhythmAmt', 'rhythmAmt'], ['#noteAmt', 'noteAmt']]) {
    const el = $(id);
    if (el) el.value = String(Math.round((S[key] === undefined ? 1 : S[key]) * 100));
    setText(id + 'V', Math.round((S[key] === undefined ? 1 : S[key]) * 100) + '%');
  }
  for (const k of ['groove', 'anchors', 'rhythm', 'range']) setChecked('[data-pv="' + k + '"]', S.preserve[k]);
  for (const b of $$('#sectionSeg [data-section]')) b.classList.toggle('on', b.dataset.section === S.section);
  buildRewrite();
  const hf = $('#hfChip');
  if (hf) { hf.textContent = S.humanFeel ? 'HUMAN · on' : 'HUMAN · off'; hf.classList.toggle('on', !!S.humanFeel); }
  const kr = $('#kickRelSel');
  if (kr) kr.value = S.kickRel || 'natural';
  const g = $('#genre');
  if (g) g.value = S.genre || 'auto';
  const gen = $('#bGen8');
  if (gen) gen.disabled = !S.original.length;
  buildPresetMenu();
  markStyles();
  later('syncFeel');
  later('renderStatus');
}

function settingChanged(generateNow) {
  matchPreset();
  saveStudio();
  if (generateNow) generate();
}

function initIdeas() {
  buildStyles();
  buildPresetMenu();
  startWorker();
}

function initIdeasControls() {
  const amt = $('#amount');
  if (amt) {
    amt.addEventListener('input', () => { S.amount = +amt.value / 100; setText('#amountV', amt.value + '%'); });
    amt.addEventListener('change', () => settingChanged(true));
  }
  for (const [id, key] of [['#rhythmAmt', 'rhythmAmt'], ['#noteAmt', 'noteAmt']]) {
    const el = $(id);
    if (!el) continue;
    el.addEventListener('input', () => { S[key] = +el.value / 100; setText(id + 'V', el.value + '%'); });
    el.addEventListener('change', () => {
      saveStudio();
      if (S.rhythmAmt <= 0 && S.noteAmt <= 0) { toast('Rhythm and Notes are both at 0%, so nothing can change. Raise one of them.'); return; }
      generate();
    });
  }
  for (const el of $$('[data-pv]')) {
    el.addEventListener('change', () => { S.preserve = Object.assign({}, S.preserve, { [el.dataset.pv]: el.checked }); settingChanged(true); });
  }
  for (const b of $$('#sectionSeg [data-section]')) {
    b.addEventListener('click', () => { S.section = b.dataset.section; syncControls(); settingChanged(true); });
  }
  const rw = $('#rewriteSel');
  if (rw) rw.addEventListener('change', () => { S.rewrite = rw.value; later('drawRoll'); saveStudio(); generate(); });
  click('#hfChip', () => {
    S.humanFeel = !S.humanFeel;
    syncControls();
    saveStudio();
    toast(S.humanFeel ? 'Human feel on: ideas lean toward real players.' : 'Human feel off.');
    generate();
  });
  const kr = $('#kickRelSel');
  if (kr) kr.addEventListener('change', () => { S.kickRel = kr.value; later('renderStatus'); saveStudio(); generate(); });
  click('#bGen8', generateIdeas);
  click('#bArrange', arrangeCards);
  for (const b of $$('#refBar [data-ref="small"]')) b.addEventListener('click', smallVariations);
}

onWire('build', initIdeas);
onWire('controls', initIdeasControls);
