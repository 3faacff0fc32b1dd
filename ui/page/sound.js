// ---- the Sound page: the stem and its analysis, the synth's knobs, factory sounds, keys ----

/** The last analysis and the stem's name. */
const A = { res: null, name: '' };
/** The knob values now, and the values captured from the analysis. */
const P = Object.assign({}, DEF);
let CAP = Object.assign({}, DEF);
const UI = { kbBase: 24, tab: 'stem', root: 9 };

const KB_KEYS = ['a', 'w', 's', 'e', 'd', 'f', 't', 'g', 'y', 'h', 'u', 'j', 'k', 'o', 'l', 'p', ';'];
const PLAY_HINT = 'Play from Logic, your controller, these keys, or A–L on your computer keyboard (Z / X change octave)';
/** Held keyboard notes: pointer ids and computer keys to their notes. */
const heldNotes = new Map();

function num(v) { return typeof v === 'number' && Number.isFinite(v); }
function soundNamed(name) { return SOUNDS.find(s => s.name === name) || null; }

// ---- knob values ----

function knobNorm(k, v) {
  const n = k.log ? Math.log(v / k.min) / Math.log(k.max / k.min) : (v - k.min) / (k.max - k.min);
  return clamp(Number.isFinite(n) ? n : 0, 0, 1);
}
function knobValue(k, n) {
  const c = clamp(n, 0, 1);
  return k.log ? k.min * Math.pow(k.max / k.min, c) : k.min + c * (k.max - k.min);
}

/** Sets a knob as a host parameter. */
function setP(id, v) {
  const k = KNOB_BY_ID[id];
  if (!k || !num(v)) return;
  P[id] = clamp(v, k.min, k.max);
  send({ type: 'param', id, v: P[id] });
  refreshKnob(id);
  if (id === 'tilt') redrawSoon('drawTone');
}

/** One knob change from the user: a gesture around one value. */
function knobGesture(id, v) {
  send({ type: 'gesture', id, on: true });
  setP(id, v);
  send({ type: 'gesture', id, on: false });
}

/** The value a double-click goes back to: the factory sound's own, else the captured one. */
function knobHome(id) {
  const s = SOUND_NOW ? soundNamed(SOUND_NOW) : null;
  if (s && id === 'vol') return s.vol;
  if (s && Object.prototype.hasOwnProperty.call(s.p, id)) return s.p[id];
  return CAP[id];
}

/** Parameters from the plug-in ("params" and init). */
function applyParams(params) {
  if (!isObj(params)) return;
  for (const id of Object.keys(params)) {
    const v = +params[id];
    if (!Number.isFinite(v)) continue;
    if (KNOB_BY_ID[id]) { P[id] = v; refreshKnob(id); if (id === 'tilt') redrawSoon('drawTone'); }
    else if (id === 'root') { UI.root = Math.round(v); buildKeys(); }
    else if (id === 'octDir') segSelect('#octDirSeg', 'octdir', Math.round(v));
    else if (id === 'legato') segSelect('#legatoSeg', 'legato', Math.round(v));
    else if (id === 'keyLock') { const c = $('#keyLock'); if (c) c.checked = v > 0.5; }
  }
}

function segSelect(sel, key, value) {
  for (const b of $$(sel + ' button')) b.classList.toggle('on', +b.dataset[key] === value);
}

// ---- the captured tone ----

/** Knob values taken from the analysis statistics. */
function capturedFrom(stats) {
  const st = isObj(stats) ? stats : {};
  const c = Object.assign({}, DEF);
  if (num(st.attack)) c.atk = clamp(st.attack, 0.001, 0.08);
  if (num(st.decay)) c.dec = clamp(3 * st.decay, 0.05, 1.6);
  if (num(st.sustain)) c.sus = clamp(st.sustain, 0, 1);
  if (num(st.release)) c.rel = clamp(3 * st.release, 0.01, 0.5);
  if (num(st.glide)) c.glide = clamp(1.3 * st.glide, 0.02, 0.3);
  if (num(st.cutMult)) c.cut = clamp(st.cutMult, 2, 48);
  const envAmt = num(st.envAmt) ? st.envAmt : c.env;
  c.env = clamp(envAmt, 0, 1);
  c.fdec = clamp(0.8 * c.dec, 0.03, 1.5);
  c.pick = clamp(0.7 * envAmt, 0.05, 0.5);
  for (const id of ['vol', 'velb', 'slide', 'oct', 'human']) c[id] = P[id];
  for (const id of KEEP_ON_CAPTURE) c[id] = 0;
  return c;
}

