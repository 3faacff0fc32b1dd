// ---- the piano roll: drawing its canvas, editing the line with the pointer, locks, the bar menu, zoom ----

/** The length of the last note dragged to a length; new notes take it. */
let lastLen = 2;
/** The selected note (an object of the edited line), or null. */
let rollSel = null;
/** Whether a drag paints locks. */
let lockMode = false;
/** The gesture in progress on the roll, or null. */
let rollDrag = null;
/** Whether the page has said once that the user's own line was edited while cards exist. */
let origEditTold = false;
/** The geometry of the roll as last drawn. */
let rollG = null;
/** Theme colours, read once per theme. */
let rollInk = null;
/** Draw counts and the bars the ruler marked locked (the benchmark and the tests read them). */
const rollStats = { draws: 0, phDraws: 0, lockedBars: [] };

function loopSteps() { return S.bars * 16; }
function zoomable() { return S.bars >= 8; }
/** The transport's position folded into the loop of L steps. */
function loopPos(L) { return ((T.pos % L) + L) % L; }

/** The line the roll edits: the user's line in the original view or without a selected card, else the card. */
function editTarget() {
  const c = S.view !== 'original' && S.selected >= 0 ? S.variations[S.selected] : null;
  return c && Array.isArray(c.notes) ? { card: c, notes: c.notes } : { card: null, notes: S.original };
}

function setTargetNotes(t, notes) { if (t.card) t.card.notes = notes; else S.original = notes; }

function rollSelNote() { return rollSel && editTarget().notes.includes(rollSel) ? rollSel : null; }

function editOpts() { return { unit: snapUnit(S.snap), lastLen, loop: loopSteps() }; }

function computeRange() {
  range = rangeOf([S.original].concat(S.variations.map(c => (c && c.notes) || [])));
}

/** Plays a note briefly, only while neither the line nor the host plays. */
function audition(m) {
  if (T.playing || T.mode === MODE.line) return;
  const mm = m + (S.octave || 0) * 12;
  send({ type: 'note', m: mm, v: 0.8, on: true });
  setTimeout(() => send({ type: 'note', m: mm, on: false }), 160);
}

// ---- colours ----

function playheadColorsChanged() { rollInk = null; }

function inks() {
  const key = [document.documentElement.dataset.skin, document.documentElement.dataset.hd, document.documentElement.dataset.mbLook].join('|');
  if (rollInk && rollInk.key === key) return rollInk;
  const cs = getComputedStyle(document.documentElement);
  const v = n => cs.getPropertyValue(n).trim() || '#888';
  rollInk = { key, body: cs.getPropertyValue('--f-body').trim(), mono: cs.getPropertyValue('--f-mono').trim() };
  for (const n of ['--bg', '--panel', '--fg', '--muted', '--line', '--line2', '--accent', '--accent2', '--accent3', '--accent3-ink', '--orig',
    '--orig-fill', '--lock', '--rowkey', '--rowroot', '--white-key', '--black-key', '--bad', '--kick', '--recess', '--ok', '--warn']) rollInk[n] = v(n);
  return rollInk;
}

// ---- drawing ----

/** Sizes a canvas to its box at the device's resolution (at most 2 per pixel, times the frame's scale); returns its context. */
function fitCanvas(cv) {
  const w = cv.clientWidth, h = cv.clientHeight;
  if (!w || !h) return null;
  const dpr = Math.min(2, window.devicePixelRatio || 1) * appScale;
  const W = Math.round(w * dpr), H = Math.round(h * dpr);
  if (cv.width !== W || cv.height !== H) { cv.width = W; cv.height = H; }
  const g = cv.getContext('2d');
  g.setTransform(W / w, 0, 0, H / h, 0, 0);
  return { g, w, h, dpr: W / w };
}

function scaleRows(key) {
  const sc = Array.isArray(E.SCALES) && E.SCALES[key.scale] ? E.SCALES[key.scale] : [0, 2, 3, 5, 7, 8, 10];
  return new Set(sc.map(x => (x + key.root) % 12));
}

