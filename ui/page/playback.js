// ---- playback: the line the plug-in plays, the export item, the footer's transport and status ----

const PUSH_MS = 5;
function pushMs() { return S.push ? PUSH_MS : 0; }

/** The bass characters; each reshapes the line that plays and leaves the editor's notes alone. */
const CHARACTERS = [
  { id: 'off', name: 'As written', desc: '' },
  { id: 'pluck', name: 'Pluck / short', desc: 'short, punchy notes with a clear gap; no slides' },
  { id: 'sub', name: 'Deep sub', desc: 'notes held to the next one (up to a bar) with a hair of space, no ghost notes or slides, even level' },
  { id: 'mono', name: 'Analog mono', desc: 'notes tied into close next notes, small moves slide (turn Glide on in Sound)' },
  { id: 'electric', name: 'Electric bass', desc: 'finger-style: most of the note, a small gap, softer ghost notes and a little life in the level' },
  { id: 'aggressive', name: 'Aggressive synth', desc: 'tight notes, hard accents on the beats' }
];

/** The page's copy of the eight per-note variation parameters. */
const VARY = { vary: 0, varyAmt: 40, varyTone: 1, varyDrive: 1, varyLen: 1, varyOct: 1, varySlide: 1, varySeed: 1 };
const VARY_KINDS = [
  ['varyTone', 'Tone', 'darker or brighter filter per note'],
  ['varyDrive', 'Drive', 'grit on the upper harmonics; the sub stays clean'],
  ['varyLen', 'Length', 'some notes muted short, like a palm mute'],
  ['varyOct', 'Octave', 'an octave pop now and then (never on the one)'],
  ['varySlide', 'Slide', 'slides into some notes']
];

let fillCache = { key: null, res: null };
let phoneOn = false;
let phoneWarned = false;
let phoneAmt = 0;

function r2(x) { return Math.round(x * 100) / 100; }
function velOf(n) { return typeof n.v === 'number' && isFinite(n.v) ? n.v : 0.85; }
function capFirst(t) { return t ? t.charAt(0).toUpperCase() + t.slice(1) : t; }
function bySteps(ns) { return ns.map(n => Object.assign({}, n)).sort((a, b) => a.s - b.s); }

/** The line that plays: the selected card, or the user's line in the original view. */
function current() {
  const c = S.view !== 'original' && S.selected >= 0 ? S.variations[S.selected] : null;
  return c && Array.isArray(c.notes) ? c.notes : S.original;
}

/** Accent: beats louder, off-beats softer; the loudest note keeps its level. */
function accentLine(ns) {
  const a = +S.accent || 0;
  if (!a || !ns.length) return ns.map(n => Object.assign({}, n));
  const raw = ns.map(n => {
    const v = velOf(n);
    if (n.s % 4 === 0) return v * (1 + 0.35 * a * (n.s % 16 === 0 ? 1.15 : 1));
    if (n.s % 2 === 1) return v * (1 - 0.4 * a);
    return v * (1 - 0.1 * a);
  });
  const k = Math.max(...ns.map(velOf)) / Math.max(...raw);
  return ns.map((n, i) => Object.assign({}, n, { v: clamp(r2(raw[i] * k), 0.05, 1) }));
}

/** A hash in 0..999 of a step, the same every loop (electric bass's small level changes). */
function stepJitter(step) { return ((Math.imul(step + 1, 2654435761 | 0) >>> 0) % 1000) / 1000 - 0.5; }

