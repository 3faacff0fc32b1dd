  // ===== Starter lines: the genre's plain pattern from the chords and the kick, in three foundations =====

  /** Bar patterns per genre: `r` the bar, `end` the phrase-end bar; `kick` also plays every kick, `octave` lifts the "&". */
  const STARTERS = {
    house: { r: '..x...x...x...x.', end: '..x...x...x.x.x.' },
    tech: { r: '..x...x...x...x.', end: '..x...x...xx..x.' },
    deep: { r: 'x..x..x...x..x..', end: 'x..x..x...x.x.x.' },
    disco: { r: 'x.x.x.x.x.x.x.x.', end: 'x.x.x.x.x.x.xxxx', octave: true },
    funk: { r: 'x..x..x.x.....x.', end: 'x..x..x.x..x.xx.', kick: true },
    garage: { r: 'x..x......x..x..', end: 'x..x......x.x.x.', kick: true },
    pop: { r: 'x.x.x.x.x.x.x.x.', end: 'x.x.x.x.x.x.x.xx' },
    prog: { r: '.xxx.xxx.xxx.xxx', end: '.xxx.xxx.xxx.x.x' },
    auto: { r: 'x...x.x.x...x.x.', end: 'x...x.x.x...x.xx', kick: true },
  };
  /** The hook figure per genre, one tone per note of the genre's bar (R root, O octave, 5 fifth, 7 seventh, 3 third). */
  const HOOK_FIGURES = { house: 'RRRO', tech: 'RROR', deep: 'RR5O5', disco: 'ROROROROROROROR5', funk: 'ROR7R5', garage: 'RRO5', pop: 'RRRRRR5O', prog: 'RRR5RRRO', auto: 'RR5RO7' };
  const FOUNDATIONS = [{ id: 'hook', name: 'Hook' }, { id: 'pocket', name: 'Deep Pocket' }, { id: 'movement', name: 'Movement' }];
  const FOUNDATION_CARDS = {
    pocket: { style: 'minimal', why: 'Deep Pocket starter: simple and spacious, out of the kick\'s way' },
    movement: { style: 'melodic', why: 'Movement starter: syncopation and walks into the chord changes' },
  };
  const starterGenre = (g) => (plainName(g) && Object.prototype.hasOwnProperty.call(STARTERS, g) ? g : 'auto');
  const isEighthOff = (p) => p % 4 === 2;

  /** What every starter reads: bars, chords per bar (a bar without one keeps the last), the kick test, the key and the register. */
  function starterSetup(o) {
    o = o || {};
    const bars = clamp(Math.round(o.bars) || 2, 1, 32), steps = bars * 16;
    const chords = [];
    let last = null;
    for (let b = 0; b < bars; b++) {
      const c = Array.isArray(o.chords) ? (o.chords[b] && o.chords[b].tones ? o.chords[b] : fromObj(o.chords[b])) : null;
      if (c) last = c;
      chords.push(last);
    }
    const given = Array.isArray(o.kick) && o.kick.some((k) => k) ? o.kick : null;
    const kick = (s) => (given ? !!given[s % given.length] : s % 4 === 0);
    const key = validKey(o.key) ? { root: pcOf(Math.round(o.key.root)), scale: clamp(Math.round(o.key.scale), 0, 7), fit: 0 }
      : songKeyFromChords(chords.some((c) => c) ? chords : null, []) || { root: 9, scale: 0, fit: 0 };
    const genre = starterGenre(o.genre);
    const chordAtS = (s) => { const b = clamp(Math.floor(s / 16), 0, bars - 1); return chords[b] ? chordIn(chords[b], s % 16) : null; };
    const rootAt = (s) => { const c = chordAtS(s); return c ? c.root : validKey(o.key) ? key.root : 9; };
    const register = isNum(o.register) ? clamp(Math.round(o.register), LO, HI) : 33;
    const home = place(rootAt(0), register);
    const reg = home < 28 ? home + 12 : home > 40 ? home - 12 : home;
    // The context the shared steps (repair, phrase composer, pushes) work in: an empty user line, these chords and this key.
    const ctx = makeContext([], { bars, chords: chords.map((c) => c || null), kick: given, key, genre: plainName(o.genre) ? o.genre : 'auto', drums: o.drums });
    ctx.chords = chords.slice();
    return { o, bars, steps, chords, kick, given, key, genre, pat: STARTERS[genre], chordAt: chordAtS, rootAt, reg, ctx };
  }

  /** Lengths up to the next note, one step shorter when the gap is over 2 steps; with `kickCut`, ending at the first kick inside. */
  function starterLengths(ns, st, kickCut) {
    ns = sortNotes(ns);
    for (let i = 0; i < ns.length; i++) {
      const gap = (i + 1 < ns.length ? ns[i + 1].s : st.steps) - ns[i].s;
      ns[i].l = Math.max(1, gap > 2 ? gap - 1 : gap);
      if (kickCut) for (let s = ns[i].s + 1; s < ns[i].s + ns[i].l; s++) if (st.kick(s)) { ns[i].l = s - ns[i].s; break; }
    }
    return ns;
  }

  /** The genre's plain starter (no foundation). */
  function genreStarter(st) {
    const ns = [];
    for (let b = 0; b < st.bars; b++) {
      const s0 = b * 16;
      const change = st.rootAt(((b + 1) % st.bars) * 16) !== st.rootAt(s0 + 15);
      const phraseEnd = (b + 1) % 4 === 0 || b === st.bars - 1;
      const pattern = phraseEnd && st.bars > 1 ? st.pat.end : st.pat.r;
      for (let p = 0; p < 16; p++) {
        const s = s0 + p, onKick = st.kick(s);
        let plays = pattern[p] === 'x' || (st.pat.kick && onKick);
        // A kick genre leaves an even step free next to a kick on an odd step.
        if (plays && st.pat.kick && !onKick && p % 2 === 0 && (st.kick(s - 1 < 0 ? st.steps - 1 : s - 1) || st.kick(s + 1))) plays = false;
        if (!plays) continue;
        let m = place(st.rootAt(s), st.reg);
        let v = onKick || p === 0 ? 0.9 : isEighthOff(p) ? 0.8 : 0.68;
        if (st.pat.octave && isEighthOff(p)) m += 12;
        if (p === 15 && change) {
          const t = place(st.rootAt((s + 1) % st.steps), m);
          m = t > m ? t - 1 : t + 1;
          v = 0.72;
        } else if (p === 14 && change && phraseEnd) {
          const c = st.chordAt(s);
          m = place(c && c.tones.length >= 3 ? c.tones[2] : st.rootAt(s) + 7, m);
          v = 0.74;
        }
        ns.push(mk(s, 1, m, v));
      }
    }
    return starterLengths(ns, st, false);
  }

  /** Deep Pocket: the even positions (all of every 4th bar), the weak note nearest 10 out of a full bar, short and off the kick. */
  function pocketStarter(st) {
    let ns = genreStarter(st).filter((n) => n.s % 2 === 0 || Math.floor(n.s / 16) % 4 === 3);
    for (let b = 0; b < st.bars; b++) {
      const bar = ns.filter((n) => Math.floor(n.s / 16) === b);
      if (bar.length < 4) continue;
      let weak = null;
      for (const n of bar) {
        const p = n.s % 16;
        if (p === 0 || st.kick(n.s)) continue;
        if (!weak || Math.abs(p - 10) < Math.abs((weak.s % 16) - 10)) weak = n;
      }
      if (weak) ns = ns.filter((n) => n !== weak);
    }
    for (const n of ns) {
      n.l = Math.min(n.l, 3);
      for (let s = n.s + 1; s < n.s + n.l; s++) if (st.kick(s)) { n.l = s - n.s; break; }
    }
    return ns;
  }

  /** Hook: the genre bar's positions with the genre's hook figure, composed into a phrase and pushed into the changes. */
  function hookStarter(st) {
    const positions = [];
    for (let p = 0; p < 16; p++) if (st.pat.r[p] === 'x' || (st.pat.kick && st.kick(p))) positions.push(p);
    const fig = HOOK_FIGURES[st.genre];
    const sc = keyScale(st.key);
    const ns = [];
    let k = 0;
    for (let b = 0; b < st.bars; b++) {
      for (const p of positions) {
        const s = b * 16 + p, c = st.chordAt(s), tone = fig[k++ % fig.length];
        const root = place(st.rootAt(s), st.reg);
        const fifthPc = c && c.tones.length >= 3 ? c.tones[2] : root + 7;
        let m = root;
        if (tone === 'O') m = root + 12 <= HI ? root + 12 : root;
        else if (tone === '5') m = place(fifthPc, root + 5);
        else if (tone === '3') m = place(c && c.tones.length >= 3 ? c.tones[1] : root + 4, root + 4);
        else if (tone === '7') {
          const sev = c && c.tones.length >= 4 ? c.tones[3] : root + 10;
          m = sc.indexOf(pcOf(sev)) >= 0 || (c && c.tones.length >= 4) ? place(sev, root + 10) : place(fifthPc, root + 5);
        }
        ns.push(mk(s, 1, m, st.kick(s) || p === 0 ? 0.9 : 0.74));
      }
    }
    const ctx = st.ctx, rng = new Rng(hashSeed('hook', plainName(st.o.genre) ? st.o.genre : 'auto', st.bars));
    let out = repair(composePhrase(starterLengths(ns, st, true), ctx, rng, 0.6), ctx, {});
    const sync = ctx.userSync;
    ctx.userSync = 0.45;
    out = pushes(out, ctx, rng, 0.6);
    ctx.userSync = sync;
    return out;
  }

  /** Movement: a passing note on 7, a third or fifth on 6 (or 10), and a walk into every changed root. */
  function movementStarter(st) {
    const ctx = st.ctx;
    let ns = genreStarter(st);
    for (let b = 0; b < st.bars; b++) {
      const s0 = b * 16, odd = b % 2 === 0;
      if (!startsAt(ns, s0 + 7) && !st.kick(s0 + 7)) {
        const before = lastBefore(ns, s0 + 7);
        const near = before ? before.m : place(st.rootAt(s0), st.reg);
        const m = odd ? (near + 12 <= HI ? near + 12 : near) : fifthNear(ctx, s0 + 7, near);
        ns.push(mk(s0 + 7, 1, m, 0.66));
        ns = sortNotes(ns);
      }
      const six = ns.find((n) => n.s === s0 + 6) || ns.find((n) => n.s === s0 + 10);
      if (six) six.m = odd ? thirdNear(ctx, six.s, six.m) : fifthNear(ctx, six.s, six.m);
      const nextRoot = st.rootAt(((b + 1) % st.bars) * 16);
      if (nextRoot !== st.rootAt(s0 + 15)) {
        const before = lastBefore(ns, s0 + 12);
        const near = before ? before.m : st.reg;
        const target = place(nextRoot, near), side = near < target ? -1 : 1;
        ns = ns.filter((n) => n.s < s0 + 12 || n.s >= s0 + 16);
        cutBefore(ns, s0 + 12);
        [[12, 2, 3, 0.7], [14, 1, 2, 0.74], [15, 1, 1, 0.78]].forEach(([p, l, d, v]) => ns.push(mk(s0 + p, l, scaleStep(ctx, target, side * d), v)));
        ns = sortNotes(ns);
      }
    }
    return repair(cutOverlaps(ns, false, st.steps), ctx, {});
  }

  const STARTER_WRITERS = { hook: hookStarter, pocket: pocketStarter, movement: movementStarter };

  /** A starter line from the chords and the kick, in the genre's pattern or one foundation. */
  function starterLine(options) {
    const st = starterSetup(options);
    const write = Object.prototype.hasOwnProperty.call(STARTER_WRITERS, st.o.foundation) ? STARTER_WRITERS[st.o.foundation] : null;
    return outLine(cutOverlaps(write ? write(st) : genreStarter(st), false, st.steps));
  }

  /** Groove lock: notes off the snare onto the accents, then (when adding) each bar's strongest free accent gets a note. */
  function grooveLock(notes, ctx, rng, adding) {
    const g = ctx.drums;
    let ns = sortNotes(grooveSnap(notes, ctx, rng, 1, true));
    if (!adding || !g) return ns;
    for (let b = 0; b < ctx.bars; b++) {
      let best = -1, bv = 0.7;
      for (let p = 1; p < 16; p++) {
        const s = b * 16 + p, v = g.acc[s % 32] - g.snare[s % 32];
        if (v > bv && editable(ctx, s) && !startsNear(ns, s, 1)) { bv = v; best = s; }
      }
      if (best < 0) continue;
      const before = lastBefore(ns, best);
      let m = before ? before.m : 36 + pcOf(rootNear(ctx, b * 16, 36) - 36);
      if (!before && m > 42) m -= 12;
      cutBefore(ns, best);
      ns.push(mk(best, 1, m, 0.8));
      ns = sortNotes(ns);
    }
    return ns;
  }

  /** "Write from chords": the Hook starter as the new line, the other two as cards, and cards generated from all three. */
  function writeCards(options) {
    const opts = Object.assign({}, options || {});
    const count = countOf(opts);
    const lines = {};
    for (const f of FOUNDATIONS) {
      const st = starterSetup(Object.assign({}, opts, { foundation: f.id }));
      let ns = STARTER_WRITERS[f.id](st);
      if (st.ctx.drums) ns = repair(grooveLock(ns, st.ctx, new Rng(hashSeed('groove', f.id)), f.id !== 'pocket'), st.ctx, {});
      lines[f.id] = outLine(cutOverlaps(ns, false, st.steps));
    }
    const hook = lines.hook;
    const ctx = makeContext(hook, opts);
    const simTo = (ns) => lineSim(hook, ns, ctx);
    const chosen = [];
    const near = (ns, limit) => chosen.some((c) => lineSim(c.notes, ns, ctx) > limit);
    for (const id of ['pocket', 'movement']) {
      const ns = lines[id], sim = simTo(ns);
      if (!ns.length || sim >= 0.985 || near(ns, 0.95) || chosen.length >= count) continue;
      const info = FOUNDATION_CARDS[id];
      chosen.push({
        id: 'f-' + id, seed: hashSeed('foundation', id), style: info.style, idiom: null, section: 'all', amount: opts.amount,
        name: FOUNDATIONS.find((f) => f.id === id).name, notes: ns, score: 0, parts: { sim: r2(sim) }, why: info.why, fill: false, foundation: id,
      });
    }
    const base = isNum(opts.baseSeed) && opts.baseSeed >>> 0 ? opts.baseSeed >>> 0 : 1;
    const each = Math.ceil(0.75 * count);
    const lists = FOUNDATIONS.map((f) => generate(lines[f.id], Object.assign({}, opts, { count: each, baseSeed: hashSeed(base, f.id) })).variations
      .map((v) => Object.assign(v, { from: f.id })));
    for (let k = 0; k < 12 && chosen.length < count; k++) {
      for (const list of lists) {
        const c = list[k];
        if (!c || chosen.length >= count || near(c.notes, 0.9)) continue;
        c.parts = Object.assign({}, c.parts, { sim: r2(simTo(c.notes)) });
        if (c.from !== 'hook') c.why = 'From the ' + FOUNDATIONS.find((f) => f.id === c.from).name + ' starter · ' + c.why;
        chosen.push(c);
      }
    }
    return { original: hook, foundations: lines, variations: chosen, ctx: summary(ctx) };
  }

  Object.assign(TarnwellEngine, { FOUNDATIONS, starterLine, writeCards });