/** Redraws the whole roll (rows, keys, grid, ruler, locks, shading, notes, lanes). */
function drawRoll() {
  syncZoom();
  const cv = $('#roll');
  const c = cv && fitCanvas(cv);
  if (!c) return;
  rollStats.draws++;
  const { g, w, h, dpr } = c;
  const px = v => Math.round(v * dpr) / dpr;
  const ink = inks();
  const G = rollGeom(w, h, loopSteps(), S.zoom, S.viewStart, range);
  S.viewStart = G.start;
  rollG = G;
  g.clearRect(0, 0, w, h);
  const rowTop = m => px(rowY(G, m)), rowH = m => px(rowY(G, m - 1)) - px(rowY(G, m));
  const x = s => px(stepX(G, s));
  const end = G.start + G.visible;
  // Rows in the key.
  const inKey = scaleRows(S.key);
  for (let m = G.lo; m <= G.hi; m++) {
    const pc = ((m % 12) + 12) % 12;
    if (!inKey.has(pc)) continue;
    g.fillStyle = pc === S.key.root ? ink['--rowroot'] : ink['--rowkey'];
    g.fillRect(ROLL.KEYS, rowTop(m), w - ROLL.KEYS, rowH(m));
  }
  drawKeys(g, G, ink, rowTop, rowH);
  drawGrid(g, G, ink, x, dpr, end);
  drawRuler(g, G, ink, x, end);
  // Locks.
  for (const [a, b] of lockRuns(Array.isArray(S.locks) ? S.locks : [])) {
    if (b <= G.start || a >= end) continue;
    const xa = x(Math.max(a, G.start)), xb = x(Math.min(b, end));
    g.fillStyle = ink['--lock'];
    g.fillRect(xa, G.top, xb - xa, G.noteBottom - G.top);
    g.fillStyle = ink['--accent3'];
    g.fillRect(xa, G.top, xb - xa, 2);
  }
  shadeOutside(g, G, x, rewriteRange(), 0.28, null);
  const card = S.selected >= 0 ? S.variations[S.selected] : null;
  const ref = later('refineRange');
  if (card && S.view !== 'original' && Array.isArray(ref)) shadeOutside(g, G, x, ref, 0.18, ink['--accent']);
  const shown = drawNotes(g, G, ink, x, rowTop, card);
  drawVelocity(g, G, ink, x, shown);
  drawKicks(g, G, ink, x);
  g.font = '700 9px ' + ink.body;
  g.fillStyle = ink['--muted'];
  g.textBaseline = 'middle';
  g.fillText('VEL', 8, G.velTop + ROLL.VEL / 2);
  g.fillText('KICK', 8, G.kickTop + ROLL.KICK / 2);
  if (G.visible < G.loop) {
    g.fillStyle = ink['--fg'];
    g.fillText(viewBarsText(G.start, G.visible), ROLL.KEYS + 6, G.top + 9);
  }
  drawRollPh();
  drawOverview();
  markRollTools();
}

function drawKeys(g, G, ink, rowTop, rowH) {
  const white = ink['--white-key'];
  g.globalAlpha = isLightSkin() ? 1 : 0.82;
  g.fillStyle = white;
  g.fillRect(0, G.top, ROLL.KEYS, G.noteBottom - G.top);
  g.globalAlpha = 1;
  g.fillStyle = ink['--black-key'];
  const labels = G.rowH >= 5;
  const size = Math.max(9.5, Math.min(11, 1.25 * G.rowH));
  g.font = '600 ' + size + 'px ' + ink.body;
  g.textBaseline = 'middle';
  for (let m = G.lo; m <= G.hi; m++) {
    const pc = ((m % 12) + 12) % 12;
    if ([1, 3, 6, 8, 10].includes(pc)) {
      g.fillRect(0, rowTop(m), ROLL.KEYS * 0.58, rowH(m));
    } else if (pc === 11 || pc === 4) {
      g.globalAlpha = 0.28;
      g.fillRect(0, rowTop(m), ROLL.KEYS, 1);
      g.globalAlpha = 1;
    }
    if (pc === 0 && labels) g.fillText(noteName(m), ROLL.KEYS * 0.6, rowTop(m) + rowH(m) / 2);
  }
}

function drawGrid(g, G, ink, x, dpr, end) {
  const barW = dpr >= 2 ? 2 / dpr : 1;
  for (let s = Math.ceil(G.start); s <= end; s++) {
    const bar = s % 16 === 0, beat = s % 4 === 0;
    if (!bar && !beat && G.stepW < 5) continue;
    g.fillStyle = bar ? ink['--line2'] : ink['--line'];
    g.globalAlpha = bar ? 1 : beat ? 0.8 : 0.35;
    g.fillRect(x(s), G.top, bar ? barW : 1 / dpr, G.kickTop + ROLL.KICK - G.top);
  }
  g.globalAlpha = 1;
}

