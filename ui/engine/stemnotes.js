  // ===== Notes from a stem analysis (seconds) as a line, and where a loop sits in its file =====

  // Our own sine, cosine and arc tangent, for the same reason as dexp and dlog: the engines'
  // Math.sin/cos/atan2 may differ in the last bit. Plain arithmetic and Math.sqrt are exact everywhere.
  const TWO_PI = 6.283185307179586;
  /** sin and cos of x in -pi..pi by their series. */
  function dsincos(x) {
    let s = 0, c = 0, term = 1;
    for (let k = 0; k < 40; k++) {
      if (k % 2 === 0) c += (k % 4 === 0 ? 1 : -1) * term;
      else s += (k % 4 === 1 ? 1 : -1) * term;
      term *= x / (k + 1);
    }
    return [s, c];
  }
  function datan(x) {
    // Halve the angle until the series converges fast: atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))).
    let scale = 1;
    while (Math.abs(x) > 0.2 && scale < 1e18) { x = x / (1 + Math.sqrt(1 + x * x)); scale *= 2; }
    let sum = 0, term = x;
    for (let i = 1; i < 40; i += 2) { sum += term / i; term *= -x * x; }
    return sum * scale;
  }
  function datan2(y, x) {
    if (x > 0) return datan(y / x);
    if (x < 0) return datan(y / x) + (y >= 0 ? Math.PI : -Math.PI);
    return y > 0 ? Math.PI / 2 : y < 0 ? -Math.PI / 2 : 0;
  }

  /** The tuning offset the notes share: the circular mean of their fractional pitches, or 0. */
  function sharedTuning(notes) {
    const fr = notes.filter((n) => isNum(n.mf)).map((n) => n.mf - Math.round(n.mf));
    if (fr.length < 3) return 0;
    let ss = 0, cc = 0;
    for (const f of fr) { const [s, c] = dsincos(TWO_PI * f); ss += s; cc += c; }
    if (ss === 0 && cc === 0) return 0;
    const off = datan2(ss, cc) / TWO_PI;
    return Math.abs(off) >= 0.1 ? off : 0;
  }
  const stemNote = (n) => n && isNum(n.t0) && isNum(n.m) && n.t0 >= 0;

  /** Tuning taken out, notes far below their loud neighbours dropped, every start 15 ms earlier. */
  function cleanStemNotes(notes, bpm) {
    const ns = (Array.isArray(notes) ? notes : []).filter(stemNote).map((n) => Object.assign({}, n));
    const off = sharedTuning(ns);
    if (off) for (const n of ns) { if (isNum(n.mf)) { n.mf -= off; n.m = Math.round(n.mf); } }
    const span = 2 * 4 * 60 / (isNum(bpm) && bpm > 0 ? bpm : 120);
    const kept = ns.filter((n) => {
      if (!isNum(n.db)) return true;
      let loud = -Infinity;
      for (const x of ns) if (isNum(x.db) && Math.abs(x.t0 - n.t0) <= span) loud = Math.max(loud, x.db);
      return n.db >= loud - 18;
    });
    for (const n of kept) {
      const was = n.t0;
      n.t0 = Math.max(0, was - 0.015);
      if (isNum(n.t1)) n.t1 = Math.max(n.t0, n.t1);
    }
    return kept;
  }

  /** Stem notes as a line of 16ths from t0 (cleaned first); without t0, from the first note, as heard. */
  function fromStemNotes(notes, bpm, bars, t0) {
    const tempo = isNum(bpm) && bpm > 0 ? bpm : 120, step = 60 / tempo / 4;
    let ns = (Array.isArray(notes) ? notes : []).filter(stemNote);
    if (!ns.length) return [];
    let from;
    if (isNum(t0)) { ns = cleanStemNotes(ns, tempo); from = t0; } else from = Math.min(...ns.map((n) => n.t0));
    return quantize(ns.map((n) => ({
      start: (n.t0 - from) / step, end: isNum(n.t1) ? (n.t1 - from) / step : undefined, m: n.m,
      v: clamp(0.6 + (isNum(n.db) ? n.db : 0) / 40, 0.35, 1), slide: n.slide === true,
    })), bars, 2);
  }

  const LOOP_BARS = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32];
  /** How well a tempo fits: the bars whose whole length comes closest to the duration, and how close (relative). */
  function tempoFit(bpm, duration) {
    let best = null;
    for (const bars of LOOP_BARS) {
      const err = Math.abs((bars * 240) / bpm - duration) / duration;
      if (!best || err < best.err) best = { bpm, bars, err };
    }
    return best;
  }
  /** Tempos written in a file name: a 2-3 digit number before "bpm" first, then any 2-3 digit number; 60..200 only. */
  function nameTempos(name) {
    if (typeof name !== 'string') return [];
    const text = name.slice(0, 400), out = [];
    const add = (x) => { const v = Number(x); if (v >= 60 && v <= 200 && out.indexOf(v) < 0) out.push(v); };
    for (const m of text.matchAll(/(?:^|\D)(\d{2,3})\s*bpm/gi)) add(m[1]);
    for (const m of text.matchAll(/(?:^|\D)(\d{2,3})(?=\D|$)/g)) add(m[1]);
    return out;
  }
  /** A loop's tempo and bars from its length, or where the first bar line sits when the file is not a loop. */
  function stemPlacement(notes, duration, name, hostTempo, heardTempo) {
    const host = isNum(hostTempo) && hostTempo > 0 ? hostTempo : null, heard = isNum(heardTempo) && heardTempo > 0 ? heardTempo : null;
    if (isNum(duration) && duration > 0) {
      let best = host ? tempoFit(host, duration) : null;
      for (const t of nameTempos(name).concat(heard ? [heard] : [])) {
        const f = tempoFit(t, duration);
        if (!best || f.err < best.err - 0.005) best = f;
      }
      if (best && best.err <= 0.03) return { bpm: best.bpm, bars: best.bars, t0: 0, loop: true };
    }
    const bpm = host || heard || 120, bar = 240 / bpm;
    const starts = (Array.isArray(notes) ? notes : []).filter(stemNote).map((n) => n.t0);
    const first = starts.length ? Math.min(...starts) : 0;
    return { bpm, bars: 0, t0: Math.floor(first / bar + 1e-9) * bar, loop: false };
  }

  Object.assign(TarnwellEngine, { cleanStemNotes, fromStemNotes, stemPlacement });
