// ---- tooltips: one on every control, from these tables unless it has its own ----

/** Tooltips by element id: the ids the page's controls really carry (a test holds each to the page). */
const TIP_ID = {
  bApplyMenu: 'More export options: save all 8 cards as MIDI, or a song sketch (your line plus a verse, build and drop version).',
  bLoadStem: 'Load a bass stem (WAV or AIFF). Tarnwell copies its tone, so the synth plays your variations in that sound. Your notes stay as they are.',
  bDemoTone: 'Demo tone: a built-in bass sound to try Tarnwell without a stem of your own.',
  bSounds: 'Sounds: 50 ready bass sounds (sub, 808, pluck, analog, reese, acid, electric, organ, growl). Load a stem or Reset to captured to go back.',
  bPlayStem: 'Play the loaded stem as it is, to compare with the resynth.',
  bPlayResyn: 'Play Tarnwell\'s copy of the stem (its synth with the captured tone), to hear how close the sound is.',
  srcCanvas: 'The loaded stem with the notes Tarnwell heard in it (they shape the captured tone). For your line, drop the loop\'s MIDI file.',
  bRand: 'Randomize: a new bass sound from the synth\'s controls, kept in a musical range. Undo or Reset to captured goes back.',
  kbDown: 'Move the on-screen keyboard down an octave.',
  kbUp: 'Move the on-screen keyboard up an octave.',
  toneCanvas: 'Harmonic fingerprint: the strength of each harmonic in the captured stem (bars: sustain, marks: attack) and in the synth now (circles).',
  cycleCanvas: 'One cycle: the shape of one period of the wave the synth plays now.',
  keyLock: 'Key lock: live notes (these keys, your controller or Logic) play the nearest note of the song\'s key.',
  bStopAll: 'Stop all: silences every note Tarnwell is playing (keyboard, preview, stem).',
  roll: 'Piano roll: your line (grey) and the selected variation (colour). Click to add a note, drag to move, drag the right edge for length, Alt-click for a slide, Shift-click to delete. Click a bar number to lock or combine that bar.',
  // The Learn page's controls (drawn by learn-page.js under these ids).
  lAdd: 'Add MIDI: add bass MIDI files you wrote (or own the rights to) to your collection for Tarnwell to study.',
  lFolder: 'Import folder: add every MIDI file in a folder to your collection at once.',
  lSearch: 'Search your collection by file name.',
  lGenreF: 'Show only the files of one genre.',
  lStatusF: 'Show only files that are studied, waiting, or left out.',
  lpTable: 'Your files: click one to see what Tarnwell read from it and set its genre and rights; tick several to label or remove them together.',
  lAll: 'Tick or untick every file in the list, to change them together.',
  lBulkGenre: 'Genre to give all ticked files.',
  lBulkRights: 'Rights for all ticked files: only files you wrote or may use are studied.',
  lBulkApply: 'Apply the genre and rights above to every ticked file.',
  lFbUndo: 'Take back the last like or dislike you gave a card.',
  lFbClear: 'Forget every like and dislike, so Tarnwell\'s taste starts fresh.',
  lProf: 'Profile: the study of your collection that Generate uses. Different profiles can hold different styles.',
  lNew: 'New profile: start a new study, for example for another genre or artist style.',
  lpInfluence: 'Knowledge influence: how much your studied lines steer Generate. Left = Tarnwell\'s own rules, right = more like your collection.',
  setSkin: 'Theme: the colour scheme of the plugin. Only the look changes.',
  setLogo: 'Choose a logo file (SVG or PNG) for the header of every Marrowby plugin.',
  setSwing: 'Swing: delays every second 16th note. 0 % is straight; around 50-60 % is a strong shuffle.',
  // Controls of the page's own frame that carry no tooltip in their markup.
  phoneAmt: 'Read on phones: how strongly the phone speaker check cuts the low end while it is on.',
  amount: 'Variation amount: how far the ideas may move from your line. Familiar stays close; Adventurous changes more.',
  amtKnob: 'Variation amount: drag up or down, or use the arrow keys. Double-click for 65 %.',
  octDown: 'Octave down: the line plays an octave lower.',
  octUp: 'Octave up: the line plays an octave higher.',
  bExportMidi: 'Export MIDI: save the selected line as a MIDI file (or drag this button onto a track).',
  bExportWav: 'Export WAV: render the selected line in Tarnwell\'s sound as a WAV file (or drag this button onto a track).',
  gate: 'Gate: how long every note is held, from short and tight to legato.',
  accent: 'Accent: how much louder the notes on the beat are than the others.',
  varyAmt: 'How much each note may vary in timing, velocity and tone.',
  varyOn: 'Vary each note: small differences in timing, velocity and tone, like a player.',
  bRefine: 'Refine: rework the selected card, for example a few small variations of it.',
  bMoreCtl: 'Show or fold the extra feel controls.'
};
// The roll's playhead layer lies over the roll: the same help wherever the pointer is.
TIP_ID.rollPh = TIP_ID.roll;
// The empty stem view's own load button says what the header's does.
TIP_ID.bLoadStem2 = TIP_ID.bLoadStem;

