// ---- Refine: one-click changes of the selected card, optionally only some bars ----

const REF_LABELS = {
  groove: 'more groove', ending: 'better ending', pickup: 'pickup', less: 'less busy', melodic: 'more melodic',
  space: 'more space', funky: 'more funky', surprise: 'surprise', roots: 'roots', half: 'half-time', double: 'double-time'
};

/** Kinds the engine writes: its style, amount, what stays, and the other options. */
const REF_ENGINE = {
  groove: { style: 'groove', amount: 0.35, keep: ['anchors', 'range'], what: 'pocket tightened' },
  melodic: { style: 'melodic', amount: 0.55, keep: ['anchors'], extra: { rhythmAmt: 0, noteAmt: 1 }, what: 'new notes on the same rhythm' },
  funky: { style: 'funky', amount: 0.45, keep: ['anchors'], what: 'syncopation and ghost notes added' },
  ending: { style: 'random', amount: 0.8, keep: [] },
  surprise: { style: 'creative', amount: 0.75, keep: [] }
};

/** Kinds done by a line tool at once: the engine's function and what it did. */
const REF_TOOLS = {
  roots: ['rootsLine', 'every note on its chord root'],
  half: ['halfTimeLine', 'played at half speed'],
  double: ['doubleTimeLine', 'played at double speed'],
  less: ['thinLine', null],
  space: ['spaceLine', null]
};

/** The chosen value of the Bars select ("" for all bars); it stays while it is offered. */
let refBarsValue = '';
/** The kind that runs, or null. */
let refBusy = null;

/** The Bars select's choices for a loop of `bars`: [value, label], "" first for all bars. */
function refBarOptions(bars) {
  const out = [['', 'All bars']];
  if (bars <= 1) return out;
  if (bars <= 8) for (let b = 0; b < bars; b++) out.push([b + '-' + (b + 1), 'Bar ' + (b + 1)]);
  if (bars > 2) for (let b = 0; b + 2 <= bars; b += 2) out.push([b + '-' + (b + 2), 'Bars ' + (b + 1) + '–' + (b + 2)]);
  if (bars >= 8) for (let b = 0; b + 4 <= bars; b += 4) out.push([b + '-' + (b + 4), 'Bars ' + (b + 1) + '–' + (b + 4)]);
  const h = bars / 2;
  if (bars >= 6 && bars % 2 === 0 && !out.some(o => o[0] === '0-' + h)) out.push(['0-' + h, 'First half'], [h + '-' + bars, 'Second half']);
  return out;
}

/** A range value as [a, b) when valid for a loop of `bars`, else null. */
function parseRange(value, bars) {
  const m = /^(\d+)-(\d+)$/.exec(String(value || ''));
  if (!m) return null;
  const a = +m[1], b = +m[2];
  return a >= 0 && a < b && b <= bars && b - a < bars ? [a, b] : null;
}

/** The bars Refine will change, [a, b), or null for the whole card. */
function refRange() { return parseRange(refBarsValue, S.bars); }

/** The roll marks these bars while a card is shown. */
function refineRange() { return refRange(); }

/** "bar 3", "bars 2–4": the words for the bars [a, b). */
function rangeName(r) { return r[1] - r[0] === 1 ? 'bar ' + r[1] : 'bars ' + (r[0] + 1) + '–' + r[1]; }

function refCard() { return S.selected >= 0 && S.selected < S.variations.length ? S.variations[S.selected] : null; }

/** The Refine bar as the selection and the loop have it. */
function renderRefineBar() {
  const card = refCard();
  setText('#refSel', !card ? 'Select a card to refine it' : blindOn() ? 'Selected: hidden (blind)' : 'Selected: ' + String(card.name || ''));
  const sel = $('#refBars');
  if (sel) {
    const opts = refBarOptions(S.bars);
    const sig = opts.map(o => o[0]).join(',');
    if (sel.dataset.sig !== sig) { fillSelect(sel, opts); sel.dataset.sig = sig; }
    if (!opts.some(o => o[0] === refBarsValue)) refBarsValue = '';
    sel.value = refBarsValue;
    sel.disabled = !card;
  }
  for (const b of $$('#refBar [data-ref], #bRefMore')) {
    if (b.dataset.ref !== 'small') b.disabled = !card;
    b.classList.toggle('busy', !!refBusy && b.dataset.ref === refBusy);
  }
  const comp = $('#bComp');
  if (comp) comp.disabled = !S.variations.length;
  const arr = $('#bArrange');
  if (arr) arr.disabled = !card;
  later('markViews');
}

