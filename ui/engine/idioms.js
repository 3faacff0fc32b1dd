  // ===== Genre idioms: the library =====

  const GENRES = [['auto', 'Auto (match my line)'], ['house', 'House'], ['tech', 'Tech house'], ['deep', 'Deep house'], ['disco', 'Disco'],
    ['funk', 'Funk'], ['garage', 'UK garage'], ['pop', 'Pop'], ['prog', 'Progressive / melodic'], ['none', 'Off (no genre ideas)']]
    .map(([id, label]) => ({ id, label }));
  const idiomRows = (txt) => txt.trim().split('\n').map((line) => {
    const [name, genres, styles, rhythms, tones] = line.split('|').map((x) => x.trim());
    return { name, genres: genres.split(', '), styles: styles.split(', '), rhythms: rhythms.split(' / '), tones: tones.split(' / ').map((t) => t.split(' ')) };
  });
  /** The idiom library: chord-relative one-bar patterns of each genre. */
  const IDIOMS = idiomRows(`
Offbeat Pump | house, tech, prog | drive, minimal, groove | ..x-..x-..x-..x- | R R R R
Offbeat Two-Note | house, prog | drive, groove, melodic | ..x-..x-..x-..x- | R R 5 R
Offbeat Flick | house | groove, octave | ..x-..x-..x-..xx | R R R R R+
Kick Root + Flourish | house, pop | groove, drive, chord | x-..x-..x-..x.xx | R R R R 5 R+
Jack Ostinato | house, garage | groove, rhythmic | x..x..x...x..x.. | R R 5 R 7
Octave Lead | house, deep, prog | melodic, octave, creative | x.x.x..xx.x.x..x | R R+ 5 R 7 R R+ 5
Double-Time Pulse | house, tech, prog | roll, drive | xxxxxxxxxxxxxxxx | R G R G R G R G R G R G R G R G
Roller | tech | roll, drive, groove | xgggxxxxxgggxxxx | R G G G 5 R R+ R R G G G 5 R R+ R
Minor Roller | tech | roll, chord | xgggxxxxxgggxxxx | R G G G 3 R 5 R R G G G 3 R 5 R
Three-Note Roll | tech, prog | roll, groove, rhythmic | ..x..xx...x..xx. | R 5 R+ R 5 R+
Stab Gap | tech | minimal, groove | x.....x.x.....x. | R R 5 R
Rolling Pairs | tech, prog | roll, octave | ..xx..xx..xx..xx | R R+ R R+ R R+ 5 R+
Deep Seventh | deep | melodic, minimal, chord | x-----x-..x---x- | R 7 R 5
Held Root + Pickup | deep | minimal | x-----------..x- | R A
Ninth Colour | deep | melodic, chord, creative | x---..x-x---..x. | R 5 9 R
Lazy Answer | deep, house, prog | melodic, groove | x-----x...x-..x- | R 5 7 R+
Disco Octaves | disco, house | octave, funky, drive | x.xxx.xxx.xxx.xx | R R+ R+ R R+ R+ R R+ R+ R R+ R+
Rising Octaves | disco, funk | octave, melodic | x.xxx.xxx.xxx.xx | R R+ R+ R R+ R+ R 3+ 3+ R 5 5
Reversed Octaves | disco | octave, drive | x.x.x.x.x.x.x.x. | R+ R R+ R R+ R R+ R
Eight Octaves | disco, house | octave, drive | x.x.x.x.x.x.x.x. | R R+ R R+ R R+ R R+
Beat-Four Gap | disco, pop | groove, minimal | x-.xx.x.x-.xx... | R R 5 R R R 5
Disco Walk | disco, funk | melodic, chord, step | x.x.x.x.x.x.x.x. | R 3 5 6 R+ 6 5 A
Ghost Pocket | funk | funky, groove | x.gxx.g.x.gx.xgx | R G 7 R G R G 5 R+ G A
Tresillo Leap | funk, pop | funky, rhythmic, creative | x..x..x.x..x..x. | R R+ 5 R 7 5 R
Chromatic Push | funk, disco | funky, step | x..x..x.x..x.xxx | R R+ 5 R 5 W W C
Syncopated Chord Tones | funk, disco | chord, funky, melodic | x..x..x.x.x..x.x | R R 5 R+ 7 5 R
Two-Step Skip | garage | groove, rhythmic | x-.x..x...x.x..x | R R 7 R 5 C
Garage Bounce | garage | groove, octave | ..x..x..x...x.x. | R R+ R 5 R
Garage Slide | garage | melodic, creative | x--x--x-..x-.x-. | R R 5~ R 7~
Eighth Roots | pop | drive | x.x.x.x.x.x.x.x. | R R R R R R R R
Root Fifth | pop | chord, minimal | x-..x-..x-..x-.. | R 5 R 5
Walk-Up | pop | step, melodic | x-.xx-..x-..x.x. | R R R R W A
Three-Three-Two | pop, funk | rhythmic, groove | x--x--x-x--x--x- | R R 5 R R 5
Pedal | pop, deep | minimal, drive | x.x.x.x.x.x.x.x. | P P P P P P P P
Arpeggio Hook | pop, disco | chord, melodic | x.x.x.x.x.x.x.x. | R 3 5 R+ 5 3 R 5
Early Change | house, disco, pop | groove, chord, step | x-..x-..x-..x-.x | R R 5 R N
Kick Lock | house, tech, pop | minimal, drive | x-..x-..x-..x-.. | R R R R
Stop-Start | pop, funk, house | minimal, rhythmic, groove | x.x.x.x......... / x.x.x.x.....x.xx | R R R R / R R 5 R 5 R+
Hit + Pickup | disco, funk, pop | funky, groove, rhythmic | x...x...x..xx... | R R R 5 R+
Breathing Roll | tech, house, prog | roll, drive | xxxxxxx.xxxxxxxx | R G 5 G R+ G R R G 5 G R+ G R G
Call and Answer | tech, house, garage | groove, melodic, creative | x..x..x......... / x..x..x.....xxx. | R R 5 / R R 5 W W C
Loop Refresh | tech, house, prog | groove, roll | ..x...x...x..xxx | R R 5 R 5 R+
Answer the Vocal | pop, funk, deep | melodic, creative | x-------....x.xx | R 5 7 R+
Supportive Space | pop, deep | minimal, melodic | x-----..x-...... | R 5
Chromatic Descent | funk, pop | step, creative | x-..x-..x-..x-.. | R+ D D D
Slide Hook | funk, house, garage | creative, octave, melodic | x--x--x-x-...... | R R+~ 5 R~
Two-Note Riff | pop, tech, funk | minimal, rhythmic | x.x...x.x.x..... | R 5 R 5 R
Interlock | funk, disco, garage | funky, rhythmic, groove | x..x...xx..x...x | R R+ 5 R 7 A
Octave Pickup Shuffle | disco, house | octave, funky | x...x..xx...x..x | R R R+ R R R+`);
  /** Anticipations that hold into the beat, offered only under the composer ranking. */
  const PUSH_IDIOMS = idiomRows(`
Motown Push | pop, funk, disco | groove, melodic, chord | x--x--x-x-.x--x- | R R 5 R 3 N
Tumbao | funk, pop, garage | funky, rhythmic, creative, minimal | ......x-----x--- | 5 N
Dotted Drive | tech, house, pop | drive, rhythmic, groove | x--x--x--x--x-x- | R R 5 R R+ 5
Skip the One | house, garage, tech | groove, minimal, rhythmic | ...x-.x-..x-.x-. | R R 5 R
Sixteenth Anticipation | funk, garage | funky, groove | x-.x..x-.x.x..x- | R 7 R+ R 5 N
Offbeat Push | house, deep, tech, prog | groove, melodic, drive | ..x-..x-..x-..x- | R R 5 N
Charleston | pop, disco, funk, deep | groove, minimal | x-----x-.......x | R 5 N
Clave Bass | funk, garage, house | rhythmic, creative, funky | x..x...x..x.x... | R 5 R+ 7 R
Ghost Sixteenths | funk, tech | funky, roll | x.gx.gx.xg.x.gx- | R G R+ G 5 R G 7 G N
Laid-Back Two | deep, pop | minimal, melodic | ......x-------x- | R N`);
  const IDIOM_P = { rhythmic: 0.55, drive: 0.5, roll: 0.55, octave: 0.5, funky: 0.45, groove: 0.35, melodic: 0.35, chord: 0.35, step: 0.3, minimal: 0.35, creative: 0.3, evolve: 0.4 };

  // ===== Genre idioms: choosing and rendering =====

  function idiomPositions(r) { const o = []; for (let p = 0; p < 16; p++) if (r[p] === 'x' || r[p] === 'g') o.push(p); return o; }
  /** The first draws of a candidate: whether a genre idiom writes it, and which. */
  function chooseIdiom(ctx, style, rng) {
    const genre = ctx.genre;
    if (!genre || genre === 'none') return null;
    let pool = (ctx.composer ? IDIOMS.concat(PUSH_IDIOMS) : IDIOMS).filter((d) => style === 'evolve' || d.styles.indexOf(style) >= 0);
    let ws;
    if (genre !== 'auto') { pool = pool.filter((d) => d.genres.indexOf(genre) >= 0); ws = pool.map(() => 1); }
    else {
      const starts = ctx.notes.map((n) => n.s % 16);
      ws = pool.map((d) => 0.25 + 1.5 * jaccard(idiomPositions(d.rhythms[0]), starts));
    }
    if (!pool.length) return null;
    const p = (IDIOM_P[style] !== undefined ? IDIOM_P[style] : 0.3) * (genre !== 'auto' ? 1.35 : 1);
    if (!rng.chance(p)) return null;
    return rng.weighted(pool, ws);
  }
  function chordThird(c) { return c && hasThird(c.q) && QUAL[c.q].length >= 3 ? QUAL[c.q][1] : 3; }
  /** One bar of an idiom placed on the user's chords and register. */
  function renderIdiomBar(idiom, ctx, rng, b) {
    const rhythm = idiom.rhythms[b % idiom.rhythms.length], tones = idiom.tones[b % idiom.tones.length];
    const ref = userPitchAt(ctx, b * 16), out = [];
    const nextChord = chordAt(ctx, ((b + 1) % ctx.bars) * 16);
    let k = 0;
    for (let p = 0; p < 16; p++) {
      const ch = rhythm[p];
      if (ch !== 'x' && ch !== 'g') continue;
      let tok = tones[k++ % tones.length];
      const slide = tok.charAt(tok.length - 1) === '~';
      if (slide) tok = tok.slice(0, -1);
      const s = b * 16 + p, c = chordAt(ctx, s), root = place(c ? c.root : ctx.key.root, ref);
      const prev = out.length ? out[out.length - 1].m : null;
      const nearNext = prev !== null ? prev : ref;
      const nextRoot = nextChord ? place(nextChord.root, nearNext) : ref;
      let m, ghost = ch === 'g', chrom = false;
      switch (tok) {
        case 'R': m = root; break;
        case 'R+': m = root + 12; break;
        case 'R-': m = root - 12; break;
        case '5': m = root + 7; break;
        case '5-': m = root - 5; break;
        case '3': m = root + chordThird(c); break;
        case '3+': m = root + chordThird(c) + 12; break;
        case '7': m = root + (c && c.q === 'maj7' ? 11 : c && (c.q === '7' || c.q === 'm7') ? 10 : inScale(ctx, root + 10) ? 10 : 11); break;
        case '6': m = scaleStep(ctx, root, 5); break;
        case '9': m = scaleStep(ctx, root, 8); break;
        case 'P': m = place(ctx.key.root, ref); break;
        case 'A': m = scaleStep(ctx, nextRoot, rng.chance(0.6) ? -1 : 1); break;
        case 'C': m = nextRoot - 1; chrom = true; break;
        case 'W': { const f = prev !== null ? prev : ref; m = f === nextRoot ? f : scaleStep(ctx, f, sign(nextRoot - f)); break; }
        case 'G': m = prev !== null ? prev : root; ghost = true; break;
        case 'N': m = nextRoot; break;
        case 'D': m = (prev !== null ? prev : root + 12) - 1; chrom = true; break;
        default: m = root;
      }
      let l = 1;
      while (p + l < 16 && rhythm[p + l] === '-') l++;
      const v = (ghost ? 0.3 : p === 0 ? 0.95 : p % 4 === 0 ? 0.86 : p % 2 === 0 ? 0.82 : 0.72) + rng.range(-0.03, 0.03);
      const n = mk(s, l, m, v);
      if (ghost) n.gh = true;
      if (chrom) n.ch = true;
      if (slide) n.sl = true;
      out.push(n);
    }
    return out;
  }
  /** Write a line from an idiom: rendered per bar, varied across the phrase, with turnarounds. */
  function transplantIdiom(idiom, notes, ctx, rng, a) {
    let ns = notes.filter((n) => !editable(ctx, n.s)).map(copyNote);
    for (let b = 0; b < ctx.bars; b++) {
      let any = false;
      for (let s = b * 16; s < b * 16 + 16; s++) if (editable(ctx, s)) { any = true; break; }
      if (!any) continue;
      let bar = renderIdiomBar(idiom, ctx, rng, b);
      if (b % 4 === 1 && bar.length && rng.chance(0.5)) {
        const f = bar[0].m;
        for (const n of bar) if (n.m >= f + 12) n.m -= 12;
      }
      if ((b % 4 === 3 || (ctx.bars < 4 && b === ctx.bars - 1)) && rng.chance(0.35 + 0.4 * a)) {
        const first = bar.length ? bar[0].m : userPitchAt(ctx, b * 16);
        const nc = chordAt(ctx, ((b + 1) % ctx.bars) * 16);
        let target;
        if (nc) { target = place(nc.root, first); if (target <= first) target += 12; } else target = first + 12;
        bar = bar.filter((n) => n.s < b * 16 + 12);
        cutBefore(bar, b * 16 + 12);
        for (let k = 0; k < 4; k++) bar.push(mk(b * 16 + 12 + k, 1, target - 4 + k, 0.78 + 0.04 * k, { ch: true }));
      }
      ns = ns.concat(bar.filter((n) => editable(ctx, n.s)));
    }
    return sortNotes(ns);
  }
