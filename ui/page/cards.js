// ---- the idea cards: what each shows, selecting, playing, keeping and dragging them ----

const CARD_HUES = {
  catchy: '--accent', groove: '--accent2', melodic: '--accent3', deep: '--ok', funky: '--warn', octave: '--accent',
  minimal: '--ok', creative: '--accent3', drive: '--kick', step: '--ok', roll: '--warn', chord: '--accent3',
  rhythmic: '--kick', evolve: '--accent2', rhythm: '--accent2', arrange: '--accent2'
};
/** The readable text colour of each card colour. */
const CARD_INKS = { '--accent': '--accent-ink', '--accent2': '--accent2-ink', '--accent3': '--accent3-ink', '--ok': '--ok-ink', '--warn': '--warn-ink', '--kick': '--kick-ink' };

/** Trait order (ties keep it), floors of the spread, and the words for a high and a low value. */
const TRAIT_WORDS = [
  ['dens', 0.5, 'Busy and driving', 'Sparse pocket'],
  ['sync', 0.06, 'Syncopated hook', 'Straight on the beat'],
  ['len', 0.4, 'Long held notes', 'Short and punchy'],
  ['oct', 0.05, 'Octave bounce', null],
  ['step', 0.06, 'Melodic walk', null],
  ['leap', 0.06, 'Wide jumps', 'Smooth and close'],
  ['reg', 1.5, 'Higher line', 'Deep and low'],
  ['slide', 0.15, 'Sliding line', null],
  ['ghost', 0.2, 'Funky ghost notes', null],
  ['pcs', 0.6, 'More colour notes', 'Root pocket']
];

const CARD_TEXT = {
  'Busy and driving': ['A busier line that drives the groove.', 'DRIVE', 'ENERGETIC'],
  'Sparse pocket': ['Fewer notes, more room for the kick.', 'SPARSE', 'POCKET'],
  'Syncopated hook': ['Off-beat accents that push the groove.', 'SYNC', 'GROOVY'],
  'Straight on the beat': ['Lands on the beats: solid and steady.', 'STRAIGHT', 'STABLE'],
  'Long held notes': ['Longer notes that hold the low end.', 'HELD', 'WARM'],
  'Short and punchy': ['Short, tight notes with space between.', 'TIGHT', 'PUNCHY'],
  'Octave bounce': ['Jumps between octaves for bounce.', 'OCTAVE', 'BOUNCE'],
  'Melodic walk': ['Walks between chord tones, more melodic.', 'MELODIC', 'MOVING'],
  'Wide jumps': ['Bigger leaps for a bolder line.', 'LEAPS', 'BOLD'],
  'Smooth and close': ['Moves in small steps, smooth and close.', 'SMOOTH', 'CLOSE'],
  'Higher line': ['Sits higher, so it cuts through.', 'HIGH', 'BRIGHT'],
  'Deep and low': ['Stays low and deep under the track.', 'DEEP', 'LOW'],
  'Sliding line': ['Slides between its notes.', 'SLIDES', 'FLUID'],
  'Funky ghost notes': ['Ghost notes add funk between the hits.', 'GHOSTS', 'FUNKY'],
  'More colour notes': ['Uses more of the scale for colour.', 'COLOUR', 'HARMONIC'],
  'Root pocket': ['Stays on the roots: a solid base.', 'ROOTS', 'SOLID'],
  'Close to yours': ['Close to your line, with small changes.', 'SUBTLE', 'FAMILIAR'],
  Verse: ['The kept line, quieter: fewer, softer notes.', 'VERSE', 'SONG PART'],
  Chorus: ['The kept line, stronger: roots, octave pops, a fill.', 'CHORUS', 'SONG PART'],
  Breakdown: ['Long roots under the breakdown.', 'BREAKDOWN', 'SONG PART'],
  Build: ['Thins out, then climbs into the next part.', 'BUILD', 'SONG PART'],
  Fill: ['The kept line with a fill at the end.', 'FILL', 'SONG PART']
};

const DRAG_PX = 8;
const KEPT_MAX = 300;
/** The card last seen playing, for the next-step hint. */
let heardV = null;

