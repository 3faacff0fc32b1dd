// ---- the page's end of the message bridge: "tw" out, "twState" in ----

/** Sends one message to the plug-in; does nothing in the preview. */
function send(obj) {
  if (backend) backend.emitEvent('tw', obj);
}

/**
 * Registers the handler of "twState" once. JUCE 8.0.6's glue cannot remove a
 * listener (it passes the wrong token), so the page never registers twice.
 */
let stateListening = false;
function listenForState() {
  if (!backend || stateListening) return;
  stateListening = true;
  backend.addEventListener('twState', onState);
}

function learnCall(fn, msg) {
  if (typeof LEARN === 'object' && LEARN && typeof LEARN[fn] === 'function') LEARN[fn](msg);
}

function stemNameNow(msg) {
  if (msg && typeof msg.stemName === 'string' && msg.stemName) return msg.stemName;
  return typeof A === 'object' && A && A.name ? A.name : '';
}

function setSrcName(text) {
  const el = $('#srcName');
  if (el) el.textContent = text;
}

/** What each native message does on the page. Other types are ignored. */
const STATE_HANDLERS = {
  init: applyInit,
  tick: onTick,
  kick: onKick,
  hits: onHits,
  progress: m => setSrcName(stemNameNow(m) + ' · analyzing ' + Math.round((+m.progress || 0) * 100) + '%'),
  analysis: m => later('onAnalysis', m.analysis, m.fresh, m.stemName, null),
  analysisEmpty: m => toast('No bass notes were found in ' + (stemNameNow(m) || 'that file') + '.'),
  params: m => takeParams(m.params),
  note: m => { if (S.page === 'sound') later('showPlaying', m.src, m.m); },
  recorded: m => later('onRecorded', m.notes || [], m.bars || S.bars, m.source, m.offset || 0),
  import: m => later('onImport', m.import),
  chroma: m => later('onChroma', m),
  logo: m => later('setLogo', !!m.hasLogo),
  toast: m => { if (typeof m.msg === 'string' && m.msg) toast(m.msg); },
  libraryLoaded: m => learnCall('onLoaded', m),
  libraryItems: m => learnCall('onItems', m),
  librarySaved: m => learnCall('onSaved', m),
  libraryConflict: m => learnCall('onConflict', m),
  librarySaveFailed: m => learnCall('onSaveFailed', m),
  libraryReread: m => learnCall('onReread', m),
  libraryPiece: m => learnCall('onPiece', m)
};

/** The handler of every native message. */
function onState(msg) {
  if (!isObj(msg) || typeof msg.type !== 'string') return;
  if (!Object.prototype.hasOwnProperty.call(STATE_HANDLERS, msg.type)) return;
  try {
    STATE_HANDLERS[msg.type](msg);
  } catch (e) {
    // One feature's fault must not stop the messages that follow.
    console.error('twState ' + msg.type, e);
  }
}

/** Text of a version or build field: a word or a number, else nothing. */
function plainText(v) { return typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v)) ? String(v) : ''; }

function showVersion(version, build) {
  const el = $('#ver');
  if (!el) return;
  const short = later('shortBuild', build);
  el.replaceChildren(document.createTextNode('v' + version), document.createElement('br'),
    document.createTextNode(typeof short === 'string' ? short : (build || '')));
  el.title = productName() + ' ' + version + ', built ' + build;
}

/** Host parameters: the knobs of the Sound page and the page's copy of the per-note variation. */
function takeParams(params) {
  later('applyParams', params);
  later('varyFromParams', params);
  later('footerFromParams', params);
}

/** Applies "init": everything the page needs to start, or to start over. */
function applyInit(m) {
  // The build decides the names shown from here on.
  if (m.midiFx === true) later('setMidiFx');
  setPlatform(m.platform);
  showVersion(plainText(m.version), plainText(m.build));
  if (isObj(m.params)) takeParams(m.params);
  // An init without a skin opens the old default, which means "clean".
  setSkin(typeof m.skin === 'string' && m.skin ? m.skin : 'wennet', false);
  brandFolder = typeof m.brandFolder === 'string' ? m.brandFolder : '';
  midiFolder = typeof m.midiFolder === 'string' ? m.midiFolder : '';
  later('setLogo', !!m.hasLogo);
  if (Array.isArray(m.presets)) USER_PRESETS = m.presets.filter(p => isObj(p) && typeof p.name === 'string' && p.name);
  if (Array.isArray(m.kept)) KEPT_ALL = m.kept.filter(k => isObj(k) && k.id && Array.isArray(k.notes));
  T.bpm = +m.bpm || 120;
  const had = loadStudio(m.studio);
  // Something stored that is not a project stays stored: the user is told, and nothing is written over it yet.
  const unreadable = !had && m.studio !== null && m.studio !== undefined;
  studioHeld = unreadable;
  studioBooted = true;
  if (isObj(m.analysis) && m.analysis.notes) later('onAnalysis', m.analysis, m.fresh, m.stemName, m.cap);
  SOUND_NOW = m.shapeName || null;
  if (typeof m.stemName === 'string' && m.stemName && typeof A === 'object' && A) A.name = m.stemName;
  const label = SOUND_NOW ? later('srcLabel') : null;
  setSrcName(label || stemNameNow(m) || '—');
  history = [];
  future = [];
  markUndo();
  // The loaded project always opens on the Ideas page; show it so.
  if (shownPage() !== S.page) setPage(S.page);
  later('afterLineChange', true);
  send({ type: 'libraryLoad' });
  if (!had) later('generate');
  if (m.reload === true) {
    later('syncControls');
    toast('Loaded the settings Logic sent (Paste, a preset or Compare).');
  }
  if (unreadable) {
    toast("This project's saved Tarnwell state could not be read, so a new line is open. "
      + 'The saved state stays as it is until you change something.');
  }
  startUpdates();
}

function shownPage() {
  const tab = $('.tab.on[data-page]');
  return tab ? tab.dataset.page : null;
}
