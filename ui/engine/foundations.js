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
  /** mean(xs.map(f)) without the list. */
  const meanOf = (xs, f) => { let t = 0; for (let i = 0; i < xs.length; i++) t += f(xs[i], i); return xs.length ? t / xs.length : 0; };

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
  function sortNotes(notes) {
    // Most lines arrive sorted but for a few notes added at the end: the sorted run is kept and the
    // rest, sorted, merged into it (the run first on ties), which is the order a stable sort of the
    // whole gives whenever starts and velocities are plain numbers; other lines take msort.
    const n = notes.length;
    let p = n;
    for (let i = 0; i < n; i++) {
      const x = notes[i];
      if (!x || !isNum(x.s) || !(x.v === undefined || isNum(x.v))) return msort(notes, byStart);
      if (p === n && i && byStart(x, notes[i - 1]) < 0) p = i;
    }
    if (p === n) return notes.slice();
    const tail = msort(notes.slice(p), byStart), out = new Array(n);
    let i = 0, j = 0, k = 0;
    while (i < p && j < tail.length) out[k++] = byStart(tail[j], notes[i]) < 0 ? tail[j++] : notes[i++];
    while (i < p) out[k++] = notes[i++];
    while (j < tail.length) out[k++] = tail[j++];
    return out;
  }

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

  // Every working note has the same fields in the same order (a field a note does not use is
  // undefined), so the engine's code sees one kind of object. These are all the fields a note of the
  // engine carries; other fields of a given line are read by nothing and are not copied.
  /** A note the engine writes. */
  function mk(s, l, m, v, extra) {
    const n = { s, l: Math.max(1, l), m, v: clamp(v, 0.15, 1), sl: false, nd: 0, gh: undefined, ch: undefined, o: -1, lk: undefined, fixed: undefined };
    if (extra) for (const k in extra) n[k] = extra[k];
    return n;
  }
  const copyNote = (n) => ({ s: n.s, l: n.l, m: n.m, v: n.v, sl: n.sl, nd: n.nd, gh: n.gh, ch: n.ch, o: n.o, lk: n.lk, fixed: n.fixed });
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