function drawRuler(g, G, ink, x, end) {
  const every = G.stepW * 16 < 28 ? 2 : 1;
  g.font = '600 10px ' + ink.mono;
  g.textBaseline = 'middle';
  rollStats.lockedBars = [];
  for (let b = Math.floor(G.start / 16); b * 16 < end; b++) {
    if (b % every) continue;
    const locked = barIsLocked(S.locks, b);
    g.fillStyle = locked ? ink['--accent3-ink'] : ink['--muted'];
    const label = String(b + 1);
    g.fillText(label, x(b * 16) + 4, G.top / 2);
    if (!locked) continue;
    rollStats.lockedBars.push(b + 1);
    lockSign(g, x(b * 16) + 4 + g.measureText(label).width + 4, G.top / 2);
  }
}

/**
 * The lock sign after a locked bar's number, drawn rather than written: the
 * padlock character needs an emoji font, which Linux desktops often lack.
 */
function lockSign(g, x, cy) {
  g.fillRect(x, cy - 1, 7, 5.5);
  g.lineWidth = 1.3;
  g.strokeStyle = g.fillStyle;
  g.beginPath();
  g.arc(x + 3.5, cy - 1, 2.3, Math.PI, 0);
  g.stroke();
}

/** Darkens the bars outside [a, b) (bars); with a tint, tints the inside and edges it. */
function shadeOutside(g, G, x, rangeBars, alpha, tint) {
  if (!Array.isArray(rangeBars)) return;
  const a = rangeBars[0] * 16, b = rangeBars[1] * 16, end = G.start + G.visible;
  g.fillStyle = '#000';
  g.globalAlpha = alpha;
  if (a > G.start) g.fillRect(ROLL.KEYS, G.top, x(Math.min(a, end)) - ROLL.KEYS, G.noteBottom - G.top);
  if (b < end) g.fillRect(x(Math.max(b, G.start)), G.top, x(end) - x(Math.max(b, G.start)), G.noteBottom - G.top);
  g.globalAlpha = 1;
  if (!tint || b <= G.start || a >= end) return;
  const xa = x(Math.max(a, G.start)), xb = x(Math.min(b, end));
  g.fillStyle = tint;
  g.globalAlpha = 0.07;
  g.fillRect(xa, G.top, xb - xa, G.noteBottom - G.top);
  g.globalAlpha = 0.55;
  g.fillRect(xa, G.top, xb - xa, 3);
  g.fillRect(xa, G.top, 1.5, G.noteBottom - G.top);
  g.fillRect(xb - 1.5, G.top, 1.5, G.noteBottom - G.top);
  g.globalAlpha = 1;
}

/** Draws the notes; returns the line whose velocities the lane shows. */
function drawNotes(g, G, ink, x, rowTop, card) {
  const hd = document.documentElement.dataset.hd !== 'off';
  const blind = blindOn();
  const showCard = !!card && (blind || S.view !== 'original');
  const showOrig = !blind && !(S.view === 'variation' && card);
  // Blind compare shows only what plays, in the card's own colour; otherwise card notes are the accent.
  const cardInk = blind && card ? ink[cardColor(card)] || ink['--accent'] : ink['--accent'];
  if (showOrig && !blind) {
    const outline = showCard;
    paintNotes(g, G, x, rowTop, S.original, outline ? null : ink['--orig'], hd && !outline, false, ink, outline);
  }
  if (showCard) paintNotes(g, G, x, rowTop, blind ? current() : card.notes, cardInk, hd, true, ink, false);
  return showCard ? (blind ? current() : card.notes) : S.original;
}