/** Bass character: the line reshaped the way that kind of bass plays it. */
function characterLine(ns, bars) {
  const ch = S.character;
  const L = bars * 16;
  let list = bySteps(ns);
  if (ch === 'sub') list = list.filter(n => !n.gh);
  const room = i => (i + 1 < list.length ? list[i + 1].s : list[0].s + L) - list[i].s;
  const nextOf = i => list[(i + 1) % list.length];
  const tieAt = i => ch === 'mono' && list.length > 1 && room(i) <= 4 && !list[i].gh && !nextOf(i).gh && list[i].m !== nextOf(i).m;
  const slideInto = new Set();
  if (ch === 'mono') {
    list.forEach((n, i) => {
      if (tieAt(i) && room(i) <= 2 && Math.abs(nextOf(i).m - n.m) <= 7) slideInto.add((i + 1) % list.length);
    });
  }
  return list.map((n, i) => {
    const o = Object.assign({}, n);
    delete o.tie;
    const r = room(i), v = velOf(n);
    switch (ch) {
      case 'pluck':
        o.l = r2(Math.min(n.l, 2, Math.max(0.5, r * 0.5)));
        o.sl = false;
        o.v = n.gh ? v : r2(clamp(v * (n.s % 4 === 0 ? 1.05 : 0.92), 0.05, 1));
        break;
      case 'sub':
        o.l = r2(Math.min(16, Math.max(0.5, r - 0.25)));
        o.sl = false;
        o.v = r2(clamp(0.88 + (v - 0.85) * 0.3, 0.6, 1));
        break;
      case 'mono':
        if (tieAt(i)) { o.l = r2(r + 0.5); o.tie = true; } else o.l = r2(Math.min(n.l, r));
        o.sl = !!n.sl || slideInto.has(i);
        break;
      case 'electric':
        o.l = r2(n.gh ? Math.min(n.l, 0.5) : Math.min(n.l, Math.max(0.5, r * 0.85)));
        o.v = r2(n.gh ? clamp(v * 0.75, 0.15, 0.45) : clamp(v * (n.s % 16 === 0 ? 1.04 : 1) + 0.08 * stepJitter(n.s), 0.3, 1));
        o.sl = !!n.sl && r <= 2;
        break;
      case 'aggressive':
        o.l = r2(n.gh ? Math.min(n.l, 0.5) : Math.min(n.l, 3, Math.max(0.5, r * 0.6)));
        o.v = n.gh ? v : n.s % 4 === 0 ? 1 : r2(clamp(v * 0.82, 0.3, 0.85));
        o.sl = false;
        break;
      default:
        break;
    }
    return o;
  });
}

/** The line with a fill every S.fills bars (cached while nothing it depends on changes). */
function fillPattern(cur) {
  const key = JSON.stringify([cur, S.bars, S.fills, S.fillSeed, S.chords, S.key.root, S.key.scale, S.genre, later('kickPattern')]);
  if (fillCache.key === key && fillCache.res) return fillCache.res;
  let res = { notes: cur, bars: S.bars, fills: 0 };
  if (typeof E.fillLine === 'function') {
    const hasChord = Array.isArray(S.chords) && S.chords.some(c => c);
    const chords = hasChord ? S.chords : typeof E.inferChords === 'function' ? E.inferChords(cur, S.bars, S.key) : [];
    const r = E.fillLine(cur, { bars: S.bars, phrase: S.fills, chords, kick: later('kickPattern'), key: S.key,
      genre: S.genre || 'auto', seed: S.fillSeed });
    if (r && Array.isArray(r.notes)) res = { notes: r.notes, bars: r.bars || S.bars, fills: r.fills || 0 };
  }
  fillCache = { key, res };
  return res;
}

/** The lowest note near each bar's start in the user's line, for following the region's notes. */
function lineAnchors(bars) {
  const L = S.bars * 16;
  const orig = S.original;
  const out = [];
  for (let b = 0; b < bars; b++) {
    const at = (b * 16) % L;
    const near = orig.filter(n => {
      let d = (((n.s - at) % L) + L) % L;
      if (d >= L - 1.5) d -= L;
      return d >= -1.5 && d < 2;
    });
    const pool = near.length ? near : orig.filter(n => n.s <= at && at < n.s + n.l);
    out.push(pool.length ? Math.min(...pool.map(n => n.m)) : b > 0 ? out[b - 1] : -1);
  }
  const first = out.find(a => a >= 0);
  if (first !== undefined) for (let i = 0; i < out.length && out[i] < 0; i++) out[i] = first;
  return out;
}

