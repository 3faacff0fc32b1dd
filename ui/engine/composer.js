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
  /** sortNotes(withoutBar(ns, b).concat(bar)) for a sorted ns and a bar whose notes all start in
      bar b, without sorting the whole line: the notes before and after the bar keep their places. */
  function replaceBar(ns, b, bar) {
    const lo = b * 16, hi = lo + 16;
    let i = 0;
    while (i < ns.length && ns[i].s < lo) i++;
    let j = i;
    while (j < ns.length && ns[j].s < hi) j++;
    return ns.slice(0, i).concat(sortNotes(bar), ns.slice(j));
  }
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
            const rest = replaceBar(ns, t, bar);
            const nextSpan = (g + span) * 16;
            const nx = (nextSpan < ctx.steps ? firstFrom(rest, nextSpan) : null) || rest[0];
            bar = bar.filter((n) => n.s < s);
            cutBefore(bar, s);
            const before = lastBefore(replaceBar(ns, t, bar), s);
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
        ns = replaceBar(ns, t, bar.map(copyNote));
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
