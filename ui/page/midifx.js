// Tarnwell MIDI, the MIDI-effect build: the same page under the build's own name, without
// what needs Tarnwell's own sound or a side chain (the host's synth plays the notes).

/** True once the "init" message said this is the MIDI-effect build. */
let MIDI_FX = false;

/** The product's name as the user sees it in this build. */
function productName() { return MIDI_FX ? 'Tarnwell MIDI' : 'Tarnwell'; }

const MIDI_FX_FOLLOW_TIP = 'Everywhere: your synth plays the selected line whenever Logic plays, locked to its bars. '
  + 'Where my region plays: only where this track has a region. '
  + 'Follow my region\u2019s notes: also moves each bar to the note your region plays there. '
  + 'Off: the region plays through unchanged.';

/** What needs the plug-in's own sound: the WAV export button, the phone check, the Sound page. */
const MIDI_FX_HIDDEN = ['#bExportWav', '#bPhone', '.tab[data-page="sound"]', '.page[data-page="sound"]'];

/** The MIDI-effect build's adaptations; the "init" message calls it (again on a reload). */
function setMidiFx() {
  MIDI_FX = true;
  // Marks the page, so every side-chain-only and audio-only part (.sc-only, .audio-only) goes too.
  document.documentElement.setAttribute('data-midifx', '');
  for (const sel of MIDI_FX_HIDDEN) for (const el of $$(sel)) el.hidden = true;
  if (S.page === 'sound') setPage('studio');
  const wm = $('.wordmark .wm');
  if (wm && !wm.querySelector('.wm-midi')) {
    const first = document.createElement('span');
    first.className = 'wm1';
    first.textContent = 'TARN';
    const second = document.createElement('span');
    second.className = 'wm2';
    second.textContent = 'WELL';
    const midi = document.createElement('small');
    midi.className = 'wm-midi';
    midi.textContent = 'MIDI';
    wm.replaceChildren(first, second, midi);
  }
  const follow = $('#followSel');
  if (follow) follow.title = MIDI_FX_FOLLOW_TIP;
  later('renderEmptyCard');
  later('renderStatus');
}