function applyCaptured() {
  for (const k of KNOBS) if (!KEEP_ON_CAPTURE.includes(k.id)) setP(k.id, CAP[k.id]);
}

/** A new analysis, fresh from a stem or restored with the project. */
function onAnalysis(res, fresh, name, capStored) {
  A.res = isObj(res) ? res : null;
  if (typeof name === 'string' && name) A.name = name;
  if (fresh) SOUND_NOW = null;
  updateSrcLabel();
  if (!A.res) return;
  if (fresh) {
    CAP = capturedFrom(A.res.stats);
    applyCaptured();
    send({ type: 'cap', cap: CAP });
    if (A.name && !A.name.startsWith('Demo')) toast('Sound captured from ' + A.name + '. Tarnwell now plays your lines in that tone.');
  } else {
    CAP = Object.assign({}, DEF);
    if (isObj(capStored)) { for (const id of Object.keys(DEF)) if (num(capStored[id])) CAP[id] = capStored[id]; }
    else CAP = capturedFrom(A.res.stats);
    drawKnobs();
  }
  renderStats();
  renderToneRows();
  redrawSoon('drawSource', 'drawTone');
}

function srcLabel() { return SOUND_NOW ? SOUND_NOW + ' · factory sound' : (A.name || '—'); }
function updateSrcLabel() { setSrcName(srcLabel()); }

// ---- factory sounds ----

function applySound(s) {
  for (const id of SOUND_KNOBS) setP(id, s.p[id]);
  setP('vol', s.vol);
  SOUND_NOW = s.name;
  send({ type: 'shape', h: WAVES[s.wave].slice(), name: s.name });
  updateSrcLabel();
  redrawSoon('drawTone');
  saveStudio();
  toast('Sound: ' + s.name);
}

function resetSound() {
  SOUND_NOW = null;
  send({ type: 'shapeClear' });
  applyCaptured();
  updateSrcLabel();
  redrawSoon('drawTone');
}

function soundsMenu(x, y) {
  const top = SOUND_CATS.map(c => {
    const names = SOUNDS.filter(s => s.cat === c.id).map(s => s.name);
    return { t: c.label, s: names.slice(0, 3).join(', ') + '…', f: () => setTimeout(() => categoryMenu(c, x, y)) };
  });
  top.push('-', { t: 'Back to the captured tone', s: 'The sound of your stem (or the demo tone)', f: resetSound });
  showMenu(top, x, y);
}

function categoryMenu(cat, x, y) {
  const items = [{ t: '◀ All sounds', f: () => setTimeout(() => soundsMenu(x, y)) }, '-'];
  for (const s of SOUNDS.filter(q => q.cat === cat.id)) {
    items.push({ t: (s.name === SOUND_NOW ? '✓ ' : '') + s.name, s: s.deep ? 'Deep: almost silent on phone speakers' : '', f: () => applySound(s) });
  }
  showMenu(items, x, y);
}

function randomizeSound() {
  const r = (lo, hi) => lo + Math.random() * (hi - lo);
  const v = {
    tilt: r(-0.5, 0.5), sub: r(0, 0.5), drive: r(0, 0.6), cut: clamp(CAP.cut * r(0.5, 1.4), 2, 48), res: r(0.6, 6),
    env: r(0, 0.9), fdec: r(0.05, 0.6), atk: r(0.001, 0.02), dec: r(0.08, 0.9), sus: r(0.2, 0.95), rel: r(0.02, 0.25),
    glide: r(0.03, 0.18), pick: r(0, 0.6)
  };
  for (const id of Object.keys(v)) setP(id, v[id]);
}

// ---- knobs ----

function buildKnobs() {
  const box = $('#sndRacks');
  if (!box) return;
  box.replaceChildren();
  for (const rack of RACKS) {
    const row = makeEl('div', 'snd-rack');
    row.appendChild(makeEl('div', 'snd-rack-l', rack));
    for (const k of KNOBS.filter(q => q.rack === rack)) row.appendChild(knobEl(k));
    box.appendChild(row);
  }
  drawKnobs();
}

