  // ===== Study profiles and taste: clips read from library files, learned tables, the bounded nudges =====

  /** Weights of the cards a user exports, keeps, refines, comps or makes the original. */
  const IMPLICIT = Object.freeze({ exported: 0.6, kept: 0.6, refined: 0.35, comped: 0.5, made_original: 0.6 });
  const LEARN_CAP = 0.12, LEARN_MAX_STRENGTH = 0.6, TASTE_CAP = 0.04, IDEA_TASTE_CAP = 0.08;
  const r3 = (x) => Math.round(x * 1000) / 1000;
  const fileWord = (n) => n + (n === 1 ? ' file' : ' files');

  // ---- reading clips from a library file ----

  const INSTRUMENT_WORDS = /piano|\bkeys?\b|pad|lead|string|vox|vocal|chord|organ|melody|guitar|brass|flute/i;
  /** Onsets rounded to 1/64 quarter, so one chord's notes share an onset. */
  const onsetOf = (q) => Math.round(q * 64) / 64;
  function medianOf(xs) {
    if (!xs.length) return 0;
    const s = xs.slice().sort((a, b) => a - b), k = s.length >> 1;
    return s.length % 2 ? s[k] : (s[k - 1] + s[k]) / 2;
  }
  const trackNotes = (t) => (Array.isArray(t.notes) ? t.notes.filter((n) => Array.isArray(n) && isNum(n[0]) && isNum(n[1]) && isNum(n[2])) : []);
  const trackKeyOf = (t) => t.index + ':' + t.channel;

  /** The tracks that may hold the bass, best first: {key, label, score, median, perOnset, track}. */
  function bassCandidates(item) {
    const out = [];
    const tracks = item && Array.isArray(item.tracks) ? item.tracks : [];
    tracks.forEach((t, order) => {
      if (!t || t.drum) return;
      const ns = trackNotes(t);
      if (!ns.length) return;
      const name = typeof t.name === 'string' ? t.name : '';
      const program = isNum(t.program) ? t.program : -1;
      const median = medianOf(ns.map((n) => n[2]));
      const perOnset = ns.length / new Set(ns.map((n) => onsetOf(n[0]))).size;
      const bassName = /bass/i.test(name);
      let score = 0;
      if (program >= 32 && program <= 39) score += 120;
      if (bassName) score += 80;
      if (median >= 24 && median <= 55) score += 35;
      if (perOnset <= 1.15) score += 25;
      if (!bassName && INSTRUMENT_WORDS.test(name)) score -= 60;
      score -= 2 * Math.max(0, median - 52);
      const label = (name || 'Track ' + (t.index + 1)) + ' · ch ' + t.channel + (program >= 0 ? ' · prog ' + (program + 1) : '');
      out.push({ key: trackKeyOf(t), label, score, median, perOnset, order, track: t });
    });
    return msort(out, (a, b) => (b.score - a.score) || (a.order - b.order));
  }

  /** The bass notes of a track on the 16th grid, from the first bar that holds a note. */
  function gridNotes(t) {
    const byOnset = new Map();
    for (const n of trackNotes(t)) {
      const q = onsetOf(n[0]), was = byOnset.get(q);
      if (!was || n[2] < was[2]) byOnset.set(q, n);
    }
    const onsets = [...byOnset.keys()].sort((a, b) => a - b);
    if (!onsets.length) return { notes: [], firstBar: 0 };
    const firstBar = Math.floor(onsets[0] / 4);
    const notes = [];
    onsets.forEach((q, i) => {
      const n = byOnset.get(q);
      const step = (n[0] - 4 * firstBar) * 4, s = Math.round(step);
      if (s < 0) return;
      const until = i + 1 < onsets.length ? Math.min(n[1], onsets[i + 1]) : n[1];
      const note = { s, l: Math.max(1, Math.round((until - 4 * firstBar) * 4 - step)), m: n[2], v: clamp((isNum(n[3]) ? n[3] : 100) / 127, 0.05, 1) };
      const nd = clamp(Math.round((step - s) * 100) / 100, -0.5, 0.5);
      if (nd !== 0) note.nd = nd;
      if (notes.length && notes[notes.length - 1].s === s) return;
      notes.push(note);
    });
    for (let i = 0; i + 1 < notes.length; i++) notes[i].l = Math.max(1, Math.min(notes[i].l, notes[i + 1].s - notes[i].s));
    return { notes, firstBar };
  }

  function kickSteps(item, firstBar) {
    const set = new Set();
    for (const t of item.tracks || []) {
      if (!t || !t.drum) continue;
      for (const n of trackNotes(t)) {
        if (n[2] !== 35 && n[2] !== 36) continue;
        const s = Math.round((n[0] - 4 * firstBar) * 4);
        if (s >= 0) set.add(s);
      }
    }
    return [...set].sort((a, b) => a - b);
  }

  /**
   * The clips of [from, from + bars * 16) windows in order, from notes and kick steps sorted by
   * step: one pass over both lists however many windows a long file has.
   */
  function cutClips(notes, kick, windows) {
    let i = 0, k = 0;
    return windows.map(({ from, bars, part }) => {
      const end = from + bars * 16, ns = [], ks = [];
      while (i < notes.length && notes[i].s < from) i++;
      for (; i < notes.length && notes[i].s < end; i++) { const n = notes[i]; ns.push(Object.assign({}, n, { s: n.s - from, l: Math.min(n.l, end - n.s) })); }
      while (k < kick.length && kick[k] < from) k++;
      for (; k < kick.length && kick[k] < end; k++) ks.push(kick[k] - from);
      return { part, bars, notes: ns, kick: ks };
    });
  }

  /**
   * The clips of a library file with the chosen track ("index:channel"), or the best bass track:
   * {status "ok" | "review" | "rejected", reason, trackKey, trackOptions, clips, bars, notes, kick}.
   */
  function clipsFromMidi(item, chosenKey) {
    const out = (status, reason, extra) => Object.assign({ status, reason, trackKey: '', trackOptions: [], clips: [], bars: 0, notes: 0, kick: false }, extra || {});
    if (!item || typeof item !== 'object') return out('rejected', 'Not a MIDI file.');
    if (typeof item.error === 'string' && item.error) return out('rejected', item.error);
    for (const ts of Array.isArray(item.timeSigs) ? item.timeSigs : []) {
      if (Array.isArray(ts) && isNum(ts[1]) && isNum(ts[2]) && !(ts[1] === 4 && ts[2] === 4)) {
        return out('rejected', 'In ' + ts[1] + '/' + ts[2] + '. Study in 0.2 is for 4/4 only.');
      }
    }
    const cands = bassCandidates(item);
    if (!cands.length) return out('rejected', 'No pitched notes found.');
    const options = cands.slice(0, 8).map((c) => ({ key: c.key, label: c.label }));
    const chosen = typeof chosenKey === 'string' && chosenKey ? chosenKey : null;
    let pick = cands[0], status = 'ok', reason = '';
    if (chosen) {
      const c = cands.find((x) => x.key === chosen);
      if (c) pick = c;
      else if ((item.tracks || []).some((t) => t && trackKeyOf(t) === chosen)) return out('rejected', 'The chosen track has no notes.', { trackKey: chosen, trackOptions: options });
    } else if (pick.median > 60) {
      status = 'review'; reason = 'No clear bass part (everything is high). Pick the bass track.';
    } else if (cands.slice(1).some((c) => c.median < 58 && c.score > pick.score - 25)) {
      status = 'review'; reason = 'More than one possible bass part. Pick the bass track.';
    } else if (pick.perOnset > 1.6) {
      status = 'review'; reason = 'The bass part plays chords. Check it before studying.';
    }
    const { notes, firstBar } = gridNotes(pick.track);
    const kick = kickSteps(item, firstBar);
    let last = 0;
    for (const n of notes) last = Math.max(last, n.s + n.l);
    const total = Math.max(1, Math.ceil(last / 16));
    const windows = [];
    if (total <= 32) {
      windows.push({ from: 0, bars: [1, 2, 4, 8, 16, 32].find((b) => b >= total), part: '' });
    } else {
      for (let b = 0; b < total; b += 8) {
        const n = Math.min(8, total - b);
        windows.push({ from: b * 16, bars: n, part: 'bars ' + (b + 1) + '–' + (b + n) });
      }
    }
    const clips = cutClips(notes, kick, windows);
    const usable = clips.filter((c) => c.notes.length >= 2);
    const extra = { trackKey: pick.key, trackOptions: options };
    if (!usable.length) return out('rejected', 'Too few notes to study.', extra);
    return out(status, reason, Object.assign(extra, {
      clips: usable, bars: usable.reduce((t, c) => t + c.bars, 0), notes: usable.reduce((t, c) => t + c.notes.length, 0),
      kick: usable.some((c) => c.kick.length > 0),
    }));
  }

  /** The same pattern in any transposition gives the same print; any other change does not. */
  function clipFingerprint(clip) {
    const ns = toLine(clip && clip.notes);
    const bars = clip && isNum(clip.bars) ? clip.bars : 0;
    const first = ns.length ? ns[0].m : 0;
    const text = ns.map((n) => n.s + ':' + (n.m - first) + ':' + Math.min(16, n.l)).join(',');
    return 'v2:' + bars + ':' + ns.length + ':' + hashSeed(bars, text).toString(36);
  }

  // ---- studying ----

  const ALPHA = { beat: 200, bars16: 100, intervals: 150, approach: 80 };

  /** Clip weights: a family shares sqrt(its clip count); from 20 families on none takes more than 5%. */
  function clipWeights(clips) {
    const count = new Map();
    for (const c of clips) count.set(c.family, (count.get(c.family) || 0) + 1);
    let total = 0;
    for (const n of count.values()) total += Math.sqrt(n);
    const cap = count.size >= 20 ? 0.05 * total : Infinity;
    return clips.map((c) => {
      const n = count.get(c.family), fam = Math.sqrt(n);
      return (fam > cap ? cap / fam : 1) / Math.sqrt(n);
    });
  }

  function countClips(clips, weights) {
    const beat = [{}, {}, {}, {}], bars16 = {}, intervals = {}, approach = {};
    const onset = new Array(16).fill(0);
    const add = (m, k, w) => { m[k] = (m[k] || 0) + w; };
    const st = { notes: 0, bars: 0, stacc: 0, ghost: 0, ivs: 0, oct: 0, kClips: 0, kicks: 0, kicksHit: 0, starts: 0, startsHit: 0 };
    clips.forEach((clip, ci) => {
      const w = weights[ci], ns = toLine(clip.notes), bars = clip.bars, end = bars * 16;
      for (let b = 0; b < bars; b++) {
        const inBar = ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16);
        if (!inBar.length) continue;
        const p = barPattern(inBar, b);
        add(bars16, p, w);
        for (let q = 0; q < 4; q++) add(beat[q], p.substr(q * 4, 4), w);
      }
      ns.forEach((n, i) => {
        onset[((n.s % 16) + 16) % 16] += w;
        const next = i + 1 < ns.length ? ns[i + 1].s : end;
        if (n.l < 0.6 * (next - n.s)) st.stacc += w;
        if (isNum(n.v) && n.v < 0.4) st.ghost += w;
        if (i === 0) return;
        const a = ns[i - 1];
        if (n.s - a.s > 8) return;
        const iv = clamp(Math.round(n.m - a.m), -24, 24);
        add(intervals, iv, w);
        st.ivs += w;
        if (Math.abs(iv) === 12) st.oct += w;
        if (n.s % 16 === 0 && n.s - a.s <= 4) add(approach, iv, w);
      });
      st.notes += w * ns.length;
      st.bars += w * bars;
      const kick = Array.isArray(clip.kick) ? clip.kick : [];
      if (kick.length) {
        const ks = new Set(kick), ss = new Set(ns.map((n) => n.s));
        st.kClips++;
        st.kicks += w * ks.size; st.starts += w * ss.size;
        for (const k of ks) if (ss.has(k)) st.kicksHit += w;
        for (const s of ss) if (ks.has(s)) st.startsHit += w;
      }
    });
    return { beat, bars16, intervals, approach, onset, st };
  }

  /** p(k) = (count(k) + alpha * prior(k)) / (total + alpha) over both key sets, the top `keep` kept. */
  function smooth(counts, prior, alpha, keep) {
    let total = 0;
    for (const k in counts) total += counts[k];
    const keys = Object.keys(prior).concat(Object.keys(counts).filter((k) => !(k in prior)));
    let rows = keys.map((k) => [k, ((counts[k] || 0) + alpha * (prior[k] || 0)) / (total + alpha)]);
    if (keep) rows = msort(rows, (a, b) => b[1] - a[1]).slice(0, keep);
    const o = {};
    for (const [k, p] of rows) o[k] = p;
    return o;
  }

  function tablesOf(counted) {
    const priorBars = {};
    for (const [p, w] of PRIOR.bars16) priorBars[p] = w;
    const b16 = smooth(counted.bars16, priorBars, ALPHA.bars16, 80);
    return {
      beat: counted.beat.map((m, q) => smooth(m, PRIOR.beat[q], ALPHA.beat, 16)),
      bars16: Object.keys(b16).map((k) => [k, b16[k]]),
      intervals: smooth(counted.intervals, PRIOR.intervals, ALPHA.intervals, 0),
      approach: smooth(counted.approach, PRIOR.approach, ALPHA.approach, 0),
    };
  }

  const studyTables = (clips) => tablesOf(countClips(clips, clipWeights(clips)));

  function validate(clips, families) {
    const insufficient = () => ({ status: 'insufficient', message: 'Not enough separate sources to check yet (' + fileWord(families.length) + '; needs 5+). The profile works but its effect isn\'t measured.' });
    const held = new Set(families.filter((f) => hashSeed('fam', f) % 5 === 0));
    const test = clips.filter((c) => held.has(c.family)), train = clips.filter((c) => !held.has(c.family));
    const trainFamilies = families.length - held.size;
    if (families.length < 5 || !held.size || trainFamilies < 3 || test.reduce((t, c) => t + c.bars, 0) < 8) return insufficient();
    const tables = studyTables(train);
    let cells = 0, gb = 0, gi = 0;
    for (const c of test) {
      const mine = llWith(tables, c.notes, c.bars), base = llWith(PRIOR, c.notes, c.bars);
      cells += mine.n; gb += mine.n * (mine.beat - base.beat); gi += mine.n * (mine.int - base.int);
    }
    const gainBeat = cells ? gb / cells : 0, gainInt = cells ? gi / cells : 0;
    const pct = Math.round((dexp(0.6 * gainBeat + 0.4 * gainInt) - 1) * 100);
    const n = held.size;
    const ready = pct > 0;
    return {
      status: ready ? 'ready' : 'no-gain',
      message: ready
        ? 'Checked on ' + fileWord(n) + ' it didn\'t study: the studied patterns fit them better than the default (likelihood ×' + (1 + pct / 100).toFixed(1) + ').'
        : 'On ' + n + ' held-out ' + (n === 1 ? 'file' : 'files') + ' the studied patterns don\'t predict better than the default (' + pct + '%). The library may be too mixed or too small.',
      holdoutFiles: n, trainFiles: trainFamilies, gainBeat: r3(gainBeat), gainInt: r3(gainInt), predictGainPct: pct,
    };
  }

  /**
   * A profile revision from clips {notes, bars, kick, family, genre}; options {id, name, genres,
   * rightsMode, now}. Pure: the same clips and options give the same revision.
   */
  function learnProfile(clips, options) {
    const o = options || {};
    const list = (Array.isArray(clips) ? clips : []).filter((c) => c && Array.isArray(c.notes) && isNum(c.bars) && c.bars >= 1)
      .map((c) => ({ notes: toLine(c.notes), bars: Math.round(c.bars), kick: Array.isArray(c.kick) ? c.kick.filter(isNum) : [], family: String(c.family === undefined ? '' : c.family), genre: typeof c.genre === 'string' ? c.genre : '' }));
    const weights = clipWeights(list);
    const counted = countClips(list, weights);
    const tables = tablesOf(counted);
    const st = counted.st;
    const families = [...new Set(list.map((c) => c.family))];
    const bars = list.reduce((t, c) => t + c.bars, 0);
    const share = (a, b) => (b > 0 ? r3(a / b) : 0);
    const stats = {
      clips: list.length, files: families.length, bars,
      notesPerBar: st.bars > 0 ? r3(st.notes / st.bars) : 0,
      staccato: share(st.stacc, st.notes), ghosts: share(st.ghost, st.notes), octave: share(st.oct, st.ivs),
      onset: counted.onset.map(r2),
      kick: st.kClips ? { clips: st.kClips, bassOnKick: share(st.startsHit, st.starts), kicksWithBass: share(st.kicksHit, st.kicks) } : null,
      genres: [...new Set(list.map((c) => c.genre).filter(Boolean))].sort(),
      lowConfidence: bars < 64,
    };
    return {
      schema: 1, prior: 'marrowby-v1', id: typeof o.id === 'string' ? o.id : '',
      name: typeof o.name === 'string' && o.name ? o.name : 'My profile',
      genres: Array.isArray(o.genres) ? o.genres.filter((g) => typeof g === 'string') : [],
      rightsMode: o.rightsMode === 'commercial' ? 'commercial' : 'personal',
      createdAt: isNum(o.now) ? o.now : Date.now(),
      hash: hashSeed(JSON.stringify(tables)).toString(36),
      stats, validation: validate(list, families), tables,
    };
  }

  const hasTables = (p) => !!(p && p.tables && Array.isArray(p.tables.beat) && p.tables.beat.length === 4 && p.tables.intervals && p.tables.approach);
  const loopBars = (bars) => clamp(Math.round(bars) || 2, 1, 32);
  function learnedLL(profile, notes, bars) { return hasTables(profile) ? llWith(profile.tables, notes, loopBars(bars)) : corpusLL(notes, bars); }

  // ---- the engine's hooks: the learned term, its rhythm patterns, taste ----

  /** The learning part of a context: {profile, name, strength, ll}, or null without tables or strength. */
  function studyContext(learn, notes, bars) {
    if (!learn || !hasTables(learn.profile) || !isNum(learn.strength)) return null;
    const strength = clamp(learn.strength, 0, LEARN_MAX_STRENGTH);
    if (!(strength > 0)) return null;
    const p = learn.profile;
    return { profile: p, tables: p.tables, name: typeof p.name === 'string' ? p.name : '', strength, ll: llWith(p.tables, notes, bars) };
  }
  /** How much likelier a candidate is than the user's line under the profile, before the cap. */
  function studyFit(ctx, ns) {
    const c = llWith(ctx.learn.tables, ns, ctx.bars), u = ctx.learn.ll;
    return 0.4 * (c.beat - u.beat) + 0.35 * (c.int - u.int) + 0.25 * (c.app - u.app);
  }
  const studyCap = (x) => clamp(x, -LEARN_CAP, LEARN_CAP);
  /** The learned term of a candidate against the user's line, within +-0.12 (before the strength). */
  function studyTerm(ctx, ns) {
    if (!ctx.learn) return null;
    return studyCap(studyFit(ctx, ns));
  }
  /** The profile's bar patterns that hold a note, for the rhythmic style's pool. */
  function studyBars(ctx) {
    if (!ctx.learn || !Array.isArray(ctx.learn.tables.bars16)) return [];
    return ctx.learn.tables.bars16.filter((r) => Array.isArray(r) && typeof r[0] === 'string' && r[0].length === 16 && r[0].indexOf('x') >= 0 && isNum(r[1]))
      .map(([p, w]) => ({ p, w: w * 40 * ctx.learn.strength, dance: false }));
  }
  function tasteContext(taste) { return taste && typeof taste === 'object' && isNum(taste.n) && taste.n > 0 ? taste : null; }
  function tasteTerm(ctx, ns, style, idiom, sim) {
    if (!ctx.taste) return null;
    return tasteBonus(ctx.taste, variationFeatures(ns, ctx.notes, ctx.bars), style, idiom, sim);
  }
  /**
   * Everything the study profile and taste add to a candidate's score, in one place: the learned
   * term times the strength (at most 0.12 x 0.6) and the classic taste term (at most 0.04).
   */
  function learnedNudge(ctx, ns, style, idiom, sim, parts) {
    let add = 0;
    const L = studyTerm(ctx, ns);
    if (L !== null) { parts.L = L; add += ctx.learn.strength * L; }
    const T = tasteTerm(ctx, ns, style, idiom, sim);
    if (T !== null) { parts.T = T; add += T; }
    return add;
  }
  function ideaTasteTerm(ctx, ns, role, twin) {
    if (!ctx.taste || !(ctx.taste.good > 0)) return null;
    const f = variationFeatures(ns, ctx.notes, ctx.bars);
    return ideaTasteBonus(ctx.taste, f, lineSim(ctx.notes, ns, ctx), role, twin);
  }
  /** The idea writer's note targets follow the taste's density once it has positive events. */
  function tasteTargetScale(ctx) {
    const T = ctx.taste;
    if (!T || !(T.good > 0) || !isNum(T.dens) || !(T.dens > 0)) return 1;
    return clamp(dpow(T.dens / 0.85, 0.8 * Math.min(1, T.good / 10)), 0.6, 1.6);
  }

  // ---- features and taste ----

  /** How a line differs from the user's line: density, rests, ending, syncopation, size, 16ths, legato. */
  function variationFeatures(notes, orig, bars) {
    const ns = msort((notes || []).filter((n) => n && isNum(n.s) && isNum(n.m)).map((n) => ({ s: n.s, l: isNum(n.l) ? n.l : 1, gh: !!n.gh })), (a, b) => a.s - b.s);
    const user = toLine(orig), B = loopBars(bars), steps = B * 16;
    const sounding = new Array(steps).fill(false);
    for (const n of ns) for (let s = Math.max(0, n.s); s < Math.min(steps, n.s + n.l); s++) sounding[s] = true;
    const real = ns.filter((n) => !n.gh);
    const leg = real.map((n, i) => {
      const next = i + 1 < real.length ? real[i + 1].s : real[0].s + steps;
      return Math.min(1, n.l / Math.max(1, next - n.s));
    });
    return {
      dens: r3(user.length ? ns.length / user.length : 1),
      rest: r3(sounding.filter((x) => !x).length / steps),
      ending: ns.filter((n) => n.s >= steps - 4 && n.s < steps).length,
      synco: r3(syncopation(ns)),
      size: new Set(ns.map((n) => n.s)).size,
      e16: r3(real.length ? real.filter((n) => ((n.s % 4) + 4) % 4 === 1).length / real.length : 0),
      leg: r3(leg.length ? mean(leg) : 0),
      npb: r3(real.length / B),
    };
  }

  /** The running summary of feedback and use events; recomputed whole after every change. */
  function tasteFrom(events) {
    const sums = {};
    const feed = (k, v, w) => { if (!isNum(v) || !(w > 0)) return; const s = sums[k] || (sums[k] = [0, 0]); s[0] += v * w; s[1] += w; };
    const T = { n: 0, used: 0, ending: 0, style: {}, idiom: {}, role: {}, good: 0 };
    const bump = (m, k, w) => { if (plainName(k)) m[k] = (m[k] || 0) + w; };
    for (const e of Array.isArray(events) ? events : []) {
      if (!e || typeof e !== 'object' || typeof e.action !== 'string') continue;
      T.n++;
      const f = e.f && typeof e.f === 'object' ? e.f : {};
      const positive = (w) => {
        bump(T.style, e.style, w); bump(T.idiom, e.idiom, w);
        feed('dens', f.dens, w); feed('rest', f.rest, w); feed('sim', e.sim, w);
        bump(T.role, e.role, w);
        feed('twin', e.twin ? 1 : 0, w); feed('e16', f.e16, w); feed('leg', f.leg, w);
        T.good += w;
      };
      const a = e.action;
      if (Object.prototype.hasOwnProperty.call(IMPLICIT, a)) { T.used++; positive(IMPLICIT[a]); }
      else if (a === 'more_like' || a === 'like') positive(1);
      else if (a === 'too_busy') { if (isNum(f.dens)) feed('dens', f.dens * 0.8, 1); if (isNum(f.rest)) feed('rest', Math.min(0.9, f.rest + 0.1), 1); }
      else if (a === 'more_space') { if (isNum(f.rest)) feed('rest', Math.min(0.9, f.rest + 0.15), 1); if (isNum(f.dens)) feed('dens', f.dens * 0.85, 1); }
      else if (a === 'too_similar') { if (isNum(e.sim)) feed('sim', Math.max(0.25, e.sim - 0.15), 1); }
      else if (a === 'great_ending') { T.ending++; bump(T.style, e.style, 0.3); }
    }
    for (const k of ['dens', 'rest', 'sim', 'e16', 'leg', 'twin']) T[k] = sums[k] ? r3(sums[k][0] / sums[k][1]) : null;
    return T;
  }

  const topWeight = (m) => { let x = 0; for (const k in m) x = Math.max(x, m[k]); return x; };
  const near = (v, t, c) => (isNum(v) && isNum(t) ? 1 - 2 * Math.min(1, c * Math.abs(v - t)) : 0);

  /** The classic taste term of a card, within +-0.04. */
  function tasteBonus(T, f, style, idiom, sim) {
    if (!T || !f) return 0;
    let b = 0;
    if (isNum(T.dens) && isNum(f.dens)) b += 0.012 * near(f.dens, T.dens, 2.5);
    if (isNum(T.rest) && isNum(f.rest)) b += 0.008 * near(f.rest, T.rest, 4);
    if (isNum(T.sim) && isNum(sim)) b += 0.01 * near(sim, T.sim, 3);
    if (T.ending > 0 && isNum(f.ending)) b += 0.004 * Math.min(1, T.ending / 3) * (f.ending >= 3 ? 1 : -0.5);
    if (T.style && plainName(style) && T.style[style]) b += (0.006 * T.style[style]) / Math.max(1, topWeight(T.style));
    if (T.idiom && plainName(idiom) && T.idiom[idiom]) b += (0.004 * T.idiom[idiom]) / Math.max(1, topWeight(T.idiom));
    return clamp(b, -TASTE_CAP, TASTE_CAP);
  }

  /** The idea writer's taste term, within +-0.08; zero without positive events. */
  function ideaTasteBonus(T, f, sim, role, twin) {
    if (!T || !(T.good > 0) || !f) return 0;
    const k = Math.min(1, T.good / 10);
    const roleW = T.role && plainName(role) && T.role[role] ? T.role[role] : 0;
    const tw = isNum(T.twin) ? (twin ? T.twin - 0.5 : 0.5 - T.twin) : 0;
    const b = 0.3 * near(f.dens, T.dens, 2.5) + 0.2 * near(f.rest, T.rest, 4) + 0.15 * near(sim, T.sim, 3) + 0.15 * near(f.e16, T.e16, 4)
      + 0.15 * near(f.leg, T.leg, 3) + 0.25 * (roleW / Math.max(1, topWeight(T.role || {})) - 0.5) + 0.15 * tw;
    return clamp(k * b * IDEA_TASTE_CAP, -IDEA_TASTE_CAP, IDEA_TASTE_CAP);
  }

  /** What the taste leans toward, in words ("" when nothing stands out). */
  function tasteSummary(T) {
    if (!T) return '';
    const parts = [];
    let top = null, w = 0;
    for (const k in T.style || {}) if (T.style[k] > w) { top = k; w = T.style[k]; }
    if (top && w >= 1.5) parts.push((STYLE_IDS.indexOf(top) >= 0 ? styleInfo(top).label : top === 'ideas' ? 'Idea' : top) + ' ideas');
    if (isNum(T.dens)) parts.push(T.dens < 0.85 ? 'fewer notes than your line' : T.dens > 1.2 ? 'busier than your line' : 'about as busy as your line');
    if (isNum(T.rest) && T.rest > 0.35) parts.push('room to breathe');
    if (isNum(T.sim)) parts.push(T.sim > 0.7 ? 'close to your original' : T.sim < 0.5 ? 'far from your original' : 'a moderate change');
    return parts.join(', ');
  }
