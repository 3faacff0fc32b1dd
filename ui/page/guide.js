// ---- the Guide (every control with its tooltip) and the manual "How Tarnwell works" ----

/**
 * The Guide's sections, top to bottom. Each lists the places its controls live
 * in (`in`, CSS selectors; a control counts in the first section that holds it,
 * and an element marked data-guide="<key>" joins that section wherever it is),
 * rows shown before them (`first`) and whether the MIDI-effect build leaves it
 * out (`audioOnly`). A feature adds its section here.
 */
const GUIDE_SECTIONS = [
  { key: 'top', title: 'Top bar', in: ['#header', '#morePop'],
    first: () => (MIDI_FX ? [] : [['Read on phones', TIP_ID.phoneAmt]]) },
  { key: 'song', title: 'Song & key', in: ['.song-key'] },
  { key: 'chords', title: 'Chords & Side Chain', in: ['.chords-sc', '#chordLane'] },
  { key: 'styles', title: 'Variation styles', in: ['.ideas-left', '#ideasMid'] },
  { key: 'editor', title: 'Editor', in: ['#rollBox', '.feel', '.card-tools'] },
  { key: 'cards', title: 'Variations', in: ['#cards'],
    first: () => [['Cards 1-8', 'Each card is one variation of your line. Click it (or press 1-8) to hear it and see it in the roll, \u25B6 plays it, \u2665 keeps it when you generate again, and you can drag a card onto a Logic track as MIDI.']] },
  { key: 'footer', title: 'Bottom bar', in: ['#footer'] },
  { key: 'sound', title: 'Sound page', in: ['[data-page="sound"]'], audioOnly: true },
  // The library's files are listed as one row, as the cards are.
  { key: 'learn', title: 'Learn page', in: ['[data-page="learn"]'], first: () => [['Your files', TIP_ID.lpTable]] },
  { key: 'settings', title: 'Settings', in: [], fixed: () => SETTINGS_ROWS }
];

// The on-screen keyboard (#sndKb) counts as one control: its keys make the one row "Keyboard".
const GUIDE_CONTROLS = 'button, select, input, canvas, [role="button"], .knob, #sndKb';
// Places whose controls are not the page's own: sheets, menus, the toast, the cards, the phone pop-up
// and the library's list of files.
const GUIDE_SKIP = '.overlay, .menu, #toast, .card, .card-mini, #phonePop, .chord-chip, #lpTable';
const KEYBOARD_ROW = ['Keyboard', 'Click or hold a key to play Tarnwell\'s bass sound. Your computer keys play it too.'];
const CHORD_LANE_ROW = ['Chord lane', 'One chip per chord: a chord can change on any beat. Click a chip to set the real chord, split it into beats or join it with the next one; drag its right edge to make it longer or shorter. Ideas start each chord on its root and use its own major or minor 3rd.'];

function squash(text) { return String(text || '').replace(/\s+/g, ' ').trim(); }

/** Hidden controls are left out; a hidden page, the Sound page's other tab, the More pop-up and the empty-roll card still count. */
function guideHidden(el) {
  for (let e = el; e && e !== document.body; e = e.parentElement) {
    if (e.matches('.page, .snd-panel, .roll-empty, #morePop')) return false;
    if (e.hidden || getComputedStyle(e).display === 'none') return true;
  }
  return false;
}

/** An element's text without its small print (a button's second line). */
function mainText(el) {
  const copy = el.cloneNode(true);
  for (const s of copy.querySelectorAll('small')) s.remove();
  return squash(copy.textContent);
}

function labelOf(el) {
  const aria = el.getAttribute('aria-label');
  if (aria) return squash(aria);
  if (el.labels && el.labels.length) return mainText(el.labels[0]);
  if (el.tagName === 'SELECT') return squash(el.id);
  return mainText(el);
}

/** The control's tooltip, or its nearest ancestor's (never the page body's). */
function tipOf(el) {
  for (let e = el; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
    if (e.getAttribute('title')) return squash(e.getAttribute('title'));
  }
  return '';
}

function cutName(name) { return name.length > 34 ? name.slice(0, 32) + '\u2026' : name; }

