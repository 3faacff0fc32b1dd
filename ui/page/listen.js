// ---- side-chain listening on the page: the Listen box, its status chip, Follow its rhythm, the chroma messages, the song's key ----

/** This listening pass: half bars heard, the last message, the last key read, when the page last told. */
const SCM = { heard: 0, last: null, lastKey: null };

function scLive() { return !!T.sc && !!T.scEver; }
function scListening() { return scFollowing() && S.scMode !== 'rhythm'; }

/** The song's rhythm heard now, else the one saved with the project; null without one. */
function songRhythm() {
  const saved = isObj(S.scRhythm) ? S.scRhythm : {};
  const now = T.hits || {};
  return songRhythmOf(Array.isArray(T.hist) ? T.hist : saved.hist, Array.isArray(now.mid) ? now.mid : saved.mid,
    Array.isArray(now.hi) ? now.hi : saved.hi);
}
function grooveHeard() { return !!songRhythm(); }

function resetListening() {
  SCM.heard = 0;
  SCM.lastKey = null;
  delete SCM.toldAllAt;
  send({ type: 'chromaReset' });
}

/** Keeps the side chain's chords to bring back when listening starts again for the same length. */
function rememberScChords() {
  if (S.chordSource === 'sidechain' && someChord()) S.scHeard = { bars: S.bars, chords: copyJson(S.chords) };
}
function forgetScChords() { S.scHeard = null; }

function scListen() {
  if (midiFxOn()) return;
  if (scListening()) { scFollowLine(); return; }
  pushHistory();
  const h = isObj(S.scHeard) ? S.scHeard : null;
  const back = !!h && h.bars === S.bars && Array.isArray(h.chords) && h.chords.some(Boolean);
  S.chords = back ? copyJson(h.chords) : [];
  S.scMode = 'chords';
  S.chordSource = 'sidechain';
  S.scFollow = true;
  S.chordPins = [];
  resetListening();
  if (back) { autoKey(); refitAll(); }
  renderChords();
  later('drawRoll');
  renderScStatus();
  saveStudio();
  toast(back ? "Back to the Side Chain's chords as last heard." : 'Listening to the Side Chain. Play Logic once through the loop.');
}

/** Back to the chords of the user's own line, as the chord menu's "Follow my bassline". */
function scFollowLine() {
  if (S.scMode === 'rhythm') S.scMode = 'chords';
  followBassline();
  renderScStatus();
}

/** Generates on the song's rhythm now that it is heard, or marks the wait for it. */
function generateOnRhythm(message) {
  if (songRhythm()) {
    if (hasLine()) { joinNextGenerate(); generate(); }
    if (message) toast(message);
    return true;
  }
  S.scRhythm = Object.assign({}, S.scRhythm, { waiting: true });
  return false;
}

function scGrooveToggle() {
  if (midiFxOn()) return;
  if (rhythmModeOn()) { scFollowLine(); return; }
  pushHistory();
  S.scGroove = !S.scGroove;
  saveStudio();
  renderScStatus();
  if (!S.scGroove) {
    toast('Groove off: ideas keep their own rhythm. The chords are still followed.');
    if (hasLine()) { joinNextGenerate(); generate(); }
    return;
  }
  if (!generateOnRhythm('Groove on: the ideas keep following the chords and now play on the Side Chain\'s rhythm.')) {
    toast('Groove on: play Logic and the ideas move onto the Side Chain\'s rhythm as soon as it is heard. The chords are still followed.');
  }
}

function scRhythm() {
  if (midiFxOn()) return;
  pushHistory();
  rememberScChords();
  S.scMode = 'rhythm';
  S.scFollow = false;
  S.chordSource = 'auto';
  S.chords = [];
  S.chordPins = [];
  renderChords();
  renderScStatus();
  saveStudio();
  const base = 'Your notes stay; the ideas take the Side Chain\'s rhythm.';
  if (!generateOnRhythm(base)) toast(base + ' Play Logic with the drums (or the song) on the Side Chain first.');
}

/** A "hits" message made the rhythm heard that rhythm mode or the groove switch waits for. */
function rhythmArrived() {
  const following = S.scMode === 'rhythm' || !!S.scGroove;
  if (!following || !isObj(S.scRhythm) || !S.scRhythm.waiting || !songRhythm()) return;
  S.scRhythm = Object.assign({}, S.scRhythm, { waiting: false });
  renderScStatus();
  if (!hasLine()) return;
  // A generation already asked for runs on the rhythm by itself: it is not replaced by this one.
  if (!genQueued) generate();
  toast("Heard the Side Chain's rhythm: new ideas on it.");
}

function scToggleBeats() {
  pushHistory();
  S.scBeats = !S.scBeats;
  if (SCM.last) onChroma(SCM.last);
  saveStudio();
  toast(S.scBeats ? 'The Side Chain\'s chords now change on any beat where a beat clearly sounds another chord. If passing notes turn into chords, switch this off again.'
    : 'The Side Chain\'s chords are read per half bar again (one or two per bar).');
}

/** The side chain's entries of the chord-source menu, each checked while it is on; a checked one turns it off. */
function scSourceItems() {
  if (midiFxOn()) return [];
  const rhythm = S.scMode === 'rhythm';
  return [
    { t: checked(scListening(), 'Listen to the sidechain'), s: 'Send the song (or its keys) to Side Chain and play Logic', f: scListen },
    { t: checked(!!S.scBeats, 'Hear chord changes on every beat'), s: 'Read a chord change on any beat that clearly sounds another chord', f: scToggleBeats },
    { t: checked(rhythm, 'Follow the sidechain rhythm (keep my notes)'), s: 'Your notes stay; the ideas take the rhythm of the drums or song', f: rhythm ? scFollowLine : scRhythm }
  ];
}