/** Tooltips of segmented groups, one per button in order. */
const TIP_SEG = {
  viewSeg: ['Show only your original line in the roll.', 'Show only the selected variation in the roll.', 'Show both: your line in grey under the variation.'],
  legatoSeg: ['Glide: a note held into the next one slides to it, like a mono synth.', 'Retrigger: every note starts its envelope again, even when notes overlap.'],
  octDirSeg: ['Octave jumps go down only.', 'Octave jumps go up and down.', 'Octave jumps go up only.'],
  setSize: ['Small window (1080 px wide).', 'Medium window (1320 px).', 'Large window (1600 px).', 'Extra large window (1920 px).', 'Biggest window (2400 px), for large screens.'],
  setRank: ['Composer: writes and judges 4-bar phrases (hook, answer, develop, lead-in) and keeps notes out of the kick\'s tail. The default.',
    'Musical: the 0.5 ranking, which also judges tension and how memorable the line is.',
    'Classic: the original ranking, closest to your line. Kept the same since 0.4.3.'],
  setIdeaPick: ['0.8.6 picker: three times the tries, no ideas that miss the root at a chord change or sit in the kick\'s tail, 8 cards that differ. The default.',
    '0.8.5 picker: as before, for comparing.'],
  fillsSeg: ['No fills: the line plays as written.', 'A fill every 4 bars.', 'A fill every 8 bars.']
};

/** Tooltips of the Sound page's tabs, by their data-stab. */
const TIP_TAB = {
  stem: 'Stem & notes: load a bass stem, see the notes Tarnwell heard, and play the stem or the resynth.',
  tone: 'Captured tone: the harmonic fingerprint of the stem\'s sound that the synth copies.'
};

/** The Guide's Settings rows (the sheet's controls, listed whether or not it is open). */
const SETTINGS_ROWS = [
  ['Theme', TIP_ID.setSkin],
  ['Window size', 'S, M, L, XL or XXL. You can also drag the grip at the bottom right corner.'],
  ['Choose logo file…', TIP_ID.setLogo],
  ['Composer', TIP_SEG.setRank[0]],
  ['Musical (0.5)', TIP_SEG.setRank[1]],
  ['Classic', TIP_SEG.setRank[2]],
  [IDEA_PICKERS[0][1], TIP_SEG.setIdeaPick[0]],
  [IDEA_PICKERS[1][1], TIP_SEG.setIdeaPick[1]],
  ['Swing', TIP_ID.setSwing]
];

/** Gives a control its tooltip unless it has one; a check box in a label gets it on the label, so its words show it too. */
function tip(el, text) {
  if (!el || !text || el.getAttribute('title')) return;
  const host = el.matches('input[type="checkbox"], input[type="radio"]') && el.parentElement && el.parentElement.tagName === 'LABEL' ? el.parentElement : el;
  if (!host.getAttribute('title')) host.title = text;
}

/** Gives every control in `root` its tooltip from the tables, keeping any it already has. */
function addTips(root) {
  const r = root || document;
  for (const [id, text] of Object.entries(TIP_ID)) tip(document.getElementById(id), text);
  for (const [id, texts] of Object.entries(TIP_SEG)) {
    const group = document.getElementById(id);
    if (group) Array.from(group.querySelectorAll('button')).forEach((b, i) => tip(b, texts[i]));
  }
  for (const [name, text] of Object.entries(TIP_TAB)) for (const t of $$('[data-stab="' + name + '"]', r)) tip(t, text);
  for (const k of $$('#sndKb .key[data-m]', r)) tip(k, 'Play ' + noteName(+k.dataset.m) + ' with Tarnwell\'s bass sound (or use your computer keys).');
  for (const c of $$('.sheet-close', r)) tip(c, 'Close (Esc)');
}

/** New sheets and menus get their tips 60 ms after the last change to the page. */
function watchTips() {
  let t = 0;
  // Text the state push rewrites every tick adds no element, so it does not put the tips off.
  const addsElements = list => list.some(m => Array.from(m.addedNodes).some(n => n.nodeType === 1));
  new MutationObserver(list => {
    if (!addsElements(list)) return;
    clearTimeout(t);
    t = setTimeout(() => addTips(document), 60);
  }).observe(document.body, { childList: true, subtree: true });
  addTips(document);
}
onWire('footer', watchTips);