/** The rows of one section as the page stands now: [name, text] pairs. */
function guideRows(section, claimed) {
  const rows = section.first ? section.first().slice() : [];
  if (section.fixed) return rows.concat(section.fixed());
  const holders = section.in.flatMap(sel => $$(sel)).concat($$('[data-guide="' + section.key + '"]'));
  const groupsDone = new Set();
  for (const holder of holders) {
    for (const el of [holder].concat($$(GUIDE_CONTROLS, holder))) {
      if (!el.matches(GUIDE_CONTROLS) || claimed.has(el)) continue;
      claimed.add(el);
      if (el.closest(GUIDE_SKIP) || guideHidden(el)) continue;
      if (el.id === 'sndKb') { rows.push(KEYBOARD_ROW); continue; }
      const group = el.closest('[role="group"][aria-label], .seg[aria-label]');
      let name = labelOf(el);
      if (group && el.tagName === 'BUTTON') {
        if (!el.getAttribute('title')) {
          if (groupsDone.has(group)) continue;
          groupsDone.add(group);
          name = squash(group.getAttribute('aria-label'));
        } else name = squash(group.getAttribute('aria-label')) + ': ' + name;
      } else if (/^\d+$/.test(name)) continue;
      const text = tipOf(el);
      if (name && text) rows.push([cutName(name), text]);
      if (el.matches('.lane-label')) rows.push(CHORD_LANE_ROW);
    }
  }
  return rows;
}

/** Every section with its rows, without repeats (same name and text). */
function guideContent() {
  const claimed = new Set();
  const seen = new Set();
  return GUIDE_SECTIONS.filter(s => !(s.audioOnly && MIDI_FX)).map(s => ({
    title: s.title,
    rows: guideRows(s, claimed).filter(([n, t]) => {
      const k = n + '\u0000' + t;
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    })
  }));
}

function renderGuide(list, content, query) {
  const q = query.trim().toLowerCase();
  list.replaceChildren();
  let any = false;
  for (const sec of content) {
    const rows = sec.rows.filter(([n, t]) => !q || (n + ' ' + t).toLowerCase().includes(q));
    if (!rows.length) continue;
    any = true;
    const s = makeEl('section', 'guide-sec');
    s.appendChild(makeEl('h3', '', sec.title));
    const dl = makeEl('dl', 'guide-rows');
    for (const [n, t] of rows) dl.append(makeEl('dt', '', n), makeEl('dd', '', t));
    s.appendChild(dl);
    list.appendChild(s);
  }
  if (!any) list.appendChild(makeEl('p', 'guide-none', 'Nothing matches that.'));
}

function openGuide() {
  addTips(document);
  const { body, tools, close } = openSheet('guideSheet', 'Guide: what everything does', 'Done');
  const search = makeEl('input', 'guide-search');
  search.type = 'search';
  search.placeholder = 'Find a control…';
  search.setAttribute('aria-label', 'Find a control');
  search.title = 'Find a control: keeps the rows whose name or help holds what you type. Esc closes the Guide.';
  const how = makeEl('button', 'btn', 'How Tarnwell works');
  how.type = 'button';
  how.title = 'How Tarnwell works: the manual, step by step.';
  how.addEventListener('click', () => { close(); openHelp(); });
  tools.prepend(search, how);
  body.appendChild(para(['Tarnwell writes musical variations of ', ['b', 'your'], ' bassline that stay in key, follow the chords and fit your kick. Below is every control, top to bottom. Hover over anything in the plugin to see the same help. Press ', ['b', '?'], ' to open this again.']));
  if (typeof MBLooks === 'object' && MBLooks && typeof MBLooks.guideHTML === 'function') {
    // The looks module's own fixed text (no outside input).
    const looks = makeEl('div', 'guide-looks');
    looks.innerHTML = MBLooks.guideHTML(systemWords().thisComputer);
    body.appendChild(looks);
  }
  const list = makeEl('div', 'guide-list');
  body.appendChild(list);
  const content = guideContent();
  renderGuide(list, content, '');
  search.addEventListener('input', () => renderGuide(list, content, search.value));
  search.addEventListener('keydown', e => { if (e.key === 'Escape') { e.stopPropagation(); close(); } });
  search.focus();
}