function blindOn() { return typeof BLIND === 'object' && !!BLIND && !!BLIND.on; }
function cardColor(c) { return CARD_HUES[c.role] || CARD_HUES[c.style] || '--accent'; }
function tokenValue(name) { return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#2BD4F0'; }

/**
 * A line's traits. Lines with fewer than two played notes have no intervals
 * and no spread to speak of: they get none, and stay out of the pool.
 */
function lineTraits(notes, barsIn) {
  const bars = barsIn || S.bars || 1;
  const all = Array.isArray(notes) ? notes : [];
  const ns = all.filter(n => !n.gh).slice().sort((a, b) => a.s - b.s);
  if (ns.length < 2) return null;
  const moves = [];
  for (let i = 1; i < ns.length; i++) moves.push(Math.abs(ns[i].m - ns[i - 1].m));
  const share = f => moves.filter(f).length / moves.length;
  const mean = f => ns.reduce((s, n) => s + f(n), 0) / ns.length;
  return {
    dens: ns.length / bars,
    sync: ns.filter(n => n.s % 4 !== 0).length / ns.length,
    len: mean(n => n.l),
    oct: share(d => d === 12),
    step: share(d => d === 1 || d === 2),
    leap: share(d => d >= 5 && d % 12 !== 0),
    reg: mean(n => n.m),
    slide: all.filter(n => n.sl).length / bars,
    ghost: all.filter(n => n.gh).length / bars,
    pcs: new Set(ns.map(n => ((n.m % 12) + 12) % 12)).size
  };
}

/** The title tag of each card: the trait that sets it apart most, each word used once. */
function cardTags(cards) {
  const traits = cards.map(c => (c && !c.arr ? lineTraits(c.notes) : null));
  const pool = traits.concat([lineTraits(S.original)]).filter(Boolean);
  const stats = {};
  for (const [k, floor] of TRAIT_WORDS) {
    const vals = pool.map(t => t[k]);
    const m = vals.length ? vals.reduce((a, b) => a + b, 0) / vals.length : 0;
    const sd = vals.length ? Math.sqrt(vals.reduce((a, b) => a + (b - m) * (b - m), 0) / vals.length) : 0;
    stats[k] = { m, d: Math.max(sd, floor) };
  }
  const used = new Set();
  return cards.map((c, i) => {
    if (!c) return '';
    if (c.arr) return typeof partName === 'function' ? partName(c.arr) : c.arr;
    const t = traits[i];
    if (!t) return Array.isArray(c.notes) && c.notes.length ? 'Sparse pocket' : 'Close to yours';
    const cands = TRAIT_WORDS.map(([k, , hi, lo], order) => {
      const z = (t[k] - stats[k].m) / stats[k].d;
      return { k, z, order, word: z > 0 ? hi : z < 0 ? lo : null };
    }).sort((a, b) => (Math.abs(b.z) - Math.abs(a.z)) || (a.order - b.order));
    const pick = cands.find(x => Math.abs(x.z) >= 0.45 && x.word && !used.has(x.word));
    const word = pick ? pick.word : 'Close to yours';
    if (pick) used.add(word);
    let tag = word;
    if ((!pick || pick.k !== 'dens') && word.length <= 15) {
      if (t.dens <= 2.2) tag += ' · sparse';
      else if (t.dens >= 7) tag += ' · busy';
    }
    return tag;
  });
}

function cardText(tag) {
  const base = String(tag).split(' · ')[0];
  return CARD_TEXT[base] || [base, 'IDEA', 'VARIATION'];
}

/** A small roll of a card's notes over the user's line. */
function drawMini(canvas, notes, selected, colour) {
  if (!canvas || !canvas.getContext) return;
  const w = canvas.clientWidth || 150, h = canvas.clientHeight || 52;
  const dpr = (window.devicePixelRatio || 1) * appScale;
  if (canvas.width !== Math.round(w * dpr)) { canvas.width = Math.round(w * dpr); canvas.height = Math.round(h * dpr); }
  const g = canvas.getContext('2d');
  g.setTransform(canvas.width / w, 0, 0, canvas.height / h, 0, 0);
  g.clearRect(0, 0, w, h);
  const showOrig = !blindOn();
  const orig = showOrig ? S.original : [];
  const both = notes.concat(orig);
  if (!both.length) return;
  const lo = Math.min(...both.map(n => n.m)) - 1, hi = Math.max(...both.map(n => n.m)) + 1;
  const span = Math.max(1, hi - lo);
  const row = clamp((h - 14) / span, 2.5, 7.5);
  const barH = clamp(1.25 * row, 3.5, 5.5);
  const L = S.bars * 16;
  const top = (h - row * span) / 2;
  const y = m => top + (hi - m) * row;
  const x = s => (s / L) * w;
  const fg = tokenValue('--fg');
  if (S.bars <= 16) {
    g.globalAlpha = 0.1;
    g.fillStyle = fg;
    for (let b = 1; b < S.bars; b++) g.fillRect(Math.round(x(b * 16)), 0, 1, h);
  }
  const drawNotes = (list, fill) => {
    for (const n of list) g.fillRect(x(n.s), y(n.m) - barH / 2, Math.max(4, x(n.l)), barH);
    return fill;
  };
  if (orig.length) { g.globalAlpha = 0.13; g.fillStyle = tokenValue('--orig'); drawNotes(orig); }
  const col = tokenValue(colour);
  const sorted = notes.slice().sort((a, b) => a.s - b.s);
  if (sorted.length > 1) {
    g.globalAlpha = selected ? 0.4 : 0.28;
    g.strokeStyle = col;
    g.lineWidth = 1;
    g.beginPath();
    sorted.forEach((n, i) => { const px = x(n.s + n.l / 2), py = y(n.m); if (i) g.lineTo(px, py); else g.moveTo(px, py); });
    g.stroke();
  }
  g.globalAlpha = 1;
  const rgb = document.documentElement.dataset.hd !== 'off' ? parseColor(col) : null;
  for (const n of sorted) {
    const nx = x(n.s), ny = y(n.m) - barH / 2, nw = Math.max(4, x(n.l));
    if (rgb) {
      const gr = g.createLinearGradient(0, ny, 0, ny + barH);
      gr.addColorStop(0, rgbText(mixColor(rgb, [255, 255, 255], 0.3)));
      gr.addColorStop(1, rgbText(mixColor(rgb, [0, 0, 0], 0.12)));
      g.fillStyle = gr;
    } else g.fillStyle = col;
    g.fillRect(nx, ny, nw, barH);
  }
}

function cardButton(cls, text, title) {
  const b = makeEl('button', cls, text);
  b.type = 'button';
  if (title) b.title = title;
  return b;
}

/** Press and move more than 8 px: drag out; release without that: select. */
function wireCardPointer(el, i) {
  let start = null;
  el.addEventListener('pointerdown', e => {
    if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button'))) return;
    start = { x: e.clientX, y: e.clientY, dragged: false, id: e.pointerId };
    try { el.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
  });
  el.addEventListener('pointermove', e => {
    if (!start || start.dragged) return;
    if (Math.hypot(e.clientX - start.x, e.clientY - start.y) / appScale > DRAG_PX) { start.dragged = true; dragOut(i); }
  });
  el.addEventListener('pointerup', () => { const s = start; start = null; if (s && !s.dragged) selectVar(i); });
  el.addEventListener('pointercancel', () => { start = null; });
  el.addEventListener('keydown', e => { if (e.key === 'Enter') { e.preventDefault(); selectVar(i); } });
}

function ghostCard(first) {
  const el = makeEl('div', 'card ghost');
  if (first && S.original.length) el.appendChild(makeEl('div', 'ghost-text', 'Pick a style above'));
  return el;
}

function buildCard(c, i, tag) {
  const blind = blindOn();
  const el = makeEl('div', 'card');
  el.tabIndex = 0;
  el.dataset.i = String(i);
  el.style.setProperty('--card', 'var(' + cardColor(c) + ')');
  el.style.setProperty('--card-ink', 'var(' + (CARD_INKS[cardColor(c)] || '--accent-ink') + ')');
  if (i === S.selected) el.classList.add('sel');
  if (c.fav && !blind) el.classList.add('kept');
  const head = makeEl('div', 'card-head');
  head.appendChild(makeEl('span', 'card-num', String(i + 1)));
  const canvas = document.createElement('canvas');
  canvas.className = 'card-mini';
  if (blind) {
    head.appendChild(makeEl('span', 'card-name', 'Card ' + (i + 1)));
    el.append(head, canvas, makeEl('div', 'card-say', 'Listen and judge by ear.'));
  } else {
    head.appendChild(makeEl('span', 'card-name', String(c.name || '') + (c.edited ? ' *' : '')));
    if (c.fill) head.appendChild(makeEl('span', 'card-fill', 'fill-in')).title = 'This style ran out of different versions, so a related style filled this slot';
    const play = cardButton('card-play', '▶', 'Play this one');
    play.addEventListener('click', () => { selectVar(i); later('playLine', true); });
    const heart = cardButton('card-heart', c.fav ? '♥' : '♡', 'Keep this one when you generate again');
    heart.setAttribute('aria-pressed', c.fav ? 'true' : 'false');
    heart.addEventListener('click', () => toggleKeep(i));
    head.append(play, heart);
    const sim = c.parts && typeof c.parts.sim === 'number' ? c.parts.sim : 0;
    const [say, t1, t2] = cardText(tag);
    const tags = makeEl('div', 'card-tags');
    tags.append(makeEl('span', 'card-tag', t1), makeEl('span', 'card-tag', t2));
    el.append(head, canvas, makeEl('div', 'card-like', Math.round(sim * 100) + '% like yours'),
      makeEl('div', 'card-title', tag), makeEl('div', 'card-say', say), tags);
    // the name leads the tooltip: on a narrow card it may be cut while the buttons show
    el.title = String(c.name || '') + (c.edited ? ' *' : '') + ' · ' + (c.idiom ? 'Technique: ' + c.idiom + ' (' + (typeof styleLabel === 'function' ? styleLabel(c.style) : c.style) + ') · ' : '')
      + String(c.why || '') + (c.edited ? ' · edited by you' : '');
  }
  el.appendChild(makeEl('div', 'card-ph'));
  ($('.card-tags', el) || el).appendChild(makeEl('div', 'card-playing', '▶ PLAYING'));
  wireCardPointer(el, i);
  return el;
}

/** Rebuilds the row of eight positions. */
function drawCards() {
  const row = $('#cards');
  if (!row) return;
  const cards = S.variations.slice(0, 8);
  const tags = cardTags(cards);
  const els = [];
  for (let i = 0; i < 8; i++) els.push(cards[i] ? buildCard(cards[i], i, tags[i]) : ghostCard(i === cards.length));
  row.replaceChildren(...els);
  row.classList.toggle('blind', blindOn());
  els.forEach((el, i) => {
    const c = cards[i];
    if (c) drawMini($('canvas', el), Array.isArray(c.notes) ? c.notes : [], i === S.selected, cardColor(c));
  });
  cardPlayhead();
  nextStep();
}

function selectVar(i) {
  if (!S.variations[i]) return;
  if (blindOn()) {
    if (i !== S.selected) { S.selected = i; later('setBlind', true); }
    return;
  }
  S.selected = i;
  if (S.view === 'original') S.view = 'both';
  sendPattern(false);
  later('drawRoll');
  drawCards();
  later('renderRefineBar');
  later('renderAB');
  updateSteps();
  saveStudio();
}

function dragOut(i) {
  const c = i >= 0 ? S.variations[i] : null;
  const item = c ? exportItem(c.notes, c.name) : exportItem(current(), 'original');
  send({ type: 'drag', item });
  const told = c || (S.view !== 'original' && S.selected >= 0 ? S.variations[S.selected] : null);
  if (told && typeof LEARN === 'object' && LEARN && typeof LEARN.used === 'function') LEARN.used('exported', told);
}

/** Remembers a card in this project's and every project's kept lines. */
function keepLine(card) {
  if (!card || !Array.isArray(card.notes) || !card.notes.length) return;
  const entry = keptLineOf(card);
  if (card.keptId) entry.id = card.keptId;
  card.keptId = entry.id;
  // Only the all-projects list ("Kept lines.json") is cut at KEPT_MAX; the project keeps every line it kept.
  S.kept = [entry].concat((Array.isArray(S.kept) ? S.kept : []).filter(k => k.id !== entry.id));
  KEPT_ALL = [entry].concat(KEPT_ALL.filter(k => k.id !== entry.id)).slice(0, KEPT_MAX);
  send({ type: 'kept', kept: KEPT_ALL });
  toast('Kept. ♥ Kept has it in this project and every other one.');
}

function toggleKeep(i) {
  const c = S.variations[i];
  if (!c) return;
  c.fav = !c.fav;
  if (c.fav) {
    keepLine(c);
    if (typeof LEARN === 'object' && LEARN && typeof LEARN.used === 'function') LEARN.used('kept', c);
  }
  drawCards();
  saveStudio();
}

/** Marks the card that plays and moves its playhead (every tick). */
function cardPlayhead() {
  const playing = T.mode === MODE.line && S.view !== 'original' && S.selected >= 0 && !!S.variations[S.selected];
  if (playing) heardV = S.variations[S.selected];
  const L = S.bars * 16;
  for (const el of $$('#cards .card[data-i]')) {
    const on = playing && +el.dataset.i === S.selected;
    el.classList.toggle('playing', on);
    const ph = $('.card-ph', el);
    if (ph && on) ph.style.left = (clamp(loopPos(L) / L, 0, 1) * 100) + '%';
  }
}

/** What to do next, lit on its button: capture, generate, play, apply. */
function nextStep() {
  const sel = S.selected >= 0 ? S.variations[S.selected] : null;
  const n = !S.original.length ? 1 : !S.variations.length ? 2 : sel && heardV === sel ? 4 : 3;
  const lit = { 1: '#bCapture', 2: '#bGen8', 3: '#bPlay', 4: '#bApply' };
  for (const k of Object.keys(lit)) { const b = $(lit[k]); if (b) b.classList.toggle('next', +k === n); }
  return n;
}