function knobEl(k) {
  const wrap = makeEl('div', 'snd-knob');
  wrap.title = (KNOB_TIP[k.id] || k.label) + KNOB_TIP_END;
  const c = document.createElement('canvas');
  c.id = 'knob-' + k.id;
  c.className = 'knob';
  c.tabIndex = 0;
  c.setAttribute('role', 'slider');
  c.setAttribute('aria-label', k.label);
  wrap.append(makeEl('div', 'k-l', k.label), c, makeEl('div', 'k-v', ''));
  let drag = null;
  c.addEventListener('pointerdown', e => {
    e.preventDefault();
    try { c.setPointerCapture(e.pointerId); } catch (err) { /* a synthetic pointer */ }
    drag = { id: e.pointerId, y: e.clientY, n: knobNorm(k, P[k.id]) };
    send({ type: 'gesture', id: k.id, on: true });
  });
  c.addEventListener('pointermove', e => {
    if (!drag || e.pointerId !== drag.id) return;
    const n = drag.n + (drag.y - e.clientY) / appScale / (e.shiftKey ? 700 : 170);
    setP(k.id, knobValue(k, n));
  });
  const end = e => {
    if (!drag || e.pointerId !== drag.id) return;
    drag = null;
    send({ type: 'gesture', id: k.id, on: false });
  };
  c.addEventListener('pointerup', end);
  c.addEventListener('pointercancel', end);
  c.addEventListener('wheel', e => {
    e.preventDefault();
    knobGesture(k.id, knobValue(k, knobNorm(k, P[k.id]) - 0.0012 * e.deltaY));
  }, { passive: false });
  c.addEventListener('keydown', e => {
    const step = e.shiftKey ? 0.05 : 0.01;
    const dir = e.key === 'ArrowUp' || e.key === 'ArrowRight' ? 1 : e.key === 'ArrowDown' || e.key === 'ArrowLeft' ? -1 : 0;
    if (!dir) return;
    e.preventDefault();
    e.stopPropagation();
    knobGesture(k.id, knobValue(k, knobNorm(k, P[k.id]) + dir * step));
  });
  c.addEventListener('dblclick', () => knobGesture(k.id, knobHome(k.id)));
  return wrap;
}

/** Redraws every synth knob (a look change, a new scale). */
function drawKnobs() { for (const k of KNOBS) refreshKnob(k.id); }

function refreshKnob(id) {
  const k = KNOB_BY_ID[id], c = $('#knob-' + id);
  if (!k || !c || !c.getContext) return;
  const v = P[id], n = knobNorm(k, v), nCap = knobNorm(k, CAP[id]);
  const label = c.parentElement && c.parentElement.querySelector('.k-v');
  if (label) label.textContent = k.fmt(v);
  c.setAttribute('aria-valuenow', String(v));
  c.setAttribute('aria-valuetext', k.fmt(v));
  const size = 46, dpr = window.devicePixelRatio || 1;
  const px = Math.round(size * dpr * appScale);
  if (c.width !== px) c.width = c.height = px;
  const g = c.getContext('2d');
  g.setTransform(px / size, 0, 0, px / size, 0, 0);
  g.clearRect(0, 0, size, size);
  const cs = getComputedStyle(document.documentElement);
  const tok = (name, dflt) => cs.getPropertyValue(name).trim() || dflt;
  const cx = size / 2, cy = size / 2, rad = 18, start = Math.PI * 0.75, span = Math.PI * 1.5;
  g.lineCap = 'round';
  g.lineWidth = 3.5;
  g.strokeStyle = tok('--line2', '#444');
  g.beginPath(); g.arc(cx, cy, rad, start, start + span); g.stroke();
  const from = k.min < 0 && k.max > 0 ? knobNorm(k, 0) : 0;
  if (Math.abs(n - from) > 0.004) {
    g.strokeStyle = tok('--accent', '#2BD4F0');
    g.beginPath(); g.arc(cx, cy, rad, start + span * Math.min(from, n), start + span * Math.max(from, n)); g.stroke();
  }
  // The captured value's tick, and a mark when the knob has moved away from it.
  const ac = start + span * nCap;
  g.lineWidth = 2;
  g.strokeStyle = tok('--accent3', '#8B5CF6');
  g.beginPath(); g.moveTo(cx + Math.cos(ac) * (rad + 3), cy + Math.sin(ac) * (rad + 3));
  g.lineTo(cx + Math.cos(ac) * (rad - 3), cy + Math.sin(ac) * (rad - 3)); g.stroke();
  const moved = Math.abs(n - nCap) > 0.02;
  c.dataset.moved = moved ? '1' : '0';
  if (moved) {
    g.fillStyle = tok('--warn', '#FBBF24');
    g.beginPath(); g.arc(size - 5, 5, 2.5, 0, Math.PI * 2); g.fill();
  }
  const a = start + span * n;
  g.strokeStyle = tok('--fg', '#fff');
  g.beginPath(); g.moveTo(cx, cy); g.lineTo(cx + Math.cos(a) * (rad - 6), cy + Math.sin(a) * (rad - 6)); g.stroke();
}

