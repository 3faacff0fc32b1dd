  // ===== Scoring and similarity =====

  function syncopation(ns) {
    if (!ns.length) return 0;
    return meanOf(ns, (n) => (n.s % 4 === 0 ? 0 : n.s % 2 === 0 ? 0.6 : 1));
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
  // Similarity works on lines through toLine (sorted, {s, l, m, v}). simForm adds what every comparison
  // looks up, once per line: per step up to its last start, the note sounding there (else the next
  // one) and the first note starting there; the distinct starts; the total pitch weight. A step
  // outside the tables (negative, fractional, far out) takes the plain scan. The sums run over the
  // same values in the same order as a scan of both lines would, so the figures are the same.
  const SIM_STEPS = 4096;
  function simForm(A) {
    const n = A.length, last = n ? A[n - 1].s : -1;
    const size = last >= 0 ? Math.min(Math.floor(last) + 1, SIM_STEPS) : 0;
    // tab[t]: the partner note at step t; tab[size + t]: the first note starting at t (-1: none)
    const tab = new Array(2 * size).fill(-1), distinct = [];
    let odd = null, tw = 0;
    for (let i = 0; i < n; i++) {
      const x = A[i], s = x.s;
      tw += Math.max(1, x.l) * (s % 4 === 0 ? 1.5 : 1);
      if (Number.isInteger(s) && s >= 0 && s < size) {
        if (tab[size + s] < 0) { tab[size + s] = i; distinct.push(s); }
      } else {
        if (!odd) odd = new Map();
        if (!odd.has(s)) { odd.set(s, i); distinct.push(s); }
      }
    }
    // The sounding note is the latest-listed one still ringing: a stack of started notes, ended ones dropped from the top.
    const stack = [];
    for (let t = 0, j = 0; t < size; t++) {
      while (j < n && A[j].s <= t) stack.push(j++);
      while (stack.length && A[stack[stack.length - 1]].s + A[stack[stack.length - 1]].l <= t) stack.pop();
      tab[t] = stack.length ? stack[stack.length - 1] : j < n ? j : -1;
    }
    return { ns: A, size, tab, tw, distinct, odd, maxEnd: null };
  }
  const inTable = (F, s) => Number.isInteger(s) && s >= 0 && s < F.size;
  /** Index of the first note of F starting at s, or -1. */
  function firstAt(F, s) {
    if (inTable(F, s)) return F.tab[F.size + s];
    const i = F.odd ? F.odd.get(s) : undefined;
    return i === undefined ? -1 : i;
  }
  /** Index of F's note sounding at s (the latest listed), else of its next note, else -1. */
  function partnerAt(F, s) {
    if (inTable(F, s)) return F.tab[s];
    const B = F.ns;
    if (!F.maxEnd) { F.maxEnd = []; let me = -Infinity; for (const x of B) { me = Math.max(me, x.s + x.l); F.maxEnd.push(me); } }
    let lo = 0, hi = B.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (B[mid].s <= s) lo = mid + 1; else hi = mid; }
    for (let k = lo - 1; k >= 0 && F.maxEnd[k] > s; k--) if (B[k].s + B[k].l > s) return k;
    return lo < B.length ? lo : -1;
  }
  function formRhythmSim(P, Q) {
    if (!P.ns.length && !Q.ns.length) return 1;
    let hit = 0;
    for (const s of P.distinct) hit += firstAt(Q, s) >= 0 ? 1 : firstAt(Q, s - 1) >= 0 || firstAt(Q, s + 1) >= 0 ? 0.4 : 0;
    return hit / Math.max(P.distinct.length, Q.distinct.length);
  }
  /** Pitch of Q against reference P, weighted by P's notes. */
  function formPitchSim(P, Q, ctx) {
    const a = P.ns, b = Q.ns;
    let sc = 0;
    for (let i = 0; i < a.length; i++) {
      const n = a[i], k = partnerAt(Q, n.s);
      if (k < 0) continue;
      const w = Math.max(1, n.l) * (n.s % 4 === 0 ? 1.5 : 1), o = b[k];
      if (o.m === n.m) sc += w;
      else {
        const pa = pcOf(n.m), pb = pcOf(o.m);
        if (pa === pb) sc += 0.75 * w;
        else if (ctx) {
          const c = chordAt(ctx, n.s);
          if (c && c.tones.indexOf(pa) >= 0 && c.tones.indexOf(pb) >= 0) sc += 0.35 * w;
        }
      }
    }
    return P.tw ? sc / P.tw : 1;
  }
  function formLenSim(P, Q) {
    const a = P.ns, b = Q.ns;
    let t = 0, c = 0;
    for (const n of a) { const k = firstAt(Q, n.s); if (k >= 0) { const o = b[k]; t += Math.min(n.l, o.l) / Math.max(n.l, o.l); c++; } }
    return c ? t / c : 1;
  }
  const rhythmSim = (a, b) => formRhythmSim(simForm(a), simForm(b));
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
  /** What toLine reads from a line, without the copy when the line already is one (sorted, numbers
      in start, pitch and length): for readers that take only s, l, m and v and change nothing. */
  function asLine(ns) {
    if (!Array.isArray(ns)) return toLine(ns);
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i];
      if (!n || !isNum(n.s) || !isNum(n.m) || !isNum(n.l) || (i && byStart(ns[i - 1], n) > 0)) return toLine(ns);
    }
    return ns;
  }
  /** How alike two lines are (0..1): rhythm, pitch both ways and lengths. */
  function lineSim(a, b, ctx) {
    return preparedSim(simForm(toLine(a)), simForm(toLine(b)), ctx);
  }
  /** lineSim of two lines already through simForm: a line compared with many is prepared once. */
  function preparedSim(P, Q, ctx) {
    const c = ctx && ctx.chords ? ctx : null;
    return 0.45 * formRhythmSim(P, Q) + 0.42 * (0.5 * formPitchSim(P, Q, c) + 0.5 * formPitchSim(Q, P, c)) + 0.13 * formLenSim(P, Q);
  }
  /** A simForm for the lines of one pass, each prepared once (the pass must not change them). */
  function linePreparer() {
    const made = new Map();
    return (ns) => { let A = made.get(ns); if (!A) made.set(ns, (A = simForm(asLine(ns)))); return A; };
  }
  const barNotes = (ns, b) => ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16).map((n) => Object.assign({}, n, { s: n.s - b * 16 }));
  /** Every bar's notes with positions inside the bar, in one pass. */
  function allBars(ns, bars) {
    const out = [];
    for (let b = 0; b < bars; b++) out.push([]);
    for (const n of ns) { const b = Math.floor(n.s / 16); if (b >= 0 && b < bars) out[b].push({ s: n.s - b * 16, l: n.l, m: n.m, v: n.v, gh: n.gh }); }
    return out;
  }
  /** Each bar of a line prepared for comparisons, positions inside the bar: toLine of each of allBars' bars, made in one pass. */
  function barForms(ns, bars) {
    const lines = [], sorted = [];
    for (let b = 0; b < bars; b++) { lines.push([]); sorted.push(true); }
    for (const n of ns) {
      const b = Math.floor(n.s / 16);
      if (!(b >= 0 && b < bars) || !isNum(n.s) || !isNum(n.m)) continue;
      const x = { s: n.s - b * 16, l: isNum(n.l) ? n.l : 1, m: n.m, v: n.v }, out = lines[b];
      if (out.length && byStart(out[out.length - 1], x) > 0) sorted[b] = false;
      out.push(x);
    }
    return lines.map((x, b) => simForm(sorted[b] ? x : sortNotes(x)));
  }
  function simsOfBars(forms) {
    const out = [];
    for (let b = 1; b < forms.length; b++) out.push(preparedSim(forms[b - 1], forms[b], null));
    return out;
  }
  const barSims = (ns, bars) => simsOfBars(barForms(ns, bars));
  const regionNotes = (ns, ctx) => (ctx.regionLimit ? ns.filter((n) => !ctx.locked[n.s]) : ns);
  /** The user's line prepared for comparisons (its region notes, and its bars once asked for), kept
      in the context for the call that built it; a context whose line, locks or length changed prepares again. */
  function userForms(ctx) {
    let f = ctx.simUser;
    if (!f || f.notes !== ctx.notes || f.locked !== ctx.locked || f.regionLimit !== ctx.regionLimit || f.bars !== ctx.bars) {
      f = ctx.simUser = { notes: ctx.notes, locked: ctx.locked, regionLimit: ctx.regionLimit, bars: ctx.bars, region: simForm(asLine(regionNotes(ctx.notes, ctx))), perBar: null };
    }
    return f;
  }

  // cells and pushes (shared with composer shaping)
  const popcount = (x) => {
    x -= (x >>> 1) & 0x55555555;
    x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
    return Math.imul((x + (x >>> 4)) & 0x0F0F0F0F, 0x01010101) >>> 24;
  };
  /** A list of whole numbers 0..30 as bits (positions in a bar), or -1 when it holds anything else. */
  function smallSet(xs) {
    let m = 0;
    for (const x of xs) { if (typeof x !== 'number' || !(x >= 0 && x <= 30) || Math.floor(x) !== x) return -1; m |= 1 << x; }
    return m;
  }
  /** Overlap of two lists as sets: the shared values over all values (1 for two empty lists). */
  function jaccard(a, b) {
    const ma = smallSet(a), mb = ma < 0 ? -1 : smallSet(b);
    if (mb >= 0) {
      const na = popcount(ma), nb = popcount(mb);
      if (!na && !nb) return 1;
      const i = popcount(ma & mb);
      return i / (na + nb - i);
    }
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
  /** The 4-step cell of each 4-bit start mask (bit k: a note starts at step k of the beat), as the tables spell it. */
  const CELLS = Array.from({ length: 16 }, (_, nib) => [0, 1, 2, 3].map((k) => ((nib >> k) & 1 ? 'x' : '.')).join(''));
  const cellLog = (tables, q, nib) => dlog((tables.beat[q][CELLS[nib]] || 0) + 0.002);
  const intLog = (tables, iv) => dlog((tables.intervals[iv] || 0) + 0.002);
  const appLog = (tables, iv) => dlog((tables.approach[iv] || 0) + 0.004);
  /** Likelihood of a line under tables: beat cells, intervals and approaches into downbeats. */
  function llWith(tables, notes, bars) {
    const ns = asLine(notes), L = tables === PRIOR ? PRIOR_LOG : null;
    // running sums in the order the values come, as the mean of their list would add them
    let bt = 0, bn = 0, it = 0, inn = 0, at = 0, an = 0;
    // ns is sorted, so each bar's notes are one run of it
    for (let b = 0, i = 0; b < bars; b++) {
      const lo = b * 16, hi = lo + 16;
      while (i < ns.length && ns[i].s < lo) i++;
      let mask = 0, any = false;
      for (; i < ns.length && ns[i].s < hi; i++) {
        any = true;
        const p = ns[i].s - lo;
        if (Number.isInteger(p)) mask |= 1 << p;
      }
      if (!any) continue;
      for (let q = 0; q < 4; q++) { const nib = (mask >> (q * 4)) & 15; bt += L ? L.beat[q][nib] : cellLog(tables, q, nib); bn++; }
    }
    for (let i = 1; i < ns.length; i++) {
      const a = ns[i - 1], b = ns[i];
      if (b.s - a.s > 8) continue;
      const iv = clamp(Math.round(b.m - a.m), -24, 24);
      it += L ? L.int[iv + 24] : intLog(tables, iv);
      inn++;
      if (b.s % 16 === 0 && b.s - a.s <= 4) { at += L ? L.app[iv + 24] : appLog(tables, iv); an++; }
    }
    return { beat: bn ? bt / bn : -3, int: inn ? it / inn : -3, app: an ? at / an : -3, n: bn };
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
    const mp = ns.length ? meanOf(ns, (n) => n.m) : 0;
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
    const cells = allBars(ns, bars), c = (b) => cells[b];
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
    const U = userForms(ctx);
    const sim = preparedSim(U.region, simForm(asLine(regionNotes(ns, ctx))), ctx);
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
      const forms = barForms(ns, bars), v = simsOfBars(forms);
      const t = ctx.barSims.map((u) => u * (1 - 0.35 * a) + 0.55 * 0.35 * a);
      P = 1 - Math.min(1, 1.8 * mean(v.map((x, i) => Math.abs(x - t[i]))));
      if (style === 'evolve') {
        const dist = [];
        const ub = U.perBar || (U.perBar = barForms(user, bars));
        for (let b = 0; b < bars; b++) dist.push(1 - preparedSim(ub[b], forms[b], null));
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
      }
    }
    if (ctx.learn || ctx.taste) total += learnedNudge(ctx, ns, style, fromIdiom ? notes.idiom : null, sim, parts);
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
        return clamp(1.2 * (1 - rhythmSim(asLine(user), asLine(ns))), 0, 1) * 0.6 + 0.4 * order;
      }
      case 'evolve': return 0.7;
      default: return 0.5;
    }
  }

  /** The built-in prior of rhythm cells, intervals and approaches (also exported as BASELINE). */
  const PRIOR = buildPrior();
  /** The prior's logarithms as llWith takes them: per beat and start mask, per interval -24..24. */
  const PRIOR_LOG = (() => {
    const ivs = Array.from({ length: 49 }, (_, k) => k - 24);
    return { beat: [0, 1, 2, 3].map((q) => CELLS.map((_, nib) => cellLog(PRIOR, q, nib))), int: ivs.map((iv) => intLog(PRIOR, iv)), app: ivs.map((iv) => appLog(PRIOR, iv)) };
  })();