/** The line with fills, character and accent, as it plays; bars is its length. */
function shapedLine(notes, allowFills) {
  let cur = notes, bars = S.bars;
  if (allowFills && S.fills && cur.length) {
    const f = fillPattern(cur);
    cur = f.notes;
    bars = f.bars;
  }
  return { notes: accentLine(characterLine(cur, bars)), bars };
}

/** Sends the line that plays; atBar makes it wait for the next bar line while playing. */
function sendPattern(atBar) {
  const { notes, bars } = shapedLine(current(), true);
  const oct = (S.octave || 0) * 12;
  send({
    type: 'pattern', at: atBar ? 'bar' : '',
    pattern: {
      bars, swing: S.swing, gate: S.gate || 1, reroll: false, offset: S.offset, anchors: lineAnchors(bars), push: pushMs(),
      notes: notes.map(n => ({
        step: n.s, len: n.l, m: clamp(n.m + oct, 12, 96), v: velOf(n), nd: n.nd || 0, fixed: true,
        lockSlide: n.sl ? 1 : 0, tie: n.tie ? 1 : 0
      }))
    }
  });
}

/** The per-note variation settings in the engine's page form. */
function varySettings() {
  return {
    on: VARY.vary >= 0.5, amt: VARY.varyAmt / 100, seed: VARY.varySeed,
    tone: VARY.varyTone >= 0.5, drive: VARY.varyDrive >= 0.5, len: VARY.varyLen >= 0.5,
    oct: VARY.varyOct >= 0.5, slide: VARY.varySlide >= 0.5
  };
}

/** The export item for files and drags: the same shaping as playback, plus the per-note variation. */
function exportItem(notes, name, whole) {
  let bars = whole && whole.bars ? whole.bars : S.bars;
  let cur = notes, label = String(name);
  if (S.fills && cur.length && !whole) {
    const f = fillPattern(cur);
    cur = f.notes;
    bars = f.bars;
    label += ' + fills every ' + S.fills;
  }
  const oct = (S.octave || 0) * 12;
  const gate = S.gate || 1;
  const L = bars * 16;
  const shaped = accentLine(characterLine(cur, bars)).sort((a, b) => a.s - b.s);
  const vs = varySettings();
  const vary = vs.on && typeof E.noteVary === 'function';
  const out = shaped.map((n, i) => {
    const nd = n.nd || 0;
    let len = n.l;
    if (gate !== 1) {
      const next = i + 1 < shaped.length ? shaped[i + 1].s + (shaped[i + 1].nd || 0) : L;
      const room = next - (n.s + nd);
      len = Math.max(0.1, Math.min(n.l * gate, gate > 1 ? Math.max(n.l, room) : n.l));
    }
    const prev = i > 0 ? shaped[i - 1] : null;
    let v = null;
    if (vary) {
      v = E.noteVary(vs, ((n.s % L) + L) % L);
      if (!(prev && prev.s + prev.l >= n.s && !n.sl)) v.slide = false;
    }
    const reaches = !!prev && prev.s + prev.l >= n.s - 0.01;
    return {
      s: n.s, l: v ? Math.max(0.1, len * v.len) : len, m: clamp(n.m + oct + (v ? v.oct : 0), 0, 127), v: velOf(n),
      sl: (!!n.sl && reaches) || (v ? !!v.slide : false), nd, ti: n.tie ? 1 : 0
    };
  });
  return { name: 'Tarnwell ' + label, bars, swing: S.swing, push: pushMs(), notes: out };
}

// ---- per-note variation controls ----

function setVary(id, v) {
  VARY[id] = v;
  send({ type: 'param', id, v });
  syncVary();
}

/** Takes the variation values from a parameter message. */
function varyFromParams(params) {
  if (!isObj(params)) return;
  for (const k of Object.keys(VARY)) if (typeof params[k] === 'number' && Number.isFinite(params[k])) VARY[k] = params[k];
  // The amount is a percentage; a value outside it would show as one.
  VARY.varyAmt = clamp(VARY.varyAmt, 0, 100);
  syncVary();
}

