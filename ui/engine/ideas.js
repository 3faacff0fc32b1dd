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
    return { ns, total, parts: sc.parts, hook, role, twin, sig: signature(ns), fit: ctx.learn ? studyFit(ctx, ns) : 0 };
  }
  /**
   * A studied profile's term for the tries of one list, measured against the mean of the tries
   * it competes with instead of the user's line: a written idea is far less likely than the
   * user's own line under any profile, so against that line every try sat at the cap alike and
   * the profile never reordered them. Same cap and strength; it enters the total as the score
   * does (0.45 of it).
   */
  function learnAmongTries(ctx, tries) {
    if (!ctx.learn || !tries.length) return;
    let mean = 0;
    for (const t of tries) mean += t.fit / tries.length;
    for (const t of tries) {
      const L = studyCap(t.fit - mean);
      t.total += 0.45 * ctx.learn.strength * (L - t.parts.L);
      t.parts.L = L;
    }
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
      wanted[r.id] = w * tasteTargetScale(ctx);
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
      learnAmongTries(ctx, main);
      lists[r.id] = { main: byTotal(main), twin: null };
      if (v2 && slots.filter((x) => x === r.id).length >= 2 && r.id !== 'deep') {
        const tw = [];
        for (let k = 0; k < tries; k++) tw.push(ideaTry(ctx, r.id, true, k, base, W));
        learnAmongTries(ctx, tw);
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
