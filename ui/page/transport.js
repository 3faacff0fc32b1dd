// ---- the transport: "tick" is the page's only clock; "kick" and "hits" ----

/** The A/B counter when a switch was sent for the bar line; -1 when none is pending. */
let abPending = -1;

const SC_QUIET_MS = 3000;

function scText() { return String(later('scState')) + '|' + String(later('scLive')); }

function clearAbPending() {
  abPending = -1;
  const b = $('#bAB');
  if (b) b.classList.remove('pending');
}

function onTick(m) {
  const prevSc = scText();
  const changed = m.mode !== T.mode || m.cap !== T.cap || !!m.playing !== T.playing || !!m.auto !== T.auto;
  const pos = +m.pos || 0;
  const wrapped = pos < T.lastPos - 1;
  if (abPending !== -1 && (m.ab !== abPending || m.mode !== MODE.line)) clearAbPending();
  T.ab = m.ab;
  if (m.ppq !== undefined) {
    T.ppq = m.ppq;
    T.barSteps = m.barSteps || 16;
    T.region = m.region;
    later('renderPos');
  }
  T.mode = m.mode;
  T.pos = pos;
  T.bpm = m.bpm;
  T.playing = !!m.playing;
  T.auto = !!m.auto;
  T.cap = m.cap;
  T.capProg = Number.isFinite(m.capProg) ? m.capProg : 0;
  T.phone = m.phone === undefined ? -1 : m.phone;
  later('phoneCheck', T.phone);
  T.sc = !!m.sc;
  T.scDb = m.scDb === undefined ? -120 : m.scDb;
  // A side chain counts as taken away after three seconds of silence while the host plays.
  if (T.sc && T.scDb > -60) {
    T.scEver = true;
    T.scQuiet = 0;
  } else if (T.playing) {
    const now = performance.now();
    if (!T.scQuiet) T.scQuiet = now;
    else if (now - T.scQuiet > SC_QUIET_MS) T.scEver = false;
  }
  T.kickAgo = m.kickAgo;
  if (scText() !== prevSc) { later('renderStatus'); later('renderScStatus'); }
  // With looping off, a previewed line plays once.
  if (!S.loop && wrapped && T.mode === MODE.line && !T.auto) send({ type: 'play', mode: MODE.idle });
  T.lastPos = pos;
  if (changed || T.cap || T.region !== T.regionShown) {
    T.regionShown = T.region;
    later('renderStatus');
    if (changed) later('renderScStatus');
  }
  if (S.page === 'studio') {
    const recording = T.cap === 2;
    const moved = (T.mode === MODE.line || recording) && later('followPlayhead') === true;
    if (recording || changed || moved) later('drawRoll');
    else if (T.mode === MODE.line) { later('drawRollPh'); later('drawOverview'); }
    later('cardPlayhead');
  } else if (S.page === 'sound') {
    later('soundTick', changed);
  }
}

function onKick(m) {
  T.hist = m.hist;
  S.scRhythm = Object.assign({}, S.scRhythm, { hist: m.hist });
  if (m.off !== undefined) T.kickOff = m.off;
  if (m.len !== undefined) T.kickLen = m.len;
  if (later('kickModeNow') === 'learned') { later('renderStatus'); later('drawRoll'); }
}

function onHits(m) {
  const heardBefore = !!later('grooveHeard');
  T.hits = { mid: m.mid, hi: m.hi };
  S.scRhythm = Object.assign({}, S.scRhythm, { mid: m.mid, hi: m.hi });
  if (!!later('grooveHeard') !== heardBefore) later('renderStatus');
  later('rhythmArrived');
}
