// ---- comparing: A/B and blind compare at the next bar line; the Simple and Full-size views; Reset ----

/** Blind compare: whether X is the card, and the votes of this page's lifetime. */
const BLIND = { on: false, xIsVar: false, tally: { v: 0, o: 0, same: 0 }, voted: false };

function compareCard() { return S.selected >= 0 && S.selected < S.variations.length ? S.variations[S.selected] : null; }
function cardPlays() { return S.view !== 'original' && !!compareCard(); }
/** While the line plays a switch waits for the next bar line; otherwise it takes over at once. */
function linePlays() { return T.mode === MODE.line; }

/** Sends the view that plays now; while the line plays it waits for the bar line and the button shows it. */
function switchView(view) {
  S.view = view;
  const atBar = linePlays();
  sendPattern(atBar);
  if (atBar) abPending = typeof T.ab === 'number' ? T.ab : 0;
  else clearAbPending();
  later('drawRoll');
  drawCards();
  renderAB();
  saveStudio();
}

/** A/B: between the user's line and the selected card. */
function abToggle() {
  if (!compareCard()) { toast('Select a card first: A/B switches between your original and that card.'); return; }
  switchView(S.view === 'original' ? 'both' : 'original');
}

/** The A/B button and the blind bar as what plays has them. */
function renderAB() {
  const b = $('#bAB');
  if (!b) return;
  const card = compareCard();
  let big = 'A/B', small = 'compare', tip;
  if (BLIND.on && card) {
    big = cardPlays() === BLIND.xIsVar ? 'X' : 'Y';
    small = 'blind';
    tip = 'Switch between X and Y at the next bar line (A key)';
  } else {
    if (card) { big = cardPlays() ? 'B' : 'A'; small = cardPlays() ? 'idea' : 'original'; }
    tip = (cardPlays() ? 'Playing B: the selected card. ' : 'Playing A: your original. ') + 'A key or click switches at the next bar line.';
  }
  setText('#bAB .ab-big', big);
  setText('#bAB .ab-small', small);
  b.title = tip;
  b.classList.toggle('pending', abPending !== -1);
  const bar = $('#blindBar');
  if (bar) bar.hidden = !BLIND.on;
  if (BLIND.on) setText('#blindNow', big);
}

/** Blind compare on (again, on the selected card) or off. */
function setBlind(on) {
  if (!on) {
    BLIND.on = false;
    afterBlind();
    return;
  }
  const card = compareCard();
  if (!card) { toast('Select a card first. Blind compare plays your original and that card as X and Y.'); return; }
  BLIND.on = true;
  BLIND.voted = false;
  BLIND.xIsVar = Math.random() < 0.5;
  const xView = BLIND.xIsVar ? 'both' : 'original';
  if (S.view !== xView) switchView(xView);
  if (!linePlays() && !T.auto) later('playLine', true);
  afterBlind();
}

function afterBlind() {
  later('drawRoll');
  drawCards();
  later('renderRefineBar');
  renderAB();
}

/** A vote ends blind compare and says what X was and how the votes stand. */
function blindVote(choice) {
  if (!BLIND.on) return;
  const card = compareCard();
  const name = card ? String(card.name || '') : '';
  const forCard = choice === 'x' ? BLIND.xIsVar : choice === 'y' ? !BLIND.xIsVar : null;
  if (choice === 'same') BLIND.tally.same++;
  else if (forCard) BLIND.tally.v++;
  else BLIND.tally.o++;
  BLIND.voted = true;
  const t = BLIND.tally, n = t.v + t.o + t.same;
  let msg = choice === 'same' ? 'You heard no difference. ' : forCard ? 'You picked the card "' + name + '". ' : 'You picked your original. ';
  msg += 'X was ' + (BLIND.xIsVar ? 'the card "' + name + '"' : 'your original');
  msg += '. So far: card ' + t.v + ', original ' + t.o + ', same ' + t.same + ' (' + plural(n, 'round') + ').';
  if (forCard && card && !card.fav) msg += ' ♥ it to keep it.';
  setBlind(false);
  toast(msg);
}

// ---- Simple and Full-size views ----

/** The settings folded into one line. */
function simpleSummary() {
  const names = { groove: 'main groove', anchors: 'anchor notes', rhythm: 'rhythm', range: 'note range' };
  const keeps = Object.keys(names).filter(k => S.preserve && S.preserve[k]).map(k => names[k]);
  return 'Amount ' + Math.round(S.amount * 100) + '% · Keeps ' + (keeps.length ? keeps.join(', ') : 'nothing fixed')
    + ' · Fills ' + (S.fills ? S.fills + ' bars' : 'off') + ' · For ' + (S.section === 'all' ? 'all sections' : S.section);
}