/** The follow setting and the phone level as the host holds them, so a reopened window shows what plays. */
function footerFromParams(params) {
  if (!isObj(params)) return;
  const mm = params.midiMode, follow = $('#followSel');
  if (follow && typeof mm === 'number' && Number.isFinite(mm)) {
    const v = String(Math.round(mm));
    if (Array.from(follow.options).some(o => o.value === v)) { follow.value = v; renderStatus(); }
  }
  const ph = params.phone, pa = $('#phoneAmt');
  if (pa && typeof ph === 'number' && Number.isFinite(ph)) {
    const pct = Math.round(clamp(ph, 0, 1) * 100);
    pa.value = String(pct);
    showPhoneAmt(pct);
  }
}

function syncVary() {
  const on = VARY.vary >= 0.5;
  const b = $('#varyOn');
  if (b) { b.textContent = on ? 'On' : 'Off'; b.classList.toggle('on', on); }
  const amt = $('#varyAmt');
  if (amt) { amt.value = String(VARY.varyAmt); amt.disabled = !on; }
  const lab = $('#varyAmtV');
  if (lab) lab.textContent = Math.round(VARY.varyAmt) + '%';
  const dice = $('#bVaryDice');
  if (dice) dice.disabled = !on;
}

function varyMenu(e) {
  const r = e && e.currentTarget ? e.currentTarget.getBoundingClientRect() : { left: 0, bottom: 0 };
  showMenu(VARY_KINDS.map(([id, label, sub]) => ({
    t: (VARY[id] >= 0.5 ? '✓ ' : '   ') + label, s: sub,
    f: () => {
      const on = !(VARY[id] >= 0.5);
      setVary(id, on ? 1 : 0);
      toast('Vary ' + label.toLowerCase() + (on ? ' on.' : ' off.'));
    }
  })), r.left, r.bottom + 4);
}

// ---- transport and status ----

function playLine(forceOn) {
  if (T.auto) {
    toast('Logic is playing, so Tarnwell follows it. Stop Logic to audition on its own.');
    return;
  }
  send({ type: 'play', mode: forceOn || T.mode !== MODE.line ? MODE.line : MODE.idle });
}

let posShown = null;
function renderPos() {
  let text = '–';
  if (typeof T.ppq === 'number' && T.ppq >= 0 && T.ppq < 1e9) {
    // A bar length the host cannot have reads as 4/4.
    const bs = typeof T.barSteps === 'number' && T.barSteps >= 1 && T.barSteps <= 256 ? T.barSteps : 16;
    const step = T.ppq * 4;
    const bar = Math.floor(step / bs) + 1;
    const beat = Math.floor((step - (bar - 1) * bs) / 4) + 1;
    text = bar + '.' + beat;
  }
  if (text === posShown) return;
  posShown = text;
  const el = $('#tPos');
  if (el) el.textContent = text;
}

function isMidiFx() { return MIDI_FX; }

function scState() {
  if (isMidiFx()) return 'no sidechain in MIDI';
  if (!T.sc) return 'no Side Chain';
  const db = typeof T.scDb === 'number' ? T.scDb : -120;
  if (!T.scEver || db < -60) return T.playing ? 'Side Chain silent' : 'nothing on Side Chain';
  return 'sidechain ' + Math.round(db) + ' dB';
}

function followMode() { const sel = $('#followSel'); return sel ? +sel.value : 1; }