function paintNotes(g, G, x, rowTop, notes, colour, hd, isCard, ink, outline) {
  const end = G.start + G.visible;
  const h = Math.max(3, G.rowH);
  const sel = rollSelNote();
  let prev = null;
  for (const n of notes) {
    const s = n.s + (n.nd || 0);
    const visible = s + n.l > G.start && s < end && n.m >= G.lo && n.m <= G.hi;
    if (visible) {
      const nx = x(s), ny = rowTop(n.m), nw = Math.max(3, x(s + n.l) - nx);
      if (n.sl && prev) {
        g.strokeStyle = ink['--accent3'];
        g.lineWidth = 2;
        g.beginPath();
        g.moveTo(x(prev.s + (prev.nd || 0) + prev.l), rowTop(prev.m) + h / 2);
        g.lineTo(nx, ny + h / 2);
        g.stroke();
      }
      if (outline) {
        g.globalAlpha = 0.45;
        g.fillStyle = ink['--orig-fill'];
        g.fillRect(nx, ny, nw, h);
        g.globalAlpha = 1;
        g.strokeStyle = ink['--orig'];
        g.lineWidth = 1;
        g.strokeRect(nx + 0.5, ny + 0.5, nw - 1, h - 1);
      } else {
        const col = isCard && n.gh ? ink['--accent3'] : colour;
        const alpha = isCard && n.gh ? 0.75 : 1;
        const gr = hd ? noteGradient(g, col, h) : null;
        if (gr && isCard) {
          // The glow: a soft halo drawn as two faint rings (a canvas shadow costs far more per note).
          g.fillStyle = col;
          g.globalAlpha = 0.12 * alpha;
          g.fillRect(nx - 3, ny - 3, nw + 6, h + 6);
          g.globalAlpha = 0.18 * alpha;
          g.fillRect(nx - 1.5, ny - 1.5, nw + 3, h + 3);
        }
        g.globalAlpha = alpha;
        if (gr) {
          g.translate(0, ny);
          g.fillStyle = gr;
          g.fillRect(nx, 0, nw, h);
          g.translate(0, -ny);
        } else {
          g.fillStyle = col;
          g.fillRect(nx, ny, nw, h);
        }
        const rgb = !!gr;
        g.fillStyle = '#fff';
        g.globalAlpha = rgb ? 0.45 : isCard ? 0.22 : 0;
        if (g.globalAlpha) g.fillRect(nx, ny, nw, 1);
        g.globalAlpha = 1;
      }
      g.fillStyle = '#000';
      g.globalAlpha = 0.28;
      g.fillRect(nx, ny, Math.min(2, nw / 4), h);
      g.globalAlpha = 1;
      if (n === sel) {
        g.strokeStyle = ink['--fg'];
        g.lineWidth = 1.5;
        g.strokeRect(nx - 0.75, ny - 0.75, nw + 1.5, h + 1.5);
      }
    }
    prev = n;
  }
}

/** The HD note fill for a colour and a note height, made once per theme and size: 38 % towards white, the colour, 30 % towards black. */
function noteGradient(g, col, h) {
  const key = col + '|' + h;
  const cache = inks().gradients || (inks().gradients = new Map());
  if (cache.has(key)) return cache.get(key);
  const rgb = parseColor(col);
  let gr = null;
  if (rgb) {
    gr = g.createLinearGradient(0, 0, 0, h);
    gr.addColorStop(0, rgbText(mixColor(rgb, [255, 255, 255], 0.38)));
    gr.addColorStop(0.45, col);
    gr.addColorStop(1, rgbText(mixColor(rgb, [0, 0, 0], 0.3)));
  }
  cache.set(key, gr);
  return gr;
}

function drawVelocity(g, G, ink, x, notes) {
  const hd = document.documentElement.dataset.hd !== 'off';
  const base = G.velTop + ROLL.VEL - 5;
  const end = G.start + G.visible;
  g.fillStyle = ink['--accent'];
  for (const n of notes) {
    if (n.s < G.start || n.s >= end) continue;
    const v = typeof n.v === 'number' ? n.v : 0.85;
    const bh = (ROLL.VEL - 10) * v;
    const bx = x(n.s) + 1;
    g.globalAlpha = n.gh ? 0.45 : 1;
    g.fillRect(bx, base - bh, 2.5, bh);
    if (hd) { g.beginPath(); g.arc(bx + 1.25, base - bh, 2.5, 0, Math.PI * 2); g.fill(); }
    else g.fillRect(bx - 1, base - bh - 1, 4.5, 2);
  }
  g.globalAlpha = 1;
}

/** The kick the engine writes against, over the loop (null without one). */
function kickAcross() {
  const k = kickPattern();
  if (!Array.isArray(k) || !k.length) return null;
  return Array.from({ length: loopSteps() }, (_, s) => !!k[s % k.length]);
}

