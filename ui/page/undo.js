// ---- undo and redo: snapshots of the line and, for some steps, the settings ----

/** Undo snapshots (text), oldest first; the redo list mirrors it. */
let history = [];
let future = [];
/** History length recorded for the next Generate (0 when none). */
let joinStep = 0;

const UNDO_MAX = 80;

/** The line fields every undo step holds. */
const LINE_KEYS = ['bars', 'original', 'offset', 'variations', 'selected', 'locks', 'chords', 'key',
  'source', 'view', 'rewrite', 'chordSource', 'dismissed', 'scFollow', 'scBeats', 'scMode', 'scHeard',
  'chordPins', 'arrActive', 'lenManual', 'scGroove'];

/** The settings a step that also changes settings holds. */
const SETTING_KEYS = ['style', 'amount', 'preserve', 'section', 'genre', 'kickRel', 'kickMode',
  'kickCustom', 'gate', 'accent', 'push', 'character', 'fills', 'fillSeed', 'rhythmAmt', 'noteAmt',
  'octave', 'swing', 'writeFrom', 'preset', 'learn', 'ranking', 'ideaPick', 'humanFeel'];

function snapshot(withSettings) {
  const o = {};
  for (const k of LINE_KEYS) o[k] = S[k];
  o.scBeats = !!S.scBeats;
  o.arrActive = S.arrActive === undefined ? null : S.arrActive;
  o.lenManual = !!S.lenManual;
  o.scGroove = !!S.scGroove;
  if (withSettings) {
    o.settings = {};
    for (const k of SETTING_KEYS) o.settings[k] = S[k];
  }
  return JSON.stringify(o);
}

function hasSettings(text) { return text.indexOf('"settings":') >= 0; }

function copyFields(into, from, keys) {
  for (const k of keys) {
    if (Object.prototype.hasOwnProperty.call(from, k)) into[k] = from[k];
    else delete into[k];
  }
}

function restoreSnapshot(text) {
  const prevSource = S.chordSource;
  const h = JSON.parse(text);
  copyFields(S, h, LINE_KEYS);
  if (h.settings) copyFields(S, h.settings, SETTING_KEYS);
  if (S.chordSource === 'sidechain' && prevSource !== 'sidechain') send({ type: 'chromaReset' });
  if (h.settings) {
    later('buildPresetMenu');
    later('markStyles');
    later('renderStatus');
    if (typeof LEARN === 'object' && LEARN && typeof LEARN.renderChip === 'function') LEARN.renderChip();
  }
  later('afterLineChange', false);
}

/** Records an undo step before a change. */
function pushHistory(withSettings) {
  history.push(snapshot(!!withSettings));
  if (history.length > UNDO_MAX) history.shift();
  future = [];
  markUndo();
}

/** Takes the newest snapshot of one list, keeping the present state in the other. */
function moveStep(from, to) {
  if (!from.length) return;
  const snap = from.pop();
  to.push(snapshot(hasSettings(snap)));
  restoreSnapshot(snap);
  markUndo();
}

function undo() { moveStep(history, future); }

function redo() { moveStep(future, history); }

/** Greys out Undo and Redo when there is nothing to take back or put back. */
function markUndo() {
  const u = $('#bUndo'), r = $('#bRedo');
  if (u) u.disabled = history.length === 0;
  if (r) r.disabled = future.length === 0;
}

/** Lets the next Generate share the undo step just recorded. */
function joinNextGenerate() { joinStep = history.length; }

/**
 * For Generate: records its own undo step unless the step just recorded was
 * meant to be shared with it (and nothing else was recorded since).
 */
function generateUndoStep(withSettings) {
  const join = joinStep;
  joinStep = 0;
  if (join !== 0 && join === history.length) return false;
  pushHistory(withSettings);
  return true;
}