function statusRow() {
  const mm = followMode();
  const bars = S.bars;
  if (T.cap === 1) return ['dot rec', 'Capture armed', 'Press Play in Logic'];
  if (T.cap === 2) return ['dot rec', 'Capturing ' + Math.min(bars, 1 + Math.floor((T.capProg || 0) * bars)) + '/' + bars, 'Writing down Logic’s notes'];
  if (T.playing && mm === 0) return ['dot on', 'Your region', 'Region plays as recorded'];
  if (T.playing && T.auto) {
    const hint = mm === 3 ? 'Moves to the notes your region plays'
      : S.fills ? 'Your line + fills every ' + S.fills + ' bars' : 'Line plays in time with Logic';
    return ['dot on', 'Following', hint];
  }
  if (T.playing && mm >= 2 && !T.region) return ['dot busy', 'Waiting', 'Starts with your region'];
  if (T.playing) return ['dot on', 'Playing', 'Logic is playing'];
  return ['dot', 'Stopped', mm === 0 ? 'Region plays as recorded' : 'Press Play in Logic'];
}

function kickLineText() {
  const mode = String(later('kickModeNow') || S.kickMode || 'four');
  let t = later('grooveUsed') ? 'Groove from sidechain · ' : '';
  const timing = later('kickTimingText');
  if (mode === 'learned') {
    t += 'Kick: sidechain';
    if (timing) t += /played feel/.test(timing) ? ', played feel' : ', on the grid';
  } else if (mode === 'four') t += 'Kick: ' + (S.kickMode === 'auto' ? '4/4 (' + scState() + ')' : '4/4 pattern');
  else if (mode === 'custom') t += 'Kick: your pattern (click the kick lane)';
  else t += 'Kick: off';
  if (S.kickRel === 'follow') t += ' · bass follows';
  else if (S.kickRel === 'answer') t += ' · bass answers';
  return { text: t, tip: (timing ? 'Sidechain kick: ' + timing + '. ' : '') + 'Variations keep the same relationship to the kick as your line. Set a Side Chain to your kick track in Logic and Tarnwell learns its pattern, or click the kick lane to draw one.' };
}

function setText(sel, text) { const el = $(sel); if (el) el.textContent = text; }

function renderStatus() {
  const [dot, status, hint] = statusRow();
  const d = $('#tDot');
  if (d) d.className = dot;
  setText('#tStatus', status);
  setText('#tHint', hint);
  setText('#tBpm', (+T.bpm || 120).toFixed(1) + ' BPM');
  renderPos();
  const k = kickLineText();
  const kl = $('#tKick');
  if (kl) { kl.textContent = k.text; kl.title = k.tip; }
  const capturing = T.cap === 1 || T.cap === 2;
  setText('#bCapture', capturing ? ' Cancel capture' : ' Capture');
  const bars = S.bars;
  setText('#bRecapture', T.cap === 2 ? 'Capturing ' + Math.min(bars, 1 + Math.floor((T.capProg || 0) * bars)) + '/' + bars
    : T.cap === 1 ? 'Cancel' : S.original.length ? 'Recapture' : 'Capture');
  const play = $('#bPlay');
  if (play) play.classList.toggle('playing', T.mode === MODE.line);
}

function captureClick() {
  if (T.cap === 1 || T.cap === 2) {
    send({ type: 'capture', bars: 0 });
    S.capturePurpose = null;
    return;
  }
  send({ type: 'capture', bars: S.bars });
  toast('Capture armed for ' + S.bars + (S.bars > 1 ? ' bars. ' : ' bar. ')
    + (T.playing ? 'It starts at the next bar line.' : 'Press Play in Logic; it starts at the next bar line.')
    + (S.original.length ? ' The new notes replace the line (' + systemWords().cmd + 'Z brings it back).' : ''));
}

function recordClick() {
  send({ type: 'play', mode: MODE.rec });
  toast('Recording after a one-bar count-in. Play your line on your keyboard.');
}

// ---- export buttons and the Apply menu ----

function selectedCard() { return S.selected >= 0 && S.selected < S.variations.length ? S.variations[S.selected] : null; }
function playingName() { const c = S.view !== 'original' ? selectedCard() : null; return c ? c.name : 'original'; }