// ---- statistics ----

function tile(label, value, note) {
  const t = makeEl('div', 'snd-tile');
  t.append(makeEl('div', 't-l', label), makeEl('div', 't-v', value), makeEl('div', 't-n', note));
  return t;
}

function renderStats() {
  const box = $('#sndStats');
  if (!box) return;
  box.replaceChildren();
  const r = A.res;
  if (!r) return;
  const st = isObj(r.stats) ? r.stats : {};
  const key = isObj(r.key) ? r.key : {};
  const notes = Array.isArray(r.notes) ? r.notes : [];
  const n0 = v => num(v) ? v : 0;
  box.append(
    tile('Key', PC[((Math.round(n0(key.root)) % 12) + 12) % 12] + (key.minor ? ' minor' : ' major'), Math.round(n0(key.fit) * 100) + '% fit'),
    tile('Stem tempo', n0(r.bpm) + ' BPM', 'estimated from the playing'),
    tile('Notes', String(notes.length), r.truncated ? 'first 90 s analyzed' : n0(r.dur).toFixed(1) + ' s analyzed'),
    tile('Slides', Math.round(n0(st.slideRate) * 100) + '%', num(st.glide) ? 'glide ≈ ' + Math.round(st.glide * 1000) + ' ms' : 'none found'),
    tile('Octave jumps', Math.round(n0(st.octRate) * 100) + '%', 'of note changes'),
    tile('Attack', num(st.attack) ? fmtTime(st.attack) : '—', num(st.sustain) ? 'sustains at ' + Math.round(st.sustain * 100) + '%' : ''),
    tile('Legato', Math.round(n0(st.legato) * 100) + '%', 'note length vs. spacing'),
    tile('Pluck', fmtSigned(Math.round((n0(st.earlyCentroid) / (n0(st.centroid) || 1) - 1) * 100), 0) + '%', 'brighter on the attack'));
}

function renderToneRows() {
  const box = $('#toneRows');
  if (!box) return;
  box.replaceChildren();
  const r = A.res;
  if (!r) return;
  const st = isObj(r.stats) ? r.stats : {};
  const prof = Array.isArray(r.profile) ? r.profile : [];
  const oe = num(st.oddEven) ? st.oddEven : 1;
  const c = num(st.centroid) ? st.centroid : 1, ec = num(st.earlyCentroid) ? st.earlyCentroid : 1;
  box.append(
    tile('Harmonics used', (num(st.hMax) ? st.hMax : 0) + ' above −40 dB', ''),
    tile('Odd / even', oe.toFixed(2) + (oe > 1.15 ? ' · hollow' : oe < 0.85 ? ' · warm' : ' · balanced'), ''),
    tile('2nd harmonic', Math.round(20 * Math.log10((num(prof[2]) ? prof[2] : 0) + 1e-6)) + ' dB', ''),
    tile('Brightness', c.toFixed(1) + ' → ' + ec.toFixed(1) + ' on attack', ''),
    tile('Measured from', (num(st.harmFrames) ? st.harmFrames : 0) + ' notes', ''));
}

// ---- canvases ----

/** A Sound-page canvas sized to its box and cleared, with the computed style its inks come from. */
function fitSoundCanvas(c) {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, c.clientWidth), h = Math.max(1, c.clientHeight);
  const pw = Math.round(w * dpr * appScale), ph = Math.round(h * dpr * appScale);
  if (c.width !== pw || c.height !== ph) { c.width = pw; c.height = ph; }
  const g = c.getContext('2d');
  g.setTransform(pw / w, 0, 0, ph / h, 0, 0);
  g.clearRect(0, 0, w, h);
  return { g, w, h, cs: getComputedStyle(document.documentElement) };
}