function drawKicks(g, G, ink, x) {
  const k = kickAcross();
  if (!k) return;
  const r = Math.max(2, Math.min(4, G.stepW / 2.4));
  g.fillStyle = ink['--kick'];
  g.globalAlpha = kickModeNow() === 'learned' ? 0.95 : 0.6;
  const cy = G.kickTop + ROLL.KICK / 2;
  for (let s = G.start; s < G.start + G.visible; s++) {
    if (!k[s]) continue;
    g.beginPath();
    g.arc(x(s + 0.5), cy, r, 0, Math.PI * 2);
    g.fill();
  }
  g.globalAlpha = 1;
}

/** The playhead layer: the line's position while it plays, the capture's progress while one runs. */
function drawRollPh() {
  const cv = $('#rollPh');
  const c = cv && fitCanvas(cv);
  if (!c || !rollG) return;
  rollStats.phDraws++;
  const { g, w, h } = c;
  g.clearRect(0, 0, w, h);
  const ink = inks();
  const L = loopSteps();
  const at = (pos, colour, width) => {
    const xx = stepX(rollG, pos);
    if (xx < ROLL.KEYS || xx > w) return;
    g.fillStyle = colour;
    g.fillRect(xx - width / 2, 0, width, h);
  };
  if (T.mode === MODE.line) at(loopPos(L), ink['--fg'], 1.5);
  if (T.cap === 2) at(clamp(T.capProg, 0, 1) * L, ink['--bad'], 2);
}

// ---- zoom and the overview ----

function syncZoom() {
  const bar = $('#zoomBar');
  if (!zoomable()) {
    S.zoom = 0; S.viewStart = 0; S.navSel = null;
    if (bar) bar.hidden = true;
    return;
  }
  if (bar) bar.hidden = false;
  const sel = $('#zoomSel');
  if (!sel) return;
  const sizes = zoomSizes(S.bars);
  if (S.zoom >= S.bars) S.zoom = 0;
  if (S.zoom && !sizes.includes(S.zoom)) sizes.push(S.zoom);
  const opts = sizes.sort((a, b) => a - b).map(n => [n, n ? plural(n, 'bar') : 'All']);
  const sig = JSON.stringify(opts);
  if (sel.dataset.sig !== sig) { fillSelect(sel, opts); sel.dataset.sig = sig; }
  sel.value = String(S.zoom || 0);
}

function viewChanged() {
  drawRoll();
  later('renderChords');
  saveStudio();
}

/** The whole bars chosen in the overview, [a, b), or null: for tools that act on a bar range. */
function rollBarRange() {
  const r = S.navSel;
  return Array.isArray(r) && Number.isInteger(r[0]) && Number.isInteger(r[1]) && r[0] >= 0 && r[0] < r[1] && r[1] <= S.bars ? [r[0], r[1]] : null;
}

function setZoom(bars) {
  const L = loopSteps();
  const now = rollWindow(L, S.zoom, S.viewStart);
  const next = rollWindow(L, bars, 0).visible;
  S.viewStart = keepMiddle(L, now.start, now.visible, next);
  S.zoom = next >= L ? 0 : bars;
  viewChanged();
}

function zoomTo(a, b) {
  const z = zoomSpan(a, b, S.bars);
  S.zoom = z.zoom;
  S.viewStart = z.start;
  viewChanged();
}

function scrollView(step) {
  S.viewStart = rollWindow(loopSteps(), S.zoom, step).start;
  viewChanged();
}

function fitSelection() {
  const rw = rewriteRange();
  const sel = rollSelNote();
  const runs = lockRuns(Array.isArray(S.locks) ? S.locks : []);
  const nav = rollBarRange();
  if (nav) zoomTo(nav[0] * 16, nav[1] * 16);
  else if (rw) zoomTo(rw[0] * 16, rw[1] * 16);
  else if (sel) zoomTo(Math.floor(sel.s / 16) * 16, Math.floor(sel.s / 16) * 16 + 16);
  else if (runs.length) zoomTo(runs[0][0], runs[runs.length - 1][1]);
  else {
    S.zoom = 0; S.viewStart = 0;
    viewChanged();
    toast('Nothing selected, so this shows the whole loop. Drag across bars in the overview to select them.');
  }
}