function tellExported() {
  const c = S.view !== 'original' ? selectedCard() : null;
  if (c && typeof LEARN === 'object' && LEARN && typeof LEARN.used === 'function') LEARN.used('exported', c);
}

function exportQuick() {
  send({ type: 'export', how: 'quick', items: [exportItem(current(), playingName())] });
  tellExported();
}

function saveAudio(drag) {
  send({ type: drag ? 'dragAudio' : 'saveAudio', item: exportItem(current(), playingName()) });
  tellExported();
}

function applyMenu(e) {
  const name = playingName();
  const items = [
    { t: 'Save "' + name + '" as MIDI…', s: 'Choose where the file goes',
      f: () => { send({ type: 'export', how: 'file', items: [exportItem(current(), name)] }); tellExported(); } }
  ];
  if (!isMidiFx()) items.push({ t: 'Save "' + name + '" as audio (WAV)', s: "In Tarnwell's sound at Logic's tempo, one loop; shown in " + systemWords().fileBrowser, f: () => saveAudio(false) });
  items.push({ t: 'Save all 8 variations…', s: 'One MIDI file each, into a folder you choose',
    f: () => send({ type: 'export', how: 'folder', items: S.variations.map(c => exportItem(c.notes, c.name)) }) });
  const c = selectedCard();
  if (c && c.arrId) {
    items.push({ t: 'Save the arrangement of ' + (c.arrBase || c.name) + ' as one song…',
      s: 'Verse, verse + fill, chorus, breakdown, build, chorus: one Arrange\'s cards back to back', f: () => later('arrangementSong') });
  }
  items.push({ t: 'Save a song sketch (verse, build, drop)…', s: 'Your line, then a verse, build and drop version, back to back', f: songSketch });
  items.push('-');
  items.push({ t: 'Make this the original', s: 'Then lock the bars you like and generate again', f: makeOriginal });
  items.push({ t: 'Open the MIDI folder', s: '~/Music/Marrowby/Tarnwell/MIDI', f: () => send({ type: 'reveal' }) });
  const r = e && e.currentTarget ? e.currentTarget.getBoundingClientRect() : { left: 0, top: 0 };
  showMenu(items, r.left, r.top - 8);
}

/** The original, then a verse, build and drop version of it, back to back as one file. */
async function songSketch() {
  if (!S.original.length) return;
  const L = S.bars * 16;
  const parts = [{ name: 'Original', notes: S.original }];
  for (const section of ['verse', 'build', 'drop']) {
    try {
      const res = await later('runEngine', S.original, later('engineOpts', { section, count: 1, baseSeed: (Math.random() * 4294967296) >>> 0 }));
      const v = res && Array.isArray(res.variations) ? res.variations[0] : null;
      if (v && v.notes.length) parts.push({ name: section, notes: v.notes });
    } catch (err) { /* a part that fails is left out */ }
  }
  const notes = [];
  parts.forEach((p, i) => { for (const n of p.notes) notes.push(Object.assign({}, n, { s: n.s + i * L })); });
  const item = exportItem(notes, 'song sketch', { bars: S.bars * parts.length });
  send({ type: 'export', how: 'file', items: [item] });
  toast('Song sketch: ' + parts.map(p => p.name).join(' → ') + ', ' + S.bars + ' bars each.');
}

function makeOriginal() {
  const c = selectedCard();
  if (!c) return;
  if (typeof LEARN === 'object' && LEARN && typeof LEARN.used === 'function') LEARN.used('made_original', c);
  setOriginalKeepKey(c.notes.map(n => Object.assign({}, n)), 'variation');
  toast('"' + c.name + '" is your original now. Lock the bars you like and generate again.');
}

function setOriginalKeepKey(notes, source) {
  pushHistory();
  S.original = normalize(notes.map(n => Object.assign({}, n)));
  S.source = source;
  S.variations = [];
  S.selected = -1;
  S.view = 'both';
  later('afterLineChange', true);
}

// ---- phone-speaker check ----

function phoneIsOn() { return phoneOn; }