function drawSource() {
  const c = $('#srcCanvas');
  const empty = $('#srcEmpty');
  if (empty) empty.hidden = !!A.res;
  if (!c || !c.getContext || S.page !== 'sound' || UI.tab !== 'stem') return;
  const { g, w, h, cs } = fitSoundCanvas(c);
  const r = A.res;
  if (!r) return;
  const tok = (n, d) => cs.getPropertyValue(n).trim() || d;
  const peaks = Array.isArray(r.peaks) ? r.peaks : [];
  const pairs = Math.floor(peaks.length / 2);
  const mid = h / 2, scale = 0.9 * h / 2;
  g.fillStyle = tok('--line2', '#26395A');
  for (let x = 0; x < w && pairs > 0; x++) {
    const a = Math.floor(x * pairs / w), b = Math.max(a + 1, Math.floor((x + 1) * pairs / w));
    let lo = 0, hi = 0;
    for (let i = a; i < b && i < pairs; i++) { lo = Math.min(lo, +peaks[2 * i] || 0); hi = Math.max(hi, +peaks[2 * i + 1] || 0); }
    const y0 = mid - hi * scale, y1 = mid - lo * scale;
    g.fillRect(x, y0, 1, Math.max(1, y1 - y0));
  }
  const notes = Array.isArray(r.notes) ? r.notes : [];
  const dur = num(r.dur) && r.dur > 0 ? r.dur : 1;
  if (notes.length) {
    let lo = Infinity, hi = -Infinity;
    for (const n of notes) { lo = Math.min(lo, n.m); hi = Math.max(hi, n.m); }
    lo -= 2; hi += 2;
    const yOf = m => h - 10 - (m - lo) / (hi - lo) * (h - 20);
    const bh = clamp((h - 20) / (hi - lo) * 0.8, 5, 12);
    const midi = Array.isArray(r.midi) ? r.midi : [];
    const hop = num(r.hopS) ? r.hopS : 0.01;
    g.strokeStyle = tok('--fg', '#fff');
    g.lineWidth = 1;
    g.beginPath();
    let pen = false;
    for (let i = 0; i < midi.length; i++) {
      if (!(midi[i] > 0)) { pen = false; continue; }
      const x = i * hop / dur * w, y = yOf(midi[i]);
      if (pen) g.lineTo(x, y); else g.moveTo(x, y);
      pen = true;
    }
    g.stroke();
    const slideInk = tok('--accent3', '#8B5CF6'), noteInk = tok('--accent', '#2BD4F0');
    for (const n of notes) {
      const x0 = n.t0 / dur * w, x1 = n.t1 / dur * w;
      g.fillStyle = n.slide ? slideInk : noteInk;
      g.fillRect(x0, yOf(n.m) - bh / 2, Math.max(3, x1 - x0 - 1), bh);
    }
  }
  if (T.mode === MODE.stem || T.mode === MODE.resyn) {
    const x = clamp(T.pos / dur, 0, 1) * w;
    g.fillStyle = tok('--warn', '#FBBF24');
    g.fillRect(x, 0, 2, h);
  }
}

/** The harmonic amplitudes the synth uses now (index 1..32), as the voice tilts them. */
function currentAmps() {
  const s = SOUND_NOW ? soundNamed(SOUND_NOW) : null;
  let base;
  if (s) base = [0].concat(WAVES[s.wave]);
  else if (A.res && Array.isArray(A.res.profile) && A.res.profile.length >= 33) base = A.res.profile.map(v => +v || 0);
  else base = Array.from({ length: 33 }, (_, h) => h ? 1 / h : 0);
  const x = 1.4 * (num(P.tilt) ? P.tilt : 0);
  const amps = base.slice(0, 33).map((v, h) => h ? Math.max(0, v) * Math.pow(h, x) : 0);
  const peak = Math.max(0, ...amps);
  return peak > 0 ? amps.map(v => v / peak) : amps;
}

