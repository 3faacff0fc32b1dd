  // ===== "Fills only" and the rhythm cards =====

  /** Genres whose phrase ends get pickups rather than runs. */
  const LIGHT_GENRES = ['house', 'tech', 'deep', 'disco', 'prog'];
  const FILL_STYLES = ['step', 'funky', 'octave', 'creative'];
  /** The kick on exactly every beat (four on the floor). */
  function fourOnFloor(kick) {
    if (!Array.isArray(kick) || !kick.length || kick.length % 4) return false;
    return kick.every((k, s) => !!k === (s % 4 === 0));
  }

  /** A pickup into the note at k*16 from the last 2 steps before it; its fill entry, or null when there is no note to aim at. */
  function fillPickup(ns, ctx, k, seed) {
    const bl = k * 16;
    const target = ns.find((n) => n.s >= bl && n.s < bl + 4) || firstFrom(ns, bl) || ns[0];
    if (!target) return null;
    const last = ns.filter((n) => n.s >= bl - 2 && n.s < bl);
    const leads = last.some((n) => n.m !== target.m && Math.abs(n.m - target.m) <= 2);
    if (leads && k % 8 !== 0) return { ns, fill: { bar: k, half: false, kind: 'none', name: 'Already leads in', style: null } };
    const rng = new Rng(hashSeed('pickup', seed, k));
    let out = ns.filter((n) => n.s < bl - 2 || n.s >= bl);
    cutBefore(out, bl - 2);
    const before = lastBefore(out, bl - 2);
    const side = before && before.m < target.m ? -1 : 1;
    let fill;
    if (k % 8 === 0) {
      const first = scaleStep(ctx, target.m, 2 * side);
      const second = rng.chance(0.5) ? target.m + side : scaleStep(ctx, target.m, side);
      out.push(mk(bl - 2, 1, first, 0.72), mk(bl - 1, 1, second, 0.78));
      fill = { bar: k, half: false, kind: 'pickup2', name: 'Two-note pickup', style: null };
    } else {
      const m = rng.chance(0.5) ? scaleStep(ctx, target.m, side) : target.m - 5 >= LO ? target.m - 5 : target.m + 7;
      out.push(mk(bl - 2, 2, m, 0.74));
      fill = { bar: k, half: false, kind: 'pickup', name: 'Pickup', style: null };
    }
    return { ns: sortNotes(out), fill };
  }

  /** The line repeated over a longer pattern, with a fill, a pickup or a phrase ending every `phrase` bars. */
  function fillLine(line, options) {
    const o = Object.assign({}, options || {});
    const src = makeContext(line, o);
    const bars = src.bars, phrase = clamp(Math.round(o.phrase) || 4, 2, 32);
    const total = Math.min(32, Math.max(bars, phrase) * 4), steps = total * 16;
    const seed = isNum(o.seed) ? o.seed : 0;
    const chords = [];
    for (let b = 0; b < total; b++) chords.push(Array.isArray(o.chords) ? o.chords[b % bars] || null : null);
    const opts = { bars: total, chords, kick: o.kick, key: src.key, genre: o.genre };
    let ns = [];
    const one = sortNotes(onePerStep(src.notes));
    for (let r = 0; r * bars < total; r++) for (const n of one) if (n.s + r * src.steps < steps) ns.push(Object.assign(copyNote(n), { s: n.s + r * src.steps }));
    const ctx = makeContext(ns, opts);
    ns = ctx.notes.map(copyNote);
    const light = LIGHT_GENRES.indexOf(o.genre) >= 0 || ((!plainName(o.genre) || o.genre === 'auto') && fourOnFloor(o.kick));
    const fills = [];
    let end = 0;
    for (let k = phrase; k <= total; k += phrase, end++) {
      const lastEnd = k + phrase > total;
      if (light && !lastEnd) {
        const p = fillPickup(ns, ctx, k, seed);
        if (p) { ns = p.ns; fills.push(p.fill); }
        continue;
      }
      // The two bars before the phrase end, varied with only the second rewritable.
      const w0 = (k - 2) * 16;
      const win = ns.filter((n) => n.s >= w0 && n.s < k * 16).map((n) => Object.assign(copyNote(n), { s: n.s - w0 }));
      if (!win.length) continue;
      const style = FILL_STYLES[end % FILL_STYLES.length];
      const res = generate(outLine(win), {
        bars: 2, chords: [chords[k - 2], chords[k - 1]], key: ctx.key, kick: Array.isArray(o.kick) ? o.kick : undefined, genre: o.genre,
        style, amount: lastEnd ? 0.95 : 0.75, rewrite: [1, 2], count: 3, baseSeed: hashSeed('fill', seed, k), exclude: [outLine(win)],
      });
      const card = res.variations[0];
      if (!card) continue;
      const half = light || (end % 2 === 0 && !lastEnd);
      const from = half ? 24 : 16;
      ns = ns.filter((n) => n.s < w0 + from || n.s >= k * 16);
      cutBefore(ns, w0 + from);
      for (const n of card.notes) if (n.s >= from) ns.push(Object.assign(copyNote(n), { s: n.s + w0 }));
      ns = sortNotes(ns);
      fills.push({ bar: k, half, kind: half ? 'half' : 'bar', name: card.name, style: card.style });
    }
    return { bars: total, notes: outLine(cutOverlaps(ns, false, steps)), fills };
  }

  // The rhythm cards: the user's notes on the hits heard on the side chain.
  const RHYTHM_CARDS = [
    { name: 'Song rhythm', why: 'your notes on the strongest hits of the song', density: 1, gate: 0.92, loose: 0.04, off: 0 },
    { name: 'Song rhythm · tight', why: 'your notes on the song\'s hits, short and punchy', density: 1, gate: 0.5, loose: 0.04, off: 0 },
    { name: 'Song rhythm · busier', why: 'more of the song\'s hits, your notes repeat to fill them', density: 1.5, gate: 0.8, loose: 0.04, off: 0 },
    { name: 'Song rhythm · sparse', why: 'only the biggest hits of the song', density: 0.6, gate: 1, loose: 0.04, off: 0 },
    { name: 'Song rhythm · legato', why: 'your notes on the song\'s hits, held to the next one', density: 1, gate: 1, loose: 0.15, off: 0 },
    { name: 'Song rhythm · off-beats', why: 'the song\'s off-beat hits first', density: 1, gate: 0.7, loose: 0.04, off: 0.35 },
    { name: 'Song rhythm · busy tight', why: 'lots of the song\'s hits, short notes', density: 1.8, gate: 0.45, loose: 0.1, off: 0 },
    { name: 'Song rhythm · half', why: 'half as many notes, on the song\'s main hits', density: 0.5, gate: 0.95, loose: 0.1, off: 0 },
  ];

  /** One bar's taken positions for a recipe, strongest first by the grid, the metre and the draw. */
  function rhythmPositions(g, b, k, rec, loose, draw) {
    const cand = [];
    for (let p = 0; p < 16; p++) {
      const gv = g[(b * 16 + p) % 32];
      const val = gv + (p === 0 ? 0.25 : 0) + (p % 4 === 0 ? 0.08 : 0) + (p % 2 ? rec.off : 0) + draw() * loose;
      if (gv > 0.12 || p === 0) cand.push({ p, gv, val });
    }
    const taken = [];
    for (const c of msort(cand, (a, d) => d.val - a.val)) {
      if (taken.length >= k) break;
      if (c.gv < 0.7 && taken.some((t) => Math.abs(t.p - c.p) <= 2)) continue;
      taken.push(c);
    }
    return msort(taken, (a, d) => a.p - d.p);
  }

  const hitsKey = (ns) => ns.map((n) => n.s + ':' + n.m).join(',');
  const fullKey = (ns) => ns.map((n) => n.s + ':' + n.m + ':' + n.l + ':' + n.v).join(',');
  const lengthWord = (gate) => (gate < 0.6 ? 'short' : gate >= 0.95 ? 'held' : 'medium');

  /** Cards that put the user's notes on the rhythm heard on the side chain (grid: 32 accent strengths over two bars). */
  function rhythmCards(line, grid, bars, count, baseSeed) {
    const ctx = makeContext(line, { bars });
    if (!ctx.notes.length || !Array.isArray(grid) || grid.length !== 32) return [];
    const raw = grid.map((x) => (isNum(x) && x > 0 ? x : 0));
    const top = Math.max(...raw);
    if (!(top > 0)) return [];
    const g = raw.map((x) => x / top);
    if (g.filter((x) => x > 0.3).length < 2) return [];
    const want = Math.min(isNum(count) ? Math.max(0, Math.round(count)) : 8, 8);
    const sources = [];
    for (let b = 0; b < ctx.bars; b++) {
      const own = ctx.notes.filter((n) => Math.floor(n.s / 16) === b);
      sources.push(own.length ? own : b ? sources[b - 1] : null);
    }
    const firstNotes = sources.find((s) => s && s.length);
    for (let b = 0; b < ctx.bars && !sources[b]; b++) sources[b] = firstNotes;
    const user = toLine(outLine(ctx.notes)), userStarts = new Set(user.map((n) => n.s));
    const taken = [], aside = [], seen = [{ full: fullKey(user), hits: hitsKey(user), card: null }];
    for (let i = 0; i < 40 && taken.length < want; i++) {
      const round = Math.floor(i / 8), rec = RHYTHM_CARDS[i % 8];
      const loose = round ? (rec.loose || 0.04) + 0.2 * round : rec.loose;
      const draw = mulberry32(hashSeed(baseSeed, i, 'rhythm'));
      const hits = [];
      for (let b = 0; b < ctx.bars; b++) {
        const src = sources[b];
        const k = clamp(Math.round(src.length * rec.density), 1, 12);
        for (const t of rhythmPositions(g, b, k, rec, loose, draw)) hits.push({ s: b * 16 + t.p, gv: t.gv, src });
      }
      const ns = [];
      let j = 0, bar = -1;
      for (let h = 0; h < hits.length; h++) {
        const hit = hits[h], b = Math.floor(hit.s / 16);
        if (b !== bar) { bar = b; j = 0; }
        const inBar = hits.filter((x) => Math.floor(x.s / 16) === b).length;
        const n = hit.src[Math.floor((j++ * hit.src.length) / inBar)];
        const gap = (h + 1 < hits.length ? hits[h + 1].s : ctx.steps) - hit.s;
        const v = clamp((isNum(n.v) ? n.v : 0.8) * (0.85 + 0.25 * hit.gv), 0.3, 1);
        ns.push(mk(hit.s, Math.max(1, Math.min(gap, Math.round(gap * rec.gate))), n.m, v));
      }
      const notes = outLine(ns), full = fullKey(notes), key = hitsKey(notes);
      if (seen.some((x) => x.full === full)) continue;
      const twin = seen.find((x) => x.hits === key);
      const name = rec.name + (round ? ' ' + (round + 1) : '');
      const sim = notes.length ? notes.filter((n) => userStarts.has(n.s)).length / Math.max(notes.length, user.length) : 0;
      const card = { notes, name, why: rec.why, style: 'rhythm', seed: hashSeed(baseSeed, i, 'rhythm'), parts: { sim: r2(sim), lengthOnly: false } };
      seen.push({ full, hits: key, card });
      if (twin) aside.push({ card, twin, gate: rec.gate });
      else taken.push(card);
    }
    const words = {};
    for (const a of aside) {
      if (taken.length >= want) break;
      const w = lengthWord(a.gate);
      words[w] = (words[w] || 0) + 1;
      a.card.name = 'Same hits · ' + w + ' notes' + (words[w] > 1 ? ' ' + words[w] : '');
      a.card.why = 'same hits as ' + (a.twin.card ? a.twin.card.name : 'your line') + ', only the note lengths change';
      a.card.parts.lengthOnly = true;
      taken.push(a.card);
    }
    return taken;
  }

  Object.assign(TarnwellEngine, { fillLine, rhythmCards });
