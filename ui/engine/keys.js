  // ===== Keys and chords =====

  const QUAL = { '': [0, 4, 7], m: [0, 3, 7], dim: [0, 3, 6], aug: [0, 4, 8], sus2: [0, 2, 7], sus4: [0, 5, 7],
    7: [0, 4, 7, 10], m7: [0, 3, 7, 10], maj7: [0, 4, 7, 11], 5: [0, 7] };
  const SUFFIX = { '': '', m: 'm', dim: '°', aug: '+', sus2: 'sus2', sus4: 'sus4', 7: '7', m7: 'm7', maj7: 'maj7', 5: '5' };
  const CHORD_QS = ['', 'm', '7', 'm7', 'maj7', 'sus4', 'dim', '5'];
  const Q_COST = { '': 0, m: 0, 7: 0.06, m7: 0.06, maj7: 0.07, sus4: 0.08, dim: 0.1, 5: 0.12 };
  const KK_MAJ = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88];
  const KK_MIN = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17];
  const BR_MAJ = [6.0, 0.19, 1.31, 0.2, 0.9, 2.67, 0.14, 2.64, 0.39, 1.58, 0.47, 0.14];
  const BR_MIN = [6.0, 0.3, 0.26, 1.12, 0.15, 1.48, 0.17, 1.13, 1.37, 0.23, 0.61, 0.18];
  const family = (q) => (q === '' || q === '7' || q === 'maj7' ? 'M' : q === 'm' || q === 'm7' ? 'm' : q);
  const hasQ = (q) => Object.prototype.hasOwnProperty.call(QUAL, q);

  function corr(a, b) {
    const n = a.length, ma = mean(a), mb = mean(b);
    let sab = 0, saa = 0, sbb = 0;
    for (let i = 0; i < n; i++) { const x = a[i] - ma, y = b[i] - mb; sab += x * y; saa += x * x; sbb += y * y; }
    if (saa <= 0 || sbb <= 0) return 0;
    return sab / Math.sqrt(saa * sbb);
  }
  const rot = (w, r) => w.map((_, i) => w[(i + r) % 12]);
  const keyScale = (key) => SCALES[clamp(Math.round(key.scale) || 0, 0, 7)].map((x) => (x + key.root) % 12);
  const inKey = (key, pc) => keyScale(key).indexOf(pcOf(pc)) >= 0;

  /** A chord: root, quality, tones (root first), colour, and a mid-bar `second` or beat `parts`. */
  function makeChord(root, q, second, parts) {
    q = hasQ(q) ? q : '';
    root = pcOf(Math.round(root) || 0);
    const c = { root, q, tones: QUAL[q].map((i) => (root + i) % 12), color: [(root + 10) % 12] };
    if (Array.isArray(parts) && parts.length) {
      let prev = c;
      const ps = [];
      for (const p of msort(parts.filter((p) => p && p.at >= 1 && p.at <= 15), (a, b) => a.at - b.at)) {
        const pq = hasQ(p.q) ? p.q : '';
        if (pcOf(p.root) === prev.root && pq === prev.q) continue;
        const pc = makeChord(p.root, pq);
        pc.at = p.at;
        ps.push(pc);
        prev = pc;
      }
      if (ps.length) { c.parts = ps; return c; }
    }
    if (second && isNum(second.root)) {
      c.second = makeChord(second.root, second.q);
      if (second.conf !== undefined) c.second.conf = second.conf;
      if (second.alt) c.second.alt = second.alt;
    }
    return c;
  }
  /** Build a chord from a plain object (as the page sends it), keeping conf and alt. */
  function fromObj(c) {
    if (!c || !isNum(c.root)) return null;
    const r = makeChord(c.root, c.q, c.second, c.parts);
    if (c.conf !== undefined) r.conf = c.conf;
    if (c.alt) r.alt = c.alt;
    return r;
  }
  function chordCuts(chord) {
    if (!chord) return [];
    const cuts = [{ at: 0, chord }];
    if (chord.parts && chord.parts.length) for (const p of chord.parts) cuts.push({ at: p.at, chord: p });
    else if (chord.second) cuts.push({ at: 8, chord: chord.second });
    return cuts;
  }
  /** The chord sounding at a step of its bar: chordCuts' last cut at or before the step, without building the cuts. */
  function chordIn(chord, step) {
    if (!chord) return null;
    let r = 0 <= step ? chord : null;
    if (chord.parts && chord.parts.length) { for (const p of chord.parts) if (p.at <= step) r = p; }
    else if (chord.second && 8 <= step) r = chord.second;
    return r;
  }
  function chordAtStep(chords, s) {
    if (!chords || !chords.length) return null;
    const b = clamp(Math.floor(s / 16), 0, chords.length - 1);
    const c = chords[b] && chords[b].tones ? chords[b] : fromObj(chords[b]);
    return c ? chordIn(c, ((s % 16) + 16) % 16) : null;
  }
  /** The triad stacked in thirds on pc in the key's parent scale. */
  function triadOn(key, pc) {
    pc = pcOf(pc);
    const sc = SCALES[PARENT[clamp(key.scale | 0, 0, 7)]].map((x) => (x + key.root) % 12);
    const i = sc.indexOf(pc);
    if (i < 0) { const c = makeChord(pc, ''); c.color = [(pc + 10) % 12]; return c; }
    const t = pcOf(sc[(i + 2) % 7] - pc), f = pcOf(sc[(i + 4) % 7] - pc);
    const q = t === 3 && f === 7 ? 'm' : t === 3 && f === 6 ? 'dim' : t === 4 && f === 8 ? 'aug' : '';
    const c = makeChord(pc, q);
    c.color = [sc[(i + 6) % 7]];
    return c;
  }
  function diatonicChords(key) {
    const sc = SCALES[PARENT[clamp(key.scale | 0, 0, 7)]];
    return sc.map((x) => triadOn(key, x + key.root));
  }
  function flatKey(key) {
    if (!key || !isNum(key.root)) return false;
    const r = pcOf(key.root);
    return [1, 4, 7].indexOf(key.scale) >= 0 ? [5, 10, 3, 8, 1, 6].indexOf(r) >= 0 : [2, 7, 0, 5, 10, 3, 8].indexOf(r) >= 0;
  }
  function chordName(chord, key) {
    if (!chord) return '—';
    const c = chord.tones ? chord : fromObj(chord);
    if (!c) return '—';
    const names = flatKey(key) ? FLAT_NAMES : SHARP_NAMES;
    return chordCuts(c).map((x) => names[x.chord.root] + SUFFIX[x.chord.q]).join('–');
  }

  // --- keys ---
  function lineWeights(notes, beatsOnly) {
    const w = new Array(12).fill(0);
    let first = null;
    for (const n of notes) {
      if (!isNum(n.m) || !isNum(n.s)) continue;
      if (!first || n.s < first.s) first = n;
      const onBeat = n.s % 4 === 0, down = n.s % 16 === 0;
      if (beatsOnly && !onBeat) continue;
      const pos = beatsOnly ? (down ? 2 : 1) : down ? 2.6 : onBeat ? 1.4 : 1;
      w[pcOf(n.m)] += Math.max(1, n.l || 0) * pos * (n.gh ? 0.3 : 1);
    }
    if (first) w[pcOf(first.m)] *= 1.6;
    return w;
  }
  /** Key of a line (major or minor, with the runner-up as `alt`). */
  function detectKey(line) {
    const notes = (line || []).filter((n) => n && isNum(n.m) && isNum(n.s));
    if (!notes.length) return { root: 9, scale: 0, fit: 0 };
    const w = lineWeights(notes, false), bw = lineWeights(notes, true);
    let best = null, alt = null;
    for (let r = 0; r < 12; r++) {
      const rw = rot(w, r), rb = rot(bw, r);
      for (const [scale, kk, br] of [[1, KK_MAJ, BR_MAJ], [0, KK_MIN, BR_MIN]]) {
        const fit = corr(rw, kk) + corr(rb, br);
        const k = { root: r, scale, fit };
        if (!best || fit > best.fit) { alt = best; best = k; } else if (!alt || fit > alt.fit) alt = k;
      }
    }
    const out = { root: best.root, scale: best.scale, fit: best.fit };
    if (alt) out.alt = { root: alt.root, scale: alt.scale, fit: alt.fit };
    return out;
  }
  const isMinorQ = (q) => (q.charAt(0) === 'm' && q.indexOf('maj') !== 0) || q === 'dim';
  const hasThird = (q) => q !== '5' && q !== 'sus2' && q !== 'sus4';
  /** Key of a line, deciding major or minor from thirds, chords, then the sixth. */
  function detectKeyFull(line, chords) {
    const k = detectKey(line);
    const notes = (line || []).filter((n) => n && isNum(n.m));
    const share = (iv) => {
      let t = 0, h = 0;
      for (const n of notes) { const w = Math.max(1, n.l || 0) * (n.gh ? 0.3 : 1); t += w; if (pcOf(n.m - k.root) === iv) h += w; }
      return t > 0 ? h / t : 0;
    };
    const maj3 = share(4), min3 = share(3);
    if (Math.max(maj3, min3) >= 0.05 && Math.abs(maj3 - min3) >= 0.03) return k;
    const cs = (chords || []).map(fromObj).filter((c) => c);
    let vote = 0;
    const onRoot = cs.filter((c) => c.root === k.root && hasThird(c.q));
    if (onRoot.length) for (const c of onRoot) vote += isMinorQ(c.q) ? -1 : 1;
    else for (const c of cs) {
      if (!hasThird(c.q)) continue;
      if (c.tones.indexOf((k.root + 3) % 12) >= 0) vote -= 1;
      if (c.tones.indexOf((k.root + 4) % 12) >= 0) vote += 1;
    }
    if (vote !== 0) return Object.assign({}, k, { scale: vote > 0 ? 1 : 0, from: 'chords' });
    const s9 = share(9), s8 = share(8);
    if (s9 > 0 && !(s8 > 0)) return Object.assign({}, k, { scale: 1, from: 'sixth' });
    if (s8 > 0 && !(s9 > 0)) return Object.assign({}, k, { scale: 0, from: 'sixth' });
    return Object.assign({}, k, { unsure: true });
  }
  /** The song's key from chroma (12 values per half bar), helped by the line. */
  function keyFromChroma(chroma, slots, tonal, line) {
    if (!chroma) return null;
    const n = Math.min(slots | 0, Math.floor(chroma.length / 12));
    if (!(n > 0)) return null;
    const heardSlot = (i) => !(tonal && isNum(tonal[i]) && tonal[i] < 0.05);
    const pcs = new Array(12).fill(0);
    for (let i = 0; i < n; i++) if (heardSlot(i)) for (let p = 0; p < 12; p++) { const x = +chroma[i * 12 + p] || 0; pcs[p] += x * x; }
    if (!(pcs.reduce((a, b) => a + b, 0) > 0)) return null;
    const notes = (line || []).filter((x) => x && isNum(x.m) && isNum(x.s));
    const lw = lineWeights(notes, false);
    const hasLine = lw.some((x) => x > 0);
    const prof = (scale) => (scale === 1 ? KK_MAJ : KK_MIN);
    let best = null;
    for (let r = 0; r < 12; r++) for (const scale of [1, 0]) {
      const c = corr(rot(pcs, r), prof(scale));
      const t = hasLine ? corr(rot(lw, r), prof(scale)) : 0;
      const sum = c + 0.45 * t;
      if (!best || sum > best.sum) best = { root: r, scale, c, t, sum };
    }
    const rel = best.scale === 1 ? { root: (best.root + 9) % 12, scale: 0 } : { root: (best.root + 3) % 12, scale: 1 };
    const t2 = hasLine ? corr(rot(lw, rel.root), prof(rel.scale)) : 0;
    const heard = [];
    for (let i = 0; i < n; i++) {
      let lv = 0;
      for (let p = 0; p < 12; p++) lv += +chroma[i * 12 + p] || 0;
      if (lv > 0 && heardSlot(i)) heard.push(i);
    }
    const ends = heard.length ? (heard[0] === heard[heard.length - 1] ? [heard[0]] : [heard[0], heard[heard.length - 1]]) : [];
    const home = (pc) => {
      let h = 0;
      for (const i of ends) {
        let mx = 0;
        for (let p = 0; p < 12; p++) mx = Math.max(mx, +chroma[i * 12 + p] || 0);
        if (mx > 0) h += (+chroma[i * 12 + pc] || 0) / mx;
      }
      return h;
    };
    const hr = home(rel.root), hb = home(best.root);
    const song = hr - hb > 0.3 ? 1 : hb - hr > 0.3 ? -1 : 0;
    const linePrefers = Math.abs(t2 - best.t) > 0.05 && t2 > best.t;
    if (song === 1 || (song === 0 && linePrefers)) return { root: rel.root, scale: rel.scale, fit: corr(rot(pcs, rel.root), prof(rel.scale)) };
    return { root: best.root, scale: best.scale, fit: best.sum };
  }
  function songKeyFromChords(chords, line) {
    if (!chords || !chords.some((c) => c)) return null;
    const bars = chords.length, ch = new Array(bars * 24).fill(0);
    for (let b = 0; b < bars; b++) for (let h = 0; h < 2; h++) {
      const c = chordAtStep(chords, b * 16 + h * 8);
      if (!c) continue;
      for (const t of c.tones) ch[(b * 2 + h) * 12 + t] += t === c.root ? 1.5 : 1;
    }
    return keyFromChroma(ch, bars * 2, null, line);
  }
  function chordsOutside(chords, key) {
    let all = 0, out = 0;
    for (const c0 of chords || []) {
      const c = c0 && (c0.tones ? c0 : fromObj(c0));
      for (const cut of chordCuts(c)) for (const t of cut.chord.tones) { all++; if (!inKey(key, t)) out++; }
    }
    return all ? out / all : 0;
  }
  function snapToKey(line, key) {
    return outLine((line || []).map((n) => {
      const o = copyNote(n);
      if (isNum(o.m) && !inKey(key, o.m)) for (const d of [-1, 1, -2, 2]) if (inKey(key, o.m + d)) { o.m += d; break; }
      return o;
    }));
  }

  // --- chord text ---
  const CHORD_HELP = " isn't a chord Tarnwell knows. Try Am, F#m7, Bb, Gsus4, C7, Am-G for two in one bar or Am-G-F-E for one per beat.";
  function parseQuality(raw) {
    const t = raw.replace(/\([^)]*\)/g, '');
    // A capital M (CM7, CM) is major; "maj" is tested before "m" so Cmaj is not read as minor.
    if (/^M(?![aA][jJ]|[iI][nN])/.test(t)) return /^M(7|9|11|13|Δ)/.test(t) ? 'maj7' : '';
    const q = t.toLowerCase();
    const st = (...ps) => ps.some((p) => q.indexOf(p) === 0);
    if (st('maj7', 'aj7', 'δ', 'Δ') || t.indexOf('Δ') === 0) return 'maj7';
    if (st('maj9', 'maj11', 'maj13')) return 'maj7';
    if (st('maj')) return '';
    if (st('m7', 'min7', '-7')) return 'm7';
    if (st('dim', '°', 'o')) return 'dim';
    if (st('aug', '+')) return 'aug';
    if (st('sus2')) return 'sus2';
    if (st('sus')) return 'sus4';
    if (st('5')) return '5';
    if (st('7')) return '7';
    if (st('m', 'min', '-')) return 'm';
    return '';
  }
  function parsePiece(p) {
    const mt = /^([A-Ga-g])([#♯b♭]?)(.*)$/.exec(p);
    if (!mt) return null;
    let root = [9, 11, 0, 2, 4, 5, 7]['abcdefg'.indexOf(mt[1].toLowerCase())];
    if (mt[2] === '#' || mt[2] === '♯') root++;
    if (mt[2] === 'b' || mt[2] === '♭') root--;
    return { root: pcOf(root), q: parseQuality(mt[3]) };
  }
  /** Typed chord text to one chord per bar, or {error} with the user's message. */
  function parseChords(text, bars) {
    const tokens = String(text == null ? '' : text).replace(/[|,]/g, ' ').split(/\s+/).filter((t) => t);
    if (!tokens.length) return { error: 'Type at least one chord, for example Am F C G.' };
    const typed = [];
    for (const tok of tokens) {
      // A pasted run-on word is quoted by its start only, so the message stays readable.
      const chars = Array.from(tok);
      const said = '"' + (chars.length > 24 ? chars.slice(0, 24).join('') + '…' : tok) + '"';
      const pieces = tok.split(/[-–]/).filter((p) => p);
      if (pieces.length > 4) return { error: said + ': at most 4 chords in one bar (one per beat).' };
      const cs = [];
      for (const p of pieces) { const c = parsePiece(p); if (!c) return { error: said + CHORD_HELP }; cs.push(c); }
      if (!cs.length) return { error: said + CHORD_HELP };
      if (cs.length === 1) typed.push(makeChord(cs[0].root, cs[0].q));
      else if (cs.length === 2) typed.push(makeChord(cs[0].root, cs[0].q, cs[1]));
      else typed.push(makeChord(cs[0].root, cs[0].q, null, cs.slice(1).map((c, i) => ({ root: c.root, q: c.q, at: 4 * (i + 1) }))));
    }
    const nb = bars > 0 ? Math.min(Math.round(bars), 32) : typed.length;
    const chords = [];
    for (let b = 0; b < nb; b++) chords.push(fromObj(typed[b % typed.length]));
    return { chords, count: typed.length };
  }

  // --- chord readers ---
  /** How well chord (root, q) explains 12 pitch-class weights; -Infinity when refused.
      o.chroma selects the stricter chroma refusals; o.key gives the in-key bonus; o.lowest the bass bonus. */
  function chordScore(w, root, q, o) {
    o = o || {};
    const iv = QUAL[q] || QUAL[''];
    const tones = iv.map((i) => (root + i) % 12);
    let total = 0, s = 0;
    for (let p = 0; p < 12; p++) { total += w[p]; s += tones.indexOf(p) >= 0 ? w[p] : -0.55 * w[p]; }
    if (!(total > 0)) return -Infinity;
    if (tones.length === 4) {
      const triad = (w[tones[0]] + w[tones[1]] + w[tones[2]]) / 3;
      if (o.chroma) {
        if (w[tones[3]] < 0.32 * triad) return -Infinity;
        if (w[tones[0]] < (q === 'maj7' ? 0.4 : 0.32) * ((w[tones[1]] + w[tones[2]] + w[tones[3]]) / 3)) return -Infinity;
      } else if (w[tones[3]] < 0.1 * triad) return -Infinity;
    }
    let v = s / total - (Q_COST[q] || 0);
    if (o.lowest !== undefined && o.lowest !== null && pcOf(o.lowest) === root) v += 0.12;
    if (o.key && tones.every((t) => inKey(o.key, t))) v += 0.04;
    return v;
  }
  /** The best chord for 12 weights (notes scoring), first best on ties; null without weight. */
  function chordFromWeights(w, key, lowest) {
    if (!(w.reduce((a, b) => a + b, 0) > 0)) return null;
    let best = null;
    for (let r = 0; r < 12; r++) for (const q of CHORD_QS) {
      const v = chordScore(w, r, q, { key, lowest });
      if (!best || v > best.v) best = { r, q, v };
    }
    return best && best.v > -Infinity ? makeChord(best.r, best.q) : null;
  }
  function halvesToBar(a, b) {
    if (!a && !b) return null;
    if (!a || !b) { const c = a || b; return c; }
    if (a.root === b.root && a.q === b.q) {
      if (a.conf !== undefined && b.conf !== undefined && b.conf < a.conf) a.conf = b.conf;
      return a;
    }
    const c = makeChord(a.root, a.q, b);
    if (a.conf !== undefined) c.conf = a.conf;
    if (a.alt) c.alt = a.alt;
    return c;
  }
  /** Chords per bar from played notes {start, end, m, v} in steps. */
  function chordsFromNotes(notes, bars, key) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const halves = [];
    for (let h = 0; h < bars * 2; h++) {
      const w = new Array(12).fill(0), a = h * 8, b = a + 8;
      let low = null;
      for (const n of notes || []) {
        if (!n || !isNum(n.m) || !isNum(n.start)) continue;
        const end = isNum(n.end) && n.end >= 0 ? n.end : n.start + 2;
        const ov = Math.min(b, end) - Math.max(a, n.start);
        if (ov <= 0) continue;
        w[pcOf(n.m)] += ov * (isNum(n.v) ? n.v : 0.8);
        if (low === null || n.m < low) low = n.m;
      }
      halves.push(chordFromWeights(w, key, low));
    }
    const out = [];
    for (let b = 0; b < bars; b++) out.push(halvesToBar(halves[2 * b], halves[2 * b + 1]));
    return out;
  }
  const STATES = [];
  for (let r = 0; r < 12; r++) for (const q of CHORD_QS) STATES.push({ root: r, q });
  function halfWeights(chroma, h) { const w = []; for (let p = 0; p < 12; p++) w.push(Math.max(0, +chroma[h * 12 + p] || 0)); return w; }
  function confAlt(scores, si) {
    const st = STATES[si];
    let bv = -Infinity, bi = -1;
    for (let j = 0; j < STATES.length; j++) {
      const o = STATES[j];
      if (o.root === st.root && family(o.q) === family(st.q)) continue;
      if (scores[j] > bv) { bv = scores[j]; bi = j; }
    }
    const margin = bi < 0 || bv === -Infinity ? 1 : scores[si] - bv;
    const conf = Math.round(100 / (1 + dexp(-0.2 - 11 * margin))) / 100;
    return { conf, alt: bi >= 0 ? { root: STATES[bi].root, q: STATES[bi].q } : null };
  }
  /** Chords per bar from side-chain chroma (12 values per half bar) along the best path. */
  function chordsFromChroma(chroma, slots, bars, key, tonal) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const n = Math.min(slots | 0, 2 * bars, Math.floor(((chroma && chroma.length) || 0) / 12));
    const levels = [];
    for (let h = 0; h < n; h++) levels.push(halfWeights(chroma, h).reduce((a, b) => a + b, 0));
    const top = levels.length ? Math.max(...levels) : 0;
    const heard = levels.map((lv, h) => top > 0 && lv >= 0.08 * top && !(tonal && isNum(tonal[h]) && tonal[h] < 0.05));
    const sc = levels.map((_, h) => (heard[h] ? STATES.map((s) => chordScore(halfWeights(chroma, h), s.root, s.q, { chroma: true, key })) : null));
    const pick = new Array(n).fill(-1);
    for (let h = 0; h < n;) {
      if (!heard[h]) { h++; continue; }
      let e = h;
      while (e + 1 < n && heard[e + 1]) e++;
      let val = sc[h].slice();
      const back = [];
      for (let k = h + 1; k <= e; k++) {
        let b = 0;
        for (let j = 1; j < val.length; j++) if (val[j] > val[b]) b = j;
        const sw = val[b] - 0.02, nv = [], bk = [];
        for (let j = 0; j < val.length; j++) {
          if (val[j] >= sw) { nv.push(val[j] + sc[k][j]); bk.push(j); } else { nv.push(sw + sc[k][j]); bk.push(b); }
        }
        val = nv; back.push(bk);
      }
      let cur = 0;
      for (let j = 1; j < val.length; j++) if (val[j] > val[cur]) cur = j;
      for (let k = e; k >= h; k--) { pick[k] = cur; if (k > h) cur = back[k - h - 1][cur]; }
      h = e + 1;
    }
    for (let b = 0; b * 2 + 1 < n; b++) {
      const a = pick[2 * b], c = pick[2 * b + 1];
      if (a < 0 || c < 0 || a === c) continue;
      const ta = QUAL[STATES[a].q].map((i) => (STATES[a].root + i) % 12), tc = QUAL[STATES[c].q].map((i) => (STATES[c].root + i) % 12);
      const sub = (x, y) => x.slice(0, 3).every((t) => y.indexOf(t) >= 0);
      if ((sub(ta, tc) || sub(tc, ta)) && sc[2 * b + 1][a] >= sc[2 * b + 1][c] - 0.2) pick[2 * b + 1] = a;
    }
    const halves = [];
    for (let h = 0; h < 2 * bars; h++) {
      if (h >= n || pick[h] < 0 || sc[h][pick[h]] === -Infinity) { halves.push(null); continue; }
      const s = STATES[pick[h]], c = makeChord(s.root, s.q), ca = confAlt(sc[h], pick[h]);
      c.conf = ca.conf;
      if (ca.alt) c.alt = ca.alt;
      halves.push(c);
    }
    const out = [];
    for (let b = 0; b < bars; b++) out.push(halvesToBar(halves[2 * b], halves[2 * b + 1]));
    return out;
  }
  /** Chords judged beat by beat from beat chroma (12 per beat): changes on beats become cuts. */
  function chordsOnBeats(chords, beatChroma, beatSlots, bars, key) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const base = (chords || []).map(fromObj);
    const n = Math.min(beatSlots | 0, 4 * bars, Math.floor(((beatChroma && beatChroma.length) || 0) / 12));
    if (n < 2) return base;
    const lv = [];
    for (let i = 0; i < n; i++) lv.push(halfWeights(beatChroma, i).reduce((a, b) => a + b, 0));
    const loud = Math.max(...lv);
    const triads = [];
    for (let r = 0; r < 12; r++) for (const q of ['', 'm']) triads.push({ root: r, q });
    const same = (a, b) => (!a && !b) || (a && b && a.root === b.root && a.q === b.q);
    const out = base.slice();
    for (let b = 0; b < bars && b * 4 < n; b++) {
      const beats = [];
      let changed = false;
      for (let k = 0; k < 4; k++) {
        const bs = chordAtStep(base, b * 16 + k * 4);
        beats.push(bs);
        const i = b * 4 + k;
        if (i >= n || !bs || !(lv[i] >= 0.15 * loud) || !(loud > 0)) continue;
        const fam = family(bs.q);
        if (fam !== 'M' && fam !== 'm') continue;
        const tq = fam === 'm' ? 'm' : '';
        const w = halfWeights(beatChroma, i);
        const s = triads.map((t) => chordScore(w, t.root, t.q, { chroma: true, key }));
        let bi = 0;
        for (let j = 1; j < s.length; j++) if (s[j] > s[bi]) bi = j;
        let ru = -Infinity;
        for (let j = 0; j < s.length; j++) if (j !== bi && s[j] > ru) ru = s[j];
        const baseS = s[triads.findIndex((t) => t.root === bs.root && t.q === tq)];
        const conf = 1 / (1 + dexp(-0.2 - 11 * (s[bi] - ru)));
        const bt = triads[bi];
        if (!(bt.root === bs.root && bt.q === tq) && s[bi] > baseS + 0.15 && conf >= 0.75) { beats[k] = makeChord(bt.root, bt.q); changed = true; }
      }
      if (!changed) continue;
      const old = base[b];
      const first = makeChord(beats[0].root, beats[0].q);
      if (beats[0] === chordAtStep(base, b * 16) && old) { if (old.conf !== undefined) first.conf = old.conf; if (old.alt) first.alt = old.alt; }
      const cuts = [];
      for (let k = 1; k < 4; k++) if (!same(beats[k], beats[k - 1])) cuts.push({ at: k * 4, c: beats[k] });
      if (cuts.length === 1 && cuts[0].at === 8 && cuts[0].c) {
        const sec = makeChord(cuts[0].c.root, cuts[0].c.q);
        if (old && old.second && same(old.second, sec)) { if (old.second.conf !== undefined) sec.conf = old.second.conf; if (old.second.alt) sec.alt = old.second.alt; }
        first.second = sec;
        out[b] = first;
      } else {
        const c = makeChord(first.root, first.q, null, cuts.filter((x) => x.c).map((x) => ({ root: x.c.root, q: x.c.q, at: x.at })));
        if (first.conf !== undefined) c.conf = first.conf;
        if (first.alt) c.alt = first.alt;
        out[b] = c;
      }
    }
    return out;
  }
  /** The shortest repeat of the chords heard over the song: {bars, chords, longer} or null. */
  function songCycle(songChroma, frames, tonal, loopBars, key) {
    const fr = Array.isArray(frames) ? frames : null;
    const len = Math.floor(((songChroma && songChroma.length) || 0) / 12);
    const slots = Math.min(64, fr ? fr.length : (frames | 0), len);
    const bars = Math.floor(slots / 2);
    if (bars < 2) return null;
    const hasFr = (h) => (fr ? fr[h] > 0 : true);
    const level = (h) => halfWeights(songChroma, h).reduce((a, b) => a + b, 0);
    const lv = [];
    for (let h = 0; h < slots; h++) if (hasFr(h)) lv.push(level(h));
    const sorted = msort(lv, (a, b) => a - b);
    const med = sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
    const heardBar = [];
    for (let b = 0; b < bars; b++) heardBar.push(hasFr(2 * b) && hasFr(2 * b + 1) && level(2 * b) >= 0.5 * med && level(2 * b + 1) >= 0.5 * med);
    const sil = [];
    for (let b = 0; b < bars; b++) for (let h = 0; h < 2; h++) for (let p = 0; p < 12; p++) sil.push(heardBar[b] ? +songChroma[(2 * b + h) * 12 + p] || 0 : 0);
    const ch = chordsFromChroma(sil, 2 * bars, bars, key, tonal);
    const mid = (c) => (c && c.second && c.second.root !== c.root ? c.second : null);
    const sameC = (a, b) => (!a && !b) || (a && b && a.root === b.root && family(a.q) === family(b.q));
    const sameBar = (a, b) => sameC(a, b) && (!a || sameC(mid(a), mid(b)));
    const miss = (P) => {
      let pairs = 0, mm = 0;
      for (let b = P; b < bars; b++) if (heardBar[b] && heardBar[b - P]) { pairs++; if (!sameBar(ch[b], ch[b - P])) mm++; }
      return { pairs, mm };
    };
    const loop = Math.max(1, Math.round(loopBars) || 1);
    const loopMiss = miss(loop).mm;
    for (const P of [1, 2, 4, 8, 16]) {
      if (P < loop || P > bars) continue;
      const r = miss(P);
      if (r.mm > Math.max(0, Math.floor(0.1 * r.pairs))) continue;
      const cyc = [];
      let whole = true;
      for (let k = 0; k < P; k++) {
        let c;
        for (let b = k; b < bars; b += P) if (heardBar[b]) { c = ch[b]; break; }
        if (c === undefined) { whole = false; cyc.push(null); } else cyc.push(c);
      }
      if (P === loop) return whole ? { bars: P, chords: cyc, longer: false } : null;
      if (loopMiss >= 2 && whole) return { bars: P, chords: cyc, longer: true };
      return null;
    }
    return null;
  }
  /** One diatonic chord per bar read from a line. */
  function inferChords(line, bars, key) {
    bars = clamp(Math.round(bars) || 2, 1, 64);
    const notes = (line || []).filter((n) => n && isNum(n.m) && isNum(n.s));
    key = key && isNum(key.root) ? key : detectKey(notes);
    const out = [];
    for (let b = 0; b < bars; b++) {
      const w = new Array(12).fill(0), a = b * 16, e = a + 16;
      for (const n of notes) {
        const ov = Math.min(e, n.s + Math.max(1, n.l || 1)) - Math.max(a, n.s);
        if (ov <= 0) continue;
        const inBar = n.s >= a && n.s < e, p = n.s - a;
        const pos = !inBar ? 1 : p === 0 ? 4 : p === 8 ? 2 : p % 4 === 0 ? 1.4 : 1;
        w[pcOf(n.m)] += ov * (inBar ? 1 : 0.5) * pos * (n.gh ? 0.25 : 1);
      }
      let bp = -1, bv = 0;
      for (let p = 0; p < 12; p++) { const v = w[p] * (inKey(key, p) ? 1.08 : 0.85); if (v > bv) { bv = v; bp = p; } }
      if (bp < 0) out.push(b ? fromObj(out[b - 1]) : triadOn(key, key.root));
      else out.push(triadOn(key, bp));
    }
    return out;
  }