/** The manual's sections: [title, paragraph parts]. */
const MANUAL = [
  ['1 \u00b7 Bring in your line', ['Put Tarnwell on your bass track. Set ', ['b', 'Length'], ', press ', ['b', 'Capture'], ', then press Play in Logic: capture starts at the next bar line and stops by itself. You can also drop a .mid file on the window, or record with a count-in. A stem on the Sound page sets the sound, not the notes.']],
  ['No bassline yet', ['Write from sidechain\u2026 writes a starter line from what the side chain hears. With drums only, pick a key (minor or major) and a progression. Chord or drum MIDI captured on Tarnwell\u2019s own track, a chord file or typed chords work too.']],
  ['2 \u00b7 Generate', ['Each style writes 8 versions, scored on harmony, groove, kick fit and closeness to your line. ', ['b', 'Variation amount'], ' goes from Familiar to Adventurous; the four Preserve switches keep the groove, the rhythm, the anchor notes or the range. Sections shape the line for a verse, build, drop or break, and you can rewrite only some bars.']],
  ['Fills only', ['Feel \u203a Fills plays your line as written with a fill every 4 or 8 bars (the pattern runs up to 32 bars and the last fill is the biggest). \u21bb makes new fills; a drag carries the whole pattern.']],
  ['3 \u00b7 Hear it with your track', ['The follow mode replaces the region with the selected card in time with Logic. Click cards, or press 1\u20138, while Logic loops. The Phone speaker check takes away everything under about 180 Hz; it never touches bounces and goes off when the window closes.']],
  ['4 \u00b7 Keep the good stuff', ['Lock bars, or the parts you dragged, and Unlock them again. Combine bars into the original and use the result as the original. Hearts keep cards when you generate again. In the roll: click to add, drag to move, drag the right edge for length.']],
  ['5 \u00b7 Put it in Logic', ['Drag a card, or Apply, onto a track. Clicking Apply saves the line to the MIDI folder and shows it; \u25BE next to Apply saves all 8 cards or a song sketch.']],
  ['Genre', ['The genre techniques (house, tech house, deep house, disco, funk, UK garage, pop) are written as moves on your chords, never copied from anywhere; cards are named after the technique. Auto picks one for you; Off leaves them out.']],
  ['Chords and kick', ['Chords come from the side chain, from MIDI, from a file or from what you type. The chord lane shows them; click a chip to set the real chord. The kick lane is four on the floor, learned from the side chain, or drawn by you. Length: Auto follows the song.']],
  ['Editing', ['Full size (F, Esc to leave) gives the roll the whole page. Reset and Undo take changes back.']],
  ['Refine and Comp', ['The Refine buttons rework the selected card; pick bars to change only those. Pickup adds a lead-in, Arrange writes the song order, Comp builds one line from the best bars. Zoom in on long loops.']],
  ['Playing with Logic', ['Tarnwell follows Logic\u2019s transport in the follow mode you choose. Bounce with the follow mode off to print your own region.']],
  ['Kick', ['Natural leaves the kick alone, Follow kick plays with the kick\u2019s real timing, Answer kick plays between the kicks. The status line shows the timing it heard.']],
  ['Rhythm and Notes', ['At Rhythm 0 % your rhythm stays and only notes change; at Notes 0 % your notes stay and only the groove changes.']],
  ['A/B and blind compare', ['A/B switches at the next bar line. In the blind compare X and Y hide which is which; Same says you hear no difference. A running tally keeps the score.']],
  ['Long loops', ['The overview shows the whole loop: select bars, use Fit selection, or \u2318 + wheel to zoom.']],
  ['Human feel', ['The HUMAN chip leans ideas toward how players play, from numbers measured in 20 human-made songs (no notes or audio from them are built in; off in projects saved before 1.3). The PUSH chip plays every note 5 ms early.']],
  ['Learn', ['The Knowledge Library keeps your own MIDI files; studying them builds profiles. With Use learned knowledge on, the Influence slider (up to 60 %, 35 % by default) sets how much they steer Generate. The feedback buttons teach Tarnwell your taste.']],
  ['Sound', ['The Sound page (Vellatone) gives the line its tone: load a stem to copy its sound, pick one of the 50 ready sounds, add Detune, or go back to the captured tone.'], true]
];

function openHelp() {
  const { body } = openSheet('helpSheet', 'How Tarnwell works', 'Got it');
  body.appendChild(para('Tarnwell starts from your own bass line and writes alternatives that stay in key, follow the chords and keep their relationship to the kick. With no line yet, Write from sidechain\u2026 writes a starter line.'));
  for (const [title, parts, audioOnly] of MANUAL) {
    if (audioOnly && MIDI_FX) continue;
    sheetSection(body, title).appendChild(para(parts));
  }
}