function drawTone() {
  if (S.page !== 'sound' || UI.tab !== 'tone') return;
  const c = $('#toneCanvas'), cyc = $('#cycleCanvas');
  const amps = currentAmps();
  if (c && c.getContext) {
    const { g, w, h, cs } = fitSoundCanvas(c);
    const tok = (n, d) => cs.getPropertyValue(n).trim() || d;
    const top = 10, bottom = h - 16, left = 26;
    const yOf = v => top + clamp(-20 * Math.log10(Math.max(v, 1e-6)) / 60, 0, 1) * (bottom - top);
    const xOf = k => left + (k - 0.5) / 24 * (w - left - 6);
    g.strokeStyle = tok('--line', '#1B2A42');
    g.fillStyle = tok('--muted', '#97A5BD');
    g.font = '9px sans-serif';
    for (const db of [0, -20, -40, -60]) {
      const y = top + (-db / 60) * (bottom - top);
      g.beginPath(); g.moveTo(left, y); g.lineTo(w, y); g.stroke();
      g.fillText(String(db), 2, y + 3);
    }
    const prof = A.res && Array.isArray(A.res.profile) ? A.res.profile : [];
    const early = A.res && Array.isArray(A.res.early) ? A.res.early : [];
    const bw = (w - left - 6) / 24 * 0.6;
    for (let k = 1; k <= 24; k++) {
      const x = xOf(k);
      if (num(prof[k]) && prof[k] > 0) { g.fillStyle = tok('--accent', '#2BD4F0'); g.fillRect(x - bw / 2, yOf(prof[k]), bw, bottom - yOf(prof[k])); }
      if (num(early[k]) && early[k] > 0) { g.fillStyle = tok('--accent3', '#8B5CF6'); g.fillRect(x - bw / 2, yOf(early[k]) - 1, bw, 2); }
      if (amps[k] > 0) { g.strokeStyle = tok('--fg', '#fff'); g.beginPath(); g.arc(x, yOf(amps[k]), 3, 0, Math.PI * 2); g.stroke(); }
      if (k === 1 || k % 4 === 0) { g.fillStyle = tok('--muted', '#97A5BD'); g.fillText(String(k), x - 3, h - 3); }
    }
  }
  if (cyc && cyc.getContext) {
    const { g, w, h, cs } = fitSoundCanvas(cyc);
    const pts = [];
    let peak = 0;
    for (let i = 0; i < 240; i++) {
      let s = 0;
      for (let k = 1; k <= 32; k++) s += amps[k] * Math.sin(2 * Math.PI * k * i / 240);
      pts.push(s);
      peak = Math.max(peak, Math.abs(s));
    }
    g.strokeStyle = cs.getPropertyValue('--accent').trim() || '#2BD4F0';
    g.lineWidth = 2;
    g.beginPath();
    pts.forEach((s, i) => {
      const x = i / 239 * w, y = h / 2 - (peak > 0 ? s / peak : 0) * h * 0.42;
      if (i) g.lineTo(x, y); else g.moveTo(x, y);
    });
    g.stroke();
  }
}

// ---- the keyboard ----

function buildKeys() {
  const kb = $('#sndKb');
  if (!kb) return;
  kb.replaceChildren();
  for (let m = UI.kbBase; m < UI.kbBase + 37; m++) {
    const pc = m % 12;
    const key = makeEl('div', 'key' + ([1, 3, 6, 8, 10].includes(pc) ? ' black' : '') + (pc === ((UI.root % 12) + 12) % 12 ? ' root' : ''),
      pc === 0 ? PC[0] + (Math.floor(m / 12) - 1) : '');
    key.dataset.m = String(m);
    kb.appendChild(key);
  }
  const range = $('#kbRange');
  if (range) range.textContent = noteName(UI.kbBase) + '–' + noteName(UI.kbBase + 36);
}

function kbNoteOn(holder, m) {
  if (heldNotes.has(holder)) return;
  heldNotes.set(holder, m);
  send({ type: 'note', m, v: 0.85, on: true });
  const k = $('#sndKb .key[data-m="' + m + '"]');
  if (k) k.classList.add('down');
}

function kbNoteOff(holder) {
  if (!heldNotes.has(holder)) return;
  const m = heldNotes.get(holder);
  heldNotes.delete(holder);
  send({ type: 'note', m, on: false });
  if (![...heldNotes.values()].includes(m)) {
    const k = $('#sndKb .key[data-m="' + m + '"]');
    if (k) k.classList.remove('down');
  }
}

function releaseAllNotes() { for (const holder of [...heldNotes.keys()]) kbNoteOff(holder); }

function moveKeyboard(by) {
  const base = clamp(UI.kbBase + by, 12, 48);
  if (base === UI.kbBase) return;
  releaseAllNotes();
  UI.kbBase = base;
  buildKeys();
}