/** The layout classes and the view buttons as S has them. */
function markViews() {
  const page = $('.page.studio');
  if (page) { page.classList.toggle('simple', !!S.simple && !S.full); page.classList.toggle('full', !!S.full); }
  const line = $('#simpleLine');
  if (line) line.hidden = !S.simple || !!S.full;
  setText('#simpleText', simpleSummary());
  const sb = $('#bSimple');
  if (sb) sb.classList.toggle('on', !!S.simple);
  setText('#bFull', S.full ? 'Exit full size' : 'Full size');
}

function setSimple(on, tell) {
  S.simple = !!on;
  prefSet('tarnwell.simple', S.simple ? '1' : '0');
  markViews();
  redrawSoon('drawRoll', 'drawCards', 'renderChords');
  if (!tell) return;
  saveStudio();
  toast(S.simple ? 'Simple view: Amount, Preserve, Feel and Sections are folded into one line. Show all settings brings them back.'
    : 'Full view: every setting is shown.');
}

function setFull(on) {
  S.full = !!on;
  markViews();
  redrawSoon('drawRoll', 'drawCards', 'renderChords');
}

// ---- Reset ----

function resetMenu(e) {
  const r = e && e.currentTarget ? e.currentTarget.getBoundingClientRect() : { left: 0, bottom: 0 };
  showMenu([
    { t: 'Clear the line', s: 'Notes, cards, locks and chords. Your settings stay.', f: () => resetAll() },
    { t: 'Reset everything', s: 'Also style, amount, Preserve, Feel, Fills, kick, genre and sections, back to how Tarnwell opens', f: resetEverything },
    '-',
    { t: 'Undo (' + systemWords().cmd + 'Z) brings it back' }
  ], r.left, r.bottom + 4);
}

/** Clears the line, the cards, the locks and the chords; `quiet` leaves the undo step and the message to the caller. */
function resetAll(quiet) {
  if (!quiet) pushHistory();
  genToken++;
  if (BLIND.on) BLIND.on = false;
  S.original = [];
  S.variations = [];
  S.selected = -1;
  S.locks = [];
  S.chords = Array.from({ length: S.bars }, () => null);
  S.chordPins = [];
  S.rewrite = 'all';
  S.source = 'empty';
  S.offset = 0;
  S.dismissed = true;
  S.view = 'original';
  S.writeFrom = null;
  if (S.chordSource === 'sidechain') send({ type: 'chromaReset' });
  S.chordSource = 'auto';
  if (T.cap) send({ type: 'capture', bars: 0 });
  if (linePlays() && !T.auto) send({ type: 'play', mode: MODE.idle });
  clearAbPending();
  afterLineChange();
  if (!quiet) toast('Cleared. The roll is empty: click to draw notes, Capture, or load a MIDI file. Undo (' + systemWords().cmd + 'Z) brings it all back.');
}

/** Clears the line and puts every setting back to how a new window opens; one undo step holds both. */
function resetEverything() {
  pushHistory(true);
  resetAll(true);
  Object.assign(S, {
    style: 'groove', amount: 0.65, preserve: Object.assign({}, PRESERVE_START), section: 'all', genre: 'auto',
    kickRel: 'natural', kickMode: 'auto', gate: 1, accent: 0, push: false, fills: 0, rhythmAmt: 1, noteAmt: 1,
    octave: 0, swing: 0, writeFrom: null, preset: 'Groove Evolution', learn: null, humanFeel: true
  });
  later('syncControls');
  later('syncFeel');
  afterLineChange();
  toast('Everything is back to how Tarnwell opens. Undo (' + systemWords().cmd + 'Z) brings your line back.');
}

function initCompare() {
  click('#bAB', abToggle);
  click('#bBlind', () => setBlind(!BLIND.on));
  click('#bBlindExit', () => setBlind(false));
  for (const b of $$('#blindBar [data-vote]')) b.addEventListener('click', () => blindVote(b.dataset.vote));
  click('#bSimple', () => setSimple(!S.simple, true));
  click('#bAdvanced', () => setSimple(false, true));
  click('#bFull', () => setFull(!S.full));
  markViews();
  renderAB();
}

onWire('controls', initCompare);
