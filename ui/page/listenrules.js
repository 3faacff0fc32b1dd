// ---- side-chain listening, the loop's length and incoming lines: plain functions of page state and messages, no window ----
// They read and change a state object with S's fields (and a page memory), and return what the page must do
// next as a list of effects, so node tests can play a recorded sequence of messages through them.

const LOOP_LENGTHS = [1, 2, 4, 8, 16, 32];
const KEY_FIT = 0.45;
const HEARD_TOLD_MS = 60000;
const UNSURE_TOLD_MS = 30000;
const CHORD_FILE_LIMIT_MS = 5 * 60 * 1000;

function plainNum(x) { return Number.isFinite(+x) ? +x : 0; }
function pluralOf(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

/** The 12-value level of each half-bar slot of a chroma table. */
function slotLevels(chroma, slots) {
  const out = [];
  for (let i = 0; i < slots; i++) {
    let s = 0;
    for (let p = 0; p < 12; p++) s += Math.max(0, plainNum(chroma[i * 12 + p]));
    out.push(s);
  }
  return out;
}

function msgSlots(msg) {
  const chroma = Array.isArray(msg && msg.chroma) ? msg.chroma : [];
  return Math.max(0, Math.min(msg && msg.slots | 0, Math.floor(chroma.length / 12)));
}

/** Whether the side chain carries chords: enough half bars clearly tonal next to the loudest one. */
function scTonalOf(msg, bars) {
  const slots = msgSlots(msg);
  if (!slots) return false;
  const lv = slotLevels(msg.chroma, slots);
  const top = Math.max(...lv);
  if (!(top > 0)) return false;
  const tonal = Array.isArray(msg.tonal) ? msg.tonal : null;
  let n = 0;
  for (let i = 0; i < slots; i++) {
    const share = tonal && Number.isFinite(tonal[i]) ? tonal[i] : 1;
    if (lv[i] >= 0.08 * top && share >= 0.05) n++;
  }
  return n >= Math.max(2, Math.min(slots, 2 * bars) / 2);
}

/**
 * The song's rhythm grid over two bars of 16ths, or null: the kick, snare/clap
 * and hat tables, each against its own loudest step. A table that heard
 * nothing adds nothing (its maximum is 0: dividing by it gave a grid of NaN).
 */
function songRhythmOf(hist, mid, hi) {
  if (![hist, mid, hi].every(a => Array.isArray(a) && a.length === 32)) return null;
  const norm = a => {
    const v = a.map(x => Math.max(0, plainNum(x)));
    const mx = Math.max(...v);
    return mx > 0 ? v.map(x => x / mx) : v.map(() => 0);
  };
  const k = norm(hist), s = norm(mid), h = norm(hi);
  const grid = k.map((x, i) => Math.max(x, 0.85 * s[i], 0.6 * h[i]));
  return grid.filter(x => x > 0.3).length >= 2 ? grid : null;
}

/** The kick of captured drum MIDI: 32 steps with a kick where a C1 or B0 starts; and how many steps have one. */
function kickFromNotes(notes) {
  const kick = Array.from({ length: 32 }, () => false);
  for (const n of Array.isArray(notes) ? notes : []) {
    if (!n || (n.m !== 35 && n.m !== 36) || !Number.isFinite(n.start) || n.start < 0) continue;
    kick[Math.round(n.start) % 32] = true;
  }
  return { kick, hits: kick.filter(Boolean).length };
}

/** The snap setting's grid for quantising: Off 0, 1/32 1, 1/8 4, else 2 (1/16). */
function quantizeGrid(snap) { return snap === 0 ? 0 : snap === 1 ? 1 : snap === 4 ? 4 : 2; }

/** Whether the next MIDI file was marked as a chord file recently enough. */
function chordFileDue(purpose, now) {
  if (!purpose || purpose.kind !== 'chords') return false;
  if (Number.isFinite(purpose.until)) return now < purpose.until;
  return Number.isFinite(purpose.t) && now - purpose.t < CHORD_FILE_LIMIT_MS;
}

/**
 * What a loaded MIDI file becomes: {kind: 'chords'}, {kind: 'empty'}, or
 * {kind: 'line', notes, bars, left} with the notes kept on the loop and how
 * many started past its end (the loop holds 32 bars at most).
 */
function importPlan(imp, purpose, now, snap) {
  const notes = imp && Array.isArray(imp.notes) ? imp.notes.filter(n => n && Number.isFinite(n.start) && Number.isFinite(n.m)) : [];
  if (chordFileDue(purpose, now)) return { kind: 'chords', notes };
  if (!notes.length) return { kind: 'empty' };
  const bars = E.suggestBars(notes);
  const line = E.quantize(notes, bars, quantizeGrid(snap));
  const left = notes.filter(n => Math.round(n.start) >= bars * 16).length;
  return { kind: 'line', notes: line, bars, left };
}

/** The toast for a loaded line: the notes kept, and those past the longest loop. */
function loadedText(plan, name) {
  let t = 'Loaded ' + pluralOf(plan.notes.length, 'note', 'notes') + ' from ' + name + ' (' + pluralOf(plan.bars, 'bar', 'bars') + ').';
  if (plan.left) t += ' ' + pluralOf(plan.left, 'note', 'notes') + ' past bar 32 ' + (plan.left === 1 ? 'was' : 'were') + ' left out.';
  return t;
}

// ---- the loop's length ----

/** A line fitted to a new loop: notes past the end dropped, a longer loop repeats the old one. */
function fitLine(notes, oldBars, bars) {
  const oldSteps = oldBars * 16, steps = bars * 16;
  const out = [];
  for (const n of Array.isArray(notes) ? notes : []) {
    for (let k = 0; n.s + k * oldSteps < steps; k++) out.push(Object.assign({}, n, { s: n.s + k * oldSteps }));
  }
  return normalizeLine(out, steps);
}

/**
 * Changes st to a loop of `bars` bars (nothing when unchanged; false then):
 * the line, its locks, the selected and kept cards, the chords and pins, the
 * offset. Cycle chords heard on the side chain replace the chords, except in
 * pinned bars.
 */
function fitToLength(st, bars, cycleChords) {
  const old = st.bars;
  if (!LOOP_LENGTHS.includes(bars) || bars === old) return false;
  const steps = bars * 16;
  st.original = fitLine(st.original, old, bars);
  const locks = Array.isArray(st.locks) ? st.locks : [];
  st.locks = locks.some(Boolean) ? Array.from({ length: steps }, (_, s) => !!locks[s % (old * 16)]) : [];
  const cards = Array.isArray(st.variations) ? st.variations : [];
  const was = st.selected >= 0 ? cards[st.selected] : null;
  st.variations = cards.filter(c => c && (c === was || c.fav)).map(c => {
    const fitted = Object.assign({}, c, { notes: fitLine(c.notes, old, bars), bars });
    // The carried selected card keeps its place through the next generation.
    if (c === was) fitted.holdSlot = true;
    return fitted;
  });
  st.selected = was ? cards.filter(c => c && (c === was || c.fav)).indexOf(was) : -1;
  const chords = Array.isArray(st.chords) ? st.chords : [];
  const pins = Array.isArray(st.chordPins) ? st.chordPins : [];
  const keep = Math.min(old, bars);
  st.chordPins = Array.from({ length: bars }, (_, b) => b < keep && !!pins[b]);
  st.chords = Array.from({ length: bars }, (_, b) => {
    if (b < keep && st.chordPins[b]) return chords[b] || null;
    if (Array.isArray(cycleChords)) return cycleChords[b] ? JSON.parse(JSON.stringify(cycleChords[b])) : null;
    return b < keep ? chords[b] || null : null;
  });
  if (!st.chordPins.some(Boolean)) st.chordPins = [];
  st.bars = bars;
  st.rewrite = 'all';
  st.navSel = null;
  st.offset = ((plainNum(st.offset) % steps) + steps) % steps;
  return true;
}

// ---- a chroma message ----

function sameKey(a, b) { return !!a && !!b && a.root === b.root && a.scale === b.scale; }

function chordNames(list, key) {
  const named = list.filter(Boolean);
  return named.slice(0, 8).map(c => E.chordName(c, key)).join(' ') + (named.length > 8 ? ' …' : '');
}

function unsureCount(st) {
  if (st.chordSource !== 'sidechain') return 0;
  const pins = Array.isArray(st.chordPins) ? st.chordPins : [];
  return (st.chords || []).filter((c, b) => c && !pins[b] && barConfidence(c) < UNSURE).length;
}

function unsureNote(n) {
  return ' ' + (n === 1 ? '1 bar is' : n + ' bars are') + ' unsure (marked ?): Tarnwell keeps your own notes there. Click the chord to pick it.';
}

/** The song's key from a chroma message, or null: the chroma itself when it fits well, else the chords it gives. */
function songKeyOf(st, msg, slots) {
  const k = E.keyFromChroma(msg.chroma, slots, msg.tonal, st.original);
  if (k && k.fit >= KEY_FIT) return { root: k.root, scale: k.scale };
  const plain = E.chordsFromChroma(msg.chroma, slots, st.bars, undefined, msg.tonal);
  if (!Array.isArray(plain) || !plain.some(Boolean)) return null;
  const sk = E.songKeyFromChords(plain, st.original);
  return sk ? { root: sk.root, scale: sk.scale } : null;
}

/** A bar's chord where the song pass's reading is better than the loop's. */
function songPassBetter(mine, song) {
  if (!song) return false;
  if (!mine) return true;
  if (mine.root !== song.root) return true;
  if (mine.second && mine.second.root !== song.root) return true;
  if (!song.second) return true;
  return barConfidence(mine) < UNSURE && barConfidence(song) >= barConfidence(mine);
}

/**
 * One "chroma" message. st has S's fields; mem is the page's memory of this
 * listening pass ({heard, lastKey, toldAllAt, unsure, unsureAt}); env is
 * {midiFx, scReported, scLive, now}. Returns the effects, in order:
 * {do: 'toast', text}, 'save', 'refit', 'status', 'chords', {do: 'length',
 * bars, chords}, {do: 'key', key}, {do: 'write', why}, {do: 'keyPicker', why}.
 */
function chromaStep(st, mem, msg, env) {
  const fx = [];
  mem.last = msg;
  const slots = msgSlots(msg);
  if (!slots || (env.scReported && !env.scLive)) return fx;
  const bars = st.bars;
  const tonal = scTonalOf(msg, bars);
  if (st.chordSource === 'auto' && st.scFollow !== false && !env.midiFx && tonal) {
    st.chordSource = 'sidechain';
    fx.push('save', { do: 'toast', text: 'Chords on the Side Chain: the chord lane, the key and every Generate now follow the song. (Chords menu › Follow my bassline to stop.)' });
  }
  if (st.chordSource !== 'sidechain') return fx;
  const heard = Math.max(0, msg.heard | 0);
  const all = heard >= 2 * bars;
  if (st.writeFrom === 'sidechain' && all && !tonal) {
    st.writeFrom = null;
    fx.push({ do: 'followLine' }, { do: 'keyPicker', why: 'Tarnwell heard only drums on the Side Chain. It has their kick and groove, but drums have no key: choose the key and the chords to play over.' });
    return fx;
  }
  const songKey = st.key && st.key.auto ? songKeyOf(st, msg, slots) : null;
  const key = songKey ? Object.assign({}, st.key, songKey) : st.key;
  let cyc = null;
  if (Array.isArray(msg.song) && msg.song.length) cyc = E.songCycle(msg.song, msg.songFrames, msg.songTonal, bars, key);
  if (!env.midiFx && !st.lenManual && !st.writeFrom && cyc && cyc.bars > bars && cyc.bars <= 16) {
    const n = cyc.bars;
    fx.push({ do: 'length', bars: n, chords: cyc.chords }, 'save', { do: 'toast', text: "The Side Chain's chords run " + n + ' bars (' + chordNames(cyc.chords, key)
      + '), so Tarnwell now loops ' + n + ' bars instead of ' + bars + '. Pick a length yourself to stop this.' });
    return fx;
  }
  let read = E.chordsFromChroma(msg.chroma, slots, bars, key, msg.tonal) || [];
  if (cyc && cyc.bars === bars) read = read.map((c, b) => (songPassBetter(c, cyc.chords[b]) ? cyc.chords[b] : c));
  if (st.scBeats) read = E.chordsOnBeats(read, msg.beats, msg.beatSlots, bars, key) || read;
  const lv = slotLevels(msg.chroma, slots);
  const pins = Array.isArray(st.chordPins) ? st.chordPins : [];
  const before = Array.isArray(st.chords) ? st.chords : [];
  const next = Array.from({ length: bars }, (_, b) => {
    if (pins[b]) return before[b] || null;
    const barHeard = lv[2 * b] > 0 && lv[2 * b + 1] > 0;
    if (!barHeard) return before[b] || null;
    return read[b] ? JSON.parse(JSON.stringify(read[b])) : null;
  });
  const changed = JSON.stringify(next) !== JSON.stringify(before.slice(0, bars).concat(Array(Math.max(0, bars - before.length)).fill(null)));
  st.chords = next;
  if (changed) fx.push('refit', 'chords');
  mem.heard = heard;
  fx.push('status');
  let keyMoved = false;
  if (songKey) {
    const differs = !sameKey(songKey, st.key) || st.key.from !== 'sidechain';
    const twice = sameKey(songKey, mem.lastKey);
    const outside = E.chordsOutside(st.chords, st.key) > 0.25;
    mem.lastKey = songKey;
    if (differs && (twice || outside) && all) {
      fx.push({ do: 'key', key: songKey });
      keyMoved = !sameKey(songKey, st.key);
    }
  }
  const now = env.now;
  if (all && st.writeFrom === 'sidechain') {
    // The starter's own message stands: the next minute's "Heard chords" would cover it.
    mem.toldAllAt = now;
    fx.push({ do: 'write', why: 'what the sidechain played' });
    return fx;
  }
  const unsure = unsureCount(st);
  if (all && !keyMoved && !(now - (mem.toldAllAt === undefined ? -Infinity : mem.toldAllAt) < HEARD_TOLD_MS)) {
    mem.toldAllAt = now;
    mem.unsure = unsure;
    fx.push({ do: 'toast', text: 'Heard chords for all ' + bars + ' bars: ' + chordNames(st.chords, key) + '.' + (unsure ? unsureNote(unsure) : ' Press ↻ to generate with them.') });
  } else if (unsure !== (mem.unsure || 0) && !(now - (mem.unsureAt === undefined ? -Infinity : mem.unsureAt) < UNSURE_TOLD_MS)) {
    mem.unsure = unsure;
    mem.unsureAt = now;
    if (unsure) fx.push({ do: 'toast', text: unsureNote(unsure).trim() });
  }
  return fx;
}

/** Sets the song's key in st; true when it changed. */
function songKeyInto(st, key) {
  const changed = !sameKey(key, st.key);
  st.key = Object.assign({}, st.key, { root: key.root, scale: key.scale, from: 'sidechain', unsure: false });
  return changed;
}