function setPhone(on) {
  phoneOn = !!on;
  send({ type: 'phone', on: phoneOn });
  markPhone();
  const pop = $('#phonePop');
  if (pop) { pop.hidden = !phoneOn; if (phoneOn) placePhonePop(); }
  toast(phoneOn ? 'Phone speaker: you now hear Tarnwell as a phone plays it (no sub). If the line gets lost, raise Read on phones.'
    : 'Phone speaker off: full sound again.');
}

function markPhone() {
  const b = $('#bPhone');
  if (b) b.classList.toggle('on', phoneOn || phoneAmt > 0);
}

/** Under the phone button (or the More button when the phone button is folded away), inside the frame. */
function placePhonePop() {
  const pop = $('#phonePop'), app = $('#app');
  if (!pop || !app) return;
  let anchor = $('#bPhone');
  if (!anchor || anchor.getClientRects().length === 0) anchor = $('#bMore');
  if (!anchor) return;
  const a = app.getBoundingClientRect(), r = anchor.getBoundingClientRect();
  const right = (r.right - a.left) / appScale, top = (r.bottom - a.top) / appScale + 6;
  const left = clamp(right - 290, 8, BASE_W - 8 - 290);
  pop.style.width = '290px';
  pop.style.left = left + 'px';
  pop.style.right = 'auto';
  pop.style.top = top + 'px';
}

function showPhoneAmt(v) {
  phoneAmt = +v || 0;
  setText('#phoneAmtV', phoneAmt > 0 ? Math.round(phoneAmt) + '%' : 'off');
  markPhone();
}

function phoneCheck(share) {
  if (!phoneOn || phoneWarned || !(share >= 0) || T.mode === MODE.idle && !T.playing) return;
  if (share < 0.015) {
    phoneWarned = true;
    toast('On a phone this sound almost disappears (' + (share * 100).toFixed(1) + '% of it is left). Fine for a sub; if the line has to carry on small speakers, raise Read on phones (under PHONE), add Drive or Bright, or pick a sound with more bite (Analog, Pluck, Electric).');
  }
}

// ---- the footer and Feel panel wiring ----

function pressOrDrag(el, onClick, onDrag) {
  if (!el) return;
  let start = null;
  el.addEventListener('pointerdown', e => { if (e.button === 0) start = { x: e.clientX, y: e.clientY, dragged: false }; });
  el.addEventListener('pointermove', e => {
    if (!start || start.dragged) return;
    if (Math.hypot(e.clientX - start.x, e.clientY - start.y) / appScale > 8) { start.dragged = true; onDrag(); }
  });
  el.addEventListener('pointerup', () => { const s = start; start = null; if (s && !s.dragged) onClick(); });
  el.addEventListener('pointercancel', () => { start = null; });
}

function fillsToast() {
  if (!S.fills) return;
  const f = fillPattern(current());
  if (!f.fills) { toast('Fills on, but there are no notes to fill from yet.'); return; }
  toast('Fills on: your line plays as written, with a fill every ' + S.fills + ' bars (' + f.fills + ' different, the pattern repeats every ' + f.bars + ' bars). ↻ makes new ones.');
}

function feelChanged() { sendPattern(false); saveStudio(); }

function wireFeelSlider(sel, key, labelSel) {
  const el = $(sel);
  if (!el) return;
  el.addEventListener('input', () => setText(labelSel, el.value + '%'));
  el.addEventListener('change', () => { S[key] = +el.value / 100; feelChanged(); });
}

function syncFeel() {
  const set = (sel, v, labelSel) => { const el = $(sel); if (el) el.value = String(v); if (labelSel) setText(labelSel, v + '%'); };
  set('#gate', Math.round((S.gate || 1) * 100), '#gateV');
  set('#accent', Math.round((S.accent || 0) * 100), '#accentV');
  const ch = $('#charSel');
  if (ch) ch.value = CHARACTERS.some(c => c.id === S.character) ? S.character : 'off';
  const push = $('#pushChip');
  if (push) { push.classList.toggle('on', !!S.push); push.setAttribute('aria-pressed', S.push ? 'true' : 'false'); }
  for (const b of $$('#fillsSeg [data-fills]')) b.classList.toggle('on', +b.dataset.fills === (S.fills || 0));
  setText('#octV', (S.octave > 0 ? '+' : '') + (S.octave || 0));
  const loop = $('#bLoop');
  if (loop) loop.classList.toggle('on', S.loop !== false);
  syncVary();
}

