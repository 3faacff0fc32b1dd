  // ===== Line tools: quick, deterministic edits of one line that keep the locked steps =====

  const ARRANGE_PARTS = ['verse', 'chorus', 'breakdown', 'build', 'fill'];

  /** The context a tool works in: the line, its loop, key, chords and locks. */
  const toolCtx = (line, o) => makeContext(line, { bars: o && o.bars, key: o && o.key, chords: o && o.chords, locks: o && o.locks });

  /** One note per step, the louder when two meet (the first when equal). */
  function onePerStep(ns) {
    const one = new Map();
    for (const n of ns) { const o = one.get(n.s); if (!o || n.v > o.v) one.set(n.s, n); }
    return [...one.values()];
  }
  /** A tool's result made playable: one note per step (the louder when two meet), the user's notes back on
      the locked steps with nothing new on or inside them, each note cut at the next and at the loop's end. */
  function keepLocked(ns, ctx) {
    const held = onePerStep(ctx.notes.filter((u) => ctx.locked[u.s])).map(copyNote);
    const free = ns.filter((n) => isNum(n.s) && n.s >= 0 && n.s < ctx.steps && !ctx.locked[n.s] && !held.some((u) => n.s > u.s && n.s < u.s + u.l));
    const all = sortNotes(onePerStep(free).concat(held));
    for (let i = 0; i < all.length; i++) {
      const x = all[i], nx = all[i + 1];
      if (ctx.locked[x.s]) continue;
      if (nx && x.s + x.l > nx.s) x.l = Math.max(1, nx.s - x.s);
      if (x.s + x.l > ctx.steps) x.l = Math.max(1, ctx.steps - x.s);
    }
    return outLine(all);
  }

  const isLockedNote = (ctx, n) => !!ctx.locked[n.s];

  /** The approach note into `next`: the first of two and one steps either side that is in the key, else a semitone below. */
  function approachPitch(key, next) {
    for (const d of [-2, 2, -1, 1]) if (inKey(key, next + d)) return { m: next + d, ch: false };
    return { m: next - 1, ch: true };
  }

  /** One join between two parts at the bar line bl; returns how it was made. */
  function compJoin(ns, ctx, bl) {
    const prev = lastBefore(ns, bl), next = firstFrom(ns, bl);
    if (!prev || !next) return 'clean';
    if (next.s === bl && next.sl && !isLockedNote(ctx, next)) next.sl = false;
    const d = next.m - prev.m;
    if (Math.abs(d) <= 7 || Math.abs(d) === 12) return 'clean';
    const prevFree = !isLockedNote(ctx, prev), lastBeat = prev.s >= bl - 4;
    if (prevFree && lastBeat) {
      const m = prev.m + 12 * sign(d);
      if (Math.abs(next.m - m) <= 5 && m >= 24 && m <= 60) { prev.m = m; return 'octave'; }
    }
    const ap = bl - 2;
    if (prevFree && !ctx.locked[ap]) {
      const a = approachPitch(ctx.key, next.m);
      if (prev.s >= ap - 1 || startsAt(ns, ap)) {
        if (lastBeat) { prev.m = a.m; prev.ch = a.ch; return 'approach'; }
      } else {
        prev.l = Math.max(1, ap - prev.s);
        ns.push(mk(ap, 2, a.m, Math.min(0.85, isNum(prev.v) ? prev.v : 0.8), { ch: a.ch }));
        return 'approach';
      }
    }
    if (!isLockedNote(ctx, next)) {
      const m = next.m - 12 * sign(d);
      if (Math.abs(m - prev.m) <= 7 && m >= 24 && m <= 60) { next.m = m; return 'octave (new part)'; }
    }
    return prevFree ? 'jump' : 'jump (locked, left as is)';
  }

  /** Bars comped from several lines, one source per bar, with each change of source joined; a join names
      the bar (counted from 0) where the new source begins and how the two parts were joined. */
  function compBars(sources, pick, options) {
    const o = options || {};
    const srcs = (Array.isArray(sources) ? sources : []).map((s) => (Array.isArray(s) ? s : []));
    const picks = Array.isArray(pick) ? pick.slice(0, 32).map((p) => (isNum(p) && srcs[Math.round(p)] ? Math.round(p) : 0)) : [];
    if (!srcs.length || !picks.length) return { notes: [], joins: [] };
    const bars = picks.length;
    const key = validKey(o.key) ? o.key : detectKeyFull(makeContext(srcs[0], { bars }).notes, null);
    const parts = srcs.map((s) => sortNotes(onePerStep(makeContext(s, { bars, key }).notes)));
    const ctx = makeContext([], { bars, key, locks: o.locks });
    let ns = [];
    for (let b = 0; b < bars; b++) {
      const end = (b + 1) * 16, changes = b === bars - 1 || picks[b + 1] !== picks[b];
      for (const n of parts[picks[b]]) {
        if (n.s < b * 16 || n.s >= end) continue;
        const c = copyNote(n);
        if (changes && !isLockedNote(ctx, c) && c.s + c.l > end) c.l = end - c.s;
        ns.push(c);
      }
    }
    ns = sortNotes(ns);
    const joins = [];
    for (let b = 1; b < bars; b++) {
      if (picks[b] === picks[b - 1]) continue;
      joins.push({ bar: b, how: compJoin(ns, ctx, b * 16) });
      ns = sortNotes(ns);
    }
    // Nothing new starts inside a locked note; the locked notes themselves are never cut.
    const held = ns.filter((n) => isLockedNote(ctx, n));
    ns = onePerStep(ns);
    ns = ns.filter((n) => n.s >= 0 && n.s < ctx.steps && (isLockedNote(ctx, n) || !held.some((u) => n.s > u.s && n.s < u.s + u.l)));
    for (let i = 0; i + 1 < ns.length; i++) {
      const n = ns[i], nx = ns[i + 1];
      if (!isLockedNote(ctx, n) && !nx.sl && n.s + n.l > nx.s) n.l = Math.max(1, nx.s - n.s);
    }
    return { notes: outLine(ns), joins };
  }

  /** How much a note carries the line: the metre, the chord, its weight and length; a locked note always stays. */
  function thinWeight(ctx, n) {
    const p = n.s % 16, c = chordAt(ctx, n.s);
    let w = ctx.locked[n.s] ? 99 : 0;
    w += p === 0 ? 50 : p === 8 ? 20 : p % 4 === 0 ? 10 : p % 2 === 0 ? 4 : 0;
    if (isChordTone(ctx, n.m, n.s)) w += 6;
    if (c && pcOf(n.m) === c.root) w += 6;
    return w + 3 * (isNum(n.v) ? n.v : 0.8) - (n.gh ? 8 : 0) + 0.5 * n.l;
  }
  function thinNotes(ctx, ratio) {
    const ns = ctx.notes.map(copyNote), N = ns.length;
    const r = isNum(ratio) ? clamp(ratio, 0, 1) : 0.7;
    const keep = Math.max(ctx.bars, Math.round(N * r));
    // Lightest first; on equal weight the later note goes first.
    const order = msort(ns.filter((n) => !ctx.locked[n.s]), (a, b) => (thinWeight(ctx, a) - thinWeight(ctx, b)) || (b.s - a.s));
    const gone = new Set(order.slice(0, Math.max(0, N - keep)));
    const kept = ns.filter((n) => !gone.has(n));
    for (let i = 0; i < kept.length; i++) {
      const n = kept[i];
      if (n.gh || ctx.locked[n.s]) continue;
      const gap = (i + 1 < kept.length ? kept[i + 1].s : ctx.steps) - n.s;
      n.l = Math.max(1, Math.min(2 * n.l, gap));
    }
    return kept;
  }
  /** Fewer notes: the lightest go, the rest ring on. */
  function thinLine(line, options) {
    const ctx = toolCtx(line, options);
    return keepLocked(thinNotes(ctx, options && options.ratio), ctx);
  }
  /** More space: thinner, shorter, and a breath before every second bar line. */
  function spaceLine(line, options) {
    const ctx = toolCtx(line, options);
    let ns = thinNotes(ctx, 0.85);
    for (const n of ns) {
      if (ctx.locked[n.s] || n.l < 2) continue;
      if (!ns.some((x) => x.sl && x.s === n.s + n.l)) n.l = Math.max(1, Math.round(0.55 * n.l));
    }
    for (let b = 2; b <= ctx.bars; b += 2) {
      const bl = b * 16;
      ns = ns.filter((n) => ctx.locked[n.s] || n.s < bl - 3 || n.s >= bl);
      const before = ns.filter((n) => !ctx.locked[n.s] && n.s < bl - 2).pop();
      if (before && before.s + before.l > bl - 2) before.l = Math.max(1, bl - 2 - before.s);
    }
    return keepLocked(ns, ctx);
  }

  /** Every note on its chord's root, placed near it, without slides. */
  function rootsLine(line, options) {
    const ctx = toolCtx(line, options);
    return keepLocked(ctx.notes.map((n) => Object.assign(copyNote(n), { m: rootNear(ctx, n.s, n.m), sl: false })), ctx);
  }
  /** The first half of the loop at half speed. */
  function halfTimeLine(line, options) {
    const ctx = toolCtx(line, options);
    const ns = [];
    for (const n of ctx.notes) {
      const s = 2 * n.s + Math.round(2 * (isNum(n.nd) ? n.nd : 0));
      if (n.s < ctx.steps / 2 && s < ctx.steps) ns.push(Object.assign(copyNote(n), { s, l: 2 * n.l, nd: 0 }));
    }
    return keepLocked(ns, ctx);
  }
  /** The whole loop twice as fast, played twice; a note between steps keeps its place as a nudge. */
  function doubleTimeLine(line, options) {
    const ctx = toolCtx(line, options);
    const half = ctx.steps / 2, ns = [];
    for (const n of ctx.notes) {
      const t = n.s / 2 + (isNum(n.nd) ? n.nd : 0) / 2;
      let s = Math.floor(t), nd = r2(t - s);
      if (nd > 0.5) { s += 1; nd = r2(nd - 1); }
      const l = Math.max(1, Math.round(n.l / 2));
      for (const off of [0, half]) ns.push(Object.assign(copyNote(n), { s: s + off, l, nd }));
    }
    return keepLocked(ns, ctx);
  }

  /** One octave pop per bar but the last, on a free position of 2, 6, 10 or 14. */
  function octavePops(ns, ctx, rng) {
    for (let b = 0; b + 1 < ctx.bars; b++) {
      const free = [2, 6, 10, 14].map((p) => b * 16 + p).filter((s) => editable(ctx, s) && !startsNear(ns, s, 1));
      if (!free.length) continue;
      const s = free[rng.int(0, free.length - 1)], before = lastBefore(ns, s);
      if (!before || before.m + 12 > HI) continue;
      cutBefore(ns, s);
      ns = sortNotes(ns.concat([mk(s, 1, before.m + 12, 0.82)]));
    }
    return ns;
  }
  /** Breakdown: a held root in every empty bar, every note ringing up to a bar to the next. */
  function breakdownHolds(ns, ctx) {
    const first = ns[0];
    for (let b = 0; b < ctx.bars; b++) {
      if (!editable(ctx, b * 16) || ns.some((n) => Math.floor(n.s / 16) === b)) continue;
      ns = sortNotes(ns.concat([mk(b * 16, 16, rootNear(ctx, b * 16, first ? first.m : 36), 0.75)]));
    }
    ns.forEach((n, i) => { if (editable(ctx, n.s)) n.l = Math.max(1, Math.min(16, (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s)); });
    return ns;
  }
  /** An arrangement part made from one keeper line. */
  function arrangeLine(line, options, part) {
    const o = options || {};
    const ctx = toolCtx(line, o);
    if (!ctx.notes.length) return [];
    const rng = new Rng(hashSeed('arrange', part, isNum(o.seed) ? o.seed : 0));
    let ns = ctx.notes.map(copyNote);
    if (part === 'verse') ns = sectionShape(ns, ctx, rng, 0.5, 'verse');
    else if (part === 'chorus') ns = octavePops(fillBar(sectionShape(ns, ctx, rng, 0.5, 'drop'), ctx, rng, ctx.bars - 1, 1), ctx, rng);
    else if (part === 'breakdown') ns = breakdownHolds(sectionShape(ns, ctx, rng, 0.5, 'break'), ctx);
    else if (part === 'build') ns = sectionShape(ns, ctx, rng, 0.3, 'build');
    else if (part === 'fill') ns = fillBar(ns, ctx, rng, ctx.bars - 1, 1);
    return keepLocked(repair(ns, ctx, { range: true }), ctx);
  }

  /** A pickup into bar `bar` on the 2 steps before it; null when those steps are locked or there is no note. */
  function pickupLine(line, options) {
    const o = options || {};
    const ctx = toolCtx(line, o);
    const B = ((Math.round(isNum(o.bar) ? o.bar : 0) % ctx.bars) + ctx.bars) % ctx.bars;
    const bl = B * 16, p0 = (bl - 2 + ctx.steps) % ctx.steps, land = B ? bl : ctx.steps;
    if (ctx.locked[p0] || ctx.locked[p0 + 1] || !ctx.notes.length) return null;
    const rng = new Rng(hashSeed('pickup1', isNum(o.seed) ? o.seed : 0, bl));
    let ns = ctx.notes.map(copyNote);
    let landing = null;
    const tail = ns.find((n) => n.s >= p0 && n.s < p0 + 2 && n.s + n.l > land);
    if (tail && B && !startsAt(ns, bl) && !ctx.locked[bl]) {
      const nx = firstFrom(ns, bl + 1);
      landing = mk(bl, Math.min(tail.s + tail.l, nx ? nx.s : ctx.steps) - bl, tail.m, tail.v);
      ns.push(landing);
      ns = sortNotes(ns);
    }
    const target = landing || ns.find((n) => n.s >= bl && n.s < bl + 4) || firstFrom(ns, bl) || ns[0];
    ns = ns.filter((n) => n.s < p0 || n.s >= p0 + 2);
    cutBefore(ns, p0);
    const before = lastBefore(ns, p0);
    let dir = before && before.m < target.m ? -1 : 1;
    const far = scaleStep(ctx, target.m, 2 * dir);
    if (far < LO || far > HI) dir = -dir;
    if (rng.chance(0.6)) {
      ns.push(mk(p0, 1, scaleStep(ctx, target.m, 2 * dir), 0.72));
      ns.push(mk(p0 + 1, 1, rng.chance(0.5) ? target.m + dir : scaleStep(ctx, target.m, dir), 0.8));
    } else {
      const m = rng.chance(0.5) ? scaleStep(ctx, target.m, dir) : target.m - 5 >= LO ? target.m - 5 : target.m + 7;
      ns.push(mk(p0, 2, m, 0.76));
    }
    return keepLocked(ns, ctx);
  }

  /** The base line outside bars [first, end) and the new line inside; a base note reaching in stops where a new one starts. */
  function spliceBars(base, line, first, end) {
    const a = Math.round(isNum(first) ? first : 0) * 16, e = Math.round(isNum(end) ? end : 0) * 16;
    const clean = (ns) => toLine(Array.isArray(ns) ? ns.filter((n) => n && isNum(n.s)).map(copyNote) : []);
    const inside = clean(line).filter((n) => n.s >= a && n.s < e).map((n) => Object.assign(n, { l: Math.min(n.l, e - n.s) }));
    const full = (Array.isArray(line) ? line : []).filter((n) => n && isNum(n.s) && n.s >= a && n.s < e);
    const outside = (Array.isArray(base) ? base : []).filter((n) => n && isNum(n.s) && isNum(n.m) && (n.s < a || n.s >= e)).map(copyNote);
    for (const n of outside) {
      if (n.s >= a) continue;
      const cut = inside.find((x) => x.s > n.s && x.s < n.s + n.l);
      if (cut) n.l = cut.s - n.s;
    }
    // The new notes keep their own fields (slides, nudges, ghosts), only cut at the range's end.
    const kept = full.map((n) => Object.assign(copyNote(n), { l: Math.min(isNum(n.l) ? n.l : 1, e - n.s) }));
    return outLine(sortNotes(outside.concat(kept)));
  }

  /** Pitches of a chord that clash: a third forbids the other third, a seventh the other seventh, a flat fifth the fifth. */
  function clashSet(c) {
    const rel = new Set(c.tones.map((t) => pcOf(t - c.root))), out = new Set();
    for (const [has, bans] of [[3, 4], [4, 3], [10, 11], [11, 10], [6, 7]]) if (rel.has(has)) out.add(pcOf(c.root + bans));
    return out;
  }
  /** The line moved onto assigned chords: each segment's riff lands on the root, the rest on allowed tones. */
  function fitToChords(line, chords, key, bars, skip) {
    const ctx = makeContext(line, { bars, key, chords });
    const given = Array.isArray(chords) ? chords : [];
    if (!ctx.notes.length || !given.some((c) => c)) return outLine(ctx.notes);
    const pitches = ctx.notes.map((n) => n.m);
    const lo = Math.max(LO, Math.min(...pitches) - 5), hi = Math.min(HI, Math.max(...pitches) + 7);
    // The skip is a function of the bar (as the page gives it), or an array or object of bars.
    const skipped = (b) => !!(skip && (typeof skip === 'function' ? skip(b) : Array.isArray(skip) ? skip[b] : skip[b] === true || skip[String(b)] === true));
    const ns = ctx.notes.map(copyNote);
    const segs = [];
    for (let b = 0; b < ctx.bars; b++) {
      const c = given[b] && (given[b].tones ? given[b] : fromObj(given[b]));
      if (!c) continue;
      const cuts = chordCuts(c);
      cuts.forEach((cut, i) => segs.push({ b, chord: cut.chord, a: b * 16 + cut.at, e: b * 16 + (i + 1 < cuts.length ? cuts[i + 1].at : 16) }));
    }
    // A push (1 or 2 steps early, held 2 past the change) belongs to the chord it lands in.
    const segOf = (n) => {
      const land = segs.find((g) => n.s >= g.a - 2 && n.s < g.a && n.s + n.l >= g.a + 2);
      return land || segs.find((g) => n.s >= g.a && n.s < g.e && !segs.some((h) => h.a > g.a && n.s >= h.a - 2 && n.s < h.a && n.s + n.l >= h.a + 2)) || null;
    };
    const owned = new Map();
    for (const n of ns) {
      const g = segOf(n);
      if (!g || skipped(g.b) || skipped(Math.floor(n.s / 16))) continue;
      if (!owned.has(g)) owned.set(g, []);
      owned.get(g).push(n);
    }
    for (const [g, group] of owned) {
      const c = g.chord, clash = clashSet(c), tones = new Set(c.tones);
      const first = group[0];
      let start = 0;
      if (first.s >= g.a && first.s <= g.a + 2) {
        let d = pcOf(c.root - first.m);
        if (d > 6) d -= 12;
        for (const n of group) n.m = fold(n.m + d, lo, hi);
        start = 1;
      }
      for (let i = start; i < group.length; i++) {
        const n = group[i], strong = (n.s - g.a) % 4 === 0 || n.l >= 3;
        const ok = (m) => tones.has(pcOf(m)) || (!strong && inScale(ctx, m) && !clash.has(pcOf(m)));
        const d = [0, -1, 1, -2, 2, -3, 3, -4, 4].find((x) => ok(n.m + x));
        n.m = fold(n.m + (d === undefined ? 0 : d), lo, hi);
      }
    }
    return outLine(ns);
  }

  /** Played or recorded notes (fractional steps) on the grid: snap 0 keeps the feel, 1 a 32nd, 2 a 16th, 4 an 8th. */
  function quantize(notes, bars, snap) {
    const steps = clamp(Math.round(bars) || 2, 1, 32) * 16, grid = snap === 4 ? 2 : 1;
    const list = msort((Array.isArray(notes) ? notes : []).filter((n) => n && isNum(n.start) && isNum(n.m)), (a, b) => a.start - b.start);
    const at = new Map();
    for (const n of list) {
      let s;
      if (n.start < 0) { if (n.start <= -0.6) continue; s = 0; } else s = Math.round(n.start / grid) * grid;
      if (s >= steps) continue;
      const o = at.get(s);
      if (o && o.m <= n.m) continue;
      const off = n.start - s;
      const nd = snap === 0 ? r2(clamp(off, -0.5, 0.5)) : snap === 1 ? clamp(Math.round(off * 2) / 2, -0.5, 0.5) : 0;
      // One rule for the length: the note ends where it was played, to the step. It is measured from where the
      // note now starts (the grid step plus the nudge that keeps the feel), so moving the start never moves the end.
      const l = isNum(n.end) ? Math.max(1, Math.round(n.end - (s + nd))) : steps - s;
      at.set(s, mk(s, Math.min(l, steps - s), n.m, clamp(isNum(n.v) ? n.v : 0.8, 0.2, 1), { sl: n.slide === true, nd }));
    }
    return outLine(cutOverlaps([...at.values()], false, steps));
  }

  /** The shortest loop of 1, 2, 4, 8, 16 or 32 bars that holds every note's end. */
  function suggestBars(notes) {
    let last = 0;
    for (const n of Array.isArray(notes) ? notes : []) {
      if (!n || !isNum(n.start)) continue;
      last = Math.max(last, isNum(n.end) ? n.end : n.start + 1);
    }
    for (const b of [1, 2, 4, 8, 16]) if (last <= b * 16 + 0.5) return b;
    return 32;
  }

  Object.assign(TarnwellEngine, {
    ARRANGE_PARTS, compBars, thinLine, spaceLine, rootsLine, halfTimeLine, doubleTimeLine, arrangeLine, pickupLine, spliceBars,
    fitToChords, quantize, suggestBars,
  });
