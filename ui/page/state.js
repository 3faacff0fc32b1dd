// ---- page state: the project's page state S, the transport T, the demo line ----

const E = typeof TarnwellEngine === 'object' && TarnwellEngine ? TarnwellEngine : {};
/** Pitch-class names and note names come from the engine once it has them. */
const PC = Array.isArray(E.PC) ? E.PC : ['C', 'C♯', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B'];
const noteName = typeof E.noteName === 'function'
  ? E.noteName : (m => PC[((m % 12) + 12) % 12] + (Math.floor(m / 12) - 1));

/** The plug-in's side of the bridge; null in the preview (a plain browser). */
const backend = window.__JUCE__ && window.__JUCE__.backend ? window.__JUCE__.backend : null;

/** Play modes as the plug-in numbers them. */
const MODE = Object.freeze({ idle: 0, stem: 1, resyn: 2, line: 3, rec: 4 });

/** The line a new project opens with. */
const DEMO = Object.freeze({
  bars: 4,
  notes: [33, 33, 36, 33, 33, 33, 40, 31, 29, 29, 33, 29, 31, 31, 35, 31]
    .map((m, i) => Object.freeze({ s: 2 + 4 * i, l: 2, m, v: 0.85 }))
});

const PRESERVE_START = Object.freeze({ groove: true, anchors: true, rhythm: false, range: false });
const KEY_START = Object.freeze({ root: 9, scale: 0, auto: true });

/** The pitch range of the roll (the roll keeps it up to date). */
let range = { lo: 24, hi: 48 };
/** False until the first "init" has been applied: nothing is saved before. */
let studioBooted = false;
/** Paths from "init": the shared brand folder and the MIDI export folder. */
let brandFolder = '';
let midiFolder = '';
/** User presets and every project's kept lines, as "init" delivers them. */
let USER_PRESETS = [];
let KEPT_ALL = [];
/** The tone shape's name the plug-in plays in, or null. */
let SOUND_NOW = null;

function readSimplePref() { return prefGet('tarnwell.simple') === '1'; }

/** A fresh set of start values; every call gives new objects. */
function startState() {
  return {
    bars: 4,
    original: DEMO.notes.map(n => Object.assign({}, n)),
    source: 'demo',
    offset: 0,
    key: Object.assign({}, KEY_START),
    chords: [], chordPins: [],
    kickMode: 'auto',
    kickCustom: Array.from({ length: 32 }, (_, i) => i % 4 === 0),
    locks: [],
    style: 'groove',
    amount: 0.65,
    preserve: Object.assign({}, PRESERVE_START),
    section: 'all', rewrite: 'all',
    chordSource: 'auto',
    genre: 'auto',
    capturePurpose: null, importPurpose: null,
    learn: null,
    full: false,
    zoom: 0, viewStart: 0, navSel: null,
    ranking: 'composer',
    ideaPick: 'v2',
    kickRel: 'natural',
    gate: 1, accent: 0,
    push: false,
    character: 'off',
    fills: 0, fillSeed: 1,
    writeFrom: null,
    rhythmAmt: 1, noteAmt: 1,
    baseline: 'research',
    lastGen: null,
    humanFeel: true,
    variations: [], selected: -1,
    view: 'both',
    snap: 2,
    octave: 0, swing: 0,
    loop: true,
    preset: 'Groove Evolution',
    dismissed: false,
    page: 'studio',
    simple: readSimplePref()
  };
}

/** The project's page state. Its identity never changes; loads replace its fields. */
const S = startState();

/** The transport as the plug-in last reported it (never saved). */
const T = {
  mode: MODE.idle, pos: 0, bpm: 120, playing: false, auto: false, cap: 0, capProg: 0,
  sc: false, kickAgo: 999, hist: null, lastPos: 0
};

function isObj(v) { return !!v && typeof v === 'object' && !Array.isArray(v); }

/** A card turned into a kept line. */
function keptLineOf(card, now) {
  const t = now === undefined ? Date.now() : now;
  const name = typeof card.name === 'string' && card.name ? card.name.replace(/^Tarnwell /, '') : 'Kept line';
  const key = isObj(card.key) ? card.key : S.key;
  return {
    id: 'k' + t.toString(36) + Math.floor(Math.random() * 10000).toString(36),
    name,
    notes: card.notes.map(n => ({
      s: n.s, l: n.l, m: n.m, v: n.v === undefined ? 0.85 : n.v,
      sl: !!n.sl, nd: n.nd === undefined ? 0 : n.nd, gh: !!n.gh
    })),
    bars: card.bars || S.bars,
    key: { root: key.root, scale: key.scale },
    role: card.role || card.style || '',
    t
  };
}

/**
 * Takes a saved project state into S. Every field starts from its start value,
 * so a field the stored project lacks does not carry over from the project
 * shown before.
 */
function loadStudio(st) {
  if (!isObj(st) || !Array.isArray(st.original)) return false;
  const copy = JSON.parse(JSON.stringify(st));
  const start = startState();
  // A damaged field (text where a number belongs, say) takes its start value instead of breaking the page.
  for (const k of Object.keys(start)) if (k in copy && !sameKind(start[k], copy[k])) delete copy[k];
  if ('bars' in copy) copy.bars = clamp(Math.round(copy.bars), 1, 32);
  copy.original = copy.original.filter(isNote);
  if (Array.isArray(copy.variations)) {
    copy.variations = copy.variations.filter(c => isObj(c) && Array.isArray(c.notes))
      .map(c => {
        for (const k of ['name', 'why', 'idiom', 'style']) if (k in c && typeof c[k] !== 'string') delete c[k];
        return Object.assign(c, { notes: c.notes.filter(isNote) });
      });
    if (copy.selected >= copy.variations.length) copy.selected = -1;
  }
  if (Array.isArray(copy.kept)) copy.kept = copy.kept.filter(k => isObj(k) && Array.isArray(k.notes));
  for (const k of Object.keys(S)) delete S[k];
  Object.assign(S, start, copy);
  S.page = 'studio';
  S.capturePurpose = null;
  S.importPurpose = null;
  S.full = false;
  // Projects saved by older versions lack some settings.
  S.ranking = copy.ranking !== undefined && copy.ranking !== null && copy.ranking !== '' ? copy.ranking : 'classic';
  S.push = copy.push === true;
  S.humanFeel = copy.humanFeel === true;
  S.preserve = Object.assign({}, PRESERVE_START, isObj(copy.preserve) ? copy.preserve : {});
  S.key = Object.assign({}, KEY_START, isObj(copy.key) ? copy.key : {});
  if (!Array.isArray(S.kept)) {
    const cards = Array.isArray(S.variations) ? S.variations : [];
    S.kept = cards.filter(c => isObj(c) && c.fav && Array.isArray(c.notes) && c.notes.length)
      .map(c => keptLineOf(c));
  }
  return true;
}

/** Whether a stored value has the kind of the start value (any kind where that is null). */
function sameKind(start, v) {
  if (start === null) return true;
  if (typeof start === 'number') return typeof v === 'number' && Number.isFinite(v);
  if (Array.isArray(start)) return Array.isArray(v);
  if (typeof start === 'object') return isObj(v);
  return typeof v === typeof start;
}

/** A stored note the page can draw and play: a start and a pitch that are numbers. */
function isNote(n) {
  return isObj(n) && Number.isFinite(n.s) && Number.isFinite(n.m);
}

let saveT = 0;
/**
 * True after "init" brought a stored project the page could not read: the
 * page opens a new line but writes nothing over the stored one until the
 * user acts (a press, a key or a drop).
 */
let studioHeld = false;
for (const ev of ['pointerdown', 'keydown', 'drop']) {
  document.addEventListener(ev, e => { if (e.isTrusted) studioHeld = false; }, true);
}

/** Asks for the project state to be saved, 150 ms after the last change. */
function saveStudio() {
  if (backend && (!studioBooted || studioHeld)) return;
  clearTimeout(saveT);
  saveT = setTimeout(flushStudio, 150);
}

/** Saves the project state at once. */
function flushStudio() {
  clearTimeout(saveT);
  saveT = 0;
  // Start values must never overwrite the project before "init" delivered it, nor one it could not read.
  if (backend && (!studioBooted || studioHeld)) return;
  const studio = Object.assign({}, S);
  delete studio.page;
  send({ type: 'studio', studio });
}

function flushPendingSave() { if (saveT) flushStudio(); }

/** The clean-up of a line wherever one is taken in (see normalizeLine), over the loop's steps. */
function normalize(notes) { return normalizeLine(notes, S.bars * 16); }

const PAGES = ['studio', 'sound', 'learn'];

/** Switches between the pages "studio", "sound" and "learn". */
function setPage(p) {
  if (!PAGES.includes(p)) return;
  S.page = p;
  for (const tab of $$('.tab[data-page]')) {
    const on = tab.dataset.page === p;
    tab.classList.toggle('on', on);
    tab.setAttribute('aria-selected', on ? 'true' : 'false');
  }
  for (const pg of $$('.page[data-page]')) pg.hidden = pg.dataset.page !== p;
  later('syncControls');
  requestAnimationFrame(() => {
    if (S.page === 'studio') {
      later('drawRoll'); later('drawCards'); later('renderChords');
      if (typeof LEARN === 'object' && LEARN) {
        if (typeof LEARN.renderChip === 'function') LEARN.renderChip();
        if (typeof LEARN.renderFeedbackBar === 'function') LEARN.renderFeedbackBar();
      }
    } else if (S.page === 'sound') {
      later('drawSource'); later('drawTone');
    } else if (typeof LEARN === 'object' && LEARN && typeof LEARN.onShow === 'function') {
      LEARN.onShow();
    }
  });
}
