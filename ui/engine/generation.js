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
    // Candidates and excluded lines are prepared for comparison once for the whole selection (none changes once built).
    const sel = { chosen: [], taken: new Set(), excluded: excludedLines(opts, ctx), count, diverse: ctx.ranking !== 'classic', line: linePreparer(), perChar: new Map(), perIdiom: new Map() };
    sel.skip = (c) => sel.taken.has(c.sig) || c.parts.sim > 0.985 || c.sig === userSig;
    sel.nearTo = (c, lines) => { let m = 0; for (const l of lines) m = Math.max(m, preparedSim(sel.line(l), sel.line(c.reg), ctx)); return m; };
    return sel;
  }
  const countIn = (m, k) => m.get(k) || 0;
  function prep(ctx, c) {
    if (c.sig === undefined) { c.sig = signature(c.ns); c.reg = regionNotes(c.ns, ctx); c.character = character(c.ns, ctx); }
    return c;
  }
  function take(sel, c) {
    sel.chosen.push(c);
    sel.taken.add(c.sig);
    sel.perChar.set(c.character, countIn(sel.perChar, c.character) + 1);
    sel.perIdiom.set(c.idiom, countIn(sel.perIdiom, c.idiom) + 1);
  }
  /** Pick cards from candidates until `upto` are chosen (classic: by total; otherwise the diverse pick). */
  function pickCards(ctx, sel, cands, upto) {
    cands = cands.map((c) => prep(ctx, c));
    const line = sel.line;
    const want = Math.min(upto, sel.count);
    if (sel.chosen.length >= want) return;
    const sorted = msort(cands, (a, b) => b.total - a.total);
    if (!sel.diverse) {
      for (const minDiff of [0.12, 0.06, 0]) {
        for (const c of sorted) {
          if (sel.chosen.length >= want) return;
          if (sel.skip(c)) continue;
          if (minDiff > 0 && c.idiom) {
            const same = countIn(sel.perIdiom, c.idiom), idi = sel.chosen.filter((x) => x.idiom).length;
            if (same >= 2 || idi >= sel.count - 2) continue;
          }
          const near = sel.nearTo(c, sel.excluded.concat(sel.chosen.map((x) => x.reg)));
          if (1 - near >= minDiff) take(sel, c);
        }
      }
      return;
    }
    const top = sorted.filter((c) => !sel.skip(c)).slice(0, ctx.bars > 8 ? Math.max(5 * sel.count, 24) : Math.max(14 * sel.count, 60));
    const others = sel.excluded.concat(sel.chosen.map((x) => x.reg));
    const near = top.map((c) => sel.nearTo(c, others));
    // near[i] holds the cards chosen before seen[i]. A candidate's nearness only grows as cards are
    // chosen (and its other penalties with it), so a value worked out with fewer of them is never
    // below the real one: the best by such values is the real best once its own nearness is brought
    // up to date, and the others need theirs only when they come first.
    const seen = top.map(() => sel.chosen.length), used = new Array(top.length).fill(false);
    while (sel.chosen.length < want) {
      let bi;
      for (;;) {
        let bv = -Infinity;
        bi = -1;
        top.forEach((c, i) => {
          if (used[i] || sel.taken.has(c.sig) || 1 - near[i] < 0.05) return;
          const sameChar = countIn(sel.perChar, c.character);
          const sameIdiom = c.idiom ? countIn(sel.perIdiom, c.idiom) : 0;
          const v = c.total - 0.9 * near[i] - 0.05 * sameChar - (sameIdiom >= 2 ? 1 : 0.03 * sameIdiom);
          if (v > bv) { bv = v; bi = i; }
        });
        if (bi < 0 || seen[bi] === sel.chosen.length) break;
        for (; seen[bi] < sel.chosen.length; seen[bi]++) near[bi] = Math.max(near[bi], preparedSim(line(sel.chosen[seen[bi]].reg), line(top[bi].reg), ctx));
      }
      if (bi < 0) break;
      used[bi] = true;
      take(sel, top[bi]);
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
