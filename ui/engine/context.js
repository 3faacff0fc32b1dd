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
      simUser: null,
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
