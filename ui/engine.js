/* Tarnwell's variation engine: a plain script defining one global,
   TarnwellEngine, also exported under a module loader. It keeps no state
   between calls and draws every random choice from a seeded generator, so a
   card's seed and its options rebuild it exactly. Nothing here depends on the
   JavaScript engine's sort algorithm or its floating-point library: sorting,
   exp and log are our own, so V8 and JavaScriptCore give the same cards. */
(function (root) {
  'use strict';
  const TarnwellEngine = {};

  // ===== Tables, numbers and notes =====

  /** The bass register every fold and limit uses (B0 to D4). */
  const LO = 23, HI = 62;
  /** Scale steps from the root, in the order of the host's "Scale" parameter. */
  const SCALES = [[0, 2, 3, 5, 7, 8, 10], [0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 9, 10], [0, 1, 3, 5, 7, 8, 10],
    [0, 2, 4, 5, 7, 9, 10], [0, 2, 3, 5, 7, 8, 11], [0, 3, 5, 7, 10], [0, 2, 4, 7, 9]];
  const SCALE_NAMES = ['Minor', 'Major', 'Dorian', 'Phrygian', 'Mixolydian', 'Harmonic minor', 'Minor pentatonic', 'Major pentatonic'];
  /** The seven-note scale whose chords each scale uses. */
  const PARENT = [0, 1, 2, 3, 4, 5, 0, 1];
  const PC = ['C', 'C♯', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B'];
  const SHARP_NAMES = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];
  const FLAT_NAMES = ['C', 'D♭', 'D', 'E♭', 'E', 'F', 'G♭', 'G', 'A♭', 'A', 'B♭', 'B'];

  const isNum = (x) => typeof x === 'number' && isFinite(x);
  /** The most cards one call writes and candidates per card: a damaged request must not run for minutes. */
  const MAX_COUNT = 64, MAX_POOL = 200;
  /** A name that is not one of every object's own (a genre or section read from a table). */
  const plainName = (x) => typeof x === 'string' && x !== '' && !(x in Object.prototype);
  const clamp = (v, a, b) => (v < a ? a : v > b ? b : v);
  const pcOf = (m) => ((m % 12) + 12) % 12;
  const sign = (x) => (x > 0 ? 1 : x < 0 ? -1 : 0);
  const mean = (xs) => { let t = 0; for (const x of xs) t += x; return xs.length ? t / xs.length : 0; };

  /** Round to 2 decimals the way a person would (0.855 -> 0.86), identically in every engine. */
  function r2(x) {
    if (!isNum(x)) return x;
    if (Math.abs(x) < 1e-6) return 0;
    if (Math.abs(x) >= 1e15) return x;
    return +(Math.round(+(String(x) + 'e2')) + 'e-2');
  }

  // Our own exp and log: the engines' Math.exp/log/pow may differ in the last bit,
  // which could flip a comparison between node and the web view.
  const LN2 = 0.6931471805599453;
  function dlog(x) {
    if (!(x > 0)) return x === 0 ? -Infinity : NaN;
    if (x === Infinity) return Infinity;
    let k = 0;
    while (x >= 2) { x /= 2; k++; }
    while (x < 1) { x *= 2; k--; }
    const s = (x - 1) / (x + 1), s2 = s * s;
    let term = s, sum = 0;
    for (let i = 1; i < 60; i += 2) { sum += term / i; term *= s2; }
    return 2 * sum + k * LN2;
  }
  function dexp(x) {
    if (x !== x) return NaN;
    if (x > 709) return Infinity;
    if (x < -745) return 0;
    const k = Math.round(x / LN2);
    const r = x - k * LN2;
    let term = 1, sum = 1;
    for (let i = 1; i < 30; i++) { term *= r / i; sum += term; }
    let p = sum;
    if (k > 0) for (let i = 0; i < k; i++) p *= 2;
    else for (let i = 0; i < -k; i++) p /= 2;
    return p;
  }
  const dpow = (a, b) => (a === 0 ? (b > 0 ? 0 : 1) : a === 1 || b === 0 ? 1 : dexp(b * dlog(a)));
  const dlog2 = (x) => dlog(x) / LN2;

  /** A stable merge sort of a copy, so ordering never depends on the engine's sort. */
  function msort(arr, cmp) {
    let a = arr.slice();
    const n = a.length;
    if (n < 2) return a;
    let sorted = true;
    for (let i = 1; i < n && sorted; i++) if (cmp(a[i], a[i - 1]) < 0) sorted = false;
    if (sorted) return a;
    let b = new Array(n);
    for (let w = 1; w < n; w *= 2) {
      for (let lo = 0; lo < n; lo += 2 * w) {
        const mid = Math.min(lo + w, n), hi = Math.min(lo + 2 * w, n);
        let i = lo, j = mid, k = lo;
        while (i < mid && j < hi) b[k++] = cmp(a[j], a[i]) < 0 ? a[j++] : a[i++];
        while (i < mid) b[k++] = a[i++];
        while (j < hi) b[k++] = a[j++];
      }
      const t = a; a = b; b = t;
    }
    return a;
  }
  const byStart = (a, b) => (a.s - b.s) || ((b.v || 0) - (a.v || 0));
  /** Notes sorted by start, the louder first at equal starts. */
  const sortNotes = (notes) => msort(notes, byStart);

  /** The note of pitch class pc nearest to `near` (a tritone stays on the side first found). */
  function place(pc, near) {
    let c = near - pcOf(near) + pcOf(pc);
    if (c - near > 6) c -= 12;
    else if (near - c > 6) c += 12;
    return c;
  }
  /** A pitch far outside MIDI brought just outside it, keeping its pitch class: past 2^53 the
      octave count of the folds below loses precision and lands anywhere, even at -Infinity. */
  const nearPitch = (m) => (m > 1e6 ? 132 + pcOf(m) : m < -1e6 ? pcOf(m) - 24 : m);
  /** Fold by whole octaves into lo..hi, by arithmetic (a huge pitch never loops). */
  function fold(m, lo = LO, hi = HI) {
    if (!isNum(m)) return m;
    m = nearPitch(m);
    if (m < lo) m += 12 * Math.ceil((lo - m) / 12);
    if (m > hi) m -= 12 * Math.ceil((m - hi) / 12);
    return m;
  }
  function noteName(m) { return PC[pcOf(m)] + (Math.floor(m / 12) - 1); }

  /** A note the engine writes. */
  function mk(s, l, m, v, extra) {
    const n = { s, l: Math.max(1, l), m, v: clamp(v, 0.15, 1), sl: false, nd: 0, o: -1 };
    if (extra) for (const k in extra) n[k] = extra[k];
    return n;
  }
  const copyNote = (n) => Object.assign({}, n);
  const copyNotes = (ns) => ns.map(copyNote);

  /** The one normaliser every line leaving the engine passes; null for a note with a non-finite value. */
  function outNote(n) {
    if (!n) return null;
    for (const k of ['s', 'l', 'v']) if (typeof n[k] === 'number' && !isFinite(n[k])) return null;
    let m = n.m;
    if (typeof m === 'number') {
      if (!isFinite(m)) return null;
      m = r2(nearPitch(m));
      if (m < 0) m += 12 * Math.ceil(-m / 12);
      if (m > 127) m -= 12 * Math.ceil((m - 127) / 12);
    }
    const o = { s: r2(n.s), l: r2(n.l), m, v: r2(n.v) };
    if (n.sl === true) o.sl = true;
    if (typeof n.nd === 'number' && n.nd !== 0 && isFinite(n.nd)) o.nd = r2(n.nd);
    if (n.gh === true) o.gh = true;
    if (n.ch === true) o.ch = true;
    return o;
  }
  const outLine = (notes) => (notes || []).map(outNote).filter((n) => n);

  // note lookups on a sorted line
  function soundingAt(notes, step) {
    let r = null;
    for (const n of notes) { if (n.s > step) break; if (n.s + n.l > step) r = n; }
    return r;
  }
  function lastBefore(notes, step) {
    let r = null;
    for (const n of notes) { if (n.s >= step) break; r = n; }
    return r;
  }
  function firstFrom(notes, step) {
    for (const n of notes) if (n.s >= step) return n;
    return null;
  }
  const startsAt = (notes, s) => notes.some((n) => n.s === s);
  const startsNear = (notes, s, d) => notes.some((n) => Math.abs(n.s - s) <= d);
  /** Shorten the note sounding at s (or the last starting before it) to end at s. */
  function cutBefore(notes, s) {
    let p = null;
    for (const n of notes) if (n.s < s && (!p || n.s >= p.s)) p = n;
    if (p && p.s + p.l > s) p.l = Math.max(1, s - p.s);
  }
  /** Every note overlapping the next is cut, unless the next slides in (when asked). */
  function cutOverlaps(notes, keepSlides, steps) {
    const o = sortNotes(notes);
    for (let i = 0; i < o.length; i++) {
      const nx = o[i + 1];
      if (nx && o[i].s + o[i].l > nx.s && !(keepSlides && nx.sl)) o[i].l = Math.max(1, nx.s - o[i].s);
      if (steps && o[i].s + o[i].l > steps) o[i].l = Math.max(1, steps - o[i].s);
    }
    return o;
  }

  // ===== Seeded random numbers =====

  function mulberry32(seed) {
    let a = seed | 0;
    return function () {
      a = (a + 0x6D2B79F5) | 0;
      let t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  /** The seeded generator every random choice is drawn from. */
  class Rng {
    constructor(seed) { this.seed = Number(seed) >>> 0; this._n = mulberry32(this.seed); }
    next() { return this._n(); }
    range(a, b) { return a + this._n() * (b - a); }
    int(a, b) { return a + Math.floor(this._n() * (b - a + 1)); }
    chance(p) { return this._n() < p; }
    pick(list) { return list[Math.floor(this._n() * list.length)]; }
    weighted(items, weights) {
      let sum = 0;
      for (const w of weights) sum += w;
      let r = this._n() * sum;
      for (let i = 0; i < items.length; i++) { r -= weights[i]; if (r <= 0) return items[i]; }
      return items[items.length - 1];
    }
  }
  function valText(v) {
    if (typeof v === 'number' && Number.isInteger(v) && Math.abs(v) >= 1e21) return BigInt(v).toString();
    return String(v);
  }
  /** 32-bit FNV-1a over the text of every value in turn, with no separator. */
  function hashSeed(...values) {
    let h = 2166136261;
    for (const v of values) {
      const s = valText(v);
      for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0;
    }
    return h >>> 0;
  }

  // ===== Keys and chords =====

  const QUAL = { '': [0, 4, 7], m: [0, 3, 7], dim: [0, 3, 6], aug: [0, 4, 8], sus2: [0, 2, 7], sus4: [0, 5, 7],
    7: [0, 4, 7, 10], m7: [0, 3, 7, 10], maj7: [0, 4, 7, 11], 5: [0, 7] };
  const SUFFIX = { '': '', m: 'm', dim: '°', aug: '+', sus2: 'sus2', sus4: 'sus4', 7: '7', m7: 'm7', maj7: 'maj7', 5: '5' };
  const CHORD_QS = ['', 'm', '7', 'm7', 'maj7', 'sus4', 'dim', '5'];
  const Q_COST = { '': 0, m: 0, 7: 0.06, m7: 0.06, maj7: 0.07, sus4: 0.08, dim: 0.1, 5: 0.12 };
  const KK_MAJ = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88];
  const KK_MIN = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17];
  const BR_MAJ = [6.0, 0.19, 1.31, 0.2, 0.9, 2.67, 0.14, 2.64, 0.39, 1.58, 0.47, 0.14];
  const BR_MIN = [6.0, 0.3, 0.26, 1.12, 0.15, 1.48, 0.17, 1.13, 1.37, 0.23, 0.61, 0.18];
  const family = (q) => (q === '' || q === '7' || q === 'maj7' ? 'M' : q === 'm' || q === 'm7' ? 'm' : q);
  const hasQ = (q) => Object.prototype.hasOwnProperty.call(QUAL, q);

  function corr(a, b) {
    const n = a.length, ma = mean(a), mb = mean(b);
    let sab = 0, saa = 0, sbb = 0;
    for (let i = 0; i < n; i++) { const x = a[i] - ma, y = b[i] - mb; sab += x * y; saa += x * x; sbb += y * y; }
    if (saa <= 0 || sbb <= 0) return 0;
    return sab / Math.sqrt(saa * sbb);
  }
  const rot = (w, r) => w.map((_, i) => w[(i + r) % 12]);
  const keyScale = (key) => SCALES[clamp(Math.round(key.scale) || 0, 0, 7)].map((x) => (x + key.root) % 12);
  const inKey = (key, pc) => keyScale(key).indexOf(pcOf(pc)) >= 0;

  /** A chord: root, quality, tones (root first), colour, and a mid-bar `second` or beat `parts`. */
  function makeChord(root, q, second, parts) {
    q = hasQ(q) ? q : '';
    root = pcOf(Math.round(root) || 0);
    const c = { root, q, tones: QUAL[q].map((i) => (root + i) % 12), color: [(root + 10) % 12] };
    if (Array.isArray(parts) && parts.length) {
      let prev = c;
      const ps = [];
      for (const p of msort(parts.filter((p) => p && p.at >= 1 && p.at <= 15), (a, b) => a.at - b.at)) {
        const pq = hasQ(p.q) ? p.q : '';
        if (pcOf(p.root) === prev.root && pq === prev.q) continue;
        const pc = makeChord(p.root, pq);
        pc.at = p.at;
        ps.push(pc);
        prev = pc;
      }
      if (ps.length) { c.parts = ps; return c; }
    }
    if (second && isNum(second.root)) {
      c.second = makeChord(second.root, second.q);
      if (second.conf !== undefined) c.second.conf = second.conf;
      if (second.alt) c.second.alt = second.alt;
    }
    return c;
  }
  /** Build a chord from a plain object (as the page sends it), keeping conf and alt. */
  function fromObj(c) {
    if (!c || !isNum(c.root)) return null;
    const r = makeChord(c.root, c.q, c.second, c.parts);
    if (c.conf !== undefined) r.conf = c.conf;
    if (c.alt) r.alt = c.alt;
    return r;
  }
  function chordCuts(chord) {
    if (!chord) return [];
    const cuts = [{ at: 0, chord }];
    if (chord.parts && chord.parts.length) for (const p of chord.parts) cuts.push({ at: p.at, chord: p });
    else if (chord.second) cuts.push({ at: 8, chord: chord.second });
    return cuts;
  }
  function chordIn(chord, step) {
    let r = null;
    for (const c of chordCuts(chord)) if (c.at <= step) r = c.chord;
    return r;
  }
  function chordAtStep(chords, s) {
    if (!chords || !chords.length) return null;
    const b = clamp(Math.floor(s / 16), 0, chords.length - 1);
    const c = chords[b] && chords[b].tones ? chords[b] : fromObj(chords[b]);
    return c ? chordIn(c, ((s % 16) + 16) % 16) : null;
  }
  /** The triad stacked in thirds on pc in the key's parent scale. */
  function triadOn(key, pc) {
    pc = pcOf(pc);
    const sc = SCALES[PARENT[clamp(key.scale | 0, 0, 7)]].map((x) => (x + key.root) % 12);
    const i = sc.indexOf(pc);
    if (i < 0) { const c = makeChord(pc, ''); c.color = [(pc + 10) % 12]; return c; }
    const t = pcOf(sc[(i + 2) % 7] - pc), f = pcOf(sc[(i + 4) % 7] - pc);
    const q = t === 3 && f === 7 ? 'm' : t === 3 && f === 6 ? 'dim' : t === 4 && f === 8 ? 'aug' : '';
    const c = makeChord(pc, q);
    c.color = [sc[(i + 6) % 7]];
    return c;
  }
  function diatonicChords(key) {
    const sc = SCALES[PARENT[clamp(key.scale | 0, 0, 7)]];
    return sc.map((x) => triadOn(key, x + key.root));
  }
  function flatKey(key) {
    if (!key || !isNum(key.root)) return false;
    const r = pcOf(key.root);
    return [1, 4, 7].indexOf(key.scale) >= 0 ? [5, 10, 3, 8, 1, 6].indexOf(r) >= 0 : [2, 7, 0, 5, 10, 3, 8].indexOf(r) >= 0;
  }
  function chordName(chord, key) {
    if (!chord) return '—';
    const c = chord.tones ? chord : fromObj(chord);
    if (!c) return '—';
    const names = flatKey(key) ? FLAT_NAMES : SHARP_NAMES;
    return chordCuts(c).map((x) => names[x.chord.root] + SUFFIX[x.chord.q]).join('–');
  }

  // --- keys ---
  function lineWeights(notes, beatsOnly) {
    const w = new Array(12).fill(0);
    let first = null;
    for (const n of notes) {
      if (!isNum(n.m) || !isNum(n.s)) continue;
      if (!first || n.s < first.s) first = n;
      const onBeat = n.s % 4 === 0, down = n.s % 16 === 0;
      if (beatsOnly && !onBeat) continue;
      const pos = beatsOnly ? (down ? 2 : 1) : down ? 2.6 : onBeat ? 1.4 : 1;
      w[pcOf(n.m)] += Math.max(1, n.l || 0) * pos * (n.gh ? 0.3 : 1);
    }
    if (first) w[pcOf(first.m)] *= 1.6;
    return w;
  }
  /** Key of a line (major or minor, with the runner-up as `alt`). */
  function detectKey(line) {
    const notes = (line || []).filter((n) => n && isNum(n.m) && isNum(n.s));
    if (!notes.length) return { root: 9, scale: 0, fit: 0 };
    const w = lineWeights(notes, false), bw = lineWeights(notes, true);
    let best = null, alt = null;
    for (let r = 0; r < 12; r++) {
      const rw = rot(w, r), rb = rot(bw, r);
      for (const [scale, kk, br] of [[1, KK_MAJ, BR_MAJ], [0, KK_MIN, BR_MIN]]) {
        const fit = corr(rw, kk) + corr(rb, br);
        const k = { root: r, scale, fit };
        if (!best || fit > best.fit) { alt = best; best = k; } else if (!alt || fit > alt.fit) alt = k;
      }
    }
    const out = { root: best.root, scale: best.scale, fit: best.fit };
    if (alt) out.alt = { root: alt.root, scale: alt.scale, fit: alt.fit };
    return out;
  }
  const isMinorQ = (q) => (q.charAt(0) === 'm' && q.indexOf('maj') !== 0) || q === 'dim';
  const hasThird = (q) => q !== '5' && q !== 'sus2' && q !== 'sus4';
  /** Key of a line, deciding major or minor from thirds, chords, then the sixth. */
  function detectKeyFull(line, chords) {
    const k = detectKey(line);
    const notes = (line || []).filter((n) => n && isNum(n.m));
    const share = (iv) => {
      let t = 0, h = 0;
      for (const n of notes) { const w = Math.max(1, n.l || 0) * (n.gh ? 0.3 : 1); t += w; if (pcOf(n.m - k.root) === iv) h += w; }
      return t > 0 ? h / t : 0;
    };
    const maj3 = share(4), min3 = share(3);
    if (Math.max(maj3, min3) >= 0.05 && Math.abs(maj3 - min3) >= 0.03) return k;
    const cs = (chords || []).map(fromObj).filter((c) => c);
    let vote = 0;
    const onRoot = cs.filter((c) => c.root === k.root && hasThird(c.q));
    if (onRoot.length) for (const c of onRoot) vote += isMinorQ(c.q) ? -1 : 1;
    else for (const c of cs) {
      if (!hasThird(c.q)) continue;
      if (c.tones.indexOf((k.root + 3) % 12) >= 0) vote -= 1;
      if (c.tones.indexOf((k.root + 4) % 12) >= 0) vote += 1;
    }
    if (vote !== 0) return Object.assign({}, k, { scale: vote > 0 ? 1 : 0, from: 'chords' });
    const s9 = share(9), s8 = share(8);
    if (s9 > 0 && !(s8 > 0)) return Object.assign({}, k, { scale: 1, from: 'sixth' });
    if (s8 > 0 && !(s9 > 0)) return Object.assign({}, k, { scale: 0, from: 'sixth' });
    return Object.assign({}, k, { unsure: true });
  }
  /** The song's key from chroma (12 values per half bar), helped by the line. */
  function keyFromChroma(chroma, slots, tonal, line) {
    if (!chroma) return null;
    const n = Math.min(slots | 0, Math.floor(chroma.length / 12));
    if (!(n > 0)) return null;
    const heardSlot = (i) => !(tonal && isNum(tonal[i]) && tonal[i] < 0.05);
    const pcs = new Array(12).fill(0);
    for (let i = 0; i < n; i++) if (heardSlot(i)) for (let p = 0; p < 12; p++) { const x = +chroma[i * 12 + p] || 0; pcs[p] += x * x; }
    if (!(pcs.reduce((a, b) => a + b, 0) > 0)) return null;
    const notes = (line || []).filter((x) => x && isNum(x.m) && isNum(x.s));
    const lw = lineWeights(notes, false);
    const hasLine = lw.some((x) => x > 0);
    const prof = (scale) => (scale === 1 ? KK_MAJ : KK_MIN);
    let best = null;
    for (let r = 0; r < 12; r++) for (const scale of [1, 0]) {
      const c = corr(rot(pcs, r), prof(scale));
      const t = hasLine ? corr(rot(lw, r), prof(scale)) : 0;
      const sum = c + 0.45 * t;
      if (!best || sum > best.sum) best = { root: r, scale, c, t, sum };
    }
    const rel = best.scale === 1 ? { root: (best.root + 9) % 12, scale: 0 } : { root: (best.root + 3) % 12, scale: 1 };
    const t2 = hasLine ? corr(rot(lw, rel.root), prof(rel.scale)) : 0;
    const heard = [];
    for (let i = 0; i < n; i++) {
      let lv = 0;
      for (let p = 0; p < 12; p++) lv += +chroma[i * 12 + p] || 0;
      if (lv > 0 && heardSlot(i)) heard.push(i);
    }
    const ends = heard.length ? (heard[0] === heard[heard.length - 1] ? [heard[0]] : [heard[0], heard[heard.length - 1]]) : [];
    const home = (pc) => {
      let h = 0;
      for (const i of ends) {
        let mx = 0;
        for (let p = 0; p < 12; p++) mx = Math.max(mx, +chroma[i * 12 + p] || 0);
        if (mx > 0) h += (+chroma[i * 12 + pc] || 0) / mx;
      }
      return h;
    };
    const hr = home(rel.root), hb = home(best.root);
    const song = hr - hb > 0.3 ? 1 : hb - hr > 0.3 ? -1 : 0;
    const linePrefers = Math.abs(t2 - best.t) > 0.05 && t2 > best.t;
    if (song === 1 || (song === 0 && linePrefers)) return { root: rel.root, scale: rel.scale, fit: corr(rot(pcs, rel.root), prof(rel.scale)) };
    return { root: best.root, scale: best.scale, fit: best.sum };
  }
  function songKeyFromChords(chords, line) {
    if (!chords || !chords.some((c) => c)) return null;
    const bars = chords.length, ch = new Array(bars * 24).fill(0);
    for (let b = 0; b < bars; b++) for (let h = 0; h < 2; h++) {
      const c = chordAtStep(chords, b * 16 + h * 8);
      if (!c) continue;
      for (const t of c.tones) ch[(b * 2 + h) * 12 + t] += t === c.root ? 1.5 : 1;
    }
    return keyFromChroma(ch, bars * 2, null, line);
  }
  function chordsOutside(chords, key) {
    let all = 0, out = 0;
    for (const c0 of chords || []) {
      const c = c0 && (c0.tones ? c0 : fromObj(c0));
      for (const cut of chordCuts(c)) for (const t of cut.chord.tones) { all++; if (!inKey(key, t)) out++; }
    }
    return all ? out / all : 0;
  }
  function snapToKey(line, key) {
    return outLine((line || []).map((n) => {
      const o = copyNote(n);
      if (isNum(o.m) && !inKey(key, o.m)) for (const d of [-1, 1, -2, 2]) if (inKey(key, o.m + d)) { o.m += d; break; }
      return o;
    }));
  }

  // --- chord text ---
  const CHORD_HELP = " isn't a chord Tarnwell knows. Try Am, F#m7, Bb, Gsus4, C7, Am-G for two in one bar or Am-G-F-E for one per beat.";
  function parseQuality(raw) {
    const t = raw.replace(/\([^)]*\)/g, '');
    // A capital M (CM7, CM) is major; "maj" is tested before "m" so Cmaj is not read as minor.
    if (/^M(?![aA][jJ]|[iI][nN])/.test(t)) return /^M(7|9|11|13|Δ)/.test(t) ? 'maj7' : '';
    const q = t.toLowerCase();
    const st = (...ps) => ps.some((p) => q.indexOf(p) === 0);
    if (st('maj7', 'aj7', 'δ', 'Δ') || t.indexOf('Δ') === 0) return 'maj7';
    if (st('maj9', 'maj11', 'maj13')) return 'maj7';
    if (st('maj')) return '';
    if (st('m7', 'min7', '-7')) return 'm7';
    if (st('dim', '°', 'o')) return 'dim';
    if (st('aug', '+')) return 'aug';
    if (st('sus2')) return 'sus2';
    if (st('sus')) return 'sus4';
    if (st('5')) return '5';
    if (st('7')) return '7';
    if (st('m', 'min', '-')) return 'm';
    return '';
  }
  function parsePiece(p) {
    const mt = /^([A-Ga-g])([#♯b♭]?)(.*)$/.exec(p);
    if (!mt) return null;
    let root = [9, 11, 0, 2, 4, 5, 7]['abcdefg'.indexOf(mt[1].toLowerCase())];
    if (mt[2] === '#' || mt[2] === '♯') root++;
    if (mt[2] === 'b' || mt[2] === '♭') root--;
    return { root: pcOf(root), q: parseQuality(mt[3]) };
  }
  /** Typed chord text to one chord per bar, or {error} with the user's message. */
  function parseChords(text, bars) {
    const tokens = String(text == null ? '' : text).replace(/[|,]/g, ' ').split(/\s+/).filter((t) => t);
    if (!tokens.length) return { error: 'Type at least one chord, for example Am F C G.' };
    const typed = [];
    for (const tok of tokens) {
      // A pasted run-on word is quoted by its start only, so the message stays readable.
      const chars = Array.from(tok);
      const said = '"' + (chars.length > 24 ? chars.slice(0, 24).join('') + '…' : tok) + '"';
      const pieces = tok.split(/[-–]/).filter((p) => p);
      if (pieces.length > 4) return { error: said + ': at most 4 chords in one bar (one per beat).' };
      const cs = [];
      for (const p of pieces) { const c = parsePiece(p); if (!c) return { error: said + CHORD_HELP }; cs.push(c); }
      if (!cs.length) return { error: said + CHORD_HELP };
      if (cs.length === 1) typed.push(makeChord(cs[0].root, cs[0].q));
      else if (cs.length === 2) typed.push(makeChord(cs[0].root, cs[0].q, cs[1]));
      else typed.push(makeChord(cs[0].root, cs[0].q, null, cs.slice(1).map((c, i) => ({ root: c.root, q: c.q, at: 4 * (i + 1) }))));
    }
    const nb = bars > 0 ? Math.min(Math.round(bars), 32) : typed.length;
    const chords = [];
    for (let b = 0; b < nb; b++) chords.push(fromObj(typed[b % typed.length]));
    return { chords, count: typed.length };
  }

  // --- chord readers ---
  /** How well chord (root, q) explains 12 pitch-class weights; -Infinity when refused.
      o.chroma selects the stricter chroma refusals; o.key gives the in-key bonus; o.lowest the bass bonus. */
  function chordScore(w, root, q, o) {
    o = o || {};
    const iv = QUAL[q] || QUAL[''];
    const tones = iv.map((i) => (root + i) % 12);
    let total = 0, s = 0;
    for (let p = 0; p < 12; p++) { total += w[p]; s += tones.indexOf(p) >= 0 ? w[p] : -0.55 * w[p]; }
    if (!(total > 0)) return -Infinity;
    if (tones.length === 4) {
      const triad = (w[tones[0]] + w[tones[1]] + w[tones[2]]) / 3;
      if (o.chroma) {
        if (w[tones[3]] < 0.32 * triad) return -Infinity;
        if (w[tones[0]] < (q === 'maj7' ? 0.4 : 0.32) * ((w[tones[1]] + w[tones[2]] + w[tones[3]]) / 3)) return -Infinity;
      } else if (w[tones[3]] < 0.1 * triad) return -Infinity;
    }
    let v = s / total - (Q_COST[q] || 0);
    if (o.lowest !== undefined && o.lowest !== null && pcOf(o.lowest) === root) v += 0.12;
    if (o.key && tones.every((t) => inKey(o.key, t))) v += 0.04;
    return v;
  }
  /** The best chord for 12 weights (notes scoring), first best on ties; null without weight. */
  function chordFromWeights(w, key, lowest) {
    if (!(w.reduce((a, b) => a + b, 0) > 0)) return null;
    let best = null;
    for (let r = 0; r < 12; r++) for (const q of CHORD_QS) {
      const v = chordScore(w, r, q, { key, lowest });
      if (!best || v > best.v) best = { r, q, v };
    }
    return best && best.v > -Infinity ? makeChord(best.r, best.q) : null;
  }
  function halvesToBar(a, b) {
    if (!a && !b) return null;
    if (!a || !b) { const c = a || b; return c; }
    if (a.root === b.root && a.q === b.q) {
      if (a.conf !== undefined && b.conf !== undefined && b.conf < a.conf) a.conf = b.conf;
      return a;
    }
    const c = makeChord(a.root, a.q, b);
    if (a.conf !== undefined) c.conf = a.conf;
    if (a.alt) c.alt = a.alt;
    return c;
  }
  /** Chords per bar from played notes {start, end, m, v} in steps. */
  function chordsFromNotes(notes, bars, key) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const halves = [];
    for (let h = 0; h < bars * 2; h++) {
      const w = new Array(12).fill(0), a = h * 8, b = a + 8;
      let low = null;
      for (const n of notes || []) {
        if (!n || !isNum(n.m) || !isNum(n.start)) continue;
        const end = isNum(n.end) && n.end >= 0 ? n.end : n.start + 2;
        const ov = Math.min(b, end) - Math.max(a, n.start);
        if (ov <= 0) continue;
        w[pcOf(n.m)] += ov * (isNum(n.v) ? n.v : 0.8);
        if (low === null || n.m < low) low = n.m;
      }
      halves.push(chordFromWeights(w, key, low));
    }
    const out = [];
    for (let b = 0; b < bars; b++) out.push(halvesToBar(halves[2 * b], halves[2 * b + 1]));
    return out;
  }
  const STATES = [];
  for (let r = 0; r < 12; r++) for (const q of CHORD_QS) STATES.push({ root: r, q });
  function halfWeights(chroma, h) { const w = []; for (let p = 0; p < 12; p++) w.push(Math.max(0, +chroma[h * 12 + p] || 0)); return w; }
  function confAlt(scores, si) {
    const st = STATES[si];
    let bv = -Infinity, bi = -1;
    for (let j = 0; j < STATES.length; j++) {
      const o = STATES[j];
      if (o.root === st.root && family(o.q) === family(st.q)) continue;
      if (scores[j] > bv) { bv = scores[j]; bi = j; }
    }
    const margin = bi < 0 || bv === -Infinity ? 1 : scores[si] - bv;
    const conf = Math.round(100 / (1 + dexp(-0.2 - 11 * margin))) / 100;
    return { conf, alt: bi >= 0 ? { root: STATES[bi].root, q: STATES[bi].q } : null };
  }
  /** Chords per bar from side-chain chroma (12 values per half bar) along the best path. */
  function chordsFromChroma(chroma, slots, bars, key, tonal) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const n = Math.min(slots | 0, 2 * bars, Math.floor(((chroma && chroma.length) || 0) / 12));
    const levels = [];
    for (let h = 0; h < n; h++) levels.push(halfWeights(chroma, h).reduce((a, b) => a + b, 0));
    const top = levels.length ? Math.max(...levels) : 0;
    const heard = levels.map((lv, h) => top > 0 && lv >= 0.08 * top && !(tonal && isNum(tonal[h]) && tonal[h] < 0.05));
    const sc = levels.map((_, h) => (heard[h] ? STATES.map((s) => chordScore(halfWeights(chroma, h), s.root, s.q, { chroma: true, key })) : null));
    const pick = new Array(n).fill(-1);
    for (let h = 0; h < n;) {
      if (!heard[h]) { h++; continue; }
      let e = h;
      while (e + 1 < n && heard[e + 1]) e++;
      let val = sc[h].slice();
      const back = [];
      for (let k = h + 1; k <= e; k++) {
        let b = 0;
        for (let j = 1; j < val.length; j++) if (val[j] > val[b]) b = j;
        const sw = val[b] - 0.02, nv = [], bk = [];
        for (let j = 0; j < val.length; j++) {
          if (val[j] >= sw) { nv.push(val[j] + sc[k][j]); bk.push(j); } else { nv.push(sw + sc[k][j]); bk.push(b); }
        }
        val = nv; back.push(bk);
      }
      let cur = 0;
      for (let j = 1; j < val.length; j++) if (val[j] > val[cur]) cur = j;
      for (let k = e; k >= h; k--) { pick[k] = cur; if (k > h) cur = back[k - h - 1][cur]; }
      h = e + 1;
    }
    for (let b = 0; b * 2 + 1 < n; b++) {
      const a = pick[2 * b], c = pick[2 * b + 1];
      if (a < 0 || c < 0 || a === c) continue;
      const ta = QUAL[STATES[a].q].map((i) => (STATES[a].root + i) % 12), tc = QUAL[STATES[c].q].map((i) => (STATES[c].root + i) % 12);
      const sub = (x, y) => x.slice(0, 3).every((t) => y.indexOf(t) >= 0);
      if ((sub(ta, tc) || sub(tc, ta)) && sc[2 * b + 1][a] >= sc[2 * b + 1][c] - 0.2) pick[2 * b + 1] = a;
    }
    const halves = [];
    for (let h = 0; h < 2 * bars; h++) {
      if (h >= n || pick[h] < 0 || sc[h][pick[h]] === -Infinity) { halves.push(null); continue; }
      const s = STATES[pick[h]], c = makeChord(s.root, s.q), ca = confAlt(sc[h], pick[h]);
      c.conf = ca.conf;
      if (ca.alt) c.alt = ca.alt;
      halves.push(c);
    }
    const out = [];
    for (let b = 0; b < bars; b++) out.push(halvesToBar(halves[2 * b], halves[2 * b + 1]));
    return out;
  }
  /** Chords judged beat by beat from beat chroma (12 per beat): changes on beats become cuts. */
  function chordsOnBeats(chords, beatChroma, beatSlots, bars, key) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const base = (chords || []).map(fromObj);
    const n = Math.min(beatSlots | 0, 4 * bars, Math.floor(((beatChroma && beatChroma.length) || 0) / 12));
    if (n < 2) return base;
    const lv = [];
    for (let i = 0; i < n; i++) lv.push(halfWeights(beatChroma, i).reduce((a, b) => a + b, 0));
    const loud = Math.max(...lv);
    const triads = [];
    for (let r = 0; r < 12; r++) for (const q of ['', 'm']) triads.push({ root: r, q });
    const same = (a, b) => (!a && !b) || (a && b && a.root === b.root && a.q === b.q);
    const out = base.slice();
    for (let b = 0; b < bars && b * 4 < n; b++) {
      const beats = [];
      let changed = false;
      for (let k = 0; k < 4; k++) {
        const bs = chordAtStep(base, b * 16 + k * 4);
        beats.push(bs);
        const i = b * 4 + k;
        if (i >= n || !bs || !(lv[i] >= 0.15 * loud) || !(loud > 0)) continue;
        const fam = family(bs.q);
        if (fam !== 'M' && fam !== 'm') continue;
        const tq = fam === 'm' ? 'm' : '';
        const w = halfWeights(beatChroma, i);
        const s = triads.map((t) => chordScore(w, t.root, t.q, { chroma: true, key }));
        let bi = 0;
        for (let j = 1; j < s.length; j++) if (s[j] > s[bi]) bi = j;
        let ru = -Infinity;
        for (let j = 0; j < s.length; j++) if (j !== bi && s[j] > ru) ru = s[j];
        const baseS = s[triads.findIndex((t) => t.root === bs.root && t.q === tq)];
        const conf = 1 / (1 + dexp(-0.2 - 11 * (s[bi] - ru)));
        const bt = triads[bi];
        if (!(bt.root === bs.root && bt.q === tq) && s[bi] > baseS + 0.15 && conf >= 0.75) { beats[k] = makeChord(bt.root, bt.q); changed = true; }
      }
      if (!changed) continue;
      const old = base[b];
      const first = makeChord(beats[0].root, beats[0].q);
      if (beats[0] === chordAtStep(base, b * 16) && old) { if (old.conf !== undefined) first.conf = old.conf; if (old.alt) first.alt = old.alt; }
      const cuts = [];
      for (let k = 1; k < 4; k++) if (!same(beats[k], beats[k - 1])) cuts.push({ at: k * 4, c: beats[k] });
      if (cuts.length === 1 && cuts[0].at === 8 && cuts[0].c) {
        const sec = makeChord(cuts[0].c.root, cuts[0].c.q);
        if (old && old.second && same(old.second, sec)) { if (old.second.conf !== undefined) sec.conf = old.second.conf; if (old.second.alt) sec.alt = old.second.alt; }
        first.second = sec;
        out[b] = first;
      } else {
        const c = makeChord(first.root, first.q, null, cuts.filter((x) => x.c).map((x) => ({ root: x.c.root, q: x.c.q, at: x.at })));
        if (first.conf !== undefined) c.conf = first.conf;
        if (first.alt) c.alt = first.alt;
        out[b] = c;
      }
    }
    return out;
  }
  /** The shortest repeat of the chords heard over the song: {bars, chords, longer} or null. */
  function songCycle(songChroma, frames, tonal, loopBars, key) {
    const fr = Array.isArray(frames) ? frames : null;
    const len = Math.floor(((songChroma && songChroma.length) || 0) / 12);
    const slots = Math.min(64, fr ? fr.length : (frames | 0), len);
    const bars = Math.floor(slots / 2);
    if (bars < 2) return null;
    const hasFr = (h) => (fr ? fr[h] > 0 : true);
    const level = (h) => halfWeights(songChroma, h).reduce((a, b) => a + b, 0);
    const lv = [];
    for (let h = 0; h < slots; h++) if (hasFr(h)) lv.push(level(h));
    const sorted = msort(lv, (a, b) => a - b);
    const med = sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
    const heardBar = [];
    for (let b = 0; b < bars; b++) heardBar.push(hasFr(2 * b) && hasFr(2 * b + 1) && level(2 * b) >= 0.5 * med && level(2 * b + 1) >= 0.5 * med);
    const sil = [];
    for (let b = 0; b < bars; b++) for (let h = 0; h < 2; h++) for (let p = 0; p < 12; p++) sil.push(heardBar[b] ? +songChroma[(2 * b + h) * 12 + p] || 0 : 0);
    const ch = chordsFromChroma(sil, 2 * bars, bars, key, tonal);
    const mid = (c) => (c && c.second && c.second.root !== c.root ? c.second : null);
    const sameC = (a, b) => (!a && !b) || (a && b && a.root === b.root && family(a.q) === family(b.q));
    const sameBar = (a, b) => sameC(a, b) && (!a || sameC(mid(a), mid(b)));
    const miss = (P) => {
      let pairs = 0, mm = 0;
      for (let b = P; b < bars; b++) if (heardBar[b] && heardBar[b - P]) { pairs++; if (!sameBar(ch[b], ch[b - P])) mm++; }
      return { pairs, mm };
    };
    const loop = Math.max(1, Math.round(loopBars) || 1);
    const loopMiss = miss(loop).mm;
    for (const P of [1, 2, 4, 8, 16]) {
      if (P < loop || P > bars) continue;
      const r = miss(P);
      if (r.mm > Math.max(0, Math.floor(0.1 * r.pairs))) continue;
      const cyc = [];
      let whole = true;
      for (let k = 0; k < P; k++) {
        let c;
        for (let b = k; b < bars; b += P) if (heardBar[b]) { c = ch[b]; break; }
        if (c === undefined) { whole = false; cyc.push(null); } else cyc.push(c);
      }
      if (P === loop) return whole ? { bars: P, chords: cyc, longer: false } : null;
      if (loopMiss >= 2 && whole) return { bars: P, chords: cyc, longer: true };
      return null;
    }
    return null;
  }
  /** One diatonic chord per bar read from a line. */
  function inferChords(line, bars, key) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const notes = (line || []).filter((n) => n && isNum(n.m) && isNum(n.s));
    key = key && isNum(key.root) ? key : detectKey(notes);
    const out = [];
    for (let b = 0; b < bars; b++) {
      const w = new Array(12).fill(0), a = b * 16, e = a + 16;
      for (const n of notes) {
        const ov = Math.min(e, n.s + Math.max(1, n.l || 1)) - Math.max(a, n.s);
        if (ov <= 0) continue;
        const inBar = n.s >= a && n.s < e, p = n.s - a;
        const pos = !inBar ? 1 : p === 0 ? 4 : p === 8 ? 2 : p % 4 === 0 ? 1.4 : 1;
        w[pcOf(n.m)] += ov * (inBar ? 1 : 0.5) * pos * (n.gh ? 0.25 : 1);
      }
      let bp = -1, bv = 0;
      for (let p = 0; p < 12; p++) { const v = w[p] * (inKey(key, p) ? 1.08 : 0.85); if (v > bv) { bv = v; bp = p; } }
      if (bp < 0) out.push(b ? fromObj(out[b - 1]) : triadOn(key, key.root));
      else out.push(triadOn(key, bp));
    }
    return out;
  }

  // ===== The line context =====

  function validKey(k) { return k && isNum(k.root) && isNum(k.scale); }
  /** The context every candidate of one call works in, built from the user's line and the options. */
  function makeContext(line, opts) {
    opts = opts || {};
    const bars = clamp(Math.round(opts.bars) || 2, 1, 32), steps = bars * 16;
    const raw = [];
    for (const n of Array.isArray(line) ? line : []) {
      if (!n || !isNum(n.s)) continue;
      const s = Math.round(n.s);
      if (s < 0 || s >= steps) continue;
      // Past four notes a step the line is damaged; the rest would only cost time.
      if (raw.length >= 4 * steps) break;
      const c = copyNote(n);
      c.s = s;
      c.l = Math.max(1, Math.min(isNum(n.l) && n.l > 0 ? n.l : 1, steps - s));
      c.v = isNum(n.v) ? n.v : 0.85;
      raw.push(c);
    }
    const notes = sortNotes(raw);
    notes.forEach((n, i) => { n.o = i; });
    const optChords = Array.isArray(opts.chords) && opts.chords.some((c) => c) ? opts.chords : null;
    let key;
    if (validKey(opts.key)) {
      key = Object.assign({}, opts.key, { root: pcOf(Math.round(opts.key.root)), scale: clamp(Math.round(opts.key.scale), 0, 7) });
      if (!isNum(key.fit)) key.fit = 0;
    } else key = detectKeyFull(notes, optChords);
    const inSc = new Array(12).fill(false);
    if (key.unsure) {
      for (const d of [0, 2, 5, 7]) inSc[(key.root + d) % 12] = true;
      for (const n of notes) if (isNum(n.m)) inSc[pcOf(n.m)] = true;
    } else for (const d of SCALES[key.scale]) inSc[(key.root + d) % 12] = true;
    const plays = new Array(12).fill(false);
    for (const n of notes) if (isNum(n.m)) plays[pcOf(n.m)] = true;
    const openFifth = (c) => {
      if (!c || !hasThird(c.q) || c.tones.length < 3 || plays[c.tones[1]]) return c;
      const f = makeChord(c.root, '5');
      f.tones = [c.root, c.tones[2], c.tones[2]];
      return f;
    };
    let autoChords = inferChords(notes, bars, key);
    if (key.unsure) autoChords = autoChords.map((c) => {
      const f = openFifth(c);
      if (f !== c || !c || !c.second) return f;
      const r = makeChord(c.root, c.q);
      r.second = openFifth(c.second);
      return r;
    });
    const chords = [];
    for (let b = 0; b < bars; b++) chords.push((optChords && fromObj(optChords[b])) || autoChords[b]);
    let kick = null;
    if (Array.isArray(opts.kick) && opts.kick.some((k) => k)) {
      kick = [];
      for (let s = 0; s < steps; s++) kick.push(!!opts.kick[s % opts.kick.length]);
    }
    const locked = [];
    const rw = Array.isArray(opts.rewrite) && opts.rewrite.length === 2 && isNum(opts.rewrite[0]) && isNum(opts.rewrite[1]) ? opts.rewrite : null;
    for (let s = 0; s < steps; s++) {
      locked.push(!!(Array.isArray(opts.locks) && opts.locks[s]) || (rw ? s < rw[0] * 16 || s >= rw[1] * 16 : false));
    }
    const pitches = notes.filter((n) => isNum(n.m)).map((n) => n.m);
    const ctx = {
      opts, bars, steps, notes, key, inSc, autoChords, chords, kick, locked,
      regionLimit: locked.some((x) => x),
      lo: pitches.length ? Math.min(...pitches) : 33,
      hi: pitches.length ? Math.max(...pitches) : 45,
      preserve: Object.assign({}, opts.preserve || {}),
      section: SECTIONS.indexOf(opts.section) >= 0 ? opts.section : 'all',
      ranking: opts.ranking === 'musical' || opts.ranking === 'composer' ? opts.ranking : 'classic',
      rhythmAmt: isNum(opts.rhythmAmt) && opts.rhythmAmt < 0.999 ? clamp(opts.rhythmAmt, 0, 1) : null,
      noteAmt: isNum(opts.noteAmt) && opts.noteAmt < 0.999 ? clamp(opts.noteAmt, 0, 1) : null,
      kickRel: opts.kickRel === 'follow' || opts.kickRel === 'answer' ? opts.kickRel : null,
      genre: plainName(opts.genre) ? opts.genre : 'auto',
      mask: null,
    };
    ctx.anchors = notes.filter((n) => n.s % 16 === 0 || (n.s % 8 === 0 && (() => { const c = chordAt(ctx, n.s); return c && pcOf(n.m) === c.root; })()));
    ctx.kickRatio = kick && notes.length ? notes.filter((n) => kick[n.s]).length / notes.length : 0;
    ctx.legato = notes.length ? mean(notes.map((n, i) => Math.min(1, n.l / Math.max(1, (i + 1 < notes.length ? notes[i + 1].s : steps) - n.s)))) : 0.7;
    ctx.density = notes.length / bars;
    ctx.barSims = barSims(notes, bars);
    ctx.drums = drumGroove(opts.drums);
    ctx.ll = corpusLL(notes, bars);
    ctx.learn = studyContext(opts.learn, notes, bars);
    ctx.taste = tasteContext(opts.taste);
    ctx.hf = isNum(opts.humanFeel) && opts.humanFeel > 0 ? clamp(opts.humanFeel, 0, 1) : 0;
    ctx.userSync = syncopation(notes);
    ctx.composer = ctx.ranking === 'composer';
    ctx.kickLen = opts.kickDetail && isNum(opts.kickDetail.lenSteps) ? opts.kickDetail.lenSteps : 1;
    ctx.kickOff = opts.kickDetail && Array.isArray(opts.kickDetail.off) ? opts.kickDetail.off.filter(isNum) : null;
    ctx.userStarts = new Array(16).fill(false);
    for (const n of notes) ctx.userStarts[n.s % 16] = true;
    ctx.userStartSet = new Set(notes.map((n) => n.s));
    if (ctx.ranking !== 'classic') ctx.musical = musicalParts(notes, ctx);
    return ctx;
  }

  // scale and chord functions on a context
  const inScale = (ctx, m) => isNum(m) && ctx.inSc[pcOf(m)];
  /** Snap to the working scale; dir > 0 prefers up, < 0 down, 0 the nearer (down on ties). */
  function snap(ctx, m, dir) {
    if (!isNum(m) || inScale(ctx, m)) return m;
    dir = dir || 0;
    for (let d = 1; d <= 6; d++) {
      if (dir >= 0 && inScale(ctx, m + d) && (dir !== 0 || !inScale(ctx, m - d))) return m + d;
      if (dir <= 0 && inScale(ctx, m - d)) return m - d;
      if (dir === 0 && inScale(ctx, m + d)) return m + d;
    }
    return m;
  }
  /** Move k scale steps from m (after snapping). */
  function scaleStep(ctx, m, k) {
    if (!isNum(m)) return m;
    let x = snap(ctx, m, 0);
    const dir = sign(k);
    let left = Math.abs(Math.round(k)), guard = 0;
    while (left > 0 && guard++ < 200) { x += dir; if (inScale(ctx, x)) left--; }
    return x;
  }
  const editable = (ctx, s) => s >= 0 && s < ctx.steps && !ctx.locked[s] && (!ctx.mask || ctx.mask(s));
  const kickAt = (ctx, s) => (ctx.kick ? !!ctx.kick[((s % ctx.steps) + ctx.steps) % ctx.steps] : s % 4 === 0);
  const kickKnownAt = (ctx, s) => !!(ctx.kick && ctx.kick[((s % ctx.steps) + ctx.steps) % ctx.steps]);
  function chordAt(ctx, s) {
    const b = clamp(Math.floor(s / 16), 0, ctx.bars - 1);
    return chordIn(ctx.chords[b], ((s % 16) + 16) % 16);
  }
  function isChordTone(ctx, m, s) {
    const c = chordAt(ctx, s);
    return !c || c.tones.indexOf(pcOf(m)) >= 0;
  }
  function nearestChordTone(ctx, m, s, prefer) {
    const c = chordAt(ctx, s);
    if (!c || !isNum(m)) return m;
    if (prefer === 'root') return place(c.root, m);
    let best = m, bd = Infinity;
    for (const t of c.tones) {
      const p = place(t, m), d = Math.abs(p - m) - (t === c.root ? 0.6 : 0);
      if (d < bd) { bd = d; best = p; }
    }
    return best;
  }
  function rootNear(ctx, s, m) { const c = chordAt(ctx, s); return place(c ? c.root : ctx.key.root, m); }
  function fifthNear(ctx, s, m) {
    const c = chordAt(ctx, s);
    const f = c ? (c.tones.length >= 3 ? c.tones[2] : c.root + 7) : ctx.key.root + 7;
    return place(f, m);
  }
  function thirdNear(ctx, s, m) {
    const c = chordAt(ctx, s);
    const t = c && c.tones.length >= 3 ? c.tones[1] : (c ? c.root : ctx.key.root) + 4;
    return place(t, m);
  }
  /** The user's pitch at a step: sounding there, else the last started, else the first, else 36. */
  function userPitchAt(ctx, s) {
    const ns = ctx.notes;
    const n = soundingAt(ns, s) || lastBefore(ns, s + 1) || ns[0];
    return n && isNum(n.m) ? n.m : 36;
  }

  // ===== Styles, their moves and the rhythm vocabulary =====

  const STYLES = [
    ['groove', 'Groove', 'More bounce, syncopation', 'Bounce, Push, Syncopated, Pocket, Strut, Skip'],
    ['melodic', 'Melodic', 'Passing notes, musical motion', 'Melodic Flow, Passing Lines, Singing, Walk Up, Glide Line, Phrase'],
    ['funky', 'Funky', 'Ghost notes & accents', 'Ghost Funk, Pop Funk, Strut Funk, Pocket Ghost, Disco Pop, Snap'],
    ['octave', 'Octave', 'Octave jumps & weight', 'Octave Drive, Octave Pump, Big Low, Jump, Octave Bounce, Weight'],
    ['minimal', 'Minimal', 'Fewer notes, more space', 'Minimal Lock, Space, Bare, Deep Minimal, Breathe, Less'],
    ['creative', 'Creative', 'Bolder ideas, unexpected turns', 'Left Turn, Wild Card, Twist, Detour, Outside, Surprise'],
    ['drive', 'Drive', 'More energy & intensity', 'Pump, Drive, Push 8ths, Engine, Motor, Charge'],
    ['step', 'Step', 'Stepwise motion, classic house feel', 'Step Walk, House Walk, Stairs, Climb, Walk Down, Stepper'],
    ['roll', 'Roll', 'Rolling patterns, 16th note feel', 'Roller, Rolling 16ths, Tumble, Spin, Rollout, Rumble'],
    ['chord', 'Chord Tones', 'Follow chords, tighter harmony', 'Chord Follow, Arp Root, Tight Harmony, Triad Walk, Chord Lock, Root Five'],
    ['rhythmic', 'Rhythmic', 'New rhythms, same notes', 'Rhythmic Shift, New Pocket, Re-rhythm, Tresillo, Offbeat Swap, Dotted'],
    ['evolve', 'Evolve', 'Grows across the loop', 'Evolved, Grow, Unfold, Journey, Rising, Bloom'],
  ].map(([id, label, desc, names]) => ({ id, label, desc, names: names.split(', ') }));
  const STYLE_IDS = STYLES.map((s) => s.id);
  const styleInfo = (id) => STYLES.find((s) => s.id === id) || STYLES[0];

  const rows = (txt) => txt.split(';').map((r) => { const [p, w] = r.trim().split(' '); return [p, +w]; });
  /** Everyday one-bar bass rhythms with how often a player reaches for each. */
  const MB_BARS = rows('x.x.x.x.x.x.x.x. 8; x...x...x...x... 7; x.......x....... 4; x............... 3; x.....x.x....... 4; x.....x.x...x... 3.5; x..x..x.x..x..x. 3; x...x...x...x.x. 2.5; x.....x.....x... 2.5; x...........x... 1.5; x.x.x.x.x.x.x.xx 2; x.xxx.x.x.xxx.x. 1.5; x.x.x.xxx.x.x.xx 1.5; x...x.x.x...x.x. 2.5; x.x...x.x.x...x. 2; x..x..x...x.x... 2; x..x....x..x.... 2; x......xx....... 1.5; x.....x...x..... 2; x.......x.....x. 2; x.......x...x.x. 2; x...x.....x.x... 1.5; x..x..x.x....... 1.5; x......x..x..... 1.2; x.x..x..x.x..x.. 1.2; x..x.x..x..x.x.. 1.2; x.xx.x.xx.xx.x.x 1; x..xx.x.x..xx.x. 1; x.x.x..xx.x.x..x 1; x...x..xx...x..x 1.2; ....x.......x... 0.8; ........x....... 0.8; ..x.....x.....x. 1; ....x.....x..... 0.8; ..x...x...x...x. 1.5; x.x.....x.x..... 1.5; xxxxxxxxxxxxxxxx 1; x.x.x.x.x....... 1.2; x.......x.x.x.x. 1.2; x...x...x.x.x.x. 1.5; x..x..x..x..x.x. 1.2; x.x..x.xx.x..x.x 0.8; x...x..x..x.x... 1; x.....xx......xx 1; x.x.x...x.x.x... 1.5');
  const DANCE = rows('..x...x...x...x. 3; ..xx..xx..xx..xx 1.5; ..x...xx..x...xx 1.5; x.xx..x.x.xx..x. 1.5; x..x..x...x..x.. 1.5; x..x..x.x..x..x. 1.2; xxxxxxxxxxxxxxxx 0.8; x.x.x.x.x.x.x.x. 1.5; .xx.x.xx.xx.x.xx 0.6; x.....x...x..... 1.2; x...x.x...x...x. 1; ..x..x..x...x... 0.8; x..x...x..x.x... 1; ..x.x.x...x.x.x. 0.8; x.x...x.x.x...x. 1; x.......x.x..... 0.8');
  const RHYTHM_POOL = MB_BARS.map(([p, w]) => ({ p, w: Math.sqrt(w) * 1.6, dance: false }))
    .concat(DANCE.map(([p, w]) => ({ p, w: w * 0.55, dance: true })));
  const ROLL_T = [['0111', 3], ['0101', 3], ['0011', 2], ['0110', 2], ['0010', 2], ['1011', 1], ['0100', 1]];
  const onsetsOf = (p) => p.split('').filter((c) => c === 'x').length;

  /** Add a note to a line and return it sorted (the same order a stable sort of the whole would give). */
  function addNote(ns, n) {
    let sorted = true;
    for (let i = 1; i < ns.length && sorted; i++) if (byStart(ns[i], ns[i - 1]) < 0) sorted = false;
    if (!sorted) { ns.push(n); return sortNotes(ns); }
    let i = ns.length;
    while (i > 0 && byStart(n, ns[i - 1]) < 0) i--;
    const out = ns.slice();
    out.splice(i, 0, n);
    return out;
  }
  const isAnchor = (ctx, n) => n.o >= 0 && ctx.anchors.some((a) => a.o === n.o && a.s === n.s);
  const nextWrap = (ns, s) => firstFrom(ns, s) || ns[0] || null;

  /** The end-of-bar fill: four 16ths aimed at the line's first note. */
  function fillBar(ns, ctx, rng, bar, p) {
    const st = bar * 16 + 12;
    if (!rng.chance(p)) return ns;
    for (let s = st; s < st + 4; s++) if (!editable(ctx, s)) return ns;
    ns = ns.filter((n) => n.s < st || n.s >= st + 4);
    cutBefore(ns, st);
    const before = lastBefore(ns, st);
    const first = ns[0];
    const tpc = first ? first.m : rootNear(ctx, 0, 36);
    const target = place(pcOf(tpc), before ? before.m : isNum(tpc) ? tpc : 36);
    const kind = rng.int(0, 2);
    const dir = kind === 0 ? (rng.chance(0.5) ? 1 : -1) : -1;
    for (let k = 0; k < 4; k++) {
      const m = kind === 1 ? (k % 2 ? target + 12 : target) : scaleStep(ctx, target, dir * (4 - k));
      ns.push(mk(st + k, 1, m, 0.78 + 0.05 * k));
    }
    return sortNotes(ns);
  }

  function sGroove(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (const n of ns) {
      if (n.s % 4 === 0 && n.s % 16 !== 0 && editable(ctx, n.s) && editable(ctx, n.s - 1) && !startsAt(ns, n.s - 1) && rng.chance(0.5 * a + 0.08)) { n.s -= 1; n.l += 1; n.nd = 0; }
    }
    for (const n of ns) {
      if (n.s % 4 === 2 && editable(ctx, n.s) && editable(ctx, n.s + 1) && !startsAt(ns, n.s + 1) && rng.chance(0.22 * a)) { n.s += 1; n.l = Math.max(1, n.l - 1); }
    }
    ns = sortNotes(ns);
    for (let s = 2; s < ctx.steps; s += 4) {
      if (!editable(ctx, s) || startsNear(ns, s, 1) || !rng.chance(0.4 * a + 0.1)) continue;
      const prev = lastBefore(ns, s);
      const m = prev ? (rng.chance(0.7) ? prev.m : nearestChordTone(ctx, prev.m, s)) : rootNear(ctx, s, 36);
      cutBefore(ns, s);
      const l = rng.chance(0.6) ? 1 : 2;
      ns = addNote(ns, mk(s, l, m, rng.range(0.72, 0.88)));
    }
    const skips = [];
    for (const n of ns.slice()) {
      const cands = [n.s - 1, n.s + 1, n.s + 3].filter((c) => c > 0 && c < ctx.steps && c % 2 === 1 && !kickAt(ctx, c) && editable(ctx, c));
      if (!cands.length || !rng.chance(0.42 * a + 0.05)) continue;
      const c = rng.pick(cands);
      if (startsAt(ns, c) || skips.some((x) => Math.abs(x.s - c) <= 1)) continue;
      if (c < n.s) skips.push(mk(c, 1, rng.chance(0.6) ? n.m : scaleStep(ctx, n.m, rng.chance(0.5) ? 1 : -1), 0.72 * n.v));
      else skips.push(mk(c, 1, rng.chance(0.65) ? n.m : n.m + 12, 0.8 * n.v));
    }
    for (const k of skips) { const o = soundingAt(ns, k.s); if (o && o.s < k.s) o.l = Math.max(1, k.s - o.s); }
    ns = sortNotes(ns.concat(skips));
    for (const n of ns) {
      if (editable(ctx, n.s) && n.l >= 2 && rng.chance(0.5 * a + 0.1)) n.l = n.l >= 3 && rng.chance(0.5) ? 2 : 1;
    }
    if (ns.length / ctx.bars > 3) ns = ns.filter((n) => !(editable(ctx, n.s) && n.s % 4 !== 0 && rng.chance(0.12 * a)));
    for (const n of ns) if (editable(ctx, n.s)) n.v = clamp(n.v + (n.s % 4 === 0 ? -0.04 : 0.07) * (0.5 + a), 0.2, 1);
    return ns;
  }

  function sMelodic(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const added = [];
    for (let i = 0; i + 1 < ns.length; i++) {
      const A = ns[i], B = ns[i + 1], d = Math.abs(B.m - A.m);
      if (!(d >= 3) || d === 12 || B.s - A.s < 2) continue;
      let pos = B.s - A.s >= 4 && rng.chance(0.5) ? B.s - 2 : B.s - 1;
      if (pos % 4 === 0) pos = B.s - 1;
      if (!editable(ctx, pos) || pos <= A.s || pos % 4 === 0) continue;
      if (!rng.chance(0.55 * a + 0.15)) continue;
      added.push(mk(pos, B.s - pos, scaleStep(ctx, B.m, sign(A.m - B.m)), 0.85 * A.v));
      if (A.s + A.l > pos) A.l = Math.max(1, pos - A.s);
    }
    ns = sortNotes(ns.concat(added));
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i];
      if (n.s % 4 === 0 || n.m !== ns[i - 1].m || !editable(ctx, n.s) || !rng.chance(0.45 * a + 0.1)) continue;
      if (rng.chance(0.6)) n.m = scaleStep(ctx, n.m, rng.chance(0.5) ? 1 : -1);
      else n.m = nearestChordTone(ctx, n.m + (rng.chance(0.5) ? 4 : -3), n.s);
    }
    const halves = [];
    for (const n of ns) {
      const h = Math.floor(n.l / 2);
      if (n.l < 4 || !editable(ctx, n.s + h) || !rng.chance(0.35 * a + 0.05)) continue;
      const c = chordAt(ctx, n.s + h);
      let m = n.m;
      if (c) {
        const third = rng.chance(0.5);
        const near = n.m + (rng.chance(0.6) ? 4 : -3);
        m = third ? thirdNear(ctx, n.s + h, near) : fifthNear(ctx, n.s + h, near);
      }
      halves.push(mk(n.s + h, n.l - h, m, 0.9 * n.v));
      n.l = h;
    }
    ns = sortNotes(ns.concat(halves));
    for (let b = 1; b <= ctx.bars; b++) {
      const s = b * 16 - 2;
      if (!editable(ctx, s) || startsAt(ns, s) || !rng.chance(0.4 * a + 0.1)) continue;
      const next = nextWrap(ns, b * 16 >= ctx.steps ? ctx.steps : b * 16);
      if (!next) continue;
      const before = lastBefore(ns, s);
      const m = scaleStep(ctx, place(pcOf(next.m), before ? before.m : next.m), rng.chance(0.6) ? -1 : 1);
      cutBefore(ns, s);
      ns = addNote(ns, mk(s, 2, m, 0.78));
    }
    return ns;
  }

  function sFunky(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (const n of ns) if (editable(ctx, n.s) && n.l > 2 && rng.chance(0.55 * a + 0.2)) n.l = rng.chance(0.7) ? 1 : 2;
    for (const n of ns) {
      if (n.s % 4 === 0 && n.s % 16 !== 0 && editable(ctx, n.s) && editable(ctx, n.s - 1) && !startsAt(ns, n.s - 1) && rng.chance(0.22 * a)) { n.s -= 1; n.l += 1; }
    }
    ns = sortNotes(ns);
    const ghosts = [];
    for (let s = 1; s < ctx.steps; s += 2) {
      if (!editable(ctx, s) || startsAt(ns, s) || ghosts.some((g) => g.s === s)) continue;
      const prev = lastBefore(ns, s);
      if (!prev || prev.s + prev.l > s || !rng.chance(0.32 * a + 0.08)) continue;
      ghosts.push(mk(s, 1, prev.m, rng.range(0.26, 0.4), { gh: true }));
    }
    for (let s = 2; s < ctx.steps; s += 4) {
      if (!editable(ctx, s) || ghosts.some((g) => g.s === s) || !rng.chance(0.22 * a + 0.05)) continue;
      const m = rootNear(ctx, s, userPitchAt(ctx, s)) + 12;
      const ex = ns.find((n) => n.s === s);
      if (ex) { ex.m = m; ex.l = 1; ex.v = 0.95; ex.gh = false; } else ns.push(mk(s, 1, m, 0.95));
    }
    ns = sortNotes(ns.concat(ghosts));
    for (let b = 0; b < ctx.bars; b++) {
      const s = b * 16 + 15;
      if (!editable(ctx, s) || startsAt(ns, s) || !rng.chance(0.3 * a + 0.05)) continue;
      const next = nextWrap(ns, (b + 1) * 16);
      if (!next) continue;
      const m = next.m + (rng.chance(0.7) ? -1 : 1);
      cutBefore(ns, s);
      ns = addNote(ns, mk(s, 1, m, 0.7, { ch: true }));
    }
    for (const n of ns) if (editable(ctx, n.s) && !n.gh) n.v = clamp(n.v + (n.s % 16 === 0 ? 0.08 : n.s % 4 === 2 ? 0.06 : 0), 0.2, 1);
    return ns;
  }

  function sOctave(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const added = [];
    for (const n of ns) {
      if (!editable(ctx, n.s) || n.l < 2 || !rng.chance(0.5 * a + 0.15)) continue;
      const unit = n.l >= 4 ? 2 : 1, end = n.s + n.l;
      n.l = unit;
      let k = 1;
      for (let t = n.s + unit; t < end; t += unit, k++) {
        if (!editable(ctx, t)) continue;
        const up = n.m + 12 > HI ? n.m - 12 : n.m + 12;
        added.push(mk(t, Math.min(unit, end - t), k % 2 ? up : n.m, (k % 2 ? 0.92 : 0.82) * n.v));
      }
    }
    ns = sortNotes(ns.concat(added));
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i];
      if (n.m === ns[i - 1].m && editable(ctx, n.s) && rng.chance(0.4 * a + 0.1)) n.m = n.m + 12 > HI ? n.m - 12 : n.m + 12;
    }
    for (const n of ns) if (n.s % 16 === 0 && editable(ctx, n.s) && n.m - 12 >= 27 && rng.chance(0.35 * a)) n.m -= 12;
    return ns;
  }

  function sMinimal(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const N = ns.length;
    const target = Math.max(ctx.bars, Math.round(N * (1 - (0.12 + 0.55 * a))));
    // Each note's importance is drawn once, in line order, then sorted by a fixed comparator.
    const ed = [];
    ns.forEach((n, i) => {
      if (!editable(ctx, n.s)) return;
      const c = chordAt(ctx, n.s);
      let imp = n.v + (n.s % 16 === 0 ? 10 : n.s % 8 === 0 ? 4 : n.s % 4 === 0 ? 2.5 : n.s % 2 === 0 ? 1.2 : 0);
      if (c && pcOf(n.m) === c.root) imp += 2;
      if (ctx.kick && !ctx.kick[n.s] && n.s % 4 === 2) imp += 1.5;
      if (n.gh) imp -= 3;
      imp += rng.range(0, N < 8 ? 7 : 1.5);
      ed.push({ n, i, imp });
    });
    const order = msort(ed, (x, y) => (x.imp - y.imp) || (x.i - y.i));
    const drop = new Set();
    let left = N;
    for (const e of order) { if (left <= target) break; drop.add(e.n); left--; }
    ns = ns.filter((n) => !drop.has(n));
    for (const n of ns) {
      if (editable(ctx, n.s) && n.s % 4 !== 0 && !isChordTone(ctx, n.m, n.s) && rng.chance(0.5 * a)) n.m = rootNear(ctx, n.s, n.m);
    }
    ns = sortNotes(ns);
    const hold = ctx.legato > 0.6 ? 0.6 : 0.3;
    ns.forEach((n, i) => {
      if (!editable(ctx, n.s)) return;
      if (rng.chance(hold)) {
        const room = (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s;
        n.l = Math.max(n.l, Math.min(room, rng.pick([3, 4, 6, 8])));
      } else n.l = Math.min(n.l, rng.pick([1, 2]));
    });
    if (rng.chance(0.5 * a + 0.2)) {
      const cands = ns.filter((n) => editable(ctx, n.s) && n.s % 16 !== 0);
      if (cands.length) {
        const n = rng.pick(cands), t = n.s + rng.pick([-2, 2, 4, -4]);
        if (t >= 0 && t < ctx.steps && editable(ctx, t) && !ns.some((o) => o !== n && Math.abs(o.s - t) <= 1)) n.s = t;
      }
    }
    return sortNotes(ns);
  }

  function sCreative(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i];
      if (!editable(ctx, n.s) || n.s % 4 === 0 || !rng.chance(0.35 * a + 0.1)) continue;
      const base = i ? ns[i - 1].m : n.m;
      const k = rng.weighted([0, 1, 2, 3, 4], [3, 2, 2, 2, 1]);
      n.m = k === 0 ? fifthNear(ctx, n.s, base + 7) : k === 1 ? scaleStep(ctx, base, 4) : k === 2 ? scaleStep(ctx, base, -3) : k === 3 ? base + 12 : scaleStep(ctx, base, 6);
    }
    if (ctx.bars > 1 && rng.chance(0.3 * a + 0.1)) {
      const b = rng.int(1, ctx.bars - 1), d = rng.chance(0.5) ? 2 : -2;
      for (const n of ns) {
        const t = n.s + d;
        if (Math.floor(n.s / 16) === b && n.s % 16 !== 0 && editable(ctx, n.s) && editable(ctx, t) && Math.floor(t / 16) === b) n.s = t;
      }
      ns = sortNotes(ns);
    }
    for (let b = 0; b < ctx.bars; b++) {
      if (!rng.chance(0.3 * a)) continue;
      const half = ns.filter((n) => n.s >= b * 16 + 8 && n.s < b * 16 + 16 && editable(ctx, n.s));
      if (half.length < 2) continue;
      const piv = half[0].m;
      for (const n of half.slice(1)) n.m = snap(ctx, 2 * piv - n.m, 0);
    }
    for (let s = 4; s < ctx.steps; s += 4) {
      const n = ns.find((x) => x.s === s);
      if (!n || !editable(ctx, s - 1) || startsAt(ns, s - 1) || !rng.chance(0.25 * a)) continue;
      const m = n.m + (rng.chance(0.5) ? 1 : -1);
      cutBefore(ns, s - 1);
      ns = addNote(ns, mk(s - 1, 1, m, 0.7, { ch: true }));
    }
    if (rng.chance(0.25 * a)) {
      const cands = ns.filter((n) => editable(ctx, n.s) && n.s % 4 === 0 && n.s % 16 !== 0);
      if (cands.length) { const r = rng.pick(cands); ns = ns.filter((n) => n !== r); }
    }
    return ns;
  }

  /** Four descending-distance scale steps into `target` from one side (runs into phrase ends). */
  function runInto(ctx, target, dir, st, vels, unit) {
    const out = [], count = vels.length;
    for (let k = 0; k < count; k++) out.push(mk(st + k * unit, unit, scaleStep(ctx, target, dir * (count - k)), vels[k]));
    return out;
  }

  function sDrive(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const fotf = !ctx.kick || [0, 4, 8, 12].every((s) => ctx.kick[s]);
    const off = fotf && rng.chance(0.85);
    ns = ns.filter((n) => n.s % 16 === 0 || isAnchor(ctx, n) || !editable(ctx, n.s) || !rng.chance(0.55 + 0.35 * a));
    for (let s = 0; s < ctx.steps; s += 2) {
      if (!editable(ctx, s) || startsAt(ns, s) || (off && !(s % 4 === 2 || s % 16 === 0))) continue;
      if (!rng.chance(0.55 + 0.4 * a)) continue;
      let m = rootNear(ctx, s, userPitchAt(ctx, s));
      if (rng.chance(0.18 * a)) { if (m + 12 <= HI) m += 12; } else if (rng.chance(0.12 * a)) m = fifthNear(ctx, s, m + 5);
      const l = off && s % 4 === 2 ? 2 : rng.chance(0.3) ? 2 : 1;
      const v = (s % 4 === 2 ? 0.92 : 0.84) + rng.range(-0.05, 0.05);
      ns = addNote(ns, mk(s, l, m, v));
    }
    const lines = [];
    if (ctx.bars === 1) lines.push(16); else for (let b = 2; b <= ctx.bars; b += 2) lines.push(b * 16);
    for (const B of lines) {
      if (!rng.chance(0.5 * a + 0.1)) continue;
      let ok = true;
      for (let s = B - 4; s < B; s++) if (!editable(ctx, s)) ok = false;
      if (!ok) continue;
      ns = ns.filter((n) => n.s < B - 4 || n.s >= B);
      cutBefore(ns, B - 4);
      const next = nextWrap(ns, B);
      if (!next) continue;
      const before = lastBefore(ns, B - 4);
      const target = place(pcOf(next.m), before ? before.m : next.m);
      const dir = rng.chance(0.6) ? -1 : 1;
      ns = sortNotes(ns.concat(runInto(ctx, target, dir, B - 4, [0.8, 0.85, 0.9, 0.95], 1)));
    }
    for (const n of ns) if (editable(ctx, n.s)) n.v = Math.min(1, n.v + 0.06);
    return ns;
  }

  function sStep(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (let b = 1; b <= ctx.bars; b++) {
      const B = b * 16;
      if (!rng.chance(0.55 * a + 0.25)) continue;
      const six = rng.chance(0.35);
      const st = six ? B - 4 : B - (rng.chance(0.5) ? 4 : 8), unit = six ? 1 : 2;
      let ok = true;
      for (let s = st; s < B; s++) if (!editable(ctx, s)) ok = false;
      if (!ok) continue;
      ns = ns.filter((n) => n.s < st || n.s >= B);
      cutBefore(ns, st);
      const next = nextWrap(ns, B);
      if (!next) continue;
      const before = lastBefore(ns, st);
      const target = place(pcOf(next.m), before ? before.m : next.m);
      const from = before && before.m > target ? 1 : before && before.m < target ? -1 : rng.chance(0.5) ? 1 : -1;
      const count = (B - st) / unit, vels = [];
      for (let k = 0; k < count; k++) vels.push(0.76 + 0.04 * k);
      ns = sortNotes(ns.concat(runInto(ctx, target, from, st, vels, unit)));
    }
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i], p = ns[i - 1], d = n.m - p.m;
      if (n.s % 16 === 0 || !editable(ctx, n.s) || !(Math.abs(d) > 4) || Math.abs(d) === 12 || !rng.chance(0.5 * a + 0.1)) continue;
      n.m = scaleStep(ctx, p.m, sign(d) * rng.int(1, 2));
    }
    for (let b = 0; b < ctx.bars; b++) {
      const inBar = ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16).length;
      if (inBar >= 3 || !rng.chance(0.5 * a)) continue;
      const s6 = b * 16 + 6, s10 = b * 16 + 10;
      const prev = lastBefore(ns, s6);
      if (!editable(ctx, s6) || startsNear(ns, s6, 1) || !prev) continue;
      cutBefore(ns, s6);
      ns.push(mk(s6, 2, scaleStep(ctx, prev.m, 1), 0.78));
      if (editable(ctx, s10) && !startsAt(ns, s10)) ns.push(mk(s10, 2, scaleStep(ctx, prev.m, 2), 0.8));
      ns = sortNotes(ns);
    }
    return ns;
  }

  function sRoll(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (let s = 0; s < ctx.steps; s += 4) {
      let ok = true;
      for (let k = 0; k < 4; k++) if (!editable(ctx, s + k)) ok = false;
      if (!ok || !rng.chance(0.45 + 0.5 * a)) continue;
      const on = rng.weighted(ROLL_T.map((r) => r[0]), ROLL_T.map((r) => r[1])).split('').map((c) => c === '1');
      if (s % 16 === 0) on[0] = true; else if (kickAt(ctx, s)) on[0] = false;
      const root = rootNear(ctx, s, userPitchAt(ctx, s));
      ns = ns.filter((n) => n.s < s || n.s >= s + 4);
      cutBefore(ns, s);
      for (let i = 0; i < 4; i++) {
        if (!on[i]) continue;
        let m = root, v;
        if (i === 3 && rng.chance(0.3 * a)) m = fifthNear(ctx, s, root + 5);
        if (i === 2 && rng.chance(0.2 * a) && root + 12 <= HI) m = root + 12;
        if (i === 0) v = 0.88; else if (i === 2) v = 0.95; else v = 0.74 + rng.range(-0.04, 0.04);
        ns.push(mk(s + i, 1, m, v));
      }
      ns = sortNotes(ns);
    }
    return ns;
  }

  const SHAPES = [[0, 2, 0, 1], [0, 1, 2, 1], [0, 2, 3, 2], [0, 1, 2, 3]];
  function sChord(notes, ctx, rng, a) {
    const ns = sortNotes(copyNotes(notes));
    const shape = rng.pick(SHAPES);
    let idx = 0, bar = -1;
    ns.forEach((n, i) => {
      if (!editable(ctx, n.s) || !chordAt(ctx, n.s)) return;
      const b = Math.floor(n.s / 16);
      if (b !== bar) { bar = b; idx = 0; }
      let done = false;
      if (n.s % 16 === 0) { if (rng.chance(0.85)) { n.m = rootNear(ctx, n.s, n.m); idx = 1; done = true; } }
      else if (n.s % 4 === 0) { if (rng.chance(0.7 + 0.3 * a)) { n.m = nearestChordTone(ctx, n.m, n.s); idx++; done = true; } }
      else if (rng.chance(0.6 * a + 0.1)) {
        const deg = shape[idx % 4], low = rootNear(ctx, n.s, n.m - 3);
        n.m = deg === 0 ? low : deg === 1 ? thirdNear(ctx, n.s, low + 3) : deg === 2 ? fifthNear(ctx, n.s, low + 7) : low + 12;
        n.ch = false;
        idx++;
        done = true;
      }
      if (!done && !isChordTone(ctx, n.m, n.s)) {
        const nx = ns[i + 1];
        if (!(nx && Math.abs(nx.m - n.m) <= 2)) n.m = nearestChordTone(ctx, n.m, n.s);
      }
    });
    return ns;
  }

  function shiftPattern(p, rng) {
    const c = p.split('');
    for (let i = 1; i < 16; i++) {
      if (c[i] !== 'x' || !rng.chance(0.3)) continue;
      const t = clamp(i + (rng.chance(0.5) ? 1 : -1), 1, 15);
      if (c[t] === '.') { c[t] = 'x'; c[i] = '.'; }
    }
    return c.join('');
  }
  function barPattern(ns, b) {
    const c = new Array(16).fill('.');
    for (const n of ns) if (n.s >= b * 16 && n.s < b * 16 + 16) c[n.s - b * 16] = 'x';
    return c.join('');
  }
  function sRhythmic(notes, ctx, rng, a) {
    const src = sortNotes(copyNotes(notes));
    let ns = src.filter((n) => !editable(ctx, n.s));
    const every2 = ctx.bars >= 2 && rng.chance(0.5);
    let pat = null;
    for (let b = 0; b < ctx.bars; b++) {
      const mine = src.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16 && editable(ctx, n.s));
      const pitches = mine.length ? mine.map((n) => n.m) : [rootNear(ctx, b * 16, userPitchAt(ctx, b * 16))];
      if (!every2 || b % 2 === 0 || !pat) {
        // the one-step change is drawn before the chance of a wider one
        const near = rng.int(-1, 1), extra = rng.chance(0.5 * a) ? rng.int(-2, 2) : 0;
        const wanted = clamp(mine.length + near + extra, 2, 9);
        const own = barPattern(src, b);
        const pool = RHYTHM_POOL.concat(studyBars(ctx));
        let cands = pool.filter((e) => Math.abs(onsetsOf(e.p) - wanted) <= 1 && e.p !== own);
        if (!cands.length) cands = pool;
        const ws = cands.map((e) => e.w * (e.dance && ctx.userSync > 0.45 ? 2.2 : 1));
        pat = rng.weighted(cands, ws).p;
        if (rng.chance(0.2 * a + 0.05)) pat = shiftPattern(pat, rng);
        if (ctx.notes.some((n) => n.s === b * 16)) pat = 'x' + pat.slice(1);
      }
      const on = [];
      for (let p = 0; p < 16; p++) if (pat[p] === 'x') on.push(p);
      let k = 0;
      on.forEach((p, j) => {
        const s = b * 16 + p;
        if (!editable(ctx, s)) return;
        const gap = (j + 1 < on.length ? on[j + 1] : 16) - p;
        const l = ctx.legato > 0.6 ? gap : Math.min(gap, rng.chance(0.5) ? 1 : 2);
        ns.push(mk(s, l, pitches[k++ % pitches.length], p % 4 === 0 ? 0.88 : 0.78));
      });
    }
    return sortNotes(ns);
  }

  const EVOLVE_SET = ['groove', 'melodic', 'octave', 'funky', 'drive', 'step', 'roll'];
  function sEvolve(notes, ctx, rng, a) {
    const s1 = STYLE_FN[rng.pick(EVOLVE_SET)], s2 = STYLE_FN[rng.pick(EVOLVE_SET)];
    let ns = sortNotes(copyNotes(notes));
    if (ctx.regionLimit) {
      ns = s1(ns, ctx, rng, Math.min(1, 0.3 + a));
      return fillBar(ns, ctx, rng, ctx.bars - 1, 0.3 * a);
    }
    if (ctx.bars === 1) ns = s1(ns, ctx, rng, 0.7 * a);
    else {
      const outer = ctx.mask;
      try {
        for (let b = 1; b < ctx.bars; b++) {
          ctx.mask = (s) => Math.floor(s / 16) === b && (!outer || outer(s));
          ns = (b < ctx.bars / 2 ? s1 : s2)(ns, ctx, rng, clamp((b / Math.max(1, ctx.bars - 1)) * (0.4 + 0.75 * a), 0, 1));
        }
      } finally { ctx.mask = outer; }
    }
    return fillBar(ns, ctx, rng, ctx.bars - 1, 0.6 + 0.4 * a);
  }

  const STYLE_FN = { groove: sGroove, melodic: sMelodic, funky: sFunky, octave: sOctave, minimal: sMinimal, creative: sCreative,
    drive: sDrive, step: sStep, roll: sRoll, chord: sChord, rhythmic: sRhythmic, evolve: sEvolve };
  const styleFn = (id) => STYLE_FN[id] || sGroove;

  // ===== Genre idioms: the library =====

  const GENRES = [['auto', 'Auto (match my line)'], ['house', 'House'], ['tech', 'Tech house'], ['deep', 'Deep house'], ['disco', 'Disco'],
    ['funk', 'Funk'], ['garage', 'UK garage'], ['pop', 'Pop'], ['prog', 'Progressive / melodic'], ['none', 'Off (no genre ideas)']]
    .map(([id, label]) => ({ id, label }));
  const idiomRows = (txt) => txt.trim().split('\n').map((line) => {
    const [name, genres, styles, rhythms, tones] = line.split('|').map((x) => x.trim());
    return { name, genres: genres.split(', '), styles: styles.split(', '), rhythms: rhythms.split(' / '), tones: tones.split(' / ').map((t) => t.split(' ')) };
  });
  /** The idiom library: chord-relative one-bar patterns of each genre. */
  const IDIOMS = idiomRows(`
Offbeat Pump | house, tech, prog | drive, minimal, groove | ..x-..x-..x-..x- | R R R R
Offbeat Two-Note | house, prog | drive, groove, melodic | ..x-..x-..x-..x- | R R 5 R
Offbeat Flick | house | groove, octave | ..x-..x-..x-..xx | R R R R R+
Kick Root + Flourish | house, pop | groove, drive, chord | x-..x-..x-..x.xx | R R R R 5 R+
Jack Ostinato | house, garage | groove, rhythmic | x..x..x...x..x.. | R R 5 R 7
Octave Lead | house, deep, prog | melodic, octave, creative | x.x.x..xx.x.x..x | R R+ 5 R 7 R R+ 5
Double-Time Pulse | house, tech, prog | roll, drive | xxxxxxxxxxxxxxxx | R G R G R G R G R G R G R G R G
Roller | tech | roll, drive, groove | xgggxxxxxgggxxxx | R G G G 5 R R+ R R G G G 5 R R+ R
Minor Roller | tech | roll, chord | xgggxxxxxgggxxxx | R G G G 3 R 5 R R G G G 3 R 5 R
Three-Note Roll | tech, prog | roll, groove, rhythmic | ..x..xx...x..xx. | R 5 R+ R 5 R+
Stab Gap | tech | minimal, groove | x.....x.x.....x. | R R 5 R
Rolling Pairs | tech, prog | roll, octave | ..xx..xx..xx..xx | R R+ R R+ R R+ 5 R+
Deep Seventh | deep | melodic, minimal, chord | x-----x-..x---x- | R 7 R 5
Held Root + Pickup | deep | minimal | x-----------..x- | R A
Ninth Colour | deep | melodic, chord, creative | x---..x-x---..x. | R 5 9 R
Lazy Answer | deep, house, prog | melodic, groove | x-----x...x-..x- | R 5 7 R+
Disco Octaves | disco, house | octave, funky, drive | x.xxx.xxx.xxx.xx | R R+ R+ R R+ R+ R R+ R+ R R+ R+
Rising Octaves | disco, funk | octave, melodic | x.xxx.xxx.xxx.xx | R R+ R+ R R+ R+ R 3+ 3+ R 5 5
Reversed Octaves | disco | octave, drive | x.x.x.x.x.x.x.x. | R+ R R+ R R+ R R+ R
Eight Octaves | disco, house | octave, drive | x.x.x.x.x.x.x.x. | R R+ R R+ R R+ R R+
Beat-Four Gap | disco, pop | groove, minimal | x-.xx.x.x-.xx... | R R 5 R R R 5
Disco Walk | disco, funk | melodic, chord, step | x.x.x.x.x.x.x.x. | R 3 5 6 R+ 6 5 A
Ghost Pocket | funk | funky, groove | x.gxx.g.x.gx.xgx | R G 7 R G R G 5 R+ G A
Tresillo Leap | funk, pop | funky, rhythmic, creative | x..x..x.x..x..x. | R R+ 5 R 7 5 R
Chromatic Push | funk, disco | funky, step | x..x..x.x..x.xxx | R R+ 5 R 5 W W C
Syncopated Chord Tones | funk, disco | chord, funky, melodic | x..x..x.x.x..x.x | R R 5 R+ 7 5 R
Two-Step Skip | garage | groove, rhythmic | x-.x..x...x.x..x | R R 7 R 5 C
Garage Bounce | garage | groove, octave | ..x..x..x...x.x. | R R+ R 5 R
Garage Slide | garage | melodic, creative | x--x--x-..x-.x-. | R R 5~ R 7~
Eighth Roots | pop | drive | x.x.x.x.x.x.x.x. | R R R R R R R R
Root Fifth | pop | chord, minimal | x-..x-..x-..x-.. | R 5 R 5
Walk-Up | pop | step, melodic | x-.xx-..x-..x.x. | R R R R W A
Three-Three-Two | pop, funk | rhythmic, groove | x--x--x-x--x--x- | R R 5 R R 5
Pedal | pop, deep | minimal, drive | x.x.x.x.x.x.x.x. | P P P P P P P P
Arpeggio Hook | pop, disco | chord, melodic | x.x.x.x.x.x.x.x. | R 3 5 R+ 5 3 R 5
Early Change | house, disco, pop | groove, chord, step | x-..x-..x-..x-.x | R R 5 R N
Kick Lock | house, tech, pop | minimal, drive | x-..x-..x-..x-.. | R R R R
Stop-Start | pop, funk, house | minimal, rhythmic, groove | x.x.x.x......... / x.x.x.x.....x.xx | R R R R / R R 5 R 5 R+
Hit + Pickup | disco, funk, pop | funky, groove, rhythmic | x...x...x..xx... | R R R 5 R+
Breathing Roll | tech, house, prog | roll, drive | xxxxxxx.xxxxxxxx | R G 5 G R+ G R R G 5 G R+ G R G
Call and Answer | tech, house, garage | groove, melodic, creative | x..x..x......... / x..x..x.....xxx. | R R 5 / R R 5 W W C
Loop Refresh | tech, house, prog | groove, roll | ..x...x...x..xxx | R R 5 R 5 R+
Answer the Vocal | pop, funk, deep | melodic, creative | x-------....x.xx | R 5 7 R+
Supportive Space | pop, deep | minimal, melodic | x-----..x-...... | R 5
Chromatic Descent | funk, pop | step, creative | x-..x-..x-..x-.. | R+ D D D
Slide Hook | funk, house, garage | creative, octave, melodic | x--x--x-x-...... | R R+~ 5 R~
Two-Note Riff | pop, tech, funk | minimal, rhythmic | x.x...x.x.x..... | R 5 R 5 R
Interlock | funk, disco, garage | funky, rhythmic, groove | x..x...xx..x...x | R R+ 5 R 7 A
Octave Pickup Shuffle | disco, house | octave, funky | x...x..xx...x..x | R R R+ R R R+`);
  /** Anticipations that hold into the beat, offered only under the composer ranking. */
  const PUSH_IDIOMS = idiomRows(`
Motown Push | pop, funk, disco | groove, melodic, chord | x--x--x-x-.x--x- | R R 5 R 3 N
Tumbao | funk, pop, garage | funky, rhythmic, creative, minimal | ......x-----x--- | 5 N
Dotted Drive | tech, house, pop | drive, rhythmic, groove | x--x--x--x--x-x- | R R 5 R R+ 5
Skip the One | house, garage, tech | groove, minimal, rhythmic | ...x-.x-..x-.x-. | R R 5 R
Sixteenth Anticipation | funk, garage | funky, groove | x-.x..x-.x.x..x- | R 7 R+ R 5 N
Offbeat Push | house, deep, tech, prog | groove, melodic, drive | ..x-..x-..x-..x- | R R 5 N
Charleston | pop, disco, funk, deep | groove, minimal | x-----x-.......x | R 5 N
Clave Bass | funk, garage, house | rhythmic, creative, funky | x..x...x..x.x... | R 5 R+ 7 R
Ghost Sixteenths | funk, tech | funky, roll | x.gx.gx.xg.x.gx- | R G R+ G 5 R G 7 G N
Laid-Back Two | deep, pop | minimal, melodic | ......x-------x- | R N`);
  const IDIOM_P = { rhythmic: 0.55, drive: 0.5, roll: 0.55, octave: 0.5, funky: 0.45, groove: 0.35, melodic: 0.35, chord: 0.35, step: 0.3, minimal: 0.35, creative: 0.3, evolve: 0.4 };

  // ===== Genre idioms: choosing and rendering =====

  function idiomPositions(r) { const o = []; for (let p = 0; p < 16; p++) if (r[p] === 'x' || r[p] === 'g') o.push(p); return o; }
  /** The first draws of a candidate: whether a genre idiom writes it, and which. */
  function chooseIdiom(ctx, style, rng) {
    const genre = ctx.genre;
    if (!genre || genre === 'none') return null;
    let pool = (ctx.composer ? IDIOMS.concat(PUSH_IDIOMS) : IDIOMS).filter((d) => style === 'evolve' || d.styles.indexOf(style) >= 0);
    let ws;
    if (genre !== 'auto') { pool = pool.filter((d) => d.genres.indexOf(genre) >= 0); ws = pool.map(() => 1); }
    else {
      const starts = ctx.notes.map((n) => n.s % 16);
      ws = pool.map((d) => 0.25 + 1.5 * jaccard(idiomPositions(d.rhythms[0]), starts));
    }
    if (!pool.length) return null;
    const p = (IDIOM_P[style] !== undefined ? IDIOM_P[style] : 0.3) * (genre !== 'auto' ? 1.35 : 1);
    if (!rng.chance(p)) return null;
    return rng.weighted(pool, ws);
  }
  function chordThird(c) { return c && hasThird(c.q) && QUAL[c.q].length >= 3 ? QUAL[c.q][1] : 3; }
  /** One bar of an idiom placed on the user's chords and register. */
  function renderIdiomBar(idiom, ctx, rng, b) {
    const rhythm = idiom.rhythms[b % idiom.rhythms.length], tones = idiom.tones[b % idiom.tones.length];
    const ref = userPitchAt(ctx, b * 16), out = [];
    const nextChord = chordAt(ctx, ((b + 1) % ctx.bars) * 16);
    let k = 0;
    for (let p = 0; p < 16; p++) {
      const ch = rhythm[p];
      if (ch !== 'x' && ch !== 'g') continue;
      let tok = tones[k++ % tones.length];
      const slide = tok.charAt(tok.length - 1) === '~';
      if (slide) tok = tok.slice(0, -1);
      const s = b * 16 + p, c = chordAt(ctx, s), root = place(c ? c.root : ctx.key.root, ref);
      const prev = out.length ? out[out.length - 1].m : null;
      const nearNext = prev !== null ? prev : ref;
      const nextRoot = nextChord ? place(nextChord.root, nearNext) : ref;
      let m, ghost = ch === 'g', chrom = false;
      switch (tok) {
        case 'R': m = root; break;
        case 'R+': m = root + 12; break;
        case 'R-': m = root - 12; break;
        case '5': m = root + 7; break;
        case '5-': m = root - 5; break;
        case '3': m = root + chordThird(c); break;
        case '3+': m = root + chordThird(c) + 12; break;
        case '7': m = root + (c && c.q === 'maj7' ? 11 : c && (c.q === '7' || c.q === 'm7') ? 10 : inScale(ctx, root + 10) ? 10 : 11); break;
        case '6': m = scaleStep(ctx, root, 5); break;
        case '9': m = scaleStep(ctx, root, 8); break;
        case 'P': m = place(ctx.key.root, ref); break;
        case 'A': m = scaleStep(ctx, nextRoot, rng.chance(0.6) ? -1 : 1); break;
        case 'C': m = nextRoot - 1; chrom = true; break;
        case 'W': { const f = prev !== null ? prev : ref; m = f === nextRoot ? f : scaleStep(ctx, f, sign(nextRoot - f)); break; }
        case 'G': m = prev !== null ? prev : root; ghost = true; break;
        case 'N': m = nextRoot; break;
        case 'D': m = (prev !== null ? prev : root + 12) - 1; chrom = true; break;
        default: m = root;
      }
      let l = 1;
      while (p + l < 16 && rhythm[p + l] === '-') l++;
      const v = (ghost ? 0.3 : p === 0 ? 0.95 : p % 4 === 0 ? 0.86 : p % 2 === 0 ? 0.82 : 0.72) + rng.range(-0.03, 0.03);
      const n = mk(s, l, m, v);
      if (ghost) n.gh = true;
      if (chrom) n.ch = true;
      if (slide) n.sl = true;
      out.push(n);
    }
    return out;
  }
  /** Write a line from an idiom: rendered per bar, varied across the phrase, with turnarounds. */
  function transplantIdiom(idiom, notes, ctx, rng, a) {
    let ns = notes.filter((n) => !editable(ctx, n.s)).map(copyNote);
    for (let b = 0; b < ctx.bars; b++) {
      let any = false;
      for (let s = b * 16; s < b * 16 + 16; s++) if (editable(ctx, s)) { any = true; break; }
      if (!any) continue;
      let bar = renderIdiomBar(idiom, ctx, rng, b);
      if (b % 4 === 1 && bar.length && rng.chance(0.5)) {
        const f = bar[0].m;
        for (const n of bar) if (n.m >= f + 12) n.m -= 12;
      }
      if ((b % 4 === 3 || (ctx.bars < 4 && b === ctx.bars - 1)) && rng.chance(0.35 + 0.4 * a)) {
        const first = bar.length ? bar[0].m : userPitchAt(ctx, b * 16);
        const nc = chordAt(ctx, ((b + 1) % ctx.bars) * 16);
        let target;
        if (nc) { target = place(nc.root, first); if (target <= first) target += 12; } else target = first + 12;
        bar = bar.filter((n) => n.s < b * 16 + 12);
        cutBefore(bar, b * 16 + 12);
        for (let k = 0; k < 4; k++) bar.push(mk(b * 16 + 12 + k, 1, target - 4 + k, 0.78 + 0.04 * k, { ch: true }));
      }
      ns = ns.concat(bar.filter((n) => editable(ctx, n.s)));
    }
    return sortNotes(ns);
  }

  // ===== The candidate pipeline: repair, budget, phrase ends, sections, limits, preserve =====

  function registerOf(ctx, preserve) {
    if (preserve && preserve.range) return [Math.max(LO, ctx.lo), Math.min(HI, Math.max(ctx.hi, ctx.lo + 7))];
    return [Math.max(LO, Math.min(ctx.lo - 5, 31)), Math.min(HI, Math.max(ctx.hi + 12, 45))];
  }
  /** Make a line mono, in key, in register and playable; locked steps get the user's notes back. */
  function repair(notes, ctx, preserve) {
    preserve = preserve || ctx.preserve || {};
    let ns = (notes || []).filter((n) => n && isNum(n.s) && n.s >= 0 && n.s < ctx.steps && isNum(n.m)).map(copyNote);
    ns = ns.filter((n) => !ctx.locked[n.s]);
    for (const u of ctx.notes) if (ctx.locked[u.s]) { const c = copyNote(u); c.lk = true; ns.push(c); }
    for (const n of ns) if (!isNum(n.l)) n.l = 1;
    ns = sortNotes(ns);
    const one = [];
    for (const n of ns) {
      const last = one[one.length - 1];
      if (!last || last.s !== n.s) { one.push(n); continue; }
      if (last.lk) continue;
      if (n.lk || (isNum(n.v) && isNum(last.v) && n.v > last.v + 0.05) || (!isNum(last.v) && isNum(n.v))) one[one.length - 1] = n;
    }
    ns = one;
    const [low, high] = registerOf(ctx, preserve);
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i];
      if (n.lk) continue;
      const prev = i ? ns[i - 1] : null, next = ns[i + 1];
      let m = Math.round(nearPitch(n.m));
      const dir = next && isNum(next.m) ? sign(next.m - m) : 0;
      if (n.ch) {
        const keep = (next && Math.abs(Math.round(next.m) - m) === 1) || (prev && prev.ch && Math.abs(prev.m - m) === 1);
        if (!keep) { n.ch = false; m = snap(ctx, m, 0); }
      } else if (!inScale(ctx, m)) m = snap(ctx, m, dir);
      const wasAbove = m > high;
      m = fold(m, low, high);
      if (m < low && m + 12 <= HI) {
        const up = m + 12, distUp = up > high ? up - high : 0;
        if (distUp < low - m) m = up;
      }
      if (!n.ch && !inScale(ctx, m)) m = snap(ctx, m, dir);
      if (wasAbove && prev && m === prev.m) {
        for (const iv of [7, 5, 4, 3]) { const c = prev.m + iv; if (c <= high && inScale(ctx, c)) { m = c; break; } }
      }
      if (prev) {
        while (m - prev.m > 12 && m - 12 >= low) m -= 12;
        while (prev.m - m > 12 && m + 12 <= high) m += 12;
      }
      n.m = m;
      n.v = isNum(n.v) ? clamp(n.v, 0.18, 1) : 0.85;
    }
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i], room = (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s;
      if (!(n.lk && n.l >= 1 && n.l <= room)) n.l = clamp(Math.round(n.l), 1, room);
    }
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i], p = ns[i - 1];
      if (n.sl && !(p && p.s + p.l === n.s && p.m !== n.m)) n.sl = false;
      if (n.o === -1 || n.o === undefined) n.nd = 0;
    }
    return ns;
  }

  /** Per beat, the text of the notes starting in it (start, pitch, length, ghost; or start and length). */
  function beatKeys(ns, beats, rhythmOnly) {
    const k = new Array(beats).fill('');
    for (const n of ns) {
      const q = Math.floor(n.s / 4);
      if (q < 0 || q >= beats) continue;
      k[q] += (k[q] ? ',' : '') + (rhythmOnly ? n.s + ':' + n.l : n.s + ':' + n.m + ':' + n.l + ':' + (n.gh ? 1 : 0));
    }
    return k;
  }
  function phraseW(ctx, s) {
    if (ctx.bars < 8 || ctx.regionLimit) return 1;
    return [0.45, 0.9, 1.25, 0.8][Math.min(3, Math.floor(Math.floor(s / 16) / (ctx.bars / 4)))];
  }
  function editableBeats(ctx) {
    const out = [];
    for (let q = 0; q < ctx.steps / 4; q++) {
      for (let k = 0; k < 4; k++) if (editable(ctx, q * 4 + k)) { out.push(q); break; }
    }
    return out;
  }
  /** Draw `count` beats to keep, by phrase weight times `near` beside a beat already kept. */
  function drawBeats(ctx, rng, changed, count, near) {
    const keep = new Set(), left = changed.slice();
    while (keep.size < count && left.length) {
      const ws = left.map((q) => phraseW(ctx, q * 4) * (keep.has(q - 1) || keep.has(q + 1) ? near : 1));
      const q = rng.weighted(left, ws);
      keep.add(q);
      left.splice(left.indexOf(q), 1);
    }
    return keep;
  }
  function restoreBeats(ns, ctx, beats, pitchFrom) {
    const set = new Set(beats);
    const inSet = (s) => set.has(Math.floor(s / 4));
    const out = ns.filter((n) => !inSet(n.s) || !editable(ctx, n.s));
    for (const u of ctx.notes) {
      if (!inSet(u.s) || !editable(ctx, u.s)) continue;
      const c = copyNote(u);
      if (pitchFrom) { const p = soundingAt(pitchFrom, u.s) || firstFrom(pitchFrom, u.s); if (p) c.m = p.m; c.ch = false; }
      out.push(c);
    }
    return sortNotes(out);
  }
  /** The amount is a budget of beats that may change; changes beyond it go back to the user's notes. */
  function budget(ns, ctx, a, rng) {
    const eb = editableBeats(ctx);
    const kc = beatKeys(ns, ctx.steps / 4, false), ku = beatKeys(ctx.notes, ctx.steps / 4, false);
    const changed = eb.filter((q) => kc[q] !== ku[q]);
    const B = Math.max(1, Math.round(eb.length * (0.06 + 0.94 * dpow(a, 1.4))));
    if (changed.length <= B) return ns;
    const keep = drawBeats(ctx, rng, changed, B, 2.2);
    return restoreBeats(ns, ctx, changed.filter((q) => !keep.has(q)), null);
  }
  function phraseEnds(ns, ctx, rng, a) {
    if (ctx.bars < 8 || ctx.regionLimit) return ns;
    for (const b of [7, 15, 23, 31]) if (b < ctx.bars) ns = fillBar(ns, ctx, rng, b, 0.35 + 0.5 * a);
    return ns;
  }

  function medianPitch(ns) {
    const ps = msort(ns.map((n) => n.m), (x, y) => x - y);
    return ps.length ? ps[Math.floor(ps.length / 2)] : 36;
  }
  /** Reshape a line for a song section: verse, build, drop or break. */
  function sectionShape(notes, ctx, rng, a, section) {
    let ns = sortNotes(copyNotes(notes));
    if (section === 'verse') {
      const want = Math.max(ctx.bars, Math.round(ns.length * 0.78));
      const soft = msort(ns.map((n, i) => ({ n, i })).filter((x) => editable(ctx, x.n.s) && x.n.s % 4 !== 0), (x, y) => (x.n.v - y.n.v) || (x.i - y.i));
      const drop = new Set();
      for (const x of soft) { if (ns.length - drop.size <= want) break; drop.add(x.n); }
      ns = ns.filter((n) => !drop.has(n));
      const med = medianPitch(ns);
      for (const n of ns) if (editable(ctx, n.s) && n.m > med + 7) { n.m -= 12; n.v *= 0.86; n.gh = false; }
    } else if (section === 'break') {
      ns = ns.filter((n) => !editable(ctx, n.s) || n.s % 8 === 0);
      ns.forEach((n, i) => {
        if (!editable(ctx, n.s)) return;
        n.l = (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s;
        n.v = Math.min(n.v, 0.78);
        n.m = rootNear(ctx, n.s, n.m);
      });
    } else if (section === 'build') {
      ns = ns.filter((n) => !(editable(ctx, n.s) && n.s % 4 !== 0 && n.s < ctx.steps / 2 && rng.chance(0.5)));
      const st = ctx.bars >= 4 ? ctx.steps - 32 : ctx.steps - 8, len = ctx.steps - st;
      let ok = true;
      for (let s = st; s < ctx.steps; s++) if (!editable(ctx, s)) ok = false;
      if (ok) {
        ns = ns.filter((n) => n.s < st);
        cutBefore(ns, st);
        const climb = rng.chance(0.5);
        const before = lastBefore(ns, st);
        const ref = before ? before.m : userPitchAt(ctx, st);
        const top = Math.min(HI, Math.max(ctx.hi + 12, 45));
        let t = st;
        while (t < ctx.steps) {
          const barStart = Math.floor(t / 16) * 16;
          let root = rootNear(ctx, Math.max(barStart, st), ref);
          if (root + 11 > top && root - 12 >= 27) root -= 12;
          for (let k = 0; t < ctx.steps && Math.floor(t / 16) * 16 === barStart; k++) {
            const unit = t - st < len / 2 ? 2 : 1;
            const m = climb ? scaleStep(ctx, root, Math.floor(k / 2)) : k % 2 ? root + 12 : root;
            ns.push(mk(t, unit, m, 0.7 + 0.3 * ((t - st) / len)));
            t += unit;
          }
        }
        ns = sortNotes(ns);
      }
      if (a > 0.45) ns = ns.filter((n) => !(editable(ctx, n.s) && n.s >= ctx.steps - 2));
      for (const n of ns) if (editable(ctx, n.s)) n.v = clamp(n.v * (0.7 + (0.35 * n.s) / ctx.steps), 0.2, 1);
    } else if (section === 'drop') {
      for (let b = 0; b < ctx.bars; b++) {
        const s = b * 16;
        if (!editable(ctx, s)) continue;
        const root = rootNear(ctx, s, userPitchAt(ctx, s));
        const ex = ns.find((n) => n.s === s);
        if (ex) { ex.m = root; ex.v = 1; } else ns = addNote(ns, mk(s, 2, root, 1));
      }
      for (const n of ns) if (editable(ctx, n.s)) { n.v = Math.min(1, n.v + 0.08); if (n.l > 3 && n.s % 16 !== 0) n.l = 2; }
      for (let b = 3; b < ctx.bars; b += 4) ns = fillBar(ns, ctx, rng, b, 0.7);
      if (ctx.bars < 4) ns = fillBar(ns, ctx, rng, ctx.bars - 1, 0.45);
    }
    return ns;
  }

  /** The separate limits on rhythm and pitch changes. */
  function limits(ns, ctx, rng) {
    if (ctx.rhythmAmt !== null) {
      const kc = beatKeys(ns, ctx.steps / 4, true), ku = beatKeys(ctx.notes, ctx.steps / 4, true);
      const changed = editableBeats(ctx).filter((q) => kc[q] !== ku[q]);
      const keep = drawBeats(ctx, rng, changed, Math.round(changed.length * ctx.rhythmAmt), 2);
      ns = restoreBeats(ns, ctx, changed.filter((q) => !keep.has(q)), sortNotes(ns));
    }
    if (ctx.noteAmt !== null) {
      const uPitch = (s) => { const u = soundingAt(ctx.notes, s) || firstFrom(ctx.notes, s); return u ? u.m : null; };
      const diff = ns.filter((n) => editable(ctx, n.s) && uPitch(n.s) !== null && uPitch(n.s) !== n.m);
      const keep = new Set(), left = diff.slice();
      const want = Math.round(diff.length * ctx.noteAmt);
      while (keep.size < want && left.length) keep.add(left.splice(rng.int(0, left.length - 1), 1)[0]);
      for (const n of diff) if (!keep.has(n)) { n.m = uPitch(n.s); n.ch = false; }
    }
    if (ctx.rhythmAmt !== null || ctx.noteAmt !== null) ns = cutOverlaps(ns, true);
    return ns;
  }

  /** The preserve options: rhythm, main groove and anchor notes. */
  function preserveOpts(ns, ctx) {
    const p = ctx.preserve;
    ns = sortNotes(ns);
    if (p.rhythm) {
      const out = [];
      for (const u of ctx.notes) {
        if (!editable(ctx, u.s)) { out.push(copyNote(u)); continue; }
        const c = soundingAt(ns, u.s) || firstFrom(ns, u.s) || lastBefore(ns, u.s);
        const n = copyNote(u);
        if (c) { n.m = c.m; n.v = (u.v + c.v) / 2; }
        n.gh = false; n.ch = false;
        out.push(n);
      }
      ns = sortNotes(out);
    } else if (p.groove) {
      const add = [];
      for (const u of ctx.notes) {
        if ((u.s % 4 !== 0 && u.s % 4 !== 2) || !editable(ctx, u.s) || startsAt(ns, u.s)) continue;
        const c = soundingAt(ns, u.s), n = copyNote(u);
        if (c) { n.m = c.m; c.l = Math.max(1, u.s - c.s); }
        add.push(n);
      }
      ns = sortNotes(ns.concat(add));
    }
    if (p.anchors) {
      for (const u of ctx.anchors) {
        if (!editable(ctx, u.s)) continue;
        ns = ns.filter((n) => n.s !== u.s);
        cutBefore(ns, u.s);
        ns = addNote(ns, copyNote(u));
      }
    }
    return ns;
  }

  const PHRASE_P = { evolve: 0, creative: 0.3, minimal: 0.35, rhythmic: 0.45, roll: 0.4 };
  /** Build one candidate (style, seed) through the fixed chain of steps. */
  function buildCandidate(ctx, style, seed, amount) {
    const rng = new Rng(seed);
    const a = isNum(amount) ? clamp(amount, 0, 1) : 0.5;
    const pres = ctx.preserve;
    let ns = copyNotes(ctx.notes);
    const idiom = chooseIdiom(ctx, style, rng);
    ns = idiom ? transplantIdiom(idiom, ns, ctx, rng, a) : styleFn(style)(ns, ctx, rng, Math.max(a, 0.12));
    ns = repair(ns, ctx, pres);
    if (ctx.composer && a >= 0.25 && rng.chance(PHRASE_P[style] !== undefined ? PHRASE_P[style] : 0.55)) ns = repair(composePhrase(ns, ctx, rng, a), ctx, pres);
    ns = budget(ns, ctx, a, rng);
    if (a > 0.3) ns = phraseEnds(ns, ctx, rng, a);
    ns = repair(ns, ctx, pres);
    if (ctx.section && ctx.section !== 'all') ns = sectionShape(ns, ctx, rng, a, ctx.section);
    ns = limits(ns, ctx, rng);
    ns = preserveOpts(ns, ctx);
    ns = repair(ns, ctx, pres);
    ns = kickRelation(ns, ctx);
    const freeRhythm = ctx.rhythmAmt !== 0 && !pres.rhythm;
    if (ctx.composer && !ctx.kickRel) {
      ns = pocketTidy(ns, ctx, rng);
      if (freeRhythm) ns = pushes(ns, ctx, rng, a);
    }
    if (ctx.composer && ctx.drums && freeRhythm) ns = repair(grooveSnap(ns, ctx, rng, a, false), ctx, pres);
    if (ctx.hf > 0) ns = humanShape(ns, ctx, rng, ctx.hf, false);
    ns.idiom = idiom ? idiom.name : null;
    return ns;
  }

  // ===== Composer shaping: phrases, kick pocket, pushes, drum groove, human feel =====

  const PUSH_P = { funk: 0.6, garage: 0.55, pop: 0.45, disco: 0.4, deep: 0.45, house: 0.35, tech: 0.3, prog: 0.3 };
  const PUSH16 = { funk: 0.6, garage: 0.6, pop: 0.3, disco: 0.3, deep: 0.35, house: 0.4, tech: 0.55, prog: 0.5 };
  /** How bass moves in human-made pop and dance records: [p10, median, p90, weight]. */
  const HUMAN_FEEL = { npb: [4, 6, 8, 1.2], rep: [0.36, 0.52, 0.67, 0.8], root: [0.51, 0.6, 0.79, 1], ct: [0.77, 0.86, 0.93, 1.2],
    push: [0.07, 0.145, 0.21, 0.8], off16: [0.18, 0.37, 0.5, 0.9], onKick: [0.08, 0.18, 0.29, 0.7], len16: [0.4, 0.58, 0.75, 0.6],
    len8: [0.15, 0.3, 0.45, 0.4], reg: [27, 32, 43, 0.7], oct: [0, 0.011, 0.09, 0.5] };
  const HF_GAIN = { score: 0.5, idea: 0.6, dens: 0.5, rep: 1.6, push: 2.5, len: 1.4 };
  const HF_LOW = { long: 0.5, lowShort: 0.25, highShort: 1.7 };

  const barEditable = (ctx, b) => { for (let s = b * 16; s < b * 16 + 16; s++) if (!editable(ctx, s)) return false; return true; };
  const inBar = (ns, b) => ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16);
  const withoutBar = (ns, b) => ns.filter((n) => n.s < b * 16 || n.s >= b * 16 + 16);
  function rootInterval(ctx, f, t) {
    const a = chordAt(ctx, f * 16), b = chordAt(ctx, t * 16);
    if (!a || !b) return 0;
    const d = pcOf(b.root - a.root);
    return d > 6 ? d - 12 : d;
  }
  /** A cell of bar f moved to bar t: transposed to t's chord, in scale, on chord tones on the beat. */
  function moveCell(cell, ctx, f, t) {
    const d = rootInterval(ctx, f, t);
    return cell.map((n) => {
      const s = t * 16 + (n.s % 16);
      let m = snap(ctx, n.m + d, 0);
      if (s % 4 === 0 && !isChordTone(ctx, m, s)) m = nearestChordTone(ctx, m, s);
      const o = copyNote(n);
      o.s = s; o.m = fold(m, LO, HI); o.l = Math.max(1, Math.min(n.l, t * 16 + 16 - s)); o.o = -1; o.ch = false;
      return o;
    });
  }
  /** The phrase composer: the first bar of a span is a hook that comes back, develops and lands home. */
  function composePhrase(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    if (ctx.bars < 2) return ns;
    const span = ctx.bars >= 4 ? 4 : 2;
    for (let g = 0; g + span <= ctx.bars; g += span) {
      const hook = inBar(ns, g);
      if (hook.length < 2) continue;
      const roles = span === 4 ? ['repeat', 'develop', 'home'] : ['home'];
      roles.forEach((role, j) => {
        const t = g + 1 + j;
        if (!barEditable(ctx, t)) return;
        const own = inBar(ns, t), moved = moveCell(hook, ctx, g, t);
        const from = (xs, p) => xs.filter((n) => n.s % 16 >= p), upto = (xs, p) => xs.filter((n) => n.s % 16 < p);
        let bar;
        if (role === 'repeat') bar = rng.chance(0.3) ? moved : upto(moved, 12).concat(from(own, 12));
        else if (role === 'develop') {
          const rel = cellRel(cellOf(hook, g), cellOf(own, t));
          if (rel >= 0.38 && rel <= 0.86 && rng.chance(0.6)) bar = own;
          else {
            bar = moved;
            const kind = rng.int(0, 2), i = bar.length > 1 ? rng.int(1, bar.length - 1) : 0, n = bar[i];
            if (kind === 0) {
              const c = chordAt(ctx, n.s);
              const others = c ? c.tones.filter((x) => x !== pcOf(n.m)) : [];
              if (others.length) n.m = place(rng.pick(others), n.m);
            } else if (kind === 1) {
              const p = n.s % 16;
              if (p !== 15 && !bar.some((o) => o.s === n.s + 1)) { n.s += 1; n.l = Math.max(1, n.l - 1); }
            } else if (n.m + 12 <= HI) n.m += 12;
            if (rng.chance(0.5)) bar = upto(bar, 8).concat(from(own, 8));
          }
        } else {
          bar = sortNotes(upto(moved, 8).concat(from(own, 8)));
          const pos = rng.chance(0.6) ? 15 : 14, s = t * 16 + pos;
          if (editable(ctx, s) && !bar.some((n) => n.s > s)) {
            const rest = withoutBar(ns, t).concat(bar);
            const nextSpan = (g + span) * 16;
            const nx = (nextSpan < ctx.steps ? firstFrom(sortNotes(rest), nextSpan) : null) || sortNotes(rest)[0];
            bar = bar.filter((n) => n.s < s);
            cutBefore(bar, s);
            const before = lastBefore(sortNotes(withoutBar(ns, t).concat(bar)), s);
            if (nx) {
              const target = place(pcOf(nx.m), before ? before.m : nx.m);
              const side = before && before.m > target ? 1 : -1;
              const m = rng.chance(0.5) ? target + side : scaleStep(ctx, target, side);
              const ln = mk(s, t * 16 + 16 - s, m, 0.74);
              if (!inScale(ctx, m)) ln.ch = true;
              bar.push(ln);
            }
          }
        }
        ns = sortNotes(withoutBar(ns, t).concat(bar.map(copyNote)));
      });
    }
    return cutOverlaps(ns, false);
  }

  const isPreservedAnchorDown = (ctx, n) => ctx.preserve.anchors && n.s % 16 === 0 && isAnchor(ctx, n);
  function firstKickInside(ctx, n) { for (let s = n.s + 1; s < n.s + n.l && s < ctx.steps; s++) if (ctx.kick[s]) return s; return -1; }
  /** The chosen relationship to the kick: "answer" steps off it, "follow" lands on it. */
  function kickRelation(notes, ctx) {
    if (!ctx.kick || !ctx.kickRel) return notes;
    let ns = sortNotes(copyNotes(notes));
    const K = ctx.kick, free = (s) => !startsAt(ns, s);
    if (ctx.kickRel === 'answer') {
      ns.forEach((n, i) => {
        if (!editable(ctx, n.s) || !K[n.s] || isPreservedAnchorDown(ctx, n)) return;
        const next = ns[i + 1], lim = next ? next.s : ctx.steps;
        for (const t of [n.s + 2, n.s + 1, n.s + 3]) {
          if (t < ctx.steps && editable(ctx, t) && !K[t] && t < lim && free(t)) { n.l = Math.max(1, n.l - (t - n.s)); n.s = t; n.nd = 0; n.sl = false; break; }
        }
      });
      ns = sortNotes(ns);
      if (ctx.kickLen >= 1.5) ns.forEach((n, i) => {
        if (!editable(ctx, n.s) || K[n.s] || !K[n.s - 1]) return;
        const t = n.s + 1, next = ns[i + 1];
        if (t < ctx.steps && editable(ctx, t) && !K[t] && free(t) && (!next || t < next.s)) { n.s = t; n.l = Math.max(1, n.l - 1); }
      });
      for (const n of ns) if (editable(ctx, n.s)) { const k = firstKickInside(ctx, n); if (k > 0) n.l = k - n.s; }
    } else {
      for (let k = 0; k < ctx.steps; k++) {
        if (!K[k] || startsAt(ns, k) || !editable(ctx, k)) continue;
        const near = ns.find((n) => (n.s === k - 1 || n.s === k + 1) && editable(ctx, n.s) && !K[n.s] && !isPreservedAnchorDown(ctx, n));
        if (near) { const end = near.s + near.l; near.s = k; near.l = Math.max(1, end - k); ns = sortNotes(ns); continue; }
        const ring = ns.find((n) => n.s <= k - 2 && n.s + n.l > k);
        if (ring) {
          const c = copyNote(ring);
          c.s = k; c.l = ring.s + ring.l - k; c.sl = false; c.gh = false; c.o = -1;
          ring.l = k - ring.s;
          ns = sortNotes(ns.concat([c]));
        }
      }
      if (ctx.kickOff && ctx.kickOff.length) for (const n of ns) {
        if (!editable(ctx, n.s) || !K[n.s]) continue;
        const off = ctx.kickOff[n.s % ctx.kickOff.length];
        if (Math.abs(off) >= 0.04) n.nd = clamp(Math.round(off * 100) / 100, -0.25, 0.25);
      }
    }
    return cutOverlaps(ns, true);
  }
  /** Composer pocket: notes let go at the kick and step out of a long kick's tail. */
  function pocketTidy(notes, ctx, rng) {
    if (!ctx.kick) return notes;
    let ns = sortNotes(copyNotes(notes));
    for (const n of ns) {
      if (!editable(ctx, n.s) || n.l >= 8 || ctx.kick[n.s] || isPush(n, ctx)) continue;
      const k = firstKickInside(ctx, n);
      if (k > 0 && n.s + n.l - k <= 3 && rng.chance(0.8)) n.l = k - n.s;
    }
    if (ctx.kickLen >= 2) for (const n of ns) {
      const t = n.s + 1;
      if (!editable(ctx, n.s) || n.s % 2 !== 1 || ctx.kick[n.s] || !ctx.kick[n.s - 1]) continue;
      if (t < ctx.steps && editable(ctx, t) && !ctx.kick[t] && !startsAt(ns, t) && rng.chance(ctx.kickLen >= 3 ? 0.6 : 0.3)) { n.s = t; n.l = Math.max(1, n.l - 1); }
    }
    return cutOverlaps(ns, false);
  }
  function pushChance(ctx) {
    const s = ctx.userSync || 0.4;
    return [PUSH_P[ctx.genre] !== undefined ? PUSH_P[ctx.genre] : clamp(0.2 + 0.6 * s, 0.25, 0.6), PUSH16[ctx.genre] !== undefined ? PUSH16[ctx.genre] : 0.45];
  }
  /** Anticipate chord changes: a note moves 1 or 2 steps early and holds over the line. */
  function pushes(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const [pp, p16] = pushChance(ctx);
    const k = rng.chance(p16) ? 1 : 2, every = rng.chance(0.55);
    const on = rng.chance(clamp(pp * (0.6 + a), 0, 0.95)), mid = rng.chance(pp * 0.35 * (0.5 + a));
    const pushInto = (B, c) => {
      const i = ns.findIndex((n) => n.s === B);
      if (i < 0) return;
      const n = ns[i];
      if (ctx.preserve.anchors && isAnchor(ctx, n)) c *= 0.6;
      if (!rng.chance(c)) return;
      for (let s = B - k; s <= B; s++) if (s < 0 || !editable(ctx, s)) return;
      const next = ns[i + 1];
      if (next && next.s < B + 2) return;
      ns = ns.filter((o) => o === n || o.s < B - k || o.s >= B);
      cutBefore(ns, B - k);
      const room = (next ? next.s : ctx.steps) - (B - k);
      n.s = B - k; n.l = Math.min(room, Math.max(n.l + k, k + 2)); n.v = Math.min(1, n.v + 0.04); n.sl = false; n.nd = 0;
      ns = sortNotes(ns);
    };
    if (on) for (let b = 1; b < ctx.bars; b++) {
      const x = chordAt(ctx, b * 16 - 1), y = chordAt(ctx, b * 16);
      const change = !!(x && y && (x.root !== y.root || x.q !== y.q)) || (!x) !== (!y);
      if (every ? change || ctx.bars <= 2 : b % 2 === 0) pushInto(b * 16, 0.92);
    }
    if (mid) for (let b = 0; b < ctx.bars; b++) pushInto(b * 16 + 8, 0.9);
    for (let i = 0; i + 1 < ns.length; i++) {
      const n = ns[i], x = ns[i + 1], d = x.s - n.s;
      if (n.s % 4 === 0 || x.s % 4 !== 0 || d < 1 || d > 3 || n.s + n.l < x.s || n.m !== x.m || !editable(ctx, n.s) || !editable(ctx, x.s)) continue;
      if (!rng.chance(0.8)) continue;
      n.l = x.s + x.l - n.s;
      ns.splice(i + 1, 1);
    }
    return cutOverlaps(ns, false, ctx.steps);
  }

  /** The drum groove heard on the side chain: snare and accent strength per step, or null. */
  function drumGroove(drums) {
    if (!drums || !Array.isArray(drums.mid) || !Array.isArray(drums.hi) || drums.mid.length !== 32 || drums.hi.length !== 32) return null;
    const m0 = drums.mid.map((x) => (isNum(x) ? x : 0)), h0 = drums.hi.map((x) => (isNum(x) ? x : 0));
    if (m0.reduce((a, b) => a + b, 0) + h0.reduce((a, b) => a + b, 0) < 4) return null;
    const mm = Math.max(0.000001, ...m0), hm = Math.max(0.000001, ...h0);
    const mid = m0.map((x) => x / mm), hi = h0.map((x) => x / hm);
    const at = (ps) => mean(ps.map((p) => mid[p]));
    const back = at([4, 12, 20, 28]), beat = at([0, 8, 16, 24]);
    let others = 0;
    for (let p = 0; p < 32; p++) if (p % 4 !== 0) others += mid[p];
    others /= 24;
    const b2 = at([4, 20]), b4 = at([12, 28]);
    const both = Math.max(b2, b4) > 0 ? Math.min(b2, b4) / Math.max(b2, b4) : 0;
    // with nothing on the backbeat (only hats heard) there is no snare, but the hats still give accents
    const conf = back > 0 ? clamp((back - Math.max(beat, 1.6 * others)) / back, 0, 1) * clamp(1.5 * both, 0, 1) : 0;
    const snareLike = back > 0.35 && back > 1.25 * beat && conf > 0.25;
    const snare = [], acc = [];
    for (let p = 0; p < 32; p++) {
      const isS = snareLike && p % 8 === 4;
      snare.push(isS ? mid[p] * clamp(1.6 * conf, 0, 1) : 0);
      acc.push(clamp((isS ? 0 : mid[p]) + (p % 2 ? 0.6 : 0.25) * hi[p], 0, 1));
    }
    return { mid, hi, snare, acc, snareLike, conf };
  }
  /** Move notes off the snare onto the song's accents. */
  function grooveSnap(notes, ctx, rng, a, ignoreUser) {
    const g = ctx.drums;
    if (!g || !g.snareLike) return notes;
    const ns = sortNotes(copyNotes(notes));
    for (const n of ns) {
      const p = n.s % 32;
      if (n.s % 16 === 0 || g.snare[p] < 0.5 || n.l >= 4 || !editable(ctx, n.s) || (!ignoreUser && ctx.userStarts[n.s % 16])) continue;
      if (!rng.chance(0.55 + 0.4 * a)) continue;
      let best = null, bv = -Infinity;
      for (const t of [n.s - 1, n.s + 1, n.s - 2, n.s + 2]) {
        if (Math.floor(t / 16) !== Math.floor(n.s / 16) || !editable(ctx, t) || startsAt(ns, t)) continue;
        const v = g.acc[t % 32] - g.snare[t % 32] - 0.08 * Math.abs(t - n.s);
        if (v > bv) { bv = v; best = t; }
      }
      if (best !== null) { const end = n.s + n.l; n.s = best; n.l = Math.max(1, end - best); }
    }
    return sortNotes(ns);
  }

  const pushLike = (n) => { const b = Math.ceil(n.s / 4) * 4; return n.s % 4 !== 0 && b - n.s <= 2 && n.s + n.l > b; };
  /** The human-feel measures of a line (ghosts left out). */
  function humanStats(notes, ctx) {
    const ns = sortNotes((notes || []).filter((n) => n && !n.gh && isNum(n.m))), n = ns.length;
    if (!n) return { npb: 0, reg: 33 };
    const share = (f) => ns.filter(f).length / n;
    const pairs = Math.max(1, n - 1);
    let rep = 0, oct = 0;
    for (let i = 1; i < n; i++) { if (ns[i].m === ns[i - 1].m) rep++; if (Math.abs(ns[i].m - ns[i - 1].m) === 12) oct++; }
    const st = {
      npb: n / ctx.bars, rep: rep / pairs,
      root: share((x) => { const c = chordAt(ctx, x.s); return !c || pcOf(x.m) === c.root; }),
      ct: share((x) => isChordTone(ctx, x.m, x.s)),
      push: share(pushLike), off16: share((x) => x.s % 2 === 1),
      len16: share((x) => x.l <= 1.5), len8: share((x) => x.l > 1.5 && x.l <= 3),
      reg: msort(ns.map((x) => x.m), (x, y) => x - y)[Math.floor(n / 2)], oct: oct / pairs,
    };
    if (ctx.kick) st.onKick = share((x) => ctx.kick[x.s]);
    return st;
  }
  /** How close the measures sit to human lines (0..1). */
  function humanFit(stats, densFactor) {
    let tw = 0, t = 0;
    for (const k in HUMAN_FEEL) {
      if (!stats || !isNum(stats[k])) continue;
      let [p10, med, p90, w] = HUMAN_FEEL[k];
      if (k === 'npb' && isNum(densFactor)) { p10 *= densFactor; med *= densFactor; p90 *= densFactor; }
      const v = stats[k], spread = Math.max(0.001, v < med ? med - p10 : p90 - med);
      t += w * dexp(-0.5 * ((v - med) / spread) * ((v - med) / spread));
      tw += w;
    }
    return tw ? t / tw : 0.5;
  }
  /** A gentle pull of repeats and note lengths toward human lines (strength h). */
  function humanShape(notes, ctx, rng, h, holdGenre) {
    if (!(h > 0)) return notes;
    const ns = sortNotes(copyNotes(notes));
    let st = humanStats(ns, ctx);
    const pRep = clamp((0.52 - (st.rep || 0)) * 1.6, 0, 0.7) * h;
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i], p = ns[i - 1];
      if (n.m === p.m || n.gh || p.gh || n.sl || n.fixed || !editable(ctx, n.s) || n.s % 16 === 0) continue;
      const c1 = chordAt(ctx, p.s), c2 = chordAt(ctx, n.s);
      const same = c1 && c2 ? c1.root === c2.root && c1.tones.join() === c2.tones.join() : !c1 && !c2;
      if (!same || (c1 && c1.tones.indexOf(pcOf(p.m)) < 0)) continue;
      if (rng.chance(pRep)) n.m = p.m;
    }
    st = humanStats(ns, ctx);
    const pUn = clamp(((st.push || 0) - 0.145) * 2.5, 0, 0.7) * h, p16 = clamp((0.58 - (st.len16 || 0)) * 1.4, 0, 0.8) * h;
    const mid = medianPitch(ns.filter((n) => !n.gh)), pLong = 0.5 * h;
    ns.forEach((n, i) => {
      const next = ns[i + 1];
      if (!editable(ctx, n.s) || n.gh || (next && next.sl)) return;
      if (pushLike(n)) {
        const b = Math.ceil(n.s / 4) * 4;
        if (b % 16 !== 0 && rng.chance(pUn)) n.l = b - n.s;
      } else if (n.l === 2 || n.l === 3) {
        if (!holdGenre && rng.chance(clamp(p16 * (n.m < mid ? 0.25 : 1.7), 0, 0.9))) n.l = 1;
      } else if (n.m < mid && n.l === 1 && !n.fixed) {
        const kickNext = ctx.kick ? kickKnownAt(ctx, n.s + 1) : (n.s + 1) % 4 === 0;
        const room = (next ? next.s : ctx.steps) - n.s;
        if (!kickNext && room >= 2 && rng.chance(pLong)) n.l = 2;
      }
    });
    return ns;
  }

  // ===== Study profiles and taste are built elsewhere: until then they add no term and no pattern =====
  function studyContext() { return null; }
  function studyBars() { return []; }
  function studyTerm() { return null; }
  function tasteContext() { return null; }
  function tasteTerm() { return null; }
  function ideaTasteTerm() { return null; }

  // ===== Scoring and similarity =====

  function syncopation(ns) {
    if (!ns.length) return 0;
    return mean(ns.map((n) => (n.s % 4 === 0 ? 0 : n.s % 2 === 0 ? 0.6 : 1)));
  }
  function stepwiseRatio(ns) {
    let mv = 0, st = 0;
    for (let i = 1; i < ns.length; i++) { const d = Math.abs(ns[i].m - ns[i - 1].m); if (d) { mv++; if (d <= 2) st++; } }
    return mv ? st / mv : 0;
  }
  function restFraction(ns, steps) {
    const on = new Array(steps).fill(false);
    for (const n of ns) for (let s = Math.max(0, n.s); s < Math.min(steps, n.s + n.l); s++) on[s] = true;
    return steps ? on.filter((x) => !x).length / steps : 0;
  }
  function rhythmSim(a, b) {
    if (!a.length && !b.length) return 1;
    const sa = new Set(a.map((n) => n.s)), sb = new Set(b.map((n) => n.s));
    let hit = 0;
    for (const s of sa) hit += sb.has(s) ? 1 : sb.has(s - 1) || sb.has(s + 1) ? 0.4 : 0;
    return hit / Math.max(sa.size, sb.size);
  }
  /** For each note of sorted line a: b's note sounding at its start, else b's next note (one pass). */
  function partners(a, b) {
    const out = new Array(a.length), maxEnd = [];
    let me = -Infinity;
    for (const n of b) { me = Math.max(me, n.s + n.l); maxEnd.push(me); }
    let j = 0;
    for (let i = 0; i < a.length; i++) {
      const s = a[i].s;
      while (j < b.length && b[j].s <= s) j++;
      let o = null;
      for (let k = j - 1; k >= 0 && maxEnd[k] > s; k--) if (b[k].s + b[k].l > s) { o = b[k]; break; }
      out[i] = o || (j < b.length ? b[j] : null);
    }
    return out;
  }
  function pitchSim(a, b, ctx) {
    let tw = 0, sc = 0;
    const part = partners(a, b);
    for (let i = 0; i < a.length; i++) {
      const n = a[i], w = Math.max(1, n.l) * (n.s % 4 === 0 ? 1.5 : 1);
      tw += w;
      const o = part[i];
      if (!o) continue;
      if (o.m === n.m) sc += w;
      else if (pcOf(o.m) === pcOf(n.m)) sc += 0.75 * w;
      else if (ctx && chordAt(ctx, n.s) && isChordTone(ctx, n.m, n.s) && isChordTone(ctx, o.m, n.s)) sc += 0.35 * w;
    }
    return tw ? sc / tw : 1;
  }
  function lenSim(a, b) {
    const first = new Map();
    for (const x of b) if (!first.has(x.s)) first.set(x.s, x);
    let t = 0, c = 0;
    for (const n of a) { const o = first.get(n.s); if (o) { t += Math.min(n.l, o.l) / Math.max(n.l, o.l); c++; } }
    return c ? t / c : 1;
  }
  function toLine(ns) {
    const out = [];
    let sorted = true;
    for (const n of ns || []) {
      if (!n || !isNum(n.s) || !isNum(n.m)) continue;
      const x = { s: n.s, l: isNum(n.l) ? n.l : 1, m: n.m, v: n.v };
      if (out.length && byStart(out[out.length - 1], x) > 0) sorted = false;
      out.push(x);
    }
    return sorted ? out : sortNotes(out);
  }
  /** How alike two lines are (0..1): rhythm, pitch both ways and lengths. */
  function lineSim(a, b, ctx) {
    const A = toLine(a), B = toLine(b);
    const c = ctx && ctx.chords ? ctx : null;
    return 0.45 * rhythmSim(A, B) + 0.42 * (0.5 * pitchSim(A, B, c) + 0.5 * pitchSim(B, A, c)) + 0.13 * lenSim(A, B);
  }
  const barNotes = (ns, b) => ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16).map((n) => Object.assign({}, n, { s: n.s - b * 16 }));
  /** Every bar's notes with positions inside the bar, in one pass. */
  function allBars(ns, bars) {
    const out = [];
    for (let b = 0; b < bars; b++) out.push([]);
    for (const n of ns) { const b = Math.floor(n.s / 16); if (b >= 0 && b < bars) out[b].push({ s: n.s - b * 16, l: n.l, m: n.m, v: n.v, gh: n.gh }); }
    return out;
  }
  function barSims(ns, bars) {
    const out = [], all = allBars(ns, bars);
    for (let b = 1; b < bars; b++) out.push(lineSim(all[b - 1], all[b], null));
    return out;
  }
  const regionNotes = (ns, ctx) => (ctx.regionLimit ? ns.filter((n) => !ctx.locked[n.s]) : ns);

  // cells and pushes (shared with composer shaping)
  function jaccard(a, b) {
    const A = new Set(a), B = new Set(b);
    if (!A.size && !B.size) return 1;
    let i = 0;
    for (const x of A) if (B.has(x)) i++;
    return i / (A.size + B.size - i);
  }
  const cellOf = (ns, b) => barNotes(ns, b);
  /** How alike two one-bar cells are: start positions and pitch shape. */
  function cellRel(A, B) {
    const J = jaccard(A.map((n) => n.s), B.map((n) => n.s));
    let shape;
    if (!A.length && !B.length) shape = 1;
    else if (!A.length || !B.length) shape = 0;
    else {
      let t = 0;
      for (let i = 0; i < Math.min(A.length, B.length); i++) {
        const x = A[i].m - A[0].m, y = B[i].m - B[0].m;
        t += x === y ? 1 : sign(x) === sign(y) && Math.abs(x - y) <= 2 ? 0.5 : 0;
      }
      shape = t / Math.max(A.length, B.length);
    }
    return 0.55 * J + 0.45 * shape;
  }
  /** A push: starts 1 or 2 steps before a beat, holds to 2 steps past it, on a tone of the chord there. */
  function isPush(n, ctx) {
    const b = Math.ceil((n.s + 0.5) / 4) * 4, d = b - n.s;
    return (d === 1 || d === 2) && n.s + n.l >= b + 2 && b < ctx.steps && isChordTone(ctx, n.m, b);
  }

  // the prior the realism of a line is measured against
  function buildPrior() {
    const beat = [{}, {}, {}, {}], bars16 = {};
    const addPat = (p, w) => {
      p = p.replace(/g/g, 'x').replace(/-/g, '.');
      bars16[p] = (bars16[p] || 0) + w;
      for (let q = 0; q < 4; q++) { const c = p.substr(q * 4, 4); beat[q][c] = (beat[q][c] || 0) + w; }
    };
    for (const idm of IDIOMS) for (const r of idm.rhythms) addPat(r, 1);
    for (const [p, w] of DANCE) addPat(p, w);
    for (const [p, w] of MB_BARS) addPat(p, w / 2);
    const norm = (m) => { let t = 0; for (const k in m) t += m[k]; const o = {}; for (const k in m) o[k] = m[k] / t; return o; };
    const sym = (pairs) => {
      const m = {};
      for (const [k, w, both] of pairs) { m[k] = (m[k] || 0) + w; if (both) m[-k] = (m[-k] || 0) + w; }
      return norm(m);
    };
    const b16 = norm(bars16);
    return {
      beat: beat.map(norm),
      bars16: msort(Object.keys(b16).map((k) => [k, b16[k]]), (x, y) => y[1] - x[1]),
      intervals: sym([[0, 30], [12, 5, 1], [7, 7], [-7, 6], [5, 7, 1], [2, 6, 1], [1, 2.5, 1], [3, 3, 1], [4, 2, 1], [10, 1, 1], [9, 0.8, 1], [8, 0.6, 1], [6, 0.4, 1], [11, 0.3, 1]]),
      approach: sym([[0, 20], [5, 12], [-7, 10], [2, 10, 1], [1, 6, 1], [7, 6], [-5, 6], [12, 5, 1], [3, 3, 1], [4, 2, 1]]),
    };
  }
  /** Likelihood of a line under tables: beat cells, intervals and approaches into downbeats. */
  function llWith(tables, notes, bars) {
    const ns = toLine(notes);
    const beats = [], ints = [], apps = [];
    for (let b = 0; b < bars; b++) {
      const inBar = ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16);
      if (!inBar.length) continue;
      const p = barPattern(inBar, b);
      for (let q = 0; q < 4; q++) beats.push(dlog((tables.beat[q][p.substr(q * 4, 4)] || 0) + 0.002));
    }
    for (let i = 1; i < ns.length; i++) {
      const a = ns[i - 1], b = ns[i];
      if (b.s - a.s > 8) continue;
      const iv = clamp(Math.round(b.m - a.m), -24, 24);
      ints.push(dlog((tables.intervals[iv] || 0) + 0.002));
      if (b.s % 16 === 0 && b.s - a.s <= 4) apps.push(dlog((tables.approach[iv] || 0) + 0.004));
    }
    const m = (xs) => (xs.length ? mean(xs) : -3);
    return { beat: m(beats), int: m(ints), app: m(apps), n: beats.length };
  }
  function corpusLL(notes, bars) { return llWith(PRIOR, notes, clamp(Math.round(bars) || 2, 1, 32)); }

  // musical judgments
  function musicalParts(ns, ctx) {
    const N = ns.length, bars = ctx.bars, steps = ctx.steps;
    let Tn = 0.7;
    if (N >= 2) {
      let cnt = 0, good = 0, bad = 0;
      ns.forEach((n, i) => {
        if (isChordTone(ctx, n.m, n.s)) return;
        cnt++;
        const nx = ns[i + 1] || ns[0];
        const strong = n.s % 8 === 0;
        if (Math.abs(nx.m - n.m) <= 2 && isChordTone(ctx, nx.m, nx.s)) good += strong ? 0.5 : 1;
        else bad += strong ? 1.2 : 0.6;
        if (strong && n.l >= 6) bad += 0.5;
      });
      let t = cnt ? 0.55 + (0.45 * (good - bad)) / cnt : 0.75;
      const sh = cnt / N;
      if (sh >= 0.05 && sh <= 0.35) t += 0.08;
      const c0 = chordAt(ctx, 0);
      if (c0 && pcOf(ns[0].m) === c0.root && Math.abs(ns[N - 1].m - ns[0].m) <= 7) t += 0.06;
      Tn = clamp(t, 0, 1);
    }
    const u = bars >= 4 ? 2 : 1, js = [], all = allBars(ns, bars);
    for (let b = u; b < bars; b++) js.push(jaccard(all[b].map((n) => n.s), all[b - u].map((n) => n.s)));
    let Hk = 1 - Math.min(1, 1.8 * Math.abs((js.length ? mean(js) : 0.7) - 0.72));
    const pcs2 = new Set(ns.filter((n) => n.s < 32).map((n) => pcOf(n.m))).size;
    if (pcs2 > 6) Hk -= 0.08 * (pcs2 - 6); else if (pcs2 < 2) Hk -= 0.15;
    const zig = zigzag(ns);
    if (N > 3 && zig / N > 0.6) Hk -= 0.12;
    Hk = clamp(Hk, 0, 1);
    let Pl = 0.7;
    if (N) {
      let cost = 0;
      ns.forEach((n, i) => {
        if (ctx.composer && isPush(n, ctx)) return;
        let j = i + 1;
        while (j < N && ns[j].s <= n.s) j++;
        const follows = j < N && ns[j].s <= n.s + 2;
        if (n.s % 2 === 1 && n.l > 2 && !follows) cost += 1;
        else if (n.s % 2 === 1 && n.l >= 4) cost += 0.6;
        else if (n.s % 4 !== 0 && n.l >= 8) cost += 0.5;
      });
      Pl = clamp(1 - (1.5 * cost) / N, 0, 1);
    }
    let Tr = 0.7;
    if (N >= 2) {
      const sc = [];
      for (let b = 1; b <= bars; b++) {
        const B = b * 16;
        const prev = lastBefore(ns, B) || ns[N - 1];
        const next = B >= steps ? ns[0] : firstFrom(ns, B) || ns[0];
        const d = Math.abs(next.m - prev.m);
        let v = d <= 2 ? 1 : d === 5 || d === 7 || d === 12 ? 0.95 : d <= 4 ? 0.85 : d <= 9 ? 0.55 : 0.25;
        const gap = ((next.s - (prev.s + prev.l)) % steps + steps) % steps;
        if (gap > 6 && d > 7) v = Math.min(1, v + 0.2);
        sc.push(v);
      }
      Tr = mean(sc);
    }
    return { Tn, Hk, Pl, Tr };
  }
  function zigzag(ns) {
    let last = 0, z = 0;
    for (let i = 1; i < ns.length; i++) {
      const d = sign(ns[i].m - ns[i - 1].m);
      if (!d) continue;
      if (last && d !== last) z++;
      last = d;
    }
    return z;
  }
  function character(ns, ctx) {
    const d = ns.length / ctx.bars;
    const mp = ns.length ? mean(ns.map((n) => n.m)) : 0;
    return [d < 4 ? 'sparse' : d < 8 ? 'mid' : 'busy', syncopation(ns) > 0.45 ? 'sync' : 'straight', mp > ctx.lo + 7 ? 'high' : 'low'].join('/');
  }
  const band = (x, lo, hi) => (x < lo ? Math.max(0, x / lo) : x <= hi ? 1 : Math.max(0, 1 - (0.8 * (x - hi)) / Math.max(0.02, 1 - hi)));
  function endingRel(A, D) {
    const la = A.filter((n) => n.s >= 12), ld = D.filter((n) => n.s >= 12);
    const k = (xs) => xs.map((n) => n.s + ':' + pcOf(n.m)).join(',');
    if (ld.length && k(la) === k(ld)) return 0.25;
    return ld.length ? 1 : 0.75;
  }
  function motifScore(ns, ctx) {
    if (ns.length < 3) return 0.5;
    const bars = ctx.bars, vals = [];
    const c = (b) => cellOf(ns, b);
    const firstHalf = (x) => x.filter((n) => n.s < 8);
    if (bars >= 4) {
      for (let g = 0; g + 4 <= bars; g += 4) {
        const A = c(g), B = c(g + 1), C = c(g + 2), D = c(g + 3);
        vals.push(0.34 * band(cellRel(A, B), 0.6, 0.94) + 0.26 * band(cellRel(A, C), 0.38, 0.86) + 0.18 * band(cellRel(firstHalf(A), firstHalf(D)), 0.45, 1) + 0.22 * endingRel(A, D));
      }
    } else if (bars >= 2) {
      for (let b = 1; b < bars; b++) { const A = c(b - 1), B = c(b); vals.push(0.6 * band(cellRel(A, B), 0.55, 0.94) + 0.4 * endingRel(A, B)); }
    } else {
      const A = c(0);
      vals.push(band(cellRel(A.filter((n) => n.s < 8), A.filter((n) => n.s >= 8).map((n) => Object.assign({}, n, { s: n.s - 8 }))), 0.4, 0.9));
    }
    let mo = vals.length ? mean(vals) : 0.6;
    const pcs2 = new Set(ns.filter((n) => n.s < 32).map((n) => pcOf(n.m))).size;
    if (pcs2 > 6) mo -= 0.07 * (pcs2 - 6); else if (pcs2 < 2) mo -= 0.12;
    if (ns.length > 3 && zigzag(ns) / ns.length > 0.6) mo -= 0.1;
    return clamp(mo, 0, 1);
  }
  function spaceScore(ns, ctx, style) {
    const adj = style === 'minimal' ? 0.15 : style === 'drive' || style === 'roll' ? -0.1 : 0.03;
    const target = clamp(restFraction(ctx.notes, ctx.steps) + adj, 0.05, 0.7);
    let sp = 1 - Math.min(1, 2.4 * Math.abs(restFraction(ns, ctx.steps) - target));
    if (style !== 'drive' && style !== 'roll') {
      const on = new Array(ctx.steps).fill(false);
      for (const n of ns) for (let s = Math.max(0, n.s); s < Math.min(ctx.steps, n.s + n.l); s++) on[s] = true;
      for (let w = 0; w < ctx.bars; w += 2) {
        const a = w * 16, e = Math.min(ctx.steps, a + 32);
        let run = 0, best = 0;
        for (let s = a; s < e; s++) { if (on[s]) run = 0; else { run++; best = Math.max(best, run); } }
        if (best < 2) sp -= 0.12;
      }
    }
    return clamp(sp, 0, 1);
  }
  /** Cost of notes that step on the kick's tail or ring through a kick (composer ranking). */
  function kickMask(ns, ctx) {
    if (!ctx.kick || !ns.length) return 0;
    const L = ctx.kickLen, reach = L >= 2 ? Math.ceil(L) - 1 : 0;
    let cost = 0;
    for (const n of ns) {
      const push = isPush(n, ctx), on = ctx.kick[n.s];
      let d = 0;
      for (let k = 1; k <= reach; k++) if (ctx.kick[n.s - k]) { d = k; break; }
      if (!push && !on && !ctx.userStartSet.has(n.s) && d > 0) cost += 0.6 * (1 - (0.5 * (d - 1)) / Math.max(1, reach));
      else if (!push && n.l < 8) { for (let s = n.s + 1; s < n.s + n.l && s < ctx.steps; s++) if (ctx.kick[s]) { cost += 1; break; } }
    }
    return cost / ns.length;
  }
  function kickOverlap(ns, ctx) {
    if (!ctx.kick) return 0;
    const ring = new Array(ctx.steps).fill(false);
    for (const n of ns) for (let s = Math.max(0, n.s + 1); s < Math.min(ctx.steps, n.s + n.l); s++) ring[s] = true;
    let k = 0, hit = 0;
    for (let s = 0; s < ctx.steps; s++) {
      if (!ctx.kick[s]) continue;
      k++;
      if (ring[s]) hit++;
    }
    return k ? hit / k : 0;
  }
  const SYNC_T = { funk: 0.6, garage: 0.62, house: 0.6, tech: 0.55, deep: 0.5, disco: 0.5, pop: 0.42, prog: 0.62 };
  function grooveFit(ns, g) {
    if (!g) return 0.5;
    if (!ns.length) return 0.5;
    const loud = ns.filter((n) => !n.gh && n.v > 0.4);
    if (!loud.length) return 0.5;
    const m = mean(loud.map((n) => { const p = ((n.s % 32) + 32) % 32; return 0.5 + 0.45 * g.acc[p] - 0.7 * g.snare[p]; }));
    const starts = new Set(ns.map((n) => ((n.s % 32) + 32) % 32));
    const acc = [];
    for (let p = 0; p < 32; p++) if (g.acc[p] > 0.6) acc.push(p);
    const cover = acc.length ? acc.filter((p) => starts.has(p) || starts.has((p + 16) % 32)).length / acc.length : 0.5;
    return clamp(0.8 * m + 0.2 * cover, 0, 1);
  }

  const realism = (c, u, relax) => clamp(0.75 + relax * (0.32 * Math.min(0.4, c.beat - u.beat) + 0.3 * Math.min(0.4, c.int - u.int) + 0.12 * Math.min(0.5, c.app - u.app)), 0, 1);
  /** Score a candidate against the user's line: {total, parts}; -1 for an empty line. */
  function score(notes, ctx, style, amount, fromIdiom) {
    const ns = sortNotes((notes || []).filter((n) => n && isNum(n.m) && isNum(n.s)));
    const a = isNum(amount) ? clamp(amount, 0, 1) : 0.5;
    if (!ns.length) return { total: -1, parts: {} };
    const user = ctx.notes, N = ns.length, bars = ctx.bars;
    // H harmony
    let bw = 0, bs = 0, offN = 0, bad = 0;
    ns.forEach((n, i) => {
      const p = ns[i - 1], x = ns[i + 1];
      if (n.s % 4 === 0) {
        const w = n.s % 16 === 0 ? 2 : 1;
        bw += w;
        if (isChordTone(ctx, n.m, n.s)) bs += w;
        else if (n.s % 16 !== 0 && p && x && Math.abs(n.m - p.m) <= 2 && Math.abs(x.m - n.m) <= 2 && sign(n.m - p.m) !== 0 && sign(n.m - p.m) === sign(x.m - n.m)) bs += 0.6 * w;
      } else {
        offN++;
        const near = (p && Math.abs(n.m - p.m) <= 2) || (x && Math.abs(x.m - n.m) <= 2);
        if (!isChordTone(ctx, n.m, n.s) && !n.ch && !near) bad++;
      }
    });
    const H = 0.7 * (bw ? bs / bw : 1) + 0.3 * (offN ? 1 - bad / offN : 1);
    const sim = lineSim(regionNotes(user, ctx), regionNotes(ns, ctx), ctx);
    const I = 1 - Math.min(1, 2.2 * Math.abs(sim - (1 - 0.78 * a))) - (sim > 0.985 ? 0.8 : 0);
    // K kick
    let K = 0.8;
    if (ctx.kick) {
      const onK = ns.filter((n) => ctx.kick[n.s]).length, r = onK / N;
      let kicks = 0;
      for (let s = 0; s < ctx.steps; s++) if (ctx.kick[s]) kicks++;
      if (ctx.kickRel === 'follow') K = 0.5 * (1 - Math.min(1, 1.6 * Math.abs(r - Math.max(ctx.kickRatio, 0.7)))) + 0.5 * Math.min(1, kicks ? onK / kicks : 0);
      else if (ctx.kickRel === 'answer') K = 1 - Math.min(1, 2.2 * r);
      else {
        const target = style === 'roll' || style === 'drive' ? Math.min(0.3, ctx.kickRatio) : ctx.kickRatio;
        K = 1 - Math.min(1, 1.6 * Math.abs(r - target)) - 0.5 * (ns.filter((n) => n.l >= 4 && ctx.kick[n.s] && n.s % 16 !== 0).length / N);
      }
      if (ctx.kickRel || ctx.ranking !== 'classic') K -= kickOverlap(ns, ctx) * (ctx.kickRel === 'answer' ? 0.8 : ctx.kickRel === 'follow' ? 0.1 : 0.35);
    }
    // M motion: one note has no pairs, so no penalty
    let pen = 0;
    for (let i = 1; i < N; i++) {
      const d = Math.abs(ns[i].m - ns[i - 1].m);
      if (d > 12) pen += 1; else if (d === 6 || (d >= 8 && d <= 11)) pen += style === 'creative' ? 0.25 : 0.6;
    }
    let M = N > 1 ? 1 - 1.6 * (pen / (N - 1)) : 1;
    let run = 1, longest = 1;
    for (let i = 1; i < N; i++) { run = ns[i].m === ns[i - 1].m ? run + 1 : 1; longest = Math.max(longest, run); }
    if (longest > 6 && ['roll', 'drive', 'octave', 'minimal'].indexOf(style) < 0) M -= 0.15 * Math.min(4, longest - 6);
    // P phrasing
    let P = 0.8;
    if (bars > 1) {
      const v = barSims(ns, bars);
      const t = ctx.barSims.map((u) => u * (1 - 0.35 * a) + 0.55 * 0.35 * a);
      P = 1 - Math.min(1, 1.8 * mean(v.map((x, i) => Math.abs(x - t[i]))));
      if (style === 'evolve') {
        const dist = [];
        for (let b = 0; b < bars; b++) dist.push(1 - lineSim(barNotes(user, b), barNotes(ns, b), null));
        let up = 0;
        for (let b = 1; b < bars; b++) if (dist[b] >= dist[b - 1] - 0.05) up++;
        P = 0.5 * P + (0.5 * up) / Math.max(1, bars - 1);
      }
    }
    // D density
    const lim = style === 'roll' || style === 'funky' || style === 'drive' ? 15 : 11;
    let D = 1 - 0.15 * Math.max(0, N / bars - lim);
    const perBar = (xs) => { const c = new Array(bars).fill(0); for (const n of xs) { const b = Math.floor(n.s / 16); if (b >= 0 && b < bars) c[b]++; } return c; };
    const ub = perBar(user), cb = perBar(ns);
    for (let b = 0; b < bars; b++) if (ub[b] && !cb[b]) D -= 0.3;
    const S = styleFit(ns, ctx, style, a, sim);
    const relax = (fromIdiom ? 0.45 : 1) * (style === 'creative' ? 0.6 : style === 'roll' || style === 'funky' ? 0.8 : 1);
    const c = corpusLL(ns, bars);
    const R = realism(c, ctx.ll, relax);
    let total = 0.22 * H + 0.18 * I + 0.14 * S + 0.1 * M + 0.09 * P + 0.09 * K + 0.06 * clamp(D, -1, 1) + 0.12 * R;
    const parts = { H, I, K, M, P, D, S, R, sim };
    const L = studyTerm(ctx, ns);
    if (L !== null) { parts.L = L; total += ctx.learn.strength * L; }
    const T = tasteTerm(ctx, ns, style, fromIdiom, sim);
    if (T !== null) { parts.T = T; total += T; }
    if (ctx.ranking !== 'classic') {
      const mp = musicalParts(ns, ctx);
      Object.assign(parts, mp);
      const ratio = N / Math.max(1, user.length), lr = dlog2(Math.max(0.05, ratio));
      const up = 0.05 + 0.25 * a + (style === 'roll' || style === 'drive' || style === 'funky' ? 0.3 : 0);
      const down = 0.25 + 0.3 * a + (style === 'minimal' ? 0.6 : 0);
      const excess = lr > 0 ? Math.max(0, lr - up) : Math.max(0, -lr - down);
      const Dn = clamp(1 - 1.6 * excess - 0.15 * Math.min(1, Math.abs(lr) / Math.max(0.05, lr > 0 ? up : down)), 0, 1);
      parts.Dn = Dn;
      parts.ratio = r2(ratio);
      const mv = 0.3 * mp.Tn + 0.3 * mp.Hk + 0.2 * mp.Pl + 0.2 * mp.Tr;
      const um = ctx.musical, ov = 0.3 * um.Tn + 0.3 * um.Hk + 0.2 * um.Pl + 0.2 * um.Tr;
      total = 0.8 * total + 0.2 * (0.6 * mv + 0.4 * clamp(0.75 + mv - ov, 0, 1)) - 0.14 * (1 - Dn);
      if (ctx.composer) {
        const Mo = motifScore(ns, ctx), Sp = spaceScore(ns, ctx, style), mask = kickMask(ns, ctx);
        const Kp = ctx.kick ? clamp(ctx.kickRel ? K : 0.6 * K + 0.4 * (1 - 2.5 * mask), 0, 1) : 0.8;
        const target = SYNC_T[ctx.genre] !== undefined ? SYNC_T[ctx.genre] : clamp((ctx.userSync || 0.4) + 0.08, 0.3, 0.65);
        const sync = syncopation(ns), pushN = ns.filter((n) => isPush(n, ctx)).length;
        const Sy = clamp(1 - 2.2 * Math.max(0, target - sync) - 1.5 * Math.max(0, sync - target - 0.2), 0, 1) * 0.85 + 0.15 * Math.min(1, pushN / Math.max(1, bars / 2));
        const Q = 0.23 * (0.5 * Kp + 0.25 * mp.Pl + 0.25 * R) + 0.23 * Mo + 0.19 * (0.7 * H + 0.3 * mp.Tn) + 0.13 * (0.6 * Dn + 0.4 * Sp) + 0.09 * mp.Tr + 0.04 * S + 0.09 * Sy;
        let gates = 0;
        for (const [x, lm, w] of [[H, 0.62, 1.2], [Kp, 0.5, 0.8], [mp.Pl, 0.5, 0.6], [Dn, 0.45, 0.8], [mp.Tr, 0.45, 0.5], [M, 0.4, 0.6], [Sy, 0.45, 0.5]]) gates += Math.max(0, lm - x) * w;
        Object.assign(parts, { Mo, Sp, Kp, Sy, mask, Q, gates });
        total = 0.7 * Q + 0.22 * I + 0.08 * clamp(M, 0, 1) - gates;
        if (ctx.drums) { const Gv = grooveFit(ns, ctx.drums); parts.Gv = Gv; total += 0.2 * (Gv - 0.5); }
        if (L !== null) total += ctx.learn.strength * L;
        if (T !== null) total += T;
      }
    }
    if (ctx.hf > 0) {
      const Hf = r2(humanFit(humanStats(ns, ctx), 1));
      parts.Hf = Hf;
      total += ctx.hf * 0.5 * (Hf - 0.6);
    }
    return { total, parts };
  }

  function styleFit(ns, ctx, style, a, sim) {
    const user = ctx.notes, N = ns.length, bars = ctx.bars;
    const distinct = (xs) => new Set(xs).size;
    const ivs = [];
    for (let i = 1; i < N; i++) ivs.push(ns[i].m - ns[i - 1].m);
    switch (style) {
      case 'groove': return clamp(0.5 + 3 * (syncopation(ns) - syncopation(user)), 0, 1);
      case 'melodic': return clamp(0.4 + 1.5 * (stepwiseRatio(ns) - stepwiseRatio(user)) + 0.08 * (distinct(ns.map((n) => n.m)) - distinct(user.map((n) => n.m))), 0, 1);
      case 'funky': return clamp(0.45 * Math.min(1, ns.filter((n) => n.gh).length / bars) + 0.25 * Math.min(1, ivs.filter((d) => d === 12).length / bars) + 0.3 * (ns.filter((n) => n.l <= 2).length / N), 0, 1);
      case 'octave': return clamp(ivs.filter((d) => Math.abs(d) === 12).length / (1.5 * bars), 0, 1);
      case 'minimal': return clamp(1 - 2.5 * Math.abs(N / Math.max(1, user.length) - (1 - (0.12 + 0.55 * a))), 0, 1);
      case 'creative': return clamp(distinct(ivs.map(Math.abs)) / 7, 0, 1) * 0.6 + 0.4 * (1 - sim);
      case 'drive': {
        const even = ns.filter((n) => n.s % 2 === 0).length / (ctx.steps / 2), ands = ns.filter((n) => n.s % 4 === 2).length / (4 * bars);
        return clamp(1.2 * Math.max(even, ands), 0, 1);
      }
      case 'step': return clamp(1.25 * stepwiseRatio(ns), 0, 1);
      case 'roll': {
        let free = 0, hit = 0;
        const starts = new Set(ns.map((n) => n.s));
        for (let s = 0; s < ctx.steps; s++) if (!kickAt(ctx, s)) { free++; if (starts.has(s)) hit++; }
        return free ? clamp((1.8 * hit) / free, 0, 1) : 0.5;
      }
      case 'chord': return ns.filter((n) => isChordTone(ctx, n.m, n.s)).length / N;
      case 'rhythmic': {
        const order = user.length ? ns.filter((n, i) => pcOf(n.m) === pcOf(user[i % user.length].m)).length / N : 0;
        return clamp(1.2 * (1 - rhythmSim(toLine(user), toLine(ns))), 0, 1) * 0.6 + 0.4 * order;
      }
      case 'evolve': return 0.7;
      default: return 0.5;
    }
  }

  /** The built-in prior of rhythm cells, intervals and approaches (also exported as BASELINE). */
  const PRIOR = buildPrior();

  // ===== Generation and selection =====

  const cap = (s) => s.charAt(0).toUpperCase() + s.slice(1);
  const knownStyle = (st) => (STYLE_IDS.indexOf(st) >= 0 ? st : 'groove');
  /** One line of explanation for a card. */
  function explain(ctx, style, parts, fill) {
    const label = styleInfo(style).label;
    const bits = [ctx.section && ctx.section !== 'all' ? cap(ctx.section) + ' · ' + label : label];
    // A line without a single pitch has no measure to show; it reads as none rather than NaN.
    const pct = (x) => (isNum(x) ? Math.round(x * 100) : 0);
    bits.push('keeps ' + pct(parts.sim) + '% of your line');
    bits.push('chord tones on ' + pct(parts.H) + '% of the harmony check');
    if (ctx.kick) bits.push(parts.K > 0.75 ? 'same kick pocket as yours' : parts.K > 0.5 ? 'close to your kick pocket' : 'new kick relationship');
    if (ctx.learn && isNum(parts.L) && Math.abs(parts.L) > 0.02) bits.push((parts.L > 0 ? 'fits your ' : 'less like your ') + (ctx.learn.name || 'studied') + ' patterns');
    if (isNum(parts.T) && parts.T > 0.01) bits.push('close to what you liked before');
    return (fill ? 'Fill-in · ' : '') + bits.join(' · ');
  }
  /** Build and score one candidate of a context. */
  function candidate(ctx, style, seed, amount, fill) {
    const ns = buildCandidate(ctx, style, seed, amount);
    const sc = score(ns, ctx, style, amount, !!ns.idiom);
    return { seed: seed >>> 0, style, idiom: ns.idiom || null, ns, total: sc.total, parts: sc.parts, fill: !!fill };
  }
  /** Rebuild one candidate exactly from its style and seed. */
  function generateOne(line, opts, style, seed) {
    opts = opts || {};
    const ctx = makeContext(line, opts);
    style = knownStyle(style);
    const c = candidate(ctx, style, Number(seed) >>> 0, opts.amount, false);
    return { seed: c.seed, style, idiom: c.idiom, notes: outLine(c.ns), score: c.total, parts: c.parts, why: explain(ctx, style, c.parts, false) };
  }

  const RELATED = { chord: ['melodic', 'step', 'octave'], minimal: ['groove', 'rhythmic', 'melodic'], groove: ['funky', 'rhythmic', 'melodic'],
    melodic: ['step', 'chord', 'creative'], funky: ['groove', 'octave', 'creative'], octave: ['drive', 'funky', 'melodic'],
    creative: ['melodic', 'rhythmic', 'funky'], drive: ['roll', 'octave', 'groove'], step: ['melodic', 'chord', 'groove'],
    roll: ['drive', 'funky', 'groove'], rhythmic: ['groove', 'funky', 'creative'], evolve: ['melodic', 'groove', 'octave'] };
  const NO_VERSION = 'No different version fits these settings. Raise the amount, turn off a Preserve option, or unlock more bars.';
  const SECTIONS = ['all', 'verse', 'build', 'drop', 'break'];
  const signature = (ns) => ns.map((n) => n.s + ':' + n.m + ':' + n.l).join(',');

  /** Chord summary in sharps, as the page shows it. */
  function chordSummary(c) {
    if (!c) return null;
    const o = { root: c.root, q: c.q, name: chordName(c, null) };
    if (c.parts && c.parts.length) o.parts = c.parts.map((p) => ({ at: p.at, root: p.root, q: p.q }));
    else if (c.second) o.second = { root: c.second.root, q: c.second.q };
    return o;
  }
  function summary(ctx) {
    return {
      key: { root: ctx.key.root, scale: ctx.key.scale, fit: ctx.key.fit },
      chords: ctx.chords.map(chordSummary),
      autoChords: ctx.autoChords.map((c) => (c ? { root: c.root, q: c.q, name: chordName(c, null) } : null)),
      kickRatio: ctx.kickRatio, density: ctx.density, legato: ctx.legato,
    };
  }
  function freshSeed() { return hashSeed(Date.now(), Math.random()); }
  /** How many cards a call writes: 8 unless asked, never more than MAX_COUNT. */
  const countOf = (opts) => (isNum(opts.count) && opts.count >= 1 ? Math.min(Math.round(opts.count), MAX_COUNT) : 8);
  function baseOf(opts) { const b = isNum(opts.baseSeed) ? opts.baseSeed >>> 0 : 0; return b || freshSeed(); }
  function excludedLines(opts, ctx) {
    return (Array.isArray(opts.exclude) ? opts.exclude : []).map((x) => (Array.isArray(x) ? x : x && Array.isArray(x.notes) ? x.notes : null))
      .filter((x) => x).map((x) => regionNotes(toLine(x), ctx));
  }

  /** The state of one selection: chosen cards, the excluded lines, and what counts as taken. */
  function selector(ctx, opts, count) {
    const userSig = signature(ctx.notes);
    const sel = { chosen: [], taken: new Set(), excluded: excludedLines(opts, ctx), count, diverse: ctx.ranking !== 'classic' };
    sel.skip = (c) => sel.taken.has(c.sig) || c.parts.sim > 0.985 || c.sig === userSig;
    sel.nearTo = (c, lines) => { let m = 0; for (const l of lines) m = Math.max(m, lineSim(l, c.reg, ctx)); return m; };
    return sel;
  }
  function prep(ctx, c) {
    if (c.sig === undefined) { c.sig = signature(c.ns); c.reg = regionNotes(c.ns, ctx); c.character = character(c.ns, ctx); }
    return c;
  }
  function take(sel, c) { sel.chosen.push(c); sel.taken.add(c.sig); }
  /** Pick cards from candidates until `upto` are chosen (classic: by total; otherwise the diverse pick). */
  function pickCards(ctx, sel, cands, upto) {
    cands = cands.map((c) => prep(ctx, c));
    const want = Math.min(upto, sel.count);
    if (sel.chosen.length >= want) return;
    const sorted = msort(cands, (a, b) => b.total - a.total);
    if (!sel.diverse) {
      for (const minDiff of [0.12, 0.06, 0]) {
        for (const c of sorted) {
          if (sel.chosen.length >= want) return;
          if (sel.skip(c)) continue;
          if (minDiff > 0 && c.idiom) {
            const same = sel.chosen.filter((x) => x.idiom === c.idiom).length, idi = sel.chosen.filter((x) => x.idiom).length;
            if (same >= 2 || idi >= sel.count - 2) continue;
          }
          const near = sel.nearTo(c, sel.excluded.concat(sel.chosen.map((x) => x.reg)));
          if (1 - near >= minDiff) take(sel, c);
        }
      }
      return;
    }
    const top = sorted.filter((c) => !sel.skip(c)).slice(0, ctx.bars > 8 ? Math.max(5 * sel.count, 24) : Math.max(14 * sel.count, 60));
    const near = top.map((c) => sel.nearTo(c, sel.excluded.concat(sel.chosen.map((x) => x.reg))));
    const used = new Array(top.length).fill(false);
    while (sel.chosen.length < want) {
      let bi = -1, bv = -Infinity;
      top.forEach((c, i) => {
        if (used[i] || sel.taken.has(c.sig) || 1 - near[i] < 0.05) return;
        const sameChar = sel.chosen.filter((x) => x.character === c.character).length;
        const sameIdiom = c.idiom ? sel.chosen.filter((x) => x.idiom === c.idiom).length : 0;
        const v = c.total - 0.9 * near[i] - 0.05 * sameChar - (sameIdiom >= 2 ? 1 : 0.03 * sameIdiom);
        if (v > bv) { bv = v; bi = i; }
      });
      if (bi < 0) break;
      used[bi] = true;
      take(sel, top[bi]);
      top.forEach((c, i) => { if (!used[i]) near[i] = Math.max(near[i], lineSim(top[bi].reg, c.reg, ctx)); });
    }
  }
  function fillReason(ctx, style) {
    const p = ctx.preserve;
    if (style === 'chord') return 'your line already sits on the chord tones';
    if (style === 'minimal' && (p.groove || p.anchors)) return 'Main groove / Anchor notes keep the notes Minimal would take out';
    if (p.rhythm && ['rhythmic', 'groove', 'roll', 'drive'].indexOf(style) >= 0) return 'Rhythm is preserved, so this style can only change pitches';
    if (ctx.regionLimit) return 'there is only a little room to change in the bars you picked';
    return 'your line leaves little room for this style';
  }
  function nameCards(ctx, cards, base) {
    const perIdiom = {}, perStyle = {};
    for (const c of cards) {
      let name;
      if (c.idiom) {
        const k = (perIdiom[c.idiom] = (perIdiom[c.idiom] || 0) + 1);
        name = c.idiom + (k > 1 ? ' ' + k : '');
      } else {
        const k = perStyle[c.style] || 0;
        perStyle[c.style] = k + 1;
        const list = styleInfo(c.style).names;
        name = list[((base >>> 3) + k) % 6] + (k >= 6 ? ' ' + (Math.floor(k / 6) + 1) : '');
      }
      if (ctx.section && ctx.section !== 'all') name = cap(ctx.section) + ' ' + name;
      c.name = name;
    }
  }
  /** Scored, diverse, seeded variation cards of a line. */
  function generate(line, opts) {
    const t0 = Date.now();
    opts = opts || {};
    let style = typeof opts.style === 'string' ? opts.style : 'groove';
    if (style === 'ideas') {
      const limited = (isNum(opts.rhythmAmt) && opts.rhythmAmt < 1) || (isNum(opts.noteAmt) && opts.noteAmt < 1) || (opts.preserve && opts.preserve.rhythm);
      if (!limited) return ideaCards(line, opts);
      style = 'random';
    }
    if (style !== 'random') style = knownStyle(style);
    const ctx = makeContext(line, opts);
    if (!ctx.notes.length) return { variations: [], ctx: summary(ctx), ms: 0 };
    const count = countOf(opts);
    const base = baseOf(opts);
    const pool = isNum(opts.pool) && opts.pool >= 1 ? Math.min(Math.round(opts.pool), MAX_POOL) : ctx.bars >= 16 ? 14 : ctx.bars >= 8 ? 20 : 28;
    const styles = style === 'random' ? STYLE_IDS : [style];
    const amount = opts.amount, sec = ctx.section || 'all';
    const build = (seedOf, n, fill, st0) => {
      const out = [];
      for (let i = 0; i < n; i++) { const st = st0 || styles[i % styles.length]; out.push(candidate(ctx, st, seedOf(i, st), amount, fill)); }
      return out;
    };
    const sel = selector(ctx, opts, count);
    pickCards(ctx, sel, build((i, st) => hashSeed(base, i, st, sec), count * pool, false), count);
    for (let round = 1; round <= 2 && sel.chosen.length < count; round++) pickCards(ctx, sel, build((i, st) => hashSeed(base, 'more', round, i, st), count * pool, false), count);
    let notice = null;
    if (sel.chosen.length < count && style !== 'random') {
      const own = sel.chosen.length, rel = RELATED[style] || ['melodic', 'groove', 'rhythmic'];
      const lists = rel.map((rs) => build((i) => hashSeed(base, 'fill', rs, i), count * 8, true, rs));
      for (let turn = 0; turn < count * 3 && sel.chosen.length < count; turn++) pickCards(ctx, sel, lists[turn % 3], sel.chosen.length + 1);
      const fills = sel.chosen.length - own;
      if (fills > 0) {
        const used = rel.filter((rs) => sel.chosen.some((c) => c.fill && c.style === rs)).map((rs) => styleInfo(rs).label);
        notice = styleInfo(style).label + ' found ' + (own ? 'only ' + own : 'no') + ' different version' + (own === 1 ? '' : 's') + ' because ' + fillReason(ctx, style) +
          '. The other ' + fills + (fills === 1 ? ' is a ' : ' are ') + used.join(' / ') + ' idea' + (fills === 1 ? '' : 's') + ', marked "fill-in".';
      }
    }
    if (!sel.chosen.length) notice = NO_VERSION;
    nameCards(ctx, sel.chosen, base);
    const variations = sel.chosen.map((c) => ({
      id: c.seed.toString(36), seed: c.seed, style: c.style, idiom: c.idiom || null, section: sec, amount: opts.amount, name: c.name,
      notes: outLine(c.ns), score: r2(c.total), parts: Object.assign({}, c.parts), why: explain(ctx, c.style, c.parts, c.fill), fill: c.fill,
    }));
    return { variations, notice, ctx: summary(ctx), ms: Date.now() - t0 };
  }

  // ===== The idea writer: "Generate 8 ideas" =====

  const IDEA_ROLES = [
    { id: 'catchy', name: 'Catchy', says: 'the best idea at your own settings', off: {} },
    { id: 'groove', name: 'Groove', says: 'off the beat, pushed and ghosted', off: { rhythm: 0.18, density: 0.06 } },
    { id: 'melodic', name: 'Melodic', says: 'more notes, walks into the chords', off: { melody: 0.2, density: 0.05 } },
    { id: 'deep', name: 'Deep', says: 'sparse roots and 5ths, room for the kick', off: { density: -0.25, melody: -0.12, rhythm: -0.05 } },
  ];
  const cells = (t) => t.split(';').map((c) => c.trim().split(' ').map(Number));
  const BASE_CELLS = {
    catchy: cells('0 3 6 8 11 14; 0 3 6 10 12; 0 2 6 10; 0 3 6 8 10; 0 3 6 11 14; 0 2 4 7 10; 0 3 6 9 12 14; 0 6 8 14; 0 3 8 10 14'),
    groove: cells('2 6 7 10 14; 0 3 6 10 13; 2 5 6 10 11 14; 0 2 6 10 12 14; 3 6 10 14; 0 3 5 8 11 13; 0 2 3 6 8 10 11 14'),
    melodic: cells('0 2 4 6 8 10 12 14; 0 4 6 8 12 14; 0 3 4 6 8 11 12 14; 0 2 4 8 10 12; 0 4 8 10 12 14'),
    deep: cells('0 6; 0 10; 0 7 10; 0 3 10; 0 6 14; 0 8 14; 0 11'),
  };
  const E_CELLS = {
    catchy: cells('0 1 6 8 9 14; 0 1 4 6 10 12; 0 3 5 8 10 13; 0 2 5 8 12 13; 0 1 8 14; 0 5 8 11; 0 3 9 12'),
    groove: cells('0 1 4 6 9 12 14; 0 3 5 8 9 11 14; 0 1 6 8 9 13; 0 3 5 10 13; 0 6 9 14; 2 5 8 11 14'),
    melodic: cells('0 2 4 5 8 10 12 13; 0 1 4 6 8 9 12 14; 0 3 4 6 8 11 12 13; 0 4 5 8 12 13; 0 3 5 8 11 14'),
    deep: cells('0 1 10; 0 9; 0 5 14'),
  };
  const MIX16 = { auto: [0.31, 0.21, 0.28, 0.17], pop: [0.31, 0.21, 0.28, 0.17], none: [0.31, 0.21, 0.28, 0.17],
    deep: [0.2, 0.26, 0.27, 0.19], prog: [0.2, 0.25, 0.27, 0.24], house: [0.28, 0.2, 0.39, 0.14], tech: [0.28, 0.22, 0.23, 0.26] };
  const OFF_KICK = { house: [0.12, 0.75], tech: [0.11, 1.5] };
  const HOLD_GENRES = ['deep'];
  const DENS_F = { catchy: 0.7, groove: 0.75, melodic: 0.85, deep: 0.3 };
  const TARGET_NPB = { catchy: 5.5, groove: 6.5, melodic: 7, deep: 2.5 };
  const LIVING = { catchy: 0.6, groove: 0.6, melodic: 0.6, deep: 0.3 };
  const metricW = (p) => (p === 0 ? 1 : p === 8 ? 0.85 : p % 4 === 0 ? 0.7 : p % 2 === 0 ? 0.5 : 0.3);
  const strong = (p) => metricW(p) >= 0.7;
  const win = (x, lo, hi, soft) => (x >= lo && x <= hi ? 1 : Math.max(0, 1 - (x < lo ? lo - x : x - hi) / soft));

  function lineKnobs(ctx, a) {
    const ns = ctx.notes;
    return {
      density: clamp((ns.length / ctx.bars - 2) / 6, 0.1, 1),
      rhythm: clamp(1.1 * syncopation(ns), 0, 1),
      melody: clamp((new Set(ns.map((n) => pcOf(n.m))).size - 1) / 5, 0, 1) * (0.6 + 0.5 * a),
      fills: 0.25 + 0.3 * a,
    };
  }
  function makeLadder(ctx) {
    const lo = Math.max(LO, Math.min(ctx.lo - 5, 31)), hi = Math.min(HI, Math.max(ctx.hi + 7, 45)), out = [];
    for (let m = lo; m <= hi; m++) if (inScale(ctx, m)) out.push(m);
    return out;
  }
  function snapIdx(lad, idx, pcs, dir) {
    idx = clamp(Math.round(idx), 0, lad.length - 1);
    if (!pcs || !pcs.length) return idx;
    let best = -1, bc = Infinity;
    for (let j = 0; j < lad.length; j++) {
      if (pcs.indexOf(pcOf(lad[j])) < 0) continue;
      const c = Math.abs(j - idx) + (dir && sign(j - idx) === -sign(dir) ? 0.4 : 0);
      if (c < bc) { bc = c; best = j; }
    }
    return best < 0 ? idx : best;
  }
  const nearestIdx = (lad, m) => { let b = 0; for (let j = 1; j < lad.length; j++) if (Math.abs(lad[j] - m) < Math.abs(lad[b] - m)) b = j; return b; };
  function stableAt(ctx, s, melody) {
    const c = chordAt(ctx, s);
    if (!c) return [ctx.key.root, (ctx.key.root + 7) % 12];
    const p = s % 16, prev = s > 0 ? chordAt(ctx, s - 1) : null;
    const changes = !prev || prev.root !== c.root || prev.q !== c.q;
    if (p === 0 || (p % 4 === 0 && changes)) return [c.root];
    const fifth = c.tones.length >= 3 ? c.tones[2] : (c.root + 7) % 12, out = [c.root, fifth];
    if (melody > 0.5 && c.tones.length >= 3) out.push(c.tones[1]);
    return out;
  }
  const tonesAt = (ctx, s) => { const c = chordAt(ctx, s); return c ? c.tones : [ctx.key.root, (ctx.key.root + 7) % 12]; };

  function motifMoves(n, melody, rng, oct) {
    const kind = melody < 0.2 ? rng.pick(['repeat', 'octave', 'repeat']) : rng.pick(['leapFall', 'arch', 'repeat', 'zigzag', 'fall', 'climb', 'pivot', 'octave']);
    const mv = [];
    let sum = 0;
    for (let j = 0; j < n; j++) {
      const t = j / Math.max(1, n - 1);
      let m = 0;
      if (kind === 'leapFall') m = j === 0 ? (melody > 0.55 ? rng.pick([2, 3, 4]) : 2) : rng.chance(0.7) ? -1 : 0;
      else if (kind === 'arch') m = t < 0.5 ? (rng.chance(0.7) ? 1 : 0) : rng.chance(0.7) ? -1 : 0;
      else if (kind === 'repeat') m = j === n - 1 ? rng.pick([-1, 1, 0]) : rng.chance(0.2) ? (rng.chance(0.5) ? 1 : -1) : 0;
      else if (kind === 'zigzag') { m = j % 2 === 0 ? 1 : -1; if (melody > 0.55 && rng.chance(0.3)) m *= 2; }
      else if (kind === 'climb') m = t < 0.6 ? 1 : t < 0.75 ? (melody > 0.55 ? 2 : 1) : -1;
      else if (kind === 'pivot') m = [0, 1, -1, -1, 1, 2, -1][j % 7];
      else if (kind === 'octave') m = j % 2 === 1 ? (rng.chance(0.75) ? oct : 0) : j > 0 && sum > 0 ? -oct : 0;
      else m = rng.chance(0.75) ? -1 : 0;
      const isOct = kind === 'octave' && Math.abs(m) === oct;
      if (melody < 0.35 && kind !== 'octave') m = clamp(m, -1, 1);
      const p = mv[j - 1];
      if (j > 0 && Math.abs(p) >= 2 && Math.abs(p) !== oct && !isOct && m && sign(m) === sign(p)) m -= sign(m);
      sum += m;
      mv.push(m);
    }
    return mv;
  }
  function phrasePlan(bars, rng) {
    if (bars === 1) return ['qa'];
    if (bars === 2) return ['q', 'a'];
    const pat = rng.pick([['q', 'a', 'q', 'a'], ['q', 'v', 'q', 'a'], ['q', 'a', 'v', 'a']]);
    const out = [];
    for (let b = 0; b < bars; b++) out.push(pat[b % 4]);
    out[bars - 1] = 'a';
    return out;
  }
  /** Ladder indexes of one bar's phrase (a question ends open, an answer lands on the root from below). */
  function barPhrase(W, b, start, onsets, moves, type, fixed) {
    const { ctx, lad, k } = W;
    const range = Math.round(3 + 5 * k.melody) + 2, out = [];
    let idx = start;
    onsets.forEach((p, j) => {
      if (fixed && j < fixed.length) idx = fixed[j];
      else if (j > 0) idx += moves[j - 1] || 0;
      idx = clamp(idx, Math.max(0, start - range - 7), Math.min(lad.length - 1, start + range + 7));
      const s = b * 16 + p, dir = sign(moves[j] || 0);
      if (strong(p)) idx = snapIdx(lad, idx, stableAt(ctx, s, k.melody), dir);
      else if (W.v2 && j === 0 && p < 4) idx = snapIdx(lad, idx, stableAt(ctx, b * 16, k.melody), dir);
      else if (tonesAt(ctx, s).indexOf(pcOf(lad[idx])) < 0 && W.rng.chance(0.6)) idx = snapIdx(lad, idx, tonesAt(ctx, s), dir);
      out.push(idx);
    });
    if (out.length) {
      const j = out.length - 1, s = b * 16 + onsets[j], c = chordAt(ctx, s);
      if (type === 'a') {
        out[j] = snapIdx(lad, out[j], [c ? c.root : ctx.key.root], 1);
        if (j > 0 && !strong(onsets[j - 1]) && Math.abs(out[j - 1] - out[j]) > 2) out[j - 1] = Math.max(0, out[j] - 1);
      } else {
        const open = c ? [c.tones.length >= 3 ? c.tones[2] : (c.root + 7) % 12].concat(c.tones.length >= 3 ? [c.tones[1]] : []) : [(ctx.key.root + 7) % 12];
        out[j] = snapIdx(lad, out[j], open, 0);
      }
    }
    return out;
  }
  /** Choose the one-bar rhythm cell of an idea. */
  function chooseCell(W, role, twin) {
    const { ctx, rng, k } = W;
    if (role === 'catchy' && !twin && rng.chance(0.45)) {
      const own = ctx.notes.filter((n) => n.s < 16 && n.v > 0.5).map((n) => n.s);
      if (own.length >= 2) return own;
    }
    const list = BASE_CELLS[role].concat(W.v2 ? E_CELLS[role] : []);
    const d = k.density * DENS_F[role];
    const wanted = (role === 'deep' ? 2 + 2 * d : 3 + 6 * d) * (twin ? 0.5 : 1), wantOff = 0.25 + 0.6 * k.rhythm;
    const mix = MIX16[ctx.genre];
    let best = null, bc = Infinity;
    for (const cell of list) {
      const off = cell.filter((p) => p % 4 !== 0).length / cell.length;
      let c = Math.abs(cell.length - wanted) / (twin ? 1.5 : 3) + 2 * Math.abs(off - wantOff) + 0.9 * rng.next();
      if (W.v2 && role !== 'deep' && mix) {
        let dm = 0;
        for (let q = 0; q < 4; q++) dm += Math.abs(cell.filter((p) => p % 4 === q).length / cell.length - mix[q]);
        c += 3 * (ctx.genre === 'tech' ? 2 : 1) * (twin ? 0.35 : 1) * dm;
      }
      if (W.v2 && ctx.kick && ctx.kickLen >= 1.5) c += 1.5 * (cell.filter((p) => p > 0 && ctx.kick[p - 1] && !ctx.kick[p]).length / cell.length);
      if (c < bc) { bc = c; best = cell; }
    }
    return best;
  }
  /** Write one new line for a role from a rhythm cell and a motif. */
  function hookWrite(ctx, role, knobs, rng, o) {
    o = o || {};
    const W = { ctx, rng, k: knobs, lad: makeLadder(ctx), v2: !!o.v2 };
    const { lad } = W;
    if (!lad.length) return [];
    const twin = !!o.twin, bars = ctx.bars;
    const plan = phrasePlan(bars, rng);
    const cell = chooseCell(W, role, twin);
    const oct = ctx.inSc.filter((x) => x).length;
    const moves = motifMoves(cell.length, knobs.melody, rng, oct);
    const c0 = chordAt(ctx, 0), firstNote = ctx.notes.length ? ctx.notes[0].m : 33;
    const r0 = c0 ? c0.root : ctx.key.root;
    const start = snapIdx(lad, nearestIdx(lad, place(r0, firstNote)), [r0], 0);
    const startNote = lad[start];
    const idxOf = (b) => { const c = chordAt(ctx, b * 16); return nearestIdx(lad, place(c ? c.root : ctx.key.root, startNote)); };
    const bars0 = [];
    let question = null;
    for (let b = 0; b < bars; b++) {
      let on = cell.slice(), mv = moves.slice();
      const type = plan[b];
      if (type === 'v') {
        if (rng.chance(0.5) && on.length > 1) on = on.slice(0, -1);
        else mv[mv.length - 1] += rng.chance(0.5) ? 1 : -1;
      }
      const c = chordAt(ctx, b * 16), root = c ? c.root : ctx.key.root;
      const bStart = snapIdx(lad, start + idxOf(b) - nearestIdx(lad, place(r0, startNote)), [root], 0);
      let idxs;
      if (type === 'qa') {
        const qOn = on.filter((p) => p < 8), aOn = on.filter((p) => p >= 8);
        const q = barPhrase(W, b, bStart, qOn, mv, 'q', null);
        const a = barPhrase(W, b, q.length ? q[0] : bStart, aOn, mv.slice(qOn.length), 'a', null);
        idxs = q.concat(a);
      } else if (type === 'a' && question) {
        const half = Math.max(1, Math.floor(question.idxs.length / 2));
        const bump = knobs.melody > 0.3 && rng.chance(0.3) ? rng.int(1, 2) : 0;
        const fixed = question.idxs.slice(0, half).map((x) => clamp(x + bStart - question.start + bump, 0, lad.length - 1));
        idxs = barPhrase(W, b, bStart, on, mv, 'a', fixed);
      } else {
        idxs = barPhrase(W, b, bStart, on, mv, type === 'a' ? 'a' : 'q', null);
        if (type === 'q' && !question) question = { idxs, start: bStart };
      }
      on.forEach((p, j) => bars0.push({ s: b * 16 + p, m: lad[idxs[j]] }));
    }
    let ns = [];
    const hold = W.v2 && HOLD_GENRES.indexOf(ctx.genre) >= 0;
    bars0.forEach((x, i) => {
      const nx = bars0[i + 1], gap = (nx ? nx.s : ctx.steps + (bars0[0] ? bars0[0].s : 0)) - x.s;
      let l;
      if (hold) l = gap;
      else if (role === 'groove') l = twin ? (gap > 3 && rng.chance(0.5) ? gap - 1 : gap) : rng.chance(0.6) ? 1 : 2;
      else if (role === 'deep') l = gap;
      else l = gap > 2 && rng.chance(0.4) ? gap - 1 : gap;
      const p = x.s % 16;
      ns.push(mk(x.s, Math.max(1, Math.min(l, gap)), x.m, strong(p) ? 0.92 : 0.78 + 0.1 * rng.next()));
    });
    ns = sortNotes(ns);
    if (W.v2) ns = livingChanges(ns, ctx, rng, role, plan);
    const gp = role === 'groove' ? Math.max(0, knobs.density - 0.35) * 0.9 : role === 'catchy' ? Math.max(0, knobs.density - 0.35) * 0.45 : 0;
    if (gp > 0) {
      const add = [];
      for (const n of ns) {
        const t = n.s + 1;
        if (n.l >= 2 && t < ctx.steps && !strong(t % 16) && !startsAt(ns, t) && rng.chance(gp)) { n.l = 1; add.push(mk(t, 1, n.m, 0.3, { gh: true })); }
      }
      ns = sortNotes(ns.concat(add));
    }
    if (role !== 'deep') for (const n of ns) if (!n.gh && n.s % 4 !== 0 && n.m + 12 <= HI && rng.chance(role === 'groove' ? 0.08 : 0.05)) n.m += 12;
    if (ns.length && rng.chance(knobs.fills * (role === 'deep' ? 0.5 : 1))) {
      const st = ctx.steps - 4, pos = role === 'melodic' ? [0, 2, 3] : [2, 3];
      const target0 = ns[0].m;
      ns = ns.filter((n) => n.s < st + pos[0]);
      cutBefore(ns, st + pos[0]);
      const before = lastBefore(ns, st + pos[0]);
      const target = place(pcOf(target0), before ? before.m : target0), side = before && before.m > target ? 1 : -1;
      const dists = [2, 1].slice(0, pos.length - 1);
      pos.forEach((p, i) => {
        const last = i === pos.length - 1;
        const m = last ? target + side : scaleStep(ctx, target, side * dists[i]);
        const l = i === 0 && pos.length === 3 ? 2 : 1;
        ns.push(mk(st + p, l, m, 0.75 + 0.05 * i, last ? { ch: true } : null));
      });
      ns = sortNotes(ns);
    }
    return cutOverlaps(ns, false, ctx.steps);
  }
  function livingChanges(ns, ctx, rng, role, plan) {
    for (let b = 0; b < ctx.bars; b++) {
      if (b % 4 < 2 || !rng.chance(LIVING[role])) continue;
      const lastOfPhrase = b % 4 === 3 || b === ctx.bars - 1;
      const el = ns.filter((n) => n.s > b * 16 && n.s < b * 16 + 16 && editable(ctx, n.s) && !n.fixed && !n.sl && n.s < ctx.steps - 4 && (!lastOfPhrase || n.s % 16 < 8));
      if (el.length < 3) continue;
      const kind = rng.pick(['pickup', 'pickup', 'drop', 'late']), n = rng.pick(el);
      const i = ns.indexOf(n), prev = ns[i - 1], next = ns[i + 1];
      if (kind === 'pickup') {
        const t = n.s - 1;
        if (t % 4 !== 0 && (!prev || prev.s < t) && !startsAt(ns, t)) {
          const m = rng.chance(0.6) ? n.m : scaleStep(ctx, n.m, rng.chance(0.5) ? 1 : -1);
          cutBefore(ns, t);
          ns = sortNotes(ns.concat([mk(t, 1, m, 0.78)]));
        }
      } else if (kind === 'drop') {
        if (n.s % 4 !== 0 && prev && Math.floor(prev.s / 16) === b) {
          const end = next ? next.s : ctx.steps;
          ns = ns.filter((x) => x !== n);
          prev.l = Math.max(1, end - prev.s - (rng.chance(0.5) ? 1 : 0));
        }
      } else {
        const t = n.s + 1;
        if (n.s % 4 !== 0 && t % 4 !== 0 && (!next || next.s > t)) {
          n.s = t; n.l = Math.max(1, n.l - 1);
          if (prev && rng.chance(0.5)) prev.l = t - prev.s;
        }
      }
    }
    return sortNotes(ns);
  }

  /** The hook check of an idea (0..1). */
  function hookRate(notes, ctx, role, factor, v2) {
    const ns = sortNotes((notes || []).filter((n) => !n.gh && n.v > 0.5));
    if (!ns.length) return 0;
    const bars = ctx.bars, deep = role === 'deep';
    const target = (TARGET_NPB[role] || 5.5) * (isNum(factor) ? factor : 1);
    const dz = (ns.length / bars - target) / Math.max(1.5, 0.55 * target), dens = dexp(-dz * dz);
    const pos = (b) => barNotes(ns, b).map((n) => n.s);
    let motif = 0.8;
    if (bars > 1) { let bj = 0; for (let b = 1; b < bars; b++) bj = Math.max(bj, jaccard(pos(0), pos(b))); motif = win(bj, 0.5, 1, 0.35); }
    let turn;
    const lastBeat = (b) => barNotes(ns, b).filter((n) => n.s >= 12).map((n) => n.s + ':' + n.m).join(',');
    if (bars > 1) {
      const f = barNotes(ns, 0), l = barNotes(ns, bars - 1);
      const alike = 0.5 * jaccard(f.map((n) => n.s), l.map((n) => n.s)) + 0.5 * jaccard(f.map((n) => n.s + ':' + n.m), l.map((n) => n.s + ':' + n.m));
      turn = alike < 0.9 ? 1 : 0.6;
      if (v2 && lastBeat(0) === lastBeat(bars - 1)) turn = Math.min(turn, 0.6);
    } else turn = 0.85;
    const pitches = new Set(ns.map((n) => n.m)).size;
    const palette = deep ? win(pitches, 1, 4, 3) : win(pitches, 2, 6, 2);
    let contour = 0.9;
    if (!deep) {
      const ps = ns.map((n) => n.m), rg = Math.max(...ps) - Math.min(...ps);
      const mv = [];
      for (let i = 1; i < ns.length; i++) { const d = Math.abs(ns[i].m - ns[i - 1].m); mv.push(d <= 3 || d === 5 || d === 7 || d === 12 ? 1 : 0); }
      contour = win(rg, 5, 14, 5) * (0.5 + 0.5 * win(mv.length ? mean(mv) : 1, 0.5, 1, 0.35));
    }
    const last = ns[ns.length - 1], lc = chordAt(ctx, last.s);
    const ending = pcOf(last.m) === ctx.key.root ? 1 : lc && pcOf(last.m) === lc.root ? 0.95 : lc && lc.tones.length >= 3 && pcOf(last.m) === lc.tones[2] ? 0.85 : 0.6;
    const weak = ns.filter((n) => !strong(n.s % 16)).length / ns.length;
    const groove = deep ? win(weak, 0, 0.5, 0.3) : win(weak, 0.25, 0.65, 0.3);
    const dl = Math.min(8, new Set(ns.map((n) => n.l)).size);
    const lengths = dl >= 3 ? 1 : dl === 2 ? 0.9 : 0.7;
    let gap = 0;
    ns.forEach((n, i) => { const nx = ns[i + 1]; const g = (nx ? nx.s : ctx.steps + ns[0].s) - (n.s + n.l); gap = Math.max(gap, g); });
    const space = gap >= 4 ? 1 : gap >= 2 ? 0.85 : 0.6;
    let run = 1, longest = 1;
    for (let i = 1; i < ns.length; i++) { run = ns[i].m === ns[i - 1].m ? run + 1 : 1; longest = Math.max(longest, run); }
    const variety = deep ? win(longest, 1, 3, 4) : win(longest, 1, 4, 4);
    let withC = 0, hit = 0;
    for (let b = 0; b < bars; b++) {
      const c = chordAt(ctx, b * 16);
      if (!c) continue;
      withC++;
      const f = ns.find((n) => n.s >= b * 16 - 2 && n.s <= b * 16 + 4);
      if (f && pcOf(f.m) === c.root) hit++;
    }
    const roots = withC ? win(hit / withC, 0.75, 1, 0.5) : 1;
    const parts = [[dens, 1], [motif, 1.2], [turn, 0.6], [palette, 0.7], [contour, 0.7], [ending, 0.8], [groove, 1], [lengths, 0.4], [space, 0.6], [variety, 0.7], [roots, 1.4]];
    let t = 0, w = 0;
    for (const [x, wt] of parts) { t += x * wt; w += wt; }
    return t / w;
  }
  function rootMisses(ns, ctx, v2) {
    let tw = 0, miss = 0;
    const real = ns.filter((n) => !n.gh);
    for (let b = 0; b < ctx.bars; b++) {
      const B = b * 16, c = chordAt(ctx, B);
      if (!c) continue;
      const p = b > 0 ? chordAt(ctx, B - 1) : null;
      const w = b > 0 && p && p.root === c.root && p.q === c.q ? 0.5 : 1;
      tw += w;
      const f = real.find((n) => n.s >= B && n.s < B + 4) || real.find((n) => n.s >= B - 2 && n.s < B);
      let ok = f && pcOf(f.m) === c.root;
      if (!ok && v2) ok = real.some((n) => n.s >= B - 2 && n.s < B && n.s + n.l > B && pcOf(n.m) === c.root);
      if (!ok) miss += w;
    }
    return tw ? miss / tw : 0;
  }
  function chordChanges(ctx) {
    const out = [];
    for (let s = 1; s < ctx.steps; s++) {
      const a = chordAt(ctx, s - 1), b = chordAt(ctx, s);
      if (b && (!a || a.root !== b.root || a.q !== b.q)) out.push(s);
    }
    return out;
  }
  function pushLandings(notes, ctx) {
    const ns = sortNotes(copyNotes(notes));
    for (const B of chordChanges(ctx)) {
      const c = chordAt(ctx, B);
      const pushed = ns.find((n) => n.s >= B - 2 && n.s < B && n.s + n.l > B && pcOf(n.m) === c.root);
      if (!pushed) continue;
      const nx = ns.find((n) => n.s > B && n.s < B + 4);
      if (nx && editable(ctx, nx.s) && !nx.fixed && !isChordTone(ctx, nx.m, nx.s)) nx.m = nearestChordTone(ctx, nx.m, nx.s);
    }
    return ns;
  }
  function chordWalks(notes, ctx, rng) {
    const ns = sortNotes(copyNotes(notes));
    for (const C of chordChanges(ctx)) {
      const land = ns.find((n) => n.s >= C && n.s < C + 4);
      if (!land) continue;
      const cand = ns.filter((n) => n.s >= C - 4 && n.s < C && !strong(n.s % 16) && editable(ctx, n.s) && !n.fixed && !n.sl && n.s + n.l <= C);
      const w = cand[cand.length - 1];
      if (!w) continue;
      let d = land.m - w.m;
      if (Math.abs(d) > 7 && Math.abs(d) !== 12) { const m2 = w.m + 12 * sign(d); if (m2 >= LO && m2 <= HI) w.m = m2; }
      d = land.m - w.m;
      if (Math.abs(d) >= 3 && Math.abs(d) !== 12 && rng.chance(0.3)) w.m = rng.chance(0.7) ? scaleStep(ctx, land.m, -sign(d)) : land.m - 1;
    }
    return ns;
  }
  /** A few words on an idea card. */
  function describeIdea(notes, bars) {
    const ns = sortNotes((notes || []).filter((n) => n && isNum(n.m)));
    if (!ns.length) return 'empty';
    bars = clamp(Math.round(bars) || Math.max(1, Math.ceil((ns[ns.length - 1].s + 1) / 16)), 1, 32);
    const w = [], npb = ns.length / bars;
    w.push(npb <= 3 ? 'sparse' : npb >= 8 ? 'busy' : 'medium');
    const off = ns.filter((n) => n.s % 4 !== 0).length / ns.length;
    w.push(off > 0.55 ? 'off the beat' : off < 0.2 ? 'on the beat' : 'some syncopation');
    const pu = ns.filter(pushLike).length;
    if (pu) w.push(pu === 1 ? 'one push' : pu + ' pushes');
    const pcs = new Set(ns.map((n) => pcOf(n.m))).size;
    if (pcs === 1) w.push('one note');
    else if (pcs === 2) w.push('roots and 5ths');
    else {
      const mv = [];
      for (let i = 1; i < ns.length; i++) mv.push(Math.abs(ns[i].m - ns[i - 1].m));
      w.push(mean(mv) <= 2.5 ? 'stepwise' : 'leaps');
    }
    let oj = 0;
    for (let i = 1; i < ns.length; i++) if (Math.abs(ns[i].m - ns[i - 1].m) === 12) oj++;
    if (oj) w.push(oj === 1 ? 'an octave jump' : oj + ' octave jumps');
    const gh = ns.filter((n) => n.gh).length;
    if (gh) w.push(gh + (gh > 1 ? ' ghosts' : ' ghost'));
    if (bars >= 2 && jaccard(barNotes(ns, 0).map((n) => n.s), barNotes(ns, 1).map((n) => n.s)) >= 0.7) w.push('repeats');
    return w.join(', ');
  }

  const roleStyle = (role) => (role === 'deep' ? 'minimal' : role === 'melodic' ? 'melodic' : 'groove');
  /** One try of an idea: written, fitted to the user's locks, shaped and rated. */
  function ideaTry(ctx, role, twin, k, base, W) {
    const rng = new Rng(hashSeed(base, twin ? 'idea-twin' : 'idea', role, k));
    const info = IDEA_ROLES.find((r) => r.id === role), kn = Object.assign({}, W.knobs);
    for (const key in info.off) kn[key] = clamp(kn[key] + info.off[key], 0, 1);
    let factor = 1;
    if (twin) { kn.density = clamp(kn.density - 0.4, 0, 1); factor = 0.5; }
    if (role === 'catchy') {
      kn.melody = clamp(kn.melody + rng.range(-0.1, 0.25), 0, 1);
      kn.density = clamp(kn.density + rng.range(-0.12, 0.12), 0, 1);
      kn.rhythm = clamp(kn.rhythm + rng.range(-0.12, 0.18), 0, 1);
    }
    const a = W.a, v2 = W.v2, hold = v2 && HOLD_GENRES.indexOf(ctx.genre) >= 0;
    let ns = hookWrite(ctx, role, kn, rng, { v2, twin });
    ns = ns.filter((n) => editable(ctx, n.s)).concat(ctx.notes.filter((u) => !editable(ctx, u.s)).map(copyNote));
    ns = repair(ns, ctx, ctx.preserve);
    if (ctx.preserve.anchors) ns = repair(preserveOpts(ns, Object.assign({}, ctx, { preserve: { anchors: true } })), ctx, ctx.preserve);
    ns = kickRelation(ns, ctx);
    if (!ctx.kickRel) {
      if (!hold) ns = pocketTidy(ns, ctx, rng);
      if (role !== 'deep' && ctx.rhythmAmt !== 0) ns = pushes(ns, ctx, rng, role === 'groove' ? Math.max(a, 0.7) : a);
    }
    if (ctx.drums) ns = repair(grooveSnap(ns, ctx, rng, a, false), ctx, ctx.preserve);
    if (ctx.hf > 0) ns = humanShape(ns, ctx, rng, ctx.hf, hold);
    if (v2) {
      ns = chordWalks(pushLandings(ns, ctx), ctx, rng);
      if (ctx.genre === 'tech') for (const n of ns) if (editable(ctx, n.s)) n.l = Math.min(n.l, rng.chance(0.8) ? 3 : 4);
    }
    const hook = hookRate(ns, ctx, role, factor, v2);
    const sc = score(ns, ctx, roleStyle(role), a, false);
    const real = ns.filter((n) => !n.gh).length, wanted = W.wanted[role] * (twin ? 0.5 : 1);
    const miss = Math.max(0, Math.abs(dlog2(Math.max(1, real) / wanted)) - (0.35 + 0.5 * a));
    let total = 0.55 * hook + 0.45 * sc.total - 0.3 * miss;
    if (ctx.drums) total += 0.35 * (grooveFit(ns, ctx.drums) - 0.5);
    if (v2) {
      total -= W.rootW * rootMisses(ns, ctx, true) + 0.5 * kickMask(ns, ctx);
      if (ctx.hf > 0) total += ctx.hf * 0.6 * (humanFit(humanStats(ns, ctx), twin ? DENS_F[role] * factor : undefined) - 0.6);
      const ok = OFF_KICK[ctx.genre];
      if (ok && ctx.kick && role !== 'deep') {
        const starts = [...new Set(ns.filter((n) => !n.gh).map((n) => n.s))];
        const x = (starts.length ? starts.filter((s) => ctx.kick[s % 16]).length / starts.length : 0) - ok[0];
        total -= x > 0 ? ok[1] * x : ok[1] * 0.5 * Math.abs(x);
      }
      const T = ideaTasteTerm(ctx, ns, role, twin);
      if (T !== null) total += T;
    }
    return { ns, total, parts: sc.parts, hook, role, twin, sig: signature(ns) };
  }
  /** "Generate 8 ideas": new lines written from the user's line in four roles. */
  function ideaCards(line, opts) {
    const t0 = Date.now();
    opts = opts || {};
    const ctx = makeContext(line, Object.assign({}, opts, { ranking: 'composer' }));
    if (!ctx.notes.length) return { variations: [], ctx: summary(ctx), ms: 0 };
    const v2 = opts.ideaPick === 'v2';
    const a = isNum(opts.amount) ? clamp(opts.amount, 0, 1) : 0.5;
    const count = countOf(opts);
    const base = baseOf(opts);
    const tries = isNum(opts.tries) && opts.tries >= 1 ? Math.round(opts.tries) : v2 ? 30 : 10;
    const own = ctx.notes.filter((n) => !n.gh).length, bars = ctx.bars;
    const mult = { catchy: 1, groove: 1.25, melodic: 1.4, deep: 0.6 }, wanted = {};
    for (const r of IDEA_ROLES) {
      let w = Math.max(r.id === 'deep' ? bars : 1.5 * bars, own * mult[r.id]);
      if (ctx.hf > 0) {
        const tg = bars * 6 * (r.id === 'deep' ? 0.6 : r.id === 'melodic' ? 1.15 : 1);
        w = dexp(dlog(w) * (1 - 0.5 * ctx.hf) + dlog(tg) * 0.5 * ctx.hf);
      }
      wanted[r.id] = w;
    }
    const W = { knobs: lineKnobs(ctx, a), a, v2, wanted, rootW: isNum(opts.rootW) ? opts.rootW : 0.5 };
    const nearW = isNum(opts.nearW) ? opts.nearW : 0.5;
    const slots = [];
    for (let i = 0; i < count; i++) slots.push(IDEA_ROLES[i % 4].id);
    const lists = {};
    for (const r of IDEA_ROLES) {
      if (slots.indexOf(r.id) < 0) continue;
      const byTotal = (xs) => msort(xs, (x, y) => y.total - x.total);
      const main = [];
      for (let k = 0; k < tries; k++) main.push(ideaTry(ctx, r.id, false, k, base, W));
      lists[r.id] = { main: byTotal(main), twin: null };
      if (v2 && slots.filter((x) => x === r.id).length >= 2 && r.id !== 'deep') {
        const tw = [];
        for (let k = 0; k < tries; k++) tw.push(ideaTry(ctx, r.id, true, k, base, W));
        lists[r.id].twin = byTotal(tw);
      }
    }
    const userSig = signature(ctx.notes), excluded = excludedLines(opts, ctx);
    const chosen = [], used = new Set(), nth = {};
    const nearness = (t) => { let m = 0; for (const l of excluded.concat(chosen.map((c) => c.ns))) m = Math.max(m, lineSim(l, t.ns, ctx)); return m; };
    for (const role of slots) {
      nth[role] = (nth[role] || 0) + 1;
      const L = lists[role], list = nth[role] === 2 && L.twin ? L.twin : L.main;
      let pick = null;
      if (v2) {
        let bv = -Infinity;
        for (const t of list) {
          if (used.has(t) || t.sig === userSig) continue;
          const nr = nearness(t);
          if (nr >= 0.95) continue;
          const v = t.total - nearW * nr;
          if (v > bv) { bv = v; pick = t; }
        }
      } else {
        pick = list.find((t) => !used.has(t) && t.sig !== userSig && lineSim(ctx.notes, t.ns, ctx) <= 0.985 && nearness(t) < 0.8)
          || list.find((t) => !used.has(t) && nearness(t) < 0.95) || null;
      }
      if (!pick) continue;
      used.add(pick);
      chosen.push(Object.assign({}, pick, { n: nth[role], ns: pick.ns }));
    }
    // thinning: a card far busier than its role wants loses its weakest notes
    const realCount = (ns) => ns.filter((n) => !n.gh).length;
    // ghosts go first, then the weakest positions, the later note first; downbeats and locked steps stay
    const thin = (c, limit) => {
      let ns = sortNotes(copyNotes(c.ns));
      const order = msort(ns.map((n, i) => ({ n, i })).filter((x) => editable(ctx, x.n.s) && x.n.s % 16 !== 0),
        (x, y) => ((y.n.gh ? 1 : 0) - (x.n.gh ? 1 : 0)) || (metricW(x.n.s % 16) - metricW(y.n.s % 16)) || (y.i - x.i));
      for (const x of order) {
        if (!x.n.gh && realCount(ns) <= limit) break;
        ns = ns.filter((n) => n !== x.n);
      }
      c.ns = repair(ns, ctx, ctx.preserve);
    };
    for (const c of chosen) {
      if (c.role === 'deep') continue;
      const lim = Math.ceil(W.wanted[c.role] * (c.twin ? 0.5 : 1) * (1.5 + 0.8 * a));
      if (realCount(c.ns) > lim) thin(c, lim);
    }
    const others = chosen.filter((c) => c.role !== 'deep').map((c) => realCount(c.ns));
    if (others.length) for (const c of chosen) if (c.role === 'deep') { const lim = Math.max(2, Math.min(...others) - 1); if (realCount(c.ns) > lim) thin(c, lim); }
    const variations = chosen.map((c) => {
      const info = IDEA_ROLES.find((r) => r.id === c.role), seed = hashSeed(base, 'idea-card', c.role, c.n);
      const notes = outLine(c.ns), sim = lineSim(ctx.notes, c.ns, ctx);
      return {
        id: seed.toString(36), seed, style: roleStyle(c.role), idiom: null, role: c.role, twin: !!c.twin, section: ctx.section || 'all',
        amount: opts.amount, name: info.name + (c.n > 1 ? ' ' + c.n : ''), notes, score: r2(c.total),
        parts: Object.assign({}, c.parts, { hook: c.hook, sim }),
        why: info.name + ': ' + (c.twin ? 'the roomy one, fewer notes that ring on' : info.says) + ' · ' + describeIdea(notes, bars), fill: false,
      };
    });
    return { variations, notice: null, ctx: summary(ctx), ms: Date.now() - t0 };
  }


  // ---- noteVary ----
  // Per-note variation, bit-identical to the native twin: every step is one
  // single-precision operation (Math.fround) on single-precision constants.
  (function () {
    const f = Math.fround;
    const C = {
      n2: f(2), n1: f(1), c12: f(1.2), c05: f(0.5), c03: f(0.3), c07: f(0.7),
      c035: f(0.35), c016: f(0.16), c022: f(0.22), c08: f(0.8), c06: f(0.6), c04: f(0.4),
      inv24: f(5.9604644775390625e-8)
    };
    function vmix(x) {
      x = x >>> 0;
      x = (x ^ (x >>> 16)) >>> 0;
      x = Math.imul(x, 0x7FEB352D) >>> 0;
      x = (x ^ (x >>> 15)) >>> 0;
      x = Math.imul(x, 0x846CA68B) >>> 0;
      x = (x ^ (x >>> 16)) >>> 0;
      return x;
    }
    function flag(s, k) { return s[k] === undefined ? true : !!s[k]; }
    function neutral() { return { tone: 0, drive: 0, len: 1, pick: 1, oct: 0, slide: false }; }
    function noteVary(settings, step) {
      const s = settings || {};
      const r = neutral();
      const amt = f(Number(s.amt));
      step = step | 0;
      if (!(amt >= 0) || step < 0) return r;
      const a = amt < 1 ? amt : C.n1;
      if (a <= 0 || !s.on) return r;
      const seed = Number(s.seed) | 0;
      let h = vmix(((Math.imul(step, 0x9E3779B9) >>> 0) + (Math.imul(seed, 0x85EBCA6B) >>> 0) + 0x2545F491) >>> 0);
      const u = [0];
      for (let k = 1; k <= 8; k++) {
        h = vmix((h + 0x6D2B79F5) >>> 0);
        u.push(f((h >>> 8) * C.inv24));
      }
      const onTheOne = step % 16 === 0;
      if (flag(s, 'tone')) {
        const x = f(f(C.n2 * u[1]) - C.n1);
        const t = x >= 0 ? f(Math.sqrt(x)) : -f(Math.sqrt(-x));
        r.tone = f(f(C.c12 * a) * t);
      }
      if (flag(s, 'drive') && u[2] < f(C.c05 * a)) r.drive = f(f(C.c03 + f(C.c07 * u[3])) * a);
      if (flag(s, 'len') && !onTheOne && u[4] < f(C.c05 * a)) r.len = f(C.c03 + f(C.c035 * u[5]));
      if (flag(s, 'oct') && !onTheOne && u[6] < f(C.c016 * a)) r.oct = 12;
      if (flag(s, 'slide') && u[7] < f(C.c022 * a)) r.slide = true;
      r.pick = f(f(C.c06 + f(f(C.c08 * u[8]) * a)) + f(f(C.n1 - a) * C.c04));
      return r;
    }
    TarnwellEngine.noteVary = noteVary;
    TarnwellEngine.noteVaryMix = vmix;
  })();
  // ---- end noteVary ----

  Object.assign(TarnwellEngine, {
    SCALES, SCALE_NAMES, PC, LO, HI, STYLES, STYLE_IDS, MB_BARS, GENRES, IDIOMS, PRIOR, BASELINE: PRIOR,
    hashSeed, Rng,
    detectKey, detectKeyFull, keyFromChroma, songKeyFromChords, inferChords, parseChords, chordsFromNotes, chordsFromChroma,
    chordsOnBeats, songCycle, chordFromWeights, chordScore, chordName, diatonicChords, makeChord, triadOn, chordCuts, chordIn,
    chordAtStep, chordsOutside, snapToKey, noteName,
    SECTIONS, IDEA_ROLES, HUMAN_FEEL, HF_GAIN, HF_LOW,
    makeContext, generate, generateOne, repair, score, lineSim, musicalParts, character, corpusLL, kickMask, motifScore, spaceScore,
    kickOverlap, grooveFit, composePhrase, drumGroove, grooveSnap, humanFit, humanStats,
    kickPocket: pocketTidy, splitChange: pushes, styleMove: styleFn,
    ideaCards, hookWrite, hookRate, describeIdea,
  });

  if (typeof module === 'object' && module && module.exports) module.exports = TarnwellEngine;
  root.TarnwellEngine = TarnwellEngine;
})(typeof globalThis !== 'undefined' ? globalThis : this);