/** Computer keys on the Sound page (the shell routes them here). */
function soundKey(e) {
  const k = e.key.toLowerCase();
  if (k === 'z' || e.key === '-') { moveKeyboard(-12); return; }
  if (k === 'x' || e.key === '+') { moveKeyboard(12); return; }
  const i = KB_KEYS.indexOf(k);
  if (i >= 0) { e.preventDefault(); kbNoteOn('key:' + k, UI.kbBase + i); }
}

function showPlaying(src, m) {
  const el = $('#sndPlaying');
  for (const k of $$('#sndKb .key.lit')) k.classList.remove('lit');
  if (!el) return;
  if (src === null || src === undefined || src < 0 || !num(m) || m < 0) { el.textContent = PLAY_HINT; return; }
  el.replaceChildren(makeEl('b', '', noteName(m)));
  const k = $('#sndKb .key[data-m="' + m + '"]');
  if (k) k.classList.add('lit');
}

function soundTick(changed) {
  const stem = $('#bPlayStem'), resyn = $('#bPlayResyn');
  if (stem) stem.classList.toggle('on', T.mode === MODE.stem);
  if (resyn) resyn.classList.toggle('on', T.mode === MODE.resyn);
  if (changed || T.mode === MODE.stem || T.mode === MODE.resyn) drawSource();
}

function setSoundTab(tab) {
  UI.tab = tab === 'tone' ? 'tone' : 'stem';
  for (const b of $$('#sndTabs [data-stab]')) {
    const on = b.dataset.stab === UI.tab;
    b.classList.toggle('on', on);
    b.setAttribute('aria-selected', on ? 'true' : 'false');
  }
  for (const p of $$('.snd-panel[data-spanel]')) p.hidden = p.dataset.spanel !== UI.tab;
  redrawSoon('drawSource', 'drawTone');
}

function initSound() {
  buildKnobs();
  buildKeys();
  showPlaying(null, -1);
  updateSrcLabel();
}

function initSoundControls() {
  for (const b of $$('#sndTabs [data-stab]')) b.addEventListener('click', () => setSoundTab(b.dataset.stab));
  for (const id of ['#bLoadStem', '#bLoadStem2']) click(id, () => send({ type: 'load' }));
  click('#bDemoTone', () => { SOUND_NOW = null; send({ type: 'demo' }); updateSrcLabel(); });
  click('#bSounds', () => { const r = $('#bSounds').getBoundingClientRect(); soundsMenu(r.left, r.bottom + 4); });
  click('#bPlayStem', () => send({ type: 'play', mode: T.mode === MODE.stem ? MODE.idle : MODE.stem }));
  click('#bPlayResyn', () => send({ type: 'play', mode: T.mode === MODE.resyn ? MODE.idle : MODE.resyn }));
  click('#bResetSound', resetSound);
  click('#bRand', randomizeSound);
  click('#bStopAll', () => { send({ type: 'play', mode: MODE.idle }); releaseAllNotes(); });
  click('#kbDown', () => moveKeyboard(-12));
  click('#kbUp', () => moveKeyboard(12));
  for (const b of $$('#legatoSeg button')) b.addEventListener('click', () => { send({ type: 'param', id: 'legato', v: +b.dataset.legato }); segSelect('#legatoSeg', 'legato', +b.dataset.legato); });
  for (const b of $$('#octDirSeg button')) b.addEventListener('click', () => { send({ type: 'param', id: 'octDir', v: +b.dataset.octdir }); segSelect('#octDirSeg', 'octdir', +b.dataset.octdir); });
  const lock = $('#keyLock');
  if (lock) lock.addEventListener('change', () => send({ type: 'param', id: 'keyLock', v: lock.checked ? 1 : 0 }));
  const kb = $('#sndKb');
  if (kb) {
    kb.addEventListener('pointerdown', e => {
      const key = e.target instanceof Element ? e.target.closest('.key') : null;
      if (!key) return;
      e.preventDefault();
      kbNoteOn('ptr:' + e.pointerId, +key.dataset.m);
    });
  }
  for (const ev of ['pointerup', 'pointercancel']) window.addEventListener(ev, e => kbNoteOff('ptr:' + e.pointerId));
  window.addEventListener('keyup', e => kbNoteOff('key:' + e.key.toLowerCase()));
  window.addEventListener('blur', releaseAllNotes);
}

onWire('build', initSound);
onWire('controls', initSoundControls);