function chooseRefBars(value) {
  refBarsValue = value;
  const r = refRange();
  if (r) {
    toast('Refine will change ' + rangeName(r) + ' only (marked in the editor). The other bars keep every note.');
  }
  later('drawRoll');
}

/** The share of the loop's steps on which no note sounds, in whole percent. */
function silencePct(notes, bars) {
  const L = bars * 16, on = new Array(L).fill(false);
  for (const n of notes) for (let s = Math.max(0, Math.floor(n.s)); s < Math.min(L, n.s + n.l); s++) on[s] = true;
  return Math.round(100 * on.filter(x => !x).length / L);
}

function sameLine(a, b) {
  const key = n => [n.s, n.l, n.m, n.v, !!n.sl, n.nd || 0, !!n.gh].join('|');
  return a.length === b.length && a.every((n, i) => key(n) === key(b[i]));
}

function toolOpts() { return { bars: S.bars, key: { root: S.key.root, scale: S.key.scale }, chords: chordsToWrite(), locks: locksOrNull() }; }

/** The bars the engine rewrites for an ending or a surprise. */
function rewriteSpan(kind, range) {
  const bars = S.bars;
  if (kind === 'ending') {
    if (range) return [range[1] - 1, range[1]];
    return bars >= 8 ? [bars - 2, bars] : [bars - 1, bars];
  }
  if (range) return range;
  const span = bars >= 8 ? 2 : 1;
  const first = bars === 1 ? 0 : 1 + Math.floor(Math.random() * Math.max(1, bars - span));
  return [first, Math.min(bars, first + span)];
}

/** What a line tool gives: {notes, what} or {refuse}. */
function toolRefine(kind, card, range) {
  const [fn, said] = REF_TOOLS[kind];
  if (typeof E[fn] !== 'function') return { refuse: 'Refine failed: the engine has no ' + fn + '.' };
  const opts = Object.assign(toolOpts(), kind === 'less' ? { ratio: 0.7 } : {});
  let notes = E[fn](card.notes, opts);
  if (range) notes = E.spliceBars(card.notes, notes, range[0], range[1]);
  const same = sameLine(notes, card.notes);
  if (kind === 'roots' && same) return { refuse: range ? capFirst(rangeName(range)) + ' already play only roots.' : 'This card already plays only roots.' };
  if ((kind === 'half' || kind === 'double') && same) return { refuse: 'Nothing to change: the notes it would move are locked.' };
  if (kind === 'less') {
    const gone = card.notes.length - notes.length;
    if (gone <= 0) return { refuse: 'Nothing left to take out without touching downbeats, roots or locked notes.' };
    return { notes, what: gone + ' weakest notes taken out' };
  }
  if (kind === 'space') return { notes, what: 'silence ' + silencePct(card.notes, S.bars) + '% → ' + silencePct(notes, S.bars) + '%' };
  return { notes, what: said };
}

/** What the engine writes for the kind: {notes, what} or {refuse}; null when the result came too late. */
async function engineRefine(kind, card, range, stillSame) {
  const k = REF_ENGINE[kind];
  const preserve = { groove: false, anchors: false, rhythm: false, range: false };
  for (const p of k.keep) preserve[p] = true;
  const span = kind === 'ending' || kind === 'surprise' ? rewriteSpan(kind, range) : range;
  const opts = engineOpts(Object.assign({
    style: k.style, amount: k.amount, count: 4, baseSeed: u32Random(), exclude: [card.notes], section: 'all', preserve, rewrite: span
  }, k.extra || {}));
  const res = await runEngine(card.notes, opts);
  if (!stillSame()) return null;
  const cands = resultCards(res).filter(c => c && Array.isArray(c.notes));
  if (!cands.length) return { refuse: 'No refinement fits here: the bars it would change are locked, or the line is already like that.' };
  const like = kind === 'groove' || kind === 'funky' ? cands.find(c => c.parts && c.parts.sim >= 0.55) : null;
  let notes = (like || cands[0]).notes;
  if (span) notes = E.spliceBars(card.notes, notes, span[0], span[1]);
  let what = k.what;
  if (kind === 'ending') what = rangeName(span) + ' rewritten';
  if (kind === 'surprise') what = rangeName(span) + ' reinvented';
  return { notes, what };
}