function initFooter() {
  fillSelect($('#charSel'), CHARACTERS.map(c => [c.id, c.id === 'off' ? 'As written' : c.name]));
  wireFeelSlider('#gate', 'gate', '#gateV');
  wireFeelSlider('#accent', 'accent', '#accentV');
  const ch = $('#charSel');
  if (ch) ch.addEventListener('change', () => {
    S.character = ch.value;
    feelChanged();
    const c = CHARACTERS.find(x => x.id === S.character);
    toast(c && c.id !== 'off' ? 'Bass: ' + c.name + '. ' + capFirst(c.desc) + '. The editor still shows the notes as written.' : 'Bass: as written.');
  });
  click('#pushChip', () => {
    S.push = !S.push;
    feelChanged();
    syncFeel();
    toast(S.push ? 'Push on: every note plays ' + PUSH_MS + ' ms early, leaning into the beat. The editor stays on the grid.' : 'Push off: notes on the beat.');
  });
  for (const b of $$('#fillsSeg [data-fills]')) b.addEventListener('click', () => {
    S.fills = +b.dataset.fills;
    feelChanged();
    syncFeel();
    renderStatus();
    fillsToast();
  });
  click('#bNewFills', () => { S.fillSeed = (S.fillSeed || 1) + 1; feelChanged(); toast('New fills.'); });
  click('#octDown', () => { S.octave = Math.max(-2, (S.octave || 0) - 1); sendPattern(false); syncFeel(); saveStudio(); });
  click('#octUp', () => { S.octave = Math.min(2, (S.octave || 0) + 1); sendPattern(false); syncFeel(); saveStudio(); });
  click('#bLoop', () => { S.loop = S.loop === false; syncFeel(); saveStudio(); });
  click('#bPlay', () => playLine(false));
  click('#bCapture', captureClick);
  click('#bRecord', recordClick);
  const follow = $('#followSel');
  if (follow) follow.addEventListener('change', () => { send({ type: 'param', id: 'midiMode', v: +follow.value }); renderStatus(); });
  pressOrDrag($('#bApply'), exportQuick, () => later('dragOut', S.view !== 'original' ? S.selected : -1));
  click('#bExportMidi', exportQuick);
  pressOrDrag($('#bExportWav'), () => saveAudio(false), () => saveAudio(true));
  click('#bApplyMenu', applyMenu);
  click('#varyOn', () => {
    const on = !(VARY.vary >= 0.5);
    setVary('vary', on ? 1 : 0);
    toast(on ? 'Vary on: every note gets its own tone, length, octave or slide, the same on every loop. The dice picks a new set.'
      : 'Vary off: every note sounds the same again.');
  });
  const amt = $('#varyAmt');
  if (amt) {
    wireGesture(amt, 'varyAmt');
    amt.addEventListener('input', () => { VARY.varyAmt = +amt.value; setText('#varyAmtV', amt.value + '%'); send({ type: 'param', id: 'varyAmt', v: +amt.value }); });
  }
  click('#bVaryDice', () => {
    let seed = VARY.varySeed;
    while (seed === VARY.varySeed) seed = 1 + Math.floor(Math.random() * 9999);
    setVary('varySeed', seed);
    toast('New variation for every note.');
  });
  click('#bVaryKinds', varyMenu);
  const pa = $('#phoneAmt');
  if (pa) pa.addEventListener('input', () => showPhoneAmt(+pa.value));
  syncFeel();
  renderStatus();
}

onWire('footer', initFooter);