function scTonal(msg) { return scTonalOf(msg, S.bars); }

/** What one effect of a chroma message does on the page. */
const CHROMA_EFFECTS = {
  save: () => saveStudio(),
  toast: e => toast(e.text),
  refit: () => refitAll(),
  chords: () => { renderChords(); later('drawRoll'); },
  status: () => renderScStatus(),
  length: e => setLength(e.bars, e.chords),
  key: e => applySongKey(e.key),
  write: e => writeFromChords(e.why),
  keyPicker: e => openKeyPicker(e.why),
  followLine: () => setChords([], 'auto', null, true)
};

function onChroma(msg) {
  if (!isObj(msg)) return;
  const fx = chromaStep(S, SCM, msg, { midiFx: midiFxOn(), scReported: !!T.sc, scLive: scLive(), now: Date.now() });
  for (const e of fx) {
    const kind = typeof e === 'string' ? e : e.do;
    if (Object.prototype.hasOwnProperty.call(CHROMA_EFFECTS, kind)) CHROMA_EFFECTS[kind](e);
  }
}

function applySongKey(key) {
  const wasSc = S.key.from === 'sidechain';
  const changed = songKeyInto(S, key);
  sendKeyParams();
  renderKeyInfo();
  if (!changed) { saveStudio(); return; }
  const moved = refitAll();
  renderChords();
  later('drawRoll');
  renderScStatus();
  saveStudio();
  const k = keyText(S.key);
  const movedText = moved ? '; ' + plural(moved, 'card', 'cards') + ' moved into it.' : '.';
  if (wasSc) toast('The song moved to ' + k + '. The next Generate writes in ' + k + movedText);
  else if (hasLine() && !S.writeFrom) {
    generate();
    toast('The song on the Side Chain is in ' + k + '. New ideas are in ' + k + movedText);
  } else toast('The song on the Side Chain is in ' + k + '.');
}

// ---- the status chip and the box ----

const SC_NO_SIGNAL_TIP = 'Nothing arrives on the Side Chain, so Tarnwell is not listening to anything: chords come from your bassline. To follow a song, pick a track or bus in the Side Chain menu at the top of the plugin window (it may say None).';

/** The chip's text and tooltip, by the first condition that holds. */
function scChip() {
  const listening = scListening(), live = scLive();
  const n = 2 * S.bars, h = Math.min(SCM.heard, n);
  if ((rhythmModeOn() || S.scGroove) && !listening) {
    return [songRhythm() ? 'Its rhythm' : 'Play Logic', 'Your notes stay; the ideas take the rhythm of the drums or song on the Side Chain.'];
  }
  if (listening && !live) {
    return [T.playing ? 'Silent' : 'No signal', 'Nothing arrives on the Side Chain, so there is nothing to listen to. In Logic, pick your keys, pad or song bus in the Side Chain menu at the top of the plugin window (it may say None), then play Logic.'];
  }
  if (listening && h < n && someChord() && !T.playing) return ['Following', 'Following the chords heard on the Side Chain. Play Logic to update them.'];
  if (listening && h < n) {
    return [T.playing ? 'Heard ' + h + '/' + n : 'Play Logic', 'Tarnwell hears each half bar as Logic plays (' + n + ' in this loop). The chord lane fills in as it goes.'];
  }
  if (listening) return [S.key.from === 'sidechain' ? keyText(S.key) : 'Following', 'The chord lane, the key and every Generate follow the chords heard on the Side Chain.'];
  if (!live) return ['No signal', SC_NO_SIGNAL_TIP];
  return S.scFollow === false ? ['Off', "Not following the Side Chain's chords. Press Listen for chords."]
    : ['Ready', "Tarnwell switches to the Side Chain's chords by itself when it hears chords there."];
}

/** Sets the longest of the texts that fits the element. */
function fitLabel(el, texts) {
  if (!el) return;
  for (const t of texts) {
    el.textContent = t;
    if (el.scrollWidth <= el.clientWidth + 1) return;
  }
}

function renderScStatus() {
  later('renderEmptyCard');
  const box = $('#scBox');
  if (!box) return;
  box.hidden = midiFxOn();
  if (box.hidden) return;
  const [text, tip] = scChip();
  const chip = $('#scChip');
  if (chip) {
    chip.textContent = text;
    chip.title = tip;
    chip.classList.toggle('live', scLive());
  }
  const listen = $('#bListen');
  if (listen) {
    const on = scListening();
    listen.classList.toggle('on', on);
    listen.setAttribute('aria-pressed', on ? 'true' : 'false');
    fitLabel(listen, on ? ['Listening · on', 'Listening', 'On'] : ['Listen to Side Chain', 'Listen to song', 'Side Chain']);
  }
  const groove = $('#bScRhythm');
  if (groove) {
    const on = !!S.scGroove || rhythmModeOn();
    groove.classList.toggle('on', on);
    groove.setAttribute('aria-pressed', on ? 'true' : 'false');
    fitLabel(groove, ['Follow its rhythm', 'Its rhythm', 'Rhythm']);
  }
}

function initListen() {
  click('#bListen', scListen);
  click('#bScRhythm', scGrooveToggle);
  renderScStatus();
}

onWire('controls', initListen);
