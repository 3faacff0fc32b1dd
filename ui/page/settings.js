// ---- the Settings sheet, the header logo and the build stamp ----
/** From "init": whether the user's logo is in the brand folder. */
let hasLogo = false;

const WINDOW_SIZES = [[1080, 'S'], [1320, 'M'], [1600, 'L'], [1920, 'XL'], [2400, 'XXL']];
const RANKINGS = [['composer', 'Composer'], ['musical', 'Musical (0.5)'], ['classic', 'Classic']];
const IDEA_PICKERS = [['v2', '0.8.6 · bigger pool, stricter pick'], ['old', '0.8.5 · as before']];
const SWING_MAX = 0.66;

/** The built-in logo: a coloured mark for dark skins (12) and a monochrome one for light skins (14). */
const MB_LOGO = {
  12: 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">'
    + '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#19CEF4"/><stop offset="1" stop-color="#C02FE0"/></linearGradient></defs>'
    + '<path d="M6 24V8l10 10L26 8v16" fill="none" stroke="url(#g)" stroke-width="3.2" stroke-linejoin="round" stroke-linecap="round"/></svg>'),
  14: 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">'
    + '<path d="M6 24V8l10 10L26 8v16" fill="none" stroke="#1A1A1B" stroke-width="3.2" stroke-linejoin="round" stroke-linecap="round"/></svg>')
};

/**
 * Shortens "Mmm d yyyy hh:mm:ss" to "Mmm d hh:mm". A compiler's date pads a
 * one-digit day with a blank ("Jan  5 2027"), so one or two blanks are taken.
 * Any other form is shown as it is; nothing gives "".
 */
function shortBuild(stamp) {
  if (typeof stamp !== 'string' || !stamp) return '';
  const m = /^([A-Z][a-z]{2}) {1,2}(\d{1,2}) (\d{4}) (\d{2}):(\d{2}):\d{2}$/.exec(stamp.trim());
  return m ? m[1] + ' ' + (+m[2]) + ' ' + m[4] + ':' + m[5] : stamp;
}

/** Shows the user's logo (served as "brand/logo", only ever as an image) or the built-in pair. */
function setLogo(on) {
  hasLogo = !!on;
  const slot = $('#company');
  if (!slot) return;
  if (hasLogo) {
    const img = makeEl('img', 'user-logo');
    img.setAttribute('data-user-logo', '');
    img.alt = 'Marrowby';
    // A missing or unreadable file shows the built-in logo.
    img.addEventListener('error', () => { if (img.isConnected) setLogo(false); });
    img.src = 'brand/logo?' + Date.now();
    slot.replaceChildren(img);
  } else {
    slot.replaceChildren(...[12, 14].map(k => {
      const img = makeEl('img', 'mb mb' + k);
      img.alt = 'Marrowby';
      img.src = MB_LOGO[k];
      return img;
    }));
  }
  const state = $('#setLogoState');
  if (state) state.replaceChildren(logoStateText());
}

function logoStateText() {
  return hasLogo ? para('Your logo is in place.')
    : para('The header shows the built-in Marrowby logo (the coloured one on dark themes, the monochrome one on Light). A logo file you choose replaces it.');
}

function swingPercent(swing) { return Math.round((+swing || 0) / SWING_MAX * 100); }