/** Turns the page when the playhead leaves the view; true when the view moved. */
function followPlayhead() {
  if (!zoomable() || !(T.mode === MODE.line || T.cap === 2)) return false;
  const L = loopSteps();
  const win = rollWindow(L, S.zoom, S.viewStart);
  if (win.visible >= L) return false;
  const pos = T.cap === 2 ? clamp(T.capProg, 0, 1) * L : loopPos(L);
  const start = pageFor(win.start, win.visible, pos, L);
  if (start === win.start) return false;
  S.viewStart = start;
  return true;
}

function drawOverview() {
  if (!zoomable()) return;
  const cv = $('#overview');
  const c = cv && fitCanvas(cv);
  if (!c) return;
  const { g, w, h } = c;
  const ink = inks();
  const L = loopSteps();
  const xs = s => (s / L) * w;
  g.clearRect(0, 0, w, h);
  for (const [a, b] of lockRuns(Array.isArray(S.locks) ? S.locks : [])) { g.fillStyle = ink['--lock']; g.fillRect(xs(a), 0, xs(b) - xs(a), h); }
  for (let b = 1; b < S.bars; b++) {
    g.fillStyle = ink['--line2'];
    g.globalAlpha = b % 4 === 0 ? 1 : 0.45;
    g.fillRect(Math.round(xs(b * 16)), 0, 1, h);
  }
  g.globalAlpha = 1;
  const notes = current();
  const span = Math.max(1, range.hi - range.lo);
  g.fillStyle = ink['--accent'];
  for (const n of notes) g.fillRect(xs(n.s), 2 + (range.hi - n.m) / span * (h - 6), Math.max(1, xs(n.l)), 2);
  const nav = rollBarRange();
  if (nav) {
    g.fillStyle = ink['--accent'];
    g.globalAlpha = 0.15;
    g.fillRect(xs(nav[0] * 16), 0, xs((nav[1] - nav[0]) * 16), h);
    g.globalAlpha = 1;
  }
  const win = rollWindow(L, S.zoom, S.viewStart);
  g.strokeStyle = ink['--fg'];
  g.lineWidth = 1.5;
  g.strokeRect(xs(win.start) + 0.75, 0.75, xs(win.visible) - 1.5, h - 1.5);
  if (T.mode === MODE.line) { g.fillStyle = ink['--fg']; g.fillRect(xs(loopPos(L)), 0, 1, h); }
  const label = $('#ovLabel');
  if (label) label.textContent = win.visible >= L ? S.bars + ' bars' : 'bars ' + viewBarsText(win.start, win.visible);
}

/** Pointer x on a canvas in its own frame pixels. */
function canvasPoint(cv, e) {
  const r = cv.getBoundingClientRect();
  return { x: (e.clientX - r.left) * cv.clientWidth / r.width, y: (e.clientY - r.top) * cv.clientHeight / r.height };
}

function wireOverview() {
  const cv = $('#overview');
  if (!cv) return;
  let od = null;
  const stepOf = e => clamp(canvasPoint(cv, e).x / cv.clientWidth, 0, 1) * loopSteps();
  cv.addEventListener('contextmenu', e => e.preventDefault());
  cv.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    const s = stepOf(e);
    const win = rollWindow(loopSteps(), S.zoom, S.viewStart);
    const inBox = win.visible < loopSteps() && s >= win.start && s < win.start + win.visible;
    od = { x: e.clientX, s, start: win.start, box: inBox, sel: false };
    try { cv.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
  });
  cv.addEventListener('pointermove', e => {
    if (!od) return;
    const s = stepOf(e);
    if (od.box) { scrollView(od.start + Math.round(s - od.s)); return; }
    if (Math.abs(e.clientX - od.x) / appScale > 4) od.sel = true;
    if (od.sel) {
      const a = Math.floor(Math.min(od.s, s) / 16), b = Math.min(S.bars, Math.floor(Math.max(od.s, s) / 16) + 1);
      S.navSel = [a, b];
      drawOverview();
    }
  });
  cv.addEventListener('pointerup', e => {
    const d = od;
    od = null;
    if (!d || d.box) return;
    const nav = rollBarRange();
    if (d.sel && nav) { zoomTo(nav[0] * 16, nav[1] * 16); return; }
    const bar = Math.floor(stepOf(e) / 16);
    const win = rollWindow(loopSteps(), S.zoom, S.viewStart);
    if (win.visible >= loopSteps()) zoomTo(bar * 16, bar * 16 + 64);
    else scrollView(bar * 16 + 8 - win.visible / 2);
  });
}
