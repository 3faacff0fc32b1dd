// ---- the wire-up: runs once when the page's script has loaded ----

/**
 * Later feature files add their own wiring here: each registers a function
 * for a stage of the start-up ('build', 'controls', 'footer'), and the stages
 * run in start-up order, registrations in file order.
 */
const WIRE_STAGES = { build: [], controls: [], footer: [] };
function onWire(stage, fn) { WIRE_STAGES[stage].push(fn); }
function runWire(stage) {
  for (const fn of WIRE_STAGES[stage]) {
    try { fn(); } catch (e) { console.error('wire-up ' + stage, e); }
  }
}

function fillSelect(sel, options) {
  if (!sel) return;
  sel.replaceChildren(...options.map(([value, label]) => {
    const o = document.createElement('option');
    o.value = String(value);
    o.textContent = String(label);
    return o;
  }));
}

function genreOptions() {
  const g = Array.isArray(E.GENRES) ? E.GENRES : [];
  return g.map(x => Array.isArray(x) ? [x[0], x[1]] : isObj(x) ? [x.id, x.label || x.name || x.id] : [x, x]);
}

function initSelects() {
  fillSelect($('#keyRoot'), PC.map((n, i) => [i, n]));
  if (Array.isArray(E.SCALE_NAMES)) fillSelect($('#keyScale'), E.SCALE_NAMES.map((n, i) => [i, n]));
  const genre = $('#genre');
  if (genre) {
    fillSelect(genre, genreOptions());
    genre.addEventListener('change', () => { S.genre = genre.value; saveStudio(); later('generate'); });
  }
}

/** Slider gestures: one "on" at the first press, one "off" when the gesture ends. */
function wireGesture(el, id) {
  if (!el) return;
  let on = false;
  const end = () => { if (on) { on = false; send({ type: 'gesture', id, on: false }); } };
  el.addEventListener('pointerdown', () => { if (!on) { on = true; send({ type: 'gesture', id, on: true }); } });
  for (const ev of ['pointerup', 'pointercancel', 'change', 'blur']) el.addEventListener(ev, end);
}

function presetNames() {
  const names = later('allPresetNames');
  return Array.isArray(names) ? names : [];
}

/** The preset before the current one, wrapping; the one before the last when unknown. */
function previousPreset() {
  const names = presetNames();
  if (!names.length) return;
  const i = names.indexOf(S.preset);
  const at = i < 0 ? names.length - 2 : (i - 1 + names.length) % names.length;
  later('applyPreset', names[Math.max(0, at)]);
}

function click(sel, fn) {
  const el = $(sel);
  if (el) el.addEventListener('click', fn);
}

function initHeaderControls() {
  for (const tab of $$('.tab[data-page]')) tab.addEventListener('click', () => setPage(tab.dataset.page));
  const preset = $('#preset');
  if (preset) preset.addEventListener('change', () => later('applyPreset', preset.value));
  click('#presetPrev', previousPreset);
  click('#presetFav', () => later('togglePresetFav'));
  click('#bRandom', () => later('generate', 'random'));
  click('#bResetAll', e => later('resetMenu', e));
  click('#bUndo', undo);
  click('#bRedo', redo);
  click('#bHelp', () => later('openGuide'));
  click('#bSettings', () => later('openSettings'));
  click('#bLook', lookMenu);
  click('#bPhone', () => later('setPhone', !later('phoneIsOn')));
  const amt = $('#phoneAmt');
  if (amt) {
    wireGesture(amt, 'phone');
    amt.addEventListener('input', () => {
      const v = +amt.value;
      const label = $('#phoneAmtV');
      if (label) label.textContent = v > 0 ? v + '%' : 'off';
      send({ type: 'param', id: 'phone', v: v / 100 });
    });
  }
}

function initLooks() {
  if (typeof MBLooks !== 'object' || !MBLooks || typeof MBLooks.init !== 'function') return;
  MBLooks.init({
    plugin: 'Tarnwell',
    own: [{ id: 'tarnwell', name: 'Tarnwell', mood: 'Your Tarnwell theme (Settings › Theme)' }],
    defaultId: 'tarnwell',
    knobs: false,
    onApply: () => {
      setSkin(skin + (hdOn ? '' : '|flat'), false);
      redrawCanvasesSoon();
    }
  });
}

let updatesStarted = false;

/** Starts the update card script once, under the build's own name. */
function startUpdates() {
  if (updatesStarted) return;
  updatesStarted = true;
  if (typeof MarrowbyUpdate === 'object' && MarrowbyUpdate && typeof MarrowbyUpdate.init === 'function') {
    MarrowbyUpdate.init({ logo: '#company', name: productName(), platform: PLATFORM });
  }
}

/** The start-up, in its fixed order. */
function init() {
  initLooks();
  initSelects();
  runWire('build');
  initGrip();
  initClean();
  if (typeof LEARN === 'object' && LEARN && typeof LEARN.init === 'function') LEARN.init();
  initHeaderControls();
  runWire('controls');
  runWire('footer');
  initMenusAndSelection();
  initKeys();
  initDrops();
  window.addEventListener('resize', () => { fitApp(); later('fitScCanvas'); });
  for (const ev of ['pagehide', 'beforeunload']) window.addEventListener(ev, flushPendingSave);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') flushPendingSave(); });
  watchSkinAttributes();
  setSkin(skin, false);
  later('setLogo', false);
  fitApp();
  later('syncControls');
  updateSteps();
  markUndo();
  if (backend) {
    listenForState();
    send({ type: 'hello' });
  }
  // With a native side the update card waits for "init", which says which build this is.
  if (!backend) startUpdates();
  if (!backend) {
    const ver = $('#ver');
    if (ver) ver.replaceChildren(document.createTextNode('UI preview'), document.createElement('br'),
      document.createTextNode('no engine connected'));
    later('afterLineChange', true);
    later('generate');
  }
}
