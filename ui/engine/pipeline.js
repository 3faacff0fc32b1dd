  // ===== The candidate pipeline: repair, budget, phrase ends, sections, limits, preserve =====

  function registerOf(ctx, preserve) {
    if (preserve && preserve.range) return [Math.max(LO, ctx.lo), Math.min(HI, Math.max(ctx.hi, ctx.lo + 7))];
    return [Math.max(LO, Math.min(ctx.lo - 5, 31)), Math.min(HI, Math.max(ctx.hi + 12, 45))];
  }
  /** Make a line mono, in key, in register and playable; locked steps get the user's notes back. */
  const repair = (notes, ctx, preserve) => repairLine(notes, ctx, preserve, false);
  /** repair for a line whose notes belong to the caller alone (a candidate's chain): they are changed
      in place instead of copied. The user's notes that come back are copies either way. */
  const repairOwn = (notes, ctx, preserve) => repairLine(notes, ctx, preserve, true);
  function repairLine(notes, ctx, preserve, own) {
    preserve = preserve || ctx.preserve || {};
    // One pass: the playable notes off the locked steps (the locked ones come back below).
    let ns = [];
    for (const n of notes || []) if (n && isNum(n.s) && n.s >= 0 && n.s < ctx.steps && isNum(n.m) && !ctx.locked[n.s]) ns.push(own ? n : copyNote(n));
    if (ctx.regionLimit) for (const u of ctx.notes) if (ctx.locked[u.s]) { const c = copyNote(u); c.lk = true; ns.push(c); }
    for (const n of ns) if (!isNum(n.l)) n.l = 1;
    ns = sortNotes(ns);
    const one = [];
    for (const n of ns) {
      const last = one[one.length - 1];
      if (!last || last.s !== n.s) { one.push(n); continue; }
      if (last.lk) continue;
      if (n.lk || (isNum(n.v) && isNum(last.v) && n.v > last.v + 0.05) || (!isNum(last.v) && isNum(n.v))) one[one.length - 1] = n;
    }
    ns = one;
    const [low, high] = registerOf(ctx, preserve);
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i];
      if (n.lk) continue;
      const prev = i ? ns[i - 1] : null, next = ns[i + 1];
      let m = Math.round(nearPitch(n.m));
      const dir = next && isNum(next.m) ? sign(next.m - m) : 0;
      if (n.ch) {
        const keep = (next && Math.abs(Math.round(next.m) - m) === 1) || (prev && prev.ch && Math.abs(prev.m - m) === 1);
        if (!keep) { n.ch = false; m = snap(ctx, m, 0); }
      } else if (!inScale(ctx, m)) m = snap(ctx, m, dir);
      const wasAbove = m > high;
      m = fold(m, low, high);
      if (m < low && m + 12 <= HI) {
        const up = m + 12, distUp = up > high ? up - high : 0;
        if (distUp < low - m) m = up;
      }
      if (!n.ch && !inScale(ctx, m)) m = snap(ctx, m, dir);
      if (wasAbove && prev && m === prev.m) {
        for (const iv of [7, 5, 4, 3]) { const c = prev.m + iv; if (c <= high && inScale(ctx, c)) { m = c; break; } }
      }
      if (prev) {
        while (m - prev.m > 12 && m - 12 >= low) m -= 12;
        while (prev.m - m > 12 && m + 12 <= high) m += 12;
      }
      n.m = m;
      n.v = isNum(n.v) ? clamp(n.v, 0.18, 1) : 0.85;
    }
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i], room = (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s;
      if (!(n.lk && n.l >= 1 && n.l <= room)) n.l = clamp(Math.round(n.l), 1, room);
    }
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i], p = ns[i - 1];
      if (n.sl && !(p && p.s + p.l === n.s && p.m !== n.m)) n.sl = false;
      if (n.o === -1 || n.o === undefined) n.nd = 0;
    }
    return ns;
  }

  /** Per beat, the text of the notes starting in it (start, pitch, length, ghost; or start and length). */
  function beatKeys(ns, beats, rhythmOnly) {
    const k = new Array(beats).fill('');
    for (const n of ns) {
      const q = Math.floor(n.s / 4);
      if (q < 0 || q >= beats) continue;
      k[q] += (k[q] ? ',' : '') + (rhythmOnly ? n.s + ':' + n.l : n.s + ':' + n.m + ':' + n.l + ':' + (n.gh ? 1 : 0));
    }
    return k;
  }
  /** Sorted by start with numbers in start, pitch and length: each beat's notes are one run, and two runs
      have the same beat text exactly when their numbers are equal. */
  function plainRun(ns) {
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i];
      if (!isNum(n.s) || !isNum(n.m) || !isNum(n.l) || (i && n.s < ns[i - 1].s)) return false;
    }
    return true;
  }
  /** The beats of qs (ascending, inside the line) whose notes differ from the user's: start, pitch,
      length and ghost, or (rhythmOnly) start and length. */
  function changedBeats(ns, ctx, qs, rhythmOnly) {
    const us = ctx.notes;
    if (!plainRun(ns) || !plainRun(us)) {
      const kc = beatKeys(ns, ctx.steps / 4, rhythmOnly), ku = beatKeys(us, ctx.steps / 4, rhythmOnly);
      return qs.filter((q) => kc[q] !== ku[q]);
    }
    const out = [];
    let i = 0, j = 0;
    for (const q of qs) {
      const lo = q * 4, hi = lo + 4;
      while (i < ns.length && ns[i].s < lo) i++;
      while (j < us.length && us[j].s < lo) j++;
      let a = i, b = j, same = true;
      for (; same && a < ns.length && ns[a].s < hi; a++, b++) {
        const x = ns[a], y = us[b];
        same = b < us.length && y.s < hi && x.s === y.s && x.l === y.l && (rhythmOnly || (x.m === y.m && !x.gh === !y.gh));
      }
      if (same && b < us.length && us[b].s < hi) same = false;
      if (!same) out.push(q);
    }
    return out;
  }
  function phraseW(ctx, s) {
    if (ctx.bars < 8 || ctx.regionLimit) return 1;
    return [0.45, 0.9, 1.25, 0.8][Math.min(3, Math.floor(Math.floor(s / 16) / (ctx.bars / 4)))];
  }
  function editableBeats(ctx) {
    const out = [];
    for (let q = 0; q < ctx.steps / 4; q++) {
      for (let k = 0; k < 4; k++) if (editable(ctx, q * 4 + k)) { out.push(q); break; }
    }
    return out;
  }
  /** Draw `count` beats to keep, by phrase weight times `near` beside a beat already kept. */
  function drawBeats(ctx, rng, changed, count, near) {
    const keep = new Set(), n = changed.length;
    // The draw of Rng.weighted over the beats not yet kept, in their order, without rebuilding the
    // lists: a kept beat is marked, and it changes only its neighbours' weights, which sit next to it
    // in `changed` while that holds whole beats in rising order (otherwise every weight is worked out again).
    const pw = changed.map((q) => phraseW(ctx, q * 4)), ws = pw.map((w) => w * 1), gone = new Array(n).fill(false);
    let ascending = changed.every((q) => Number.isInteger(q));
    for (let i = 1; i < n; i++) if (!(changed[i] > changed[i - 1])) ascending = false;
    for (let left = n; keep.size < count && left > 0; left--) {
      if (!ascending) for (let i = 0; i < n; i++) ws[i] = pw[i] * (keep.has(changed[i] - 1) || keep.has(changed[i] + 1) ? near : 1);
      let sum = 0, at = -1;
      for (let i = 0; i < n; i++) if (!gone[i]) sum += ws[i];
      let r = rng.next() * sum;
      for (let i = 0; i < n; i++) {
        if (gone[i]) continue;
        at = i;
        r -= ws[i];
        if (r <= 0) break;
      }
      const q = changed[at];
      if (!ascending) at = changed.findIndex((x, i) => x === q && !gone[i]);
      keep.add(q);
      gone[at] = true;
      if (ascending) {
        if (at > 0 && changed[at - 1] === q - 1) ws[at - 1] = pw[at - 1] * near;
        if (at + 1 < n && changed[at + 1] === q + 1) ws[at + 1] = pw[at + 1] * near;
      }
    }
    return keep;
  }
  function restoreBeats(ns, ctx, beats, pitchFrom) {
    const set = new Set(beats);
    const inSet = (s) => set.has(Math.floor(s / 4));
    const out = ns.filter((n) => !inSet(n.s) || !editable(ctx, n.s));
    for (const u of ctx.notes) {
      if (!inSet(u.s) || !editable(ctx, u.s)) continue;
      const c = copyNote(u);
      if (pitchFrom) { const p = soundingAt(pitchFrom, u.s) || firstFrom(pitchFrom, u.s); if (p) c.m = p.m; c.ch = false; }
      out.push(c);
    }
    return sortNotes(out);
  }
  /** The amount is a budget of beats that may change; changes beyond it go back to the user's notes. */
  function budget(ns, ctx, a, rng) {
    const eb = editableBeats(ctx);
    const changed = changedBeats(ns, ctx, eb, false);
    const B = Math.max(1, Math.round(eb.length * (0.06 + 0.94 * dpow(a, 1.4))));
    if (changed.length <= B) return ns;
    const keep = drawBeats(ctx, rng, changed, B, 2.2);
    return restoreBeats(ns, ctx, changed.filter((q) => !keep.has(q)), null);
  }
  function phraseEnds(ns, ctx, rng, a) {
    if (ctx.bars < 8 || ctx.regionLimit) return ns;
    for (const b of [7, 15, 23, 31]) if (b < ctx.bars) ns = fillBar(ns, ctx, rng, b, 0.35 + 0.5 * a);
    return ns;
  }

  function medianPitch(ns) {
    const ps = msort(ns.map((n) => n.m), (x, y) => x - y);
    return ps.length ? ps[Math.floor(ps.length / 2)] : 36;
  }
  /** Reshape a line for a song section: verse, build, drop or break. */
  function sectionShape(notes, ctx, rng, a, section) {
    let ns = sortNotes(copyNotes(notes));
    if (section === 'verse') {
      const want = Math.max(ctx.bars, Math.round(ns.length * 0.78));
      const soft = msort(ns.map((n, i) => ({ n, i })).filter((x) => editable(ctx, x.n.s) && x.n.s % 4 !== 0), (x, y) => (x.n.v - y.n.v) || (x.i - y.i));
      const drop = new Set();
      for (const x of soft) { if (ns.length - drop.size <= want) break; drop.add(x.n); }
      ns = ns.filter((n) => !drop.has(n));
      const med = medianPitch(ns);
      for (const n of ns) if (editable(ctx, n.s) && n.m > med + 7) { n.m -= 12; n.v *= 0.86; n.gh = false; }
    } else if (section === 'break') {
      ns = ns.filter((n) => !editable(ctx, n.s) || n.s % 8 === 0);
      ns.forEach((n, i) => {
        if (!editable(ctx, n.s)) return;
        n.l = (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s;
        n.v = Math.min(n.v, 0.78);
        n.m = rootNear(ctx, n.s, n.m);
      });
    } else if (section === 'build') {
      ns = ns.filter((n) => !(editable(ctx, n.s) && n.s % 4 !== 0 && n.s < ctx.steps / 2 && rng.chance(0.5)));
      const st = ctx.bars >= 4 ? ctx.steps - 32 : ctx.steps - 8, len = ctx.steps - st;
      let ok = true;
      for (let s = st; s < ctx.steps; s++) if (!editable(ctx, s)) ok = false;
      if (ok) {
        ns = ns.filter((n) => n.s < st);
        cutBefore(ns, st);
        const climb = rng.chance(0.5);
        const before = lastBefore(ns, st);
        const ref = before ? before.m : userPitchAt(ctx, st);
        const top = Math.min(HI, Math.max(ctx.hi + 12, 45));
        let t = st;
        while (t < ctx.steps) {
          const barStart = Math.floor(t / 16) * 16;
          let root = rootNear(ctx, Math.max(barStart, st), ref);
          if (root + 11 > top && root - 12 >= 27) root -= 12;
          for (let k = 0; t < ctx.steps && Math.floor(t / 16) * 16 === barStart; k++) {
            const unit = t - st < len / 2 ? 2 : 1;
            const m = climb ? scaleStep(ctx, root, Math.floor(k / 2)) : k % 2 ? root + 12 : root;
            ns.push(mk(t, unit, m, 0.7 + 0.3 * ((t - st) / len)));
            t += unit;
          }
        }
        ns = sortNotes(ns);
      }
      if (a > 0.45) ns = ns.filter((n) => !(editable(ctx, n.s) && n.s >= ctx.steps - 2));
      for (const n of ns) if (editable(ctx, n.s)) n.v = clamp(n.v * (0.7 + (0.35 * n.s) / ctx.steps), 0.2, 1);
    } else if (section === 'drop') {
      for (let b = 0; b < ctx.bars; b++) {
        const s = b * 16;
        if (!editable(ctx, s)) continue;
        const root = rootNear(ctx, s, userPitchAt(ctx, s));
        const ex = ns.find((n) => n.s === s);
        if (ex) { ex.m = root; ex.v = 1; } else ns = addNote(ns, mk(s, 2, root, 1));
      }
      for (const n of ns) if (editable(ctx, n.s)) { n.v = Math.min(1, n.v + 0.08); if (n.l > 3 && n.s % 16 !== 0) n.l = 2; }
      for (let b = 3; b < ctx.bars; b += 4) ns = fillBar(ns, ctx, rng, b, 0.7);
      if (ctx.bars < 4) ns = fillBar(ns, ctx, rng, ctx.bars - 1, 0.45);
    }
    return ns;
  }

  /** The separate limits on rhythm and pitch changes. */
  function limits(ns, ctx, rng) {
    if (ctx.rhythmAmt !== null) {
      const changed = changedBeats(ns, ctx, editableBeats(ctx), true);
      const keep = drawBeats(ctx, rng, changed, Math.round(changed.length * ctx.rhythmAmt), 2);
      ns = restoreBeats(ns, ctx, changed.filter((q) => !keep.has(q)), sortNotes(ns));
    }
    if (ctx.noteAmt !== null) {
      const uPitch = (s) => { const u = soundingAt(ctx.notes, s) || firstFrom(ctx.notes, s); return u ? u.m : null; };
      const diff = ns.filter((n) => editable(ctx, n.s) && uPitch(n.s) !== null && uPitch(n.s) !== n.m);
      const keep = new Set(), left = diff.slice();
      const want = Math.round(diff.length * ctx.noteAmt);
      while (keep.size < want && left.length) keep.add(left.splice(rng.int(0, left.length - 1), 1)[0]);
      for (const n of diff) if (!keep.has(n)) { n.m = uPitch(n.s); n.ch = false; }
    }
    if (ctx.rhythmAmt !== null || ctx.noteAmt !== null) ns = cutOverlaps(ns, true);
    return ns;
  }

  /** The preserve options: rhythm, main groove and anchor notes. */
  function preserveOpts(ns, ctx) {
    const p = ctx.preserve;
    ns = sortNotes(ns);
    if (p.rhythm) {
      const out = [];
      for (const u of ctx.notes) {
        if (!editable(ctx, u.s)) { out.push(copyNote(u)); continue; }
        const c = soundingAt(ns, u.s) || firstFrom(ns, u.s) || lastBefore(ns, u.s);
        const n = copyNote(u);
        if (c) { n.m = c.m; n.v = (u.v + c.v) / 2; }
        n.gh = false; n.ch = false;
        out.push(n);
      }
      ns = sortNotes(out);
    } else if (p.groove) {
      const add = [];
      for (const u of ctx.notes) {
        if ((u.s % 4 !== 0 && u.s % 4 !== 2) || !editable(ctx, u.s) || startsAt(ns, u.s)) continue;
        const c = soundingAt(ns, u.s), n = copyNote(u);
        if (c) { n.m = c.m; c.l = Math.max(1, u.s - c.s); }
        add.push(n);
      }
      ns = sortNotes(ns.concat(add));
    }
    if (p.anchors) {
      for (const u of ctx.anchors) {
        if (!editable(ctx, u.s)) continue;
        ns = ns.filter((n) => n.s !== u.s);
        cutBefore(ns, u.s);
        ns = addNote(ns, copyNote(u));
      }
    }
    return ns;
  }

  const PHRASE_P = { evolve: 0, creative: 0.3, minimal: 0.35, rhythmic: 0.45, roll: 0.4 };
  /** Build one candidate (style, seed) through the fixed chain of steps. */
  function buildCandidate(ctx, style, seed, amount) {
    const rng = new Rng(seed);
    const a = isNum(amount) ? clamp(amount, 0, 1) : 0.5;
    const pres = ctx.preserve;
    const idiom = chooseIdiom(ctx, style, rng);
    // Both writers copy the notes they are given before changing any.
    let ns = idiom ? transplantIdiom(idiom, ctx.notes, ctx, rng, a) : styleFn(style)(ctx.notes, ctx, rng, Math.max(a, 0.12));
    ns = repairOwn(ns, ctx, pres);
    if (ctx.composer && a >= 0.25 && rng.chance(PHRASE_P[style] !== undefined ? PHRASE_P[style] : 0.55)) ns = repairOwn(composePhrase(ns, ctx, rng, a), ctx, pres);
    ns = budget(ns, ctx, a, rng);
    if (a > 0.3) ns = phraseEnds(ns, ctx, rng, a);
    ns = repairOwn(ns, ctx, pres);
    if (ctx.section && ctx.section !== 'all') ns = sectionShape(ns, ctx, rng, a, ctx.section);
    ns = limits(ns, ctx, rng);
    ns = preserveOpts(ns, ctx);
    ns = repairOwn(ns, ctx, pres);
    ns = kickRelation(ns, ctx);
    const freeRhythm = ctx.rhythmAmt !== 0 && !pres.rhythm;
    if (ctx.composer && !ctx.kickRel) {
      ns = pocketTidy(ns, ctx, rng);
      if (freeRhythm) ns = pushes(ns, ctx, rng, a);
    }
    if (ctx.composer && ctx.drums && freeRhythm) ns = repairOwn(grooveSnap(ns, ctx, rng, a, false), ctx, pres);
    if (ctx.hf > 0) ns = humanShape(ns, ctx, rng, ctx.hf, false);
    ns.idiom = idiom ? idiom.name : null;
    return ns;
  }