/** A pickup into the bar after the range, or back into the loop's start. */
function pickupRefine(card, range) {
  const bar = range ? range[1] % S.bars : 0;
  const notes = E.pickupLine(card.notes, Object.assign(toolOpts(), { bar, seed: u32Random() }));
  if (!notes) return { refuse: 'No room for a pickup there: the beat before it is locked.' };
  return { notes, what: bar === 0 ? 'a lead-in back to the start of the loop' : 'a lead-in to bar ' + (bar + 1) };
}

/** Refines the selected card by one kind; one undo step when it changed. */
async function refine(kind) {
  const card = refCard();
  if (!card) { toast('Select a card first. Refine changes that card only.'); return; }
  if (refBusy || genBusy || !REF_LABELS[kind]) return;
  const range = refRange();
  if (range && (kind === 'half' || kind === 'double')) { toast('Half and Double work on the whole card: set the bars to All bars.'); return; }
  const token = genToken, at = S.selected;
  const stillSame = () => token === genToken && S.variations[at] === card;
  refBusy = kind;
  renderRefineBar();
  try {
    let r;
    if (kind === 'pickup') r = pickupRefine(card, range);
    else if (REF_TOOLS[kind]) r = toolRefine(kind, card, range);
    else r = await engineRefine(kind, card, range, stillSame);
    if (!r || !stillSame()) return;
    if (r.refuse) { toast(r.refuse); return; }
    if (range && kind !== 'pickup' && sameLine(r.notes, card.notes)) {
      toast('Nothing to change in ' + rangeName(range) + ': it is locked, or already like that.');
      return;
    }
    let what = r.what;
    if (range && kind !== 'pickup' && !/\bbars?\b/.test(what)) what += ' in ' + rangeName(range);
    const label = REF_LABELS[kind];
    const base = String(card.name || '').split(' · ')[0];
    pushHistory();
    const next = Object.assign(copyJson(card), {
      notes: r.notes, name: base + ' · ' + label, edited: false, fav: card.fav, refined: (card.refined || 0) + 1,
      why: String(card.why || '') + ' · Refined: ' + what + '.'
    });
    S.variations[at] = next;
    afterLineChange();
    learnUsed('refined', next);
    if (!T.auto) later('playLine', true);
    toast(capFirst(label) + ' on ' + base + ': ' + what + '. Undo (' + systemWords().cmd + 'Z) goes back.');
  } catch (e) {
    toast('Refine failed: ' + (e && e.message ? e.message : String(e)));
  } finally {
    refBusy = null;
    renderRefineBar();
  }
}

function refMoreMenu(e) {
  if (!refCard()) { toast('Select a card first. Refine changes that card only.'); return; }
  const r = e.currentTarget.getBoundingClientRect();
  placeAbove(showMenu([
    { t: 'Surprise me', s: 'Reinvent one bar or two in an unexpected way', f: () => refine('surprise') },
    { t: 'Roots', s: 'Same rhythm, every note on its chord root', f: () => refine('roots') },
    { t: 'Half-time', s: 'The first half played at half speed', f: () => refine('half') },
    { t: 'Double-time', s: 'The loop twice as fast, twice', f: () => refine('double') }
  ], r.left, r.top), r.top - 8, r.bottom);
}

function initRefine() {
  for (const b of $$('#refBar [data-ref]')) if (b.dataset.ref !== 'small') b.addEventListener('click', () => refine(b.dataset.ref));
  click('#bRefMore', refMoreMenu);
  const sel = $('#refBars');
  if (sel) sel.addEventListener('change', () => chooseRefBars(sel.value));
  renderRefineBar();
}

onWire('controls', initRefine);
