  // ===== Styles, their moves and the rhythm vocabulary =====

  const STYLES = [
    ['groove', 'Groove', 'More bounce, syncopation', 'Bounce, Push, Syncopated, Pocket, Strut, Skip'],
    ['melodic', 'Melodic', 'Passing notes, musical motion', 'Melodic Flow, Passing Lines, Singing, Walk Up, Glide Line, Phrase'],
    ['funky', 'Funky', 'Ghost notes & accents', 'Ghost Funk, Pop Funk, Strut Funk, Pocket Ghost, Disco Pop, Snap'],
    ['octave', 'Octave', 'Octave jumps & weight', 'Octave Drive, Octave Pump, Big Low, Jump, Octave Bounce, Weight'],
    ['minimal', 'Minimal', 'Fewer notes, more space', 'Minimal Lock, Space, Bare, Deep Minimal, Breathe, Less'],
    ['creative', 'Creative', 'Bolder ideas, unexpected turns', 'Left Turn, Wild Card, Twist, Detour, Outside, Surprise'],
    ['drive', 'Drive', 'More energy & intensity', 'Pump, Drive, Push 8ths, Engine, Motor, Charge'],
    ['step', 'Step', 'Stepwise motion, classic house feel', 'Step Walk, House Walk, Stairs, Climb, Walk Down, Stepper'],
    ['roll', 'Roll', 'Rolling patterns, 16th note feel', 'Roller, Rolling 16ths, Tumble, Spin, Rollout, Rumble'],
    ['chord', 'Chord Tones', 'Follow chords, tighter harmony', 'Chord Follow, Arp Root, Tight Harmony, Triad Walk, Chord Lock, Root Five'],
    ['rhythmic', 'Rhythmic', 'New rhythms, same notes', 'Rhythmic Shift, New Pocket, Re-rhythm, Tresillo, Offbeat Swap, Dotted'],
    ['evolve', 'Evolve', 'Grows across the loop', 'Evolved, Grow, Unfold, Journey, Rising, Bloom'],
  ].map(([id, label, desc, names]) => ({ id, label, desc, names: names.split(', ') }));
  const STYLE_IDS = STYLES.map((s) => s.id);
  const styleInfo = (id) => STYLES.find((s) => s.id === id) || STYLES[0];

  const rows = (txt) => txt.split(';').map((r) => { const [p, w] = r.trim().split(' '); return [p, +w]; });
  /** Everyday one-bar bass rhythms with how often a player reaches for each. */
  const MB_BARS = rows('x.x.x.x.x.x.x.x. 8; x...x...x...x... 7; x.......x....... 4; x............... 3; x.....x.x....... 4; x.....x.x...x... 3.5; x..x..x.x..x..x. 3; x...x...x...x.x. 2.5; x.....x.....x... 2.5; x...........x... 1.5; x.x.x.x.x.x.x.xx 2; x.xxx.x.x.xxx.x. 1.5; x.x.x.xxx.x.x.xx 1.5; x...x.x.x...x.x. 2.5; x.x...x.x.x...x. 2; x..x..x...x.x... 2; x..x....x..x.... 2; x......xx....... 1.5; x.....x...x..... 2; x.......x.....x. 2; x.......x...x.x. 2; x...x.....x.x... 1.5; x..x..x.x....... 1.5; x......x..x..... 1.2; x.x..x..x.x..x.. 1.2; x..x.x..x..x.x.. 1.2; x.xx.x.xx.xx.x.x 1; x..xx.x.x..xx.x. 1; x.x.x..xx.x.x..x 1; x...x..xx...x..x 1.2; ....x.......x... 0.8; ........x....... 0.8; ..x.....x.....x. 1; ....x.....x..... 0.8; ..x...x...x...x. 1.5; x.x.....x.x..... 1.5; xxxxxxxxxxxxxxxx 1; x.x.x.x.x....... 1.2; x.......x.x.x.x. 1.2; x...x...x.x.x.x. 1.5; x..x..x..x..x.x. 1.2; x.x..x.xx.x..x.x 0.8; x...x..x..x.x... 1; x.....xx......xx 1; x.x.x...x.x.x... 1.5');
  const DANCE = rows('..x...x...x...x. 3; ..xx..xx..xx..xx 1.5; ..x...xx..x...xx 1.5; x.xx..x.x.xx..x. 1.5; x..x..x...x..x.. 1.5; x..x..x.x..x..x. 1.2; xxxxxxxxxxxxxxxx 0.8; x.x.x.x.x.x.x.x. 1.5; .xx.x.xx.xx.x.xx 0.6; x.....x...x..... 1.2; x...x.x...x...x. 1; ..x..x..x...x... 0.8; x..x...x..x.x... 1; ..x.x.x...x.x.x. 0.8; x.x...x.x.x...x. 1; x.......x.x..... 0.8');
  const RHYTHM_POOL = MB_BARS.map(([p, w]) => ({ p, w: Math.sqrt(w) * 1.6, dance: false }))
    .concat(DANCE.map(([p, w]) => ({ p, w: w * 0.55, dance: true })));
  const ROLL_T = [['0111', 3], ['0101', 3], ['0011', 2], ['0110', 2], ['0010', 2], ['1011', 1], ['0100', 1]];
  const onsetsOf = (p) => { let k = 0; for (let i = 0; i < p.length; i++) if (p[i] === 'x') k++; return k; };

  /** Add a note to a line and return it sorted (the same order a stable sort of the whole would give). */
  function addNote(ns, n) {
    let sorted = true;
    for (let i = 1; i < ns.length && sorted; i++) if (byStart(ns[i], ns[i - 1]) < 0) sorted = false;
    if (!sorted) { ns.push(n); return sortNotes(ns); }
    let i = ns.length;
    while (i > 0 && byStart(n, ns[i - 1]) < 0) i--;
    const out = ns.slice();
    out.splice(i, 0, n);
    return out;
  }
  const isAnchor = (ctx, n) => n.o >= 0 && ctx.anchors.some((a) => a.o === n.o && a.s === n.s);
  const nextWrap = (ns, s) => firstFrom(ns, s) || ns[0] || null;

  /** The end-of-bar fill: four 16ths aimed at the line's first note. */
  function fillBar(ns, ctx, rng, bar, p) {
    const st = bar * 16 + 12;
    if (!rng.chance(p)) return ns;
    for (let s = st; s < st + 4; s++) if (!editable(ctx, s)) return ns;
    ns = ns.filter((n) => n.s < st || n.s >= st + 4);
    cutBefore(ns, st);
    const before = lastBefore(ns, st);
    const first = ns[0];
    const tpc = first ? first.m : rootNear(ctx, 0, 36);
    const target = place(pcOf(tpc), before ? before.m : isNum(tpc) ? tpc : 36);
    const kind = rng.int(0, 2);
    const dir = kind === 0 ? (rng.chance(0.5) ? 1 : -1) : -1;
    for (let k = 0; k < 4; k++) {
      const m = kind === 1 ? (k % 2 ? target + 12 : target) : scaleStep(ctx, target, dir * (4 - k));
      ns.push(mk(st + k, 1, m, 0.78 + 0.05 * k));
    }
    return sortNotes(ns);
  }

  function sGroove(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (const n of ns) {
      if (n.s % 4 === 0 && n.s % 16 !== 0 && editable(ctx, n.s) && editable(ctx, n.s - 1) && !startsAt(ns, n.s - 1) && rng.chance(0.5 * a + 0.08)) { n.s -= 1; n.l += 1; n.nd = 0; }
    }
    for (const n of ns) {
      if (n.s % 4 === 2 && editable(ctx, n.s) && editable(ctx, n.s + 1) && !startsAt(ns, n.s + 1) && rng.chance(0.22 * a)) { n.s += 1; n.l = Math.max(1, n.l - 1); }
    }
    ns = sortNotes(ns);
    for (let s = 2; s < ctx.steps; s += 4) {
      if (!editable(ctx, s) || startsNear(ns, s, 1) || !rng.chance(0.4 * a + 0.1)) continue;
      const prev = lastBefore(ns, s);
      const m = prev ? (rng.chance(0.7) ? prev.m : nearestChordTone(ctx, prev.m, s)) : rootNear(ctx, s, 36);
      cutBefore(ns, s);
      const l = rng.chance(0.6) ? 1 : 2;
      ns = addNote(ns, mk(s, l, m, rng.range(0.72, 0.88)));
    }
    const skips = [];
    for (const n of ns.slice()) {
      const cands = [n.s - 1, n.s + 1, n.s + 3].filter((c) => c > 0 && c < ctx.steps && c % 2 === 1 && !kickAt(ctx, c) && editable(ctx, c));
      if (!cands.length || !rng.chance(0.42 * a + 0.05)) continue;
      const c = rng.pick(cands);
      if (startsAt(ns, c) || skips.some((x) => Math.abs(x.s - c) <= 1)) continue;
      if (c < n.s) skips.push(mk(c, 1, rng.chance(0.6) ? n.m : scaleStep(ctx, n.m, rng.chance(0.5) ? 1 : -1), 0.72 * n.v));
      else skips.push(mk(c, 1, rng.chance(0.65) ? n.m : n.m + 12, 0.8 * n.v));
    }
    for (const k of skips) { const o = soundingAt(ns, k.s); if (o && o.s < k.s) o.l = Math.max(1, k.s - o.s); }
    ns = sortNotes(ns.concat(skips));
    for (const n of ns) {
      if (editable(ctx, n.s) && n.l >= 2 && rng.chance(0.5 * a + 0.1)) n.l = n.l >= 3 && rng.chance(0.5) ? 2 : 1;
    }
    if (ns.length / ctx.bars > 3) ns = ns.filter((n) => !(editable(ctx, n.s) && n.s % 4 !== 0 && rng.chance(0.12 * a)));
    for (const n of ns) if (editable(ctx, n.s)) n.v = clamp(n.v + (n.s % 4 === 0 ? -0.04 : 0.07) * (0.5 + a), 0.2, 1);
    return ns;
  }

  function sMelodic(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const added = [];
    for (let i = 0; i + 1 < ns.length; i++) {
      const A = ns[i], B = ns[i + 1], d = Math.abs(B.m - A.m);
      if (!(d >= 3) || d === 12 || B.s - A.s < 2) continue;
      let pos = B.s - A.s >= 4 && rng.chance(0.5) ? B.s - 2 : B.s - 1;
      if (pos % 4 === 0) pos = B.s - 1;
      if (!editable(ctx, pos) || pos <= A.s || pos % 4 === 0) continue;
      if (!rng.chance(0.55 * a + 0.15)) continue;
      added.push(mk(pos, B.s - pos, scaleStep(ctx, B.m, sign(A.m - B.m)), 0.85 * A.v));
      if (A.s + A.l > pos) A.l = Math.max(1, pos - A.s);
    }
    ns = sortNotes(ns.concat(added));
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i];
      if (n.s % 4 === 0 || n.m !== ns[i - 1].m || !editable(ctx, n.s) || !rng.chance(0.45 * a + 0.1)) continue;
      if (rng.chance(0.6)) n.m = scaleStep(ctx, n.m, rng.chance(0.5) ? 1 : -1);
      else n.m = nearestChordTone(ctx, n.m + (rng.chance(0.5) ? 4 : -3), n.s);
    }
    const halves = [];
    for (const n of ns) {
      const h = Math.floor(n.l / 2);
      if (n.l < 4 || !editable(ctx, n.s + h) || !rng.chance(0.35 * a + 0.05)) continue;
      const c = chordAt(ctx, n.s + h);
      let m = n.m;
      if (c) {
        const third = rng.chance(0.5);
        const near = n.m + (rng.chance(0.6) ? 4 : -3);
        m = third ? thirdNear(ctx, n.s + h, near) : fifthNear(ctx, n.s + h, near);
      }
      halves.push(mk(n.s + h, n.l - h, m, 0.9 * n.v));
      n.l = h;
    }
    ns = sortNotes(ns.concat(halves));
    for (let b = 1; b <= ctx.bars; b++) {
      const s = b * 16 - 2;
      if (!editable(ctx, s) || startsAt(ns, s) || !rng.chance(0.4 * a + 0.1)) continue;
      const next = nextWrap(ns, b * 16 >= ctx.steps ? ctx.steps : b * 16);
      if (!next) continue;
      const before = lastBefore(ns, s);
      const m = scaleStep(ctx, place(pcOf(next.m), before ? before.m : next.m), rng.chance(0.6) ? -1 : 1);
      cutBefore(ns, s);
      ns = addNote(ns, mk(s, 2, m, 0.78));
    }
    return ns;
  }

  function sFunky(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (const n of ns) if (editable(ctx, n.s) && n.l > 2 && rng.chance(0.55 * a + 0.2)) n.l = rng.chance(0.7) ? 1 : 2;
    for (const n of ns) {
      if (n.s % 4 === 0 && n.s % 16 !== 0 && editable(ctx, n.s) && editable(ctx, n.s - 1) && !startsAt(ns, n.s - 1) && rng.chance(0.22 * a)) { n.s -= 1; n.l += 1; }
    }
    ns = sortNotes(ns);
    const ghosts = [];
    for (let s = 1; s < ctx.steps; s += 2) {
      if (!editable(ctx, s) || startsAt(ns, s) || ghosts.some((g) => g.s === s)) continue;
      const prev = lastBefore(ns, s);
      if (!prev || prev.s + prev.l > s || !rng.chance(0.32 * a + 0.08)) continue;
      ghosts.push(mk(s, 1, prev.m, rng.range(0.26, 0.4), { gh: true }));
    }
    for (let s = 2; s < ctx.steps; s += 4) {
      if (!editable(ctx, s) || ghosts.some((g) => g.s === s) || !rng.chance(0.22 * a + 0.05)) continue;
      const m = rootNear(ctx, s, userPitchAt(ctx, s)) + 12;
      const ex = ns.find((n) => n.s === s);
      if (ex) { ex.m = m; ex.l = 1; ex.v = 0.95; ex.gh = false; } else ns.push(mk(s, 1, m, 0.95));
    }
    ns = sortNotes(ns.concat(ghosts));
    for (let b = 0; b < ctx.bars; b++) {
      const s = b * 16 + 15;
      if (!editable(ctx, s) || startsAt(ns, s) || !rng.chance(0.3 * a + 0.05)) continue;
      const next = nextWrap(ns, (b + 1) * 16);
      if (!next) continue;
      const m = next.m + (rng.chance(0.7) ? -1 : 1);
      cutBefore(ns, s);
      ns = addNote(ns, mk(s, 1, m, 0.7, { ch: true }));
    }
    for (const n of ns) if (editable(ctx, n.s) && !n.gh) n.v = clamp(n.v + (n.s % 16 === 0 ? 0.08 : n.s % 4 === 2 ? 0.06 : 0), 0.2, 1);
    return ns;
  }

  function sOctave(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const added = [];
    for (const n of ns) {
      if (!editable(ctx, n.s) || n.l < 2 || !rng.chance(0.5 * a + 0.15)) continue;
      const unit = n.l >= 4 ? 2 : 1, end = n.s + n.l;
      n.l = unit;
      let k = 1;
      for (let t = n.s + unit; t < end; t += unit, k++) {
        if (!editable(ctx, t)) continue;
        const up = n.m + 12 > HI ? n.m - 12 : n.m + 12;
        added.push(mk(t, Math.min(unit, end - t), k % 2 ? up : n.m, (k % 2 ? 0.92 : 0.82) * n.v));
      }
    }
    ns = sortNotes(ns.concat(added));
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i];
      if (n.m === ns[i - 1].m && editable(ctx, n.s) && rng.chance(0.4 * a + 0.1)) n.m = n.m + 12 > HI ? n.m - 12 : n.m + 12;
    }
    for (const n of ns) if (n.s % 16 === 0 && editable(ctx, n.s) && n.m - 12 >= 27 && rng.chance(0.35 * a)) n.m -= 12;
    return ns;
  }

  function sMinimal(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const N = ns.length;
    const target = Math.max(ctx.bars, Math.round(N * (1 - (0.12 + 0.55 * a))));
    // Each note's importance is drawn once, in line order, then sorted by a fixed comparator.
    const ed = [];
    ns.forEach((n, i) => {
      if (!editable(ctx, n.s)) return;
      const c = chordAt(ctx, n.s);
      let imp = n.v + (n.s % 16 === 0 ? 10 : n.s % 8 === 0 ? 4 : n.s % 4 === 0 ? 2.5 : n.s % 2 === 0 ? 1.2 : 0);
      if (c && pcOf(n.m) === c.root) imp += 2;
      if (ctx.kick && !ctx.kick[n.s] && n.s % 4 === 2) imp += 1.5;
      if (n.gh) imp -= 3;
      imp += rng.range(0, N < 8 ? 7 : 1.5);
      ed.push({ n, i, imp });
    });
    const order = msort(ed, (x, y) => (x.imp - y.imp) || (x.i - y.i));
    const drop = new Set();
    let left = N;
    for (const e of order) { if (left <= target) break; drop.add(e.n); left--; }
    ns = ns.filter((n) => !drop.has(n));
    for (const n of ns) {
      if (editable(ctx, n.s) && n.s % 4 !== 0 && !isChordTone(ctx, n.m, n.s) && rng.chance(0.5 * a)) n.m = rootNear(ctx, n.s, n.m);
    }
    ns = sortNotes(ns);
    const hold = ctx.legato > 0.6 ? 0.6 : 0.3;
    ns.forEach((n, i) => {
      if (!editable(ctx, n.s)) return;
      if (rng.chance(hold)) {
        const room = (i + 1 < ns.length ? ns[i + 1].s : ctx.steps) - n.s;
        n.l = Math.max(n.l, Math.min(room, rng.pick([3, 4, 6, 8])));
      } else n.l = Math.min(n.l, rng.pick([1, 2]));
    });
    if (rng.chance(0.5 * a + 0.2)) {
      const cands = ns.filter((n) => editable(ctx, n.s) && n.s % 16 !== 0);
      if (cands.length) {
        const n = rng.pick(cands), t = n.s + rng.pick([-2, 2, 4, -4]);
        if (t >= 0 && t < ctx.steps && editable(ctx, t) && !ns.some((o) => o !== n && Math.abs(o.s - t) <= 1)) n.s = t;
      }
    }
    return sortNotes(ns);
  }

  function sCreative(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (let i = 0; i < ns.length; i++) {
      const n = ns[i];
      if (!editable(ctx, n.s) || n.s % 4 === 0 || !rng.chance(0.35 * a + 0.1)) continue;
      const base = i ? ns[i - 1].m : n.m;
      const k = rng.weighted([0, 1, 2, 3, 4], [3, 2, 2, 2, 1]);
      n.m = k === 0 ? fifthNear(ctx, n.s, base + 7) : k === 1 ? scaleStep(ctx, base, 4) : k === 2 ? scaleStep(ctx, base, -3) : k === 3 ? base + 12 : scaleStep(ctx, base, 6);
    }
    if (ctx.bars > 1 && rng.chance(0.3 * a + 0.1)) {
      const b = rng.int(1, ctx.bars - 1), d = rng.chance(0.5) ? 2 : -2;
      for (const n of ns) {
        const t = n.s + d;
        if (Math.floor(n.s / 16) === b && n.s % 16 !== 0 && editable(ctx, n.s) && editable(ctx, t) && Math.floor(t / 16) === b) n.s = t;
      }
      ns = sortNotes(ns);
    }
    for (let b = 0; b < ctx.bars; b++) {
      if (!rng.chance(0.3 * a)) continue;
      const half = ns.filter((n) => n.s >= b * 16 + 8 && n.s < b * 16 + 16 && editable(ctx, n.s));
      if (half.length < 2) continue;
      const piv = half[0].m;
      for (const n of half.slice(1)) n.m = snap(ctx, 2 * piv - n.m, 0);
    }
    for (let s = 4; s < ctx.steps; s += 4) {
      const n = ns.find((x) => x.s === s);
      if (!n || !editable(ctx, s - 1) || startsAt(ns, s - 1) || !rng.chance(0.25 * a)) continue;
      const m = n.m + (rng.chance(0.5) ? 1 : -1);
      cutBefore(ns, s - 1);
      ns = addNote(ns, mk(s - 1, 1, m, 0.7, { ch: true }));
    }
    if (rng.chance(0.25 * a)) {
      const cands = ns.filter((n) => editable(ctx, n.s) && n.s % 4 === 0 && n.s % 16 !== 0);
      if (cands.length) { const r = rng.pick(cands); ns = ns.filter((n) => n !== r); }
    }
    return ns;
  }

  /** Four descending-distance scale steps into `target` from one side (runs into phrase ends). */
  function runInto(ctx, target, dir, st, vels, unit) {
    const out = [], count = vels.length;
    for (let k = 0; k < count; k++) out.push(mk(st + k * unit, unit, scaleStep(ctx, target, dir * (count - k)), vels[k]));
    return out;
  }

  function sDrive(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    const fotf = !ctx.kick || [0, 4, 8, 12].every((s) => ctx.kick[s]);
    const off = fotf && rng.chance(0.85);
    ns = ns.filter((n) => n.s % 16 === 0 || isAnchor(ctx, n) || !editable(ctx, n.s) || !rng.chance(0.55 + 0.35 * a));
    for (let s = 0; s < ctx.steps; s += 2) {
      if (!editable(ctx, s) || startsAt(ns, s) || (off && !(s % 4 === 2 || s % 16 === 0))) continue;
      if (!rng.chance(0.55 + 0.4 * a)) continue;
      let m = rootNear(ctx, s, userPitchAt(ctx, s));
      if (rng.chance(0.18 * a)) { if (m + 12 <= HI) m += 12; } else if (rng.chance(0.12 * a)) m = fifthNear(ctx, s, m + 5);
      const l = off && s % 4 === 2 ? 2 : rng.chance(0.3) ? 2 : 1;
      const v = (s % 4 === 2 ? 0.92 : 0.84) + rng.range(-0.05, 0.05);
      ns = addNote(ns, mk(s, l, m, v));
    }
    const lines = [];
    if (ctx.bars === 1) lines.push(16); else for (let b = 2; b <= ctx.bars; b += 2) lines.push(b * 16);
    for (const B of lines) {
      if (!rng.chance(0.5 * a + 0.1)) continue;
      let ok = true;
      for (let s = B - 4; s < B; s++) if (!editable(ctx, s)) ok = false;
      if (!ok) continue;
      ns = ns.filter((n) => n.s < B - 4 || n.s >= B);
      cutBefore(ns, B - 4);
      const next = nextWrap(ns, B);
      if (!next) continue;
      const before = lastBefore(ns, B - 4);
      const target = place(pcOf(next.m), before ? before.m : next.m);
      const dir = rng.chance(0.6) ? -1 : 1;
      ns = sortNotes(ns.concat(runInto(ctx, target, dir, B - 4, [0.8, 0.85, 0.9, 0.95], 1)));
    }
    for (const n of ns) if (editable(ctx, n.s)) n.v = Math.min(1, n.v + 0.06);
    return ns;
  }

  function sStep(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (let b = 1; b <= ctx.bars; b++) {
      const B = b * 16;
      if (!rng.chance(0.55 * a + 0.25)) continue;
      const six = rng.chance(0.35);
      const st = six ? B - 4 : B - (rng.chance(0.5) ? 4 : 8), unit = six ? 1 : 2;
      let ok = true;
      for (let s = st; s < B; s++) if (!editable(ctx, s)) ok = false;
      if (!ok) continue;
      ns = ns.filter((n) => n.s < st || n.s >= B);
      cutBefore(ns, st);
      const next = nextWrap(ns, B);
      if (!next) continue;
      const before = lastBefore(ns, st);
      const target = place(pcOf(next.m), before ? before.m : next.m);
      const from = before && before.m > target ? 1 : before && before.m < target ? -1 : rng.chance(0.5) ? 1 : -1;
      const count = (B - st) / unit, vels = [];
      for (let k = 0; k < count; k++) vels.push(0.76 + 0.04 * k);
      ns = sortNotes(ns.concat(runInto(ctx, target, from, st, vels, unit)));
    }
    for (let i = 1; i < ns.length; i++) {
      const n = ns[i], p = ns[i - 1], d = n.m - p.m;
      if (n.s % 16 === 0 || !editable(ctx, n.s) || !(Math.abs(d) > 4) || Math.abs(d) === 12 || !rng.chance(0.5 * a + 0.1)) continue;
      n.m = scaleStep(ctx, p.m, sign(d) * rng.int(1, 2));
    }
    for (let b = 0; b < ctx.bars; b++) {
      const inBar = ns.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16).length;
      if (inBar >= 3 || !rng.chance(0.5 * a)) continue;
      const s6 = b * 16 + 6, s10 = b * 16 + 10;
      const prev = lastBefore(ns, s6);
      if (!editable(ctx, s6) || startsNear(ns, s6, 1) || !prev) continue;
      cutBefore(ns, s6);
      ns.push(mk(s6, 2, scaleStep(ctx, prev.m, 1), 0.78));
      if (editable(ctx, s10) && !startsAt(ns, s10)) ns.push(mk(s10, 2, scaleStep(ctx, prev.m, 2), 0.8));
      ns = sortNotes(ns);
    }
    return ns;
  }

  function sRoll(notes, ctx, rng, a) {
    let ns = sortNotes(copyNotes(notes));
    for (let s = 0; s < ctx.steps; s += 4) {
      let ok = true;
      for (let k = 0; k < 4; k++) if (!editable(ctx, s + k)) ok = false;
      if (!ok || !rng.chance(0.45 + 0.5 * a)) continue;
      const on = rng.weighted(ROLL_T.map((r) => r[0]), ROLL_T.map((r) => r[1])).split('').map((c) => c === '1');
      if (s % 16 === 0) on[0] = true; else if (kickAt(ctx, s)) on[0] = false;
      const root = rootNear(ctx, s, userPitchAt(ctx, s));
      ns = ns.filter((n) => n.s < s || n.s >= s + 4);
      cutBefore(ns, s);
      for (let i = 0; i < 4; i++) {
        if (!on[i]) continue;
        let m = root, v;
        if (i === 3 && rng.chance(0.3 * a)) m = fifthNear(ctx, s, root + 5);
        if (i === 2 && rng.chance(0.2 * a) && root + 12 <= HI) m = root + 12;
        if (i === 0) v = 0.88; else if (i === 2) v = 0.95; else v = 0.74 + rng.range(-0.04, 0.04);
        ns.push(mk(s + i, 1, m, v));
      }
      ns = sortNotes(ns);
    }
    return ns;
  }

  const SHAPES = [[0, 2, 0, 1], [0, 1, 2, 1], [0, 2, 3, 2], [0, 1, 2, 3]];
  function sChord(notes, ctx, rng, a) {
    const ns = sortNotes(copyNotes(notes));
    const shape = rng.pick(SHAPES);
    let idx = 0, bar = -1;
    ns.forEach((n, i) => {
      if (!editable(ctx, n.s) || !chordAt(ctx, n.s)) return;
      const b = Math.floor(n.s / 16);
      if (b !== bar) { bar = b; idx = 0; }
      let done = false;
      if (n.s % 16 === 0) { if (rng.chance(0.85)) { n.m = rootNear(ctx, n.s, n.m); idx = 1; done = true; } }
      else if (n.s % 4 === 0) { if (rng.chance(0.7 + 0.3 * a)) { n.m = nearestChordTone(ctx, n.m, n.s); idx++; done = true; } }
      else if (rng.chance(0.6 * a + 0.1)) {
        const deg = shape[idx % 4], low = rootNear(ctx, n.s, n.m - 3);
        n.m = deg === 0 ? low : deg === 1 ? thirdNear(ctx, n.s, low + 3) : deg === 2 ? fifthNear(ctx, n.s, low + 7) : low + 12;
        n.ch = false;
        idx++;
        done = true;
      }
      if (!done && !isChordTone(ctx, n.m, n.s)) {
        const nx = ns[i + 1];
        if (!(nx && Math.abs(nx.m - n.m) <= 2)) n.m = nearestChordTone(ctx, n.m, n.s);
      }
    });
    return ns;
  }

  function shiftPattern(p, rng) {
    const c = p.split('');
    for (let i = 1; i < 16; i++) {
      if (c[i] !== 'x' || !rng.chance(0.3)) continue;
      const t = clamp(i + (rng.chance(0.5) ? 1 : -1), 1, 15);
      if (c[t] === '.') { c[t] = 'x'; c[i] = '.'; }
    }
    return c.join('');
  }
  function barPattern(ns, b) {
    const c = new Array(16).fill('.');
    for (const n of ns) if (n.s >= b * 16 && n.s < b * 16 + 16) c[n.s - b * 16] = 'x';
    return c.join('');
  }
  function sRhythmic(notes, ctx, rng, a) {
    const src = sortNotes(copyNotes(notes));
    let ns = src.filter((n) => !editable(ctx, n.s));
    const every2 = ctx.bars >= 2 && rng.chance(0.5);
    let pat = null;
    for (let b = 0; b < ctx.bars; b++) {
      const mine = src.filter((n) => n.s >= b * 16 && n.s < b * 16 + 16 && editable(ctx, n.s));
      const pitches = mine.length ? mine.map((n) => n.m) : [rootNear(ctx, b * 16, userPitchAt(ctx, b * 16))];
      if (!every2 || b % 2 === 0 || !pat) {
        // the one-step change is drawn before the chance of a wider one
        const near = rng.int(-1, 1), extra = rng.chance(0.5 * a) ? rng.int(-2, 2) : 0;
        const wanted = clamp(mine.length + near + extra, 2, 9);
        const own = barPattern(src, b);
        const pool = RHYTHM_POOL.concat(studyBars(ctx));
        let cands = pool.filter((e) => Math.abs(onsetsOf(e.p) - wanted) <= 1 && e.p !== own);
        if (!cands.length) cands = pool;
        const ws = cands.map((e) => e.w * (e.dance && ctx.userSync > 0.45 ? 2.2 : 1));
        pat = rng.weighted(cands, ws).p;
        if (rng.chance(0.2 * a + 0.05)) pat = shiftPattern(pat, rng);
        if (ctx.notes.some((n) => n.s === b * 16)) pat = 'x' + pat.slice(1);
      }
      const on = [];
      for (let p = 0; p < 16; p++) if (pat[p] === 'x') on.push(p);
      let k = 0;
      on.forEach((p, j) => {
        const s = b * 16 + p;
        if (!editable(ctx, s)) return;
        const gap = (j + 1 < on.length ? on[j + 1] : 16) - p;
        const l = ctx.legato > 0.6 ? gap : Math.min(gap, rng.chance(0.5) ? 1 : 2);
        ns.push(mk(s, l, pitches[k++ % pitches.length], p % 4 === 0 ? 0.88 : 0.78));
      });
    }
    return sortNotes(ns);
  }

  const EVOLVE_SET = ['groove', 'melodic', 'octave', 'funky', 'drive', 'step', 'roll'];
  function sEvolve(notes, ctx, rng, a) {
    const s1 = STYLE_FN[rng.pick(EVOLVE_SET)], s2 = STYLE_FN[rng.pick(EVOLVE_SET)];
    let ns = sortNotes(copyNotes(notes));
    if (ctx.regionLimit) {
      ns = s1(ns, ctx, rng, Math.min(1, 0.3 + a));
      return fillBar(ns, ctx, rng, ctx.bars - 1, 0.3 * a);
    }
    if (ctx.bars === 1) ns = s1(ns, ctx, rng, 0.7 * a);
    else {
      const outer = ctx.mask;
      try {
        for (let b = 1; b < ctx.bars; b++) {
          ctx.mask = (s) => Math.floor(s / 16) === b && (!outer || outer(s));
          ns = (b < ctx.bars / 2 ? s1 : s2)(ns, ctx, rng, clamp((b / Math.max(1, ctx.bars - 1)) * (0.4 + 0.75 * a), 0, 1));
        }
      } finally { ctx.mask = outer; }
    }
    return fillBar(ns, ctx, rng, ctx.bars - 1, 0.6 + 0.4 * a);
  }

  const STYLE_FN = { groove: sGroove, melodic: sMelodic, funky: sFunky, octave: sOctave, minimal: sMinimal, creative: sCreative,
    drive: sDrive, step: sStep, roll: sRoll, chord: sChord, rhythmic: sRhythmic, evolve: sEvolve };
  const styleFn = (id) => STYLE_FN[id] || sGroove;