function openSettings() {
  const { body, sheet } = openSheet('settingsSheet', 'Settings', 'Done');
  const ver = $('#ver');
  const verLine = makeEl('div', 'sheet-sub', ver && ver.title ? ver.title : 'Tarnwell');
  sheet.querySelector('.sheet-head').after(verLine);

  const theme = sheetSection(body, 'Theme');
  const sel = makeEl('select', 'sheet-select');
  sel.id = 'setSkin';
  sel.setAttribute('aria-label', 'Theme');
  fillSelect(sel, SKINS.map(s => [s.id, s.label]));
  sel.value = skin;
  sel.addEventListener('change', () => setSkin(sel.value, true));
  theme.appendChild(sel);

  const look = sheetSection(body, 'Look');
  look.appendChild(para('Tarnwell uses the theme above. The Marrowby looks below are shared by every Marrowby plugin and never change the sound. Your pick is remembered on ' + systemWords().thisComputer + '.'));
  const picker = makeEl('div', 'sheet-looks');
  look.appendChild(picker);
  if (typeof MBLooks === 'object' && MBLooks && typeof MBLooks.mountPicker === 'function') MBLooks.mountPicker(picker);

  const size = sheetSection(body, 'Window size');
  size.appendChild(segButtons('setSize', 'Window size', WINDOW_SIZES, Math.round(window.innerWidth), requestSize));
  size.appendChild(para('or drag the corner grip, or Logic\u2019s window edge', 'hint'));

  const logo = sheetSection(body, 'Marrowby logo');
  const state = makeEl('div');
  state.id = 'setLogoState';
  state.appendChild(logoStateText());
  logo.appendChild(state);
  logo.appendChild(para(['Every Marrowby plugin reads the logo from ', ['code', brandFolder || '~/Library/Application Support/Marrowby/Brand']]));
  logo.appendChild(para('SVG or a PNG on a transparent background looks best.'));
  const choose = makeEl('button', 'btn', 'Choose logo file…');
  choose.type = 'button';
  choose.id = 'setLogo';
  choose.addEventListener('click', () => send({ type: 'chooseLogo' }));
  logo.appendChild(choose);

  const rank = sheetSection(body, 'Ranking');
  const rankNow = S.ranking === 'musical' || S.ranking === 'composer' ? S.ranking : 'classic';
  rank.appendChild(segButtons('setRank', 'Ranking', RANKINGS, rankNow, v => {
    S.ranking = v;
    later('markStyles');
    saveStudio();
    later('generate');
  }));
  rank.appendChild(para('Composer (the default for new projects) writes and judges four-bar phrases: a hook, a repeat with an answer, a development and a lead-in. It keeps notes out of the kick\u2019s tail and lets no line win that fails on groove, harmony or space. Musical also judges tension and resolution, how memorable a line is, where its notes sit and how it crosses bar lines, and picks eight strong cards that are unlike each other. Classic keeps projects made before version 0.2.3 sounding the same. Saved per project.'));

  const pick = sheetSection(body, 'Idea picker');
  pick.appendChild(segButtons('setIdeaPick', 'Idea picker', IDEA_PICKERS, S.ideaPick === 'old' ? 'old' : 'v2', v => {
    S.ideaPick = v;
    saveStudio();
    if (S.ranking === 'composer') later('generate');
  }));
  pick.appendChild(para('It decides how Generate 8 ideas chooses its cards with the Composer ranking. 0.8.6 writes three times as many tries, removes ideas that miss the chord\u2019s root where the chord changes or sit in the kick\u2019s tail, and picks each card as the best one unlike those already picked. 0.8.5 is the earlier picker, for comparing. Saved per project.'));

  const base = sheetSection(body, 'Baseline');
  base.appendChild(para('How natural a line sounds is judged against Tarnwell\u2019s own hand-written tables (everyday bass rhythms, interval habits and genre techniques). No outside data set is used.'));

  const play = sheetSection(body, 'Playback');
  const row = makeEl('label', 'sheet-slider', 'Swing ');
  const swing = makeEl('input');
  swing.type = 'range';
  swing.id = 'setSwing';
  swing.min = '0';
  swing.max = '60';
  swing.value = String(swingPercent(S.swing));
  swing.setAttribute('aria-label', 'Swing');
  const shown = makeEl('span', 'sheet-value', swingPercent(S.swing) + '%');
  shown.id = 'setSwingV';
  swing.addEventListener('input', () => {
    S.swing = +swing.value / 100 * SWING_MAX;
    shown.textContent = swing.value + '%';
  });
  swing.addEventListener('change', () => { later('sendPattern'); saveStudio(); });
  row.append(swing, shown);
  play.appendChild(row);

  const midi = sheetSection(body, 'MIDI you export is saved in');
  midi.appendChild(para([['code', midiFolder || '~/Music/Marrowby/Tarnwell/MIDI']]));
  later('addTips', body);
  return sheet;
}

/** The empty roll's words in this build: [text or [tag, text]] parts. */
function emptyRollParts() {
  if (!MIDI_FX) return null;
  return ['Put Tarnwell MIDI in the MIDI FX slot of your bass track, in front of any bass synth. Press ', ['b', 'Capture'],
    ' and play the region in Logic, or drop a MIDI file here. Your synth plays the variations.'];
}

