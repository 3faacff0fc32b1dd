// ---- the Sound page's tables: knobs, their tips, factory waves and sounds ----

/** Default knob values (the captured tone starts here too). */
const DEF = Object.freeze({
  tilt: 0, sub: 0.15, drive: 0.15, pick: 0.2, velb: 0.4, cut: 16, res: 0.9, env: 0.3, fdec: 0.25, atk: 0.004,
  dec: 0.25, sus: 0.65, rel: 0.05, glide: 0.07, slide: 0, oct: 0, human: 6, vol: 0.8, detune: 0, depth: 0, mids: 0, duck: 0
});

function fmtTime(v) { return v < 1 ? Math.round(v * 1000) + ' ms' : v.toFixed(2) + ' s'; }
function fmtPct(v) { return Math.round(v * 100) + '%'; }
/** A signed number: "+" when positive, a minus sign when negative. */
function fmtSigned(v, digits) {
  const t = Math.abs(v).toFixed(digits);
  return (v > 0 && +t !== 0 ? '+' : v < 0 && +t !== 0 ? '−' : '') + t;
}

/** The 22 knobs in their five racks. */
const KNOBS = Object.freeze([
  { rack: 'Tone', id: 'tilt', label: 'Bright', min: -1, max: 1, fmt: v => fmtSigned(v, 2) },
  { rack: 'Tone', id: 'sub', label: 'Sub', min: 0, max: 1, fmt: fmtPct },
  { rack: 'Tone', id: 'drive', label: 'Drive', min: 0, max: 1, fmt: fmtPct },
  { rack: 'Tone', id: 'pick', label: 'Pick noise', min: 0, max: 1, fmt: fmtPct },
  { rack: 'Tone', id: 'mids', label: 'Mids', min: 0, max: 1, fmt: v => v < 0.01 ? 'off' : '−' + (9 * v).toFixed(1) + ' dB' },
  { rack: 'Filter', id: 'cut', label: 'Filter', min: 1, max: 48, log: true, fmt: v => '×' + v.toFixed(1) },
  { rack: 'Filter', id: 'res', label: 'Reso', min: 0.3, max: 14, log: true, fmt: v => v.toFixed(1) },
  { rack: 'Filter', id: 'env', label: 'Pluck', min: 0, max: 1, fmt: fmtPct },
  { rack: 'Filter', id: 'fdec', label: 'Pluck dec', min: 0.02, max: 2, log: true, fmt: fmtTime },
  { rack: 'Amp', id: 'atk', label: 'Attack', min: 0.001, max: 0.2, log: true, fmt: fmtTime },
  { rack: 'Amp', id: 'dec', label: 'Decay', min: 0.02, max: 2, log: true, fmt: fmtTime },
  { rack: 'Amp', id: 'sus', label: 'Sustain', min: 0, max: 1, fmt: fmtPct },
  { rack: 'Amp', id: 'rel', label: 'Release', min: 0.005, max: 1, log: true, fmt: fmtTime },
  { rack: 'Perform', id: 'glide', label: 'Glide', min: 0.005, max: 0.5, log: true, fmt: fmtTime },
  { rack: 'Perform', id: 'slide', label: 'Slide %', min: 0, max: 100, fmt: v => Math.round(v) + '%' },
  { rack: 'Perform', id: 'oct', label: 'Octave %', min: 0, max: 100, fmt: v => Math.round(v) + '%' },
  { rack: 'Perform', id: 'human', label: 'Velocity', min: 0, max: 50, fmt: v => '±' + Math.round(v) + '%' },
  { rack: 'Perform', id: 'duck', label: 'Duck', min: 0, max: 1, fmt: v => v < 0.01 ? 'off' : '−' + (6 * v).toFixed(1) + ' dB' },
  { rack: 'Output', id: 'depth', label: 'Depth', min: -1, max: 1,
    fmt: v => Math.abs(v) < 0.02 ? 'middle' : (v < 0 ? 'back ' : 'front ') + Math.round(Math.abs(v) * 100) },
  { rack: 'Output', id: 'detune', label: 'Detune', min: 0, max: 1, fmt: v => Math.round(25 * v) + ' ct' },
  { rack: 'Output', id: 'velb', label: 'Vel → tone', min: 0, max: 1, fmt: fmtPct },
  { rack: 'Output', id: 'vol', label: 'Output', min: 0, max: 1, fmt: fmtPct }
]);
const KNOB_BY_ID = Object.freeze(Object.fromEntries(KNOBS.map(k => [k.id, k])));
const RACKS = ['Tone', 'Filter', 'Amp', 'Perform', 'Output'];
/** Knobs a captured tone or a factory sound never sets. */
const KEEP_ON_CAPTURE = ['depth', 'mids', 'duck'];

const KNOB_TIP_END = ' Drag up or down; double-click resets it (to the factory sound\'s value when one is on, otherwise to the captured value).';
const KNOB_TIP = Object.freeze({
  duck: 'Duck: the bass dips under each kick (up to 6 dB) and comes back about 125 ms later, so the kick hits clean and the bass is loudest between kicks. Released songs: about 1.5 dB in a typical song, 3 dB in house, 4 dB in techno. It follows the Side Chain\'s kicks, or Logic\'s beats without one; nothing happens while Logic is stopped. Off at 0; a new sound keeps your Duck.',
  mids: 'Mids: takes some midrange out of the bass (a broad dip around 700 Hz, up to 9 dB), so it supports the song and leaves room for guitars, keys and vocals. Sounds with no mids (subs) are left alone. Off at 0; a new sound keeps your Mids.',
  tilt: 'Bright: tilts the tone darker (left) or brighter (right).',
  sub: 'Sub: adds a clean sine an octave down for weight.',
  drive: 'Drive: saturation for grit and presence on small speakers. It colours the note only; the Sub stays clean.',
  pick: 'Pick noise: the click of a pick or finger at the start of each note.',
  cut: 'Filter: low-pass cutoff, as a multiple of the note\'s pitch. Lower is rounder and darker.',
  res: 'Reso: resonance at the cutoff, for a squelchier, more synth-like tone.',
  env: 'Pluck: how far the filter opens at the start of each note.',
  fdec: 'Pluck dec: how fast the filter closes again after the pluck.',
  atk: 'Attack: how fast each note fades in. Short is punchy.',
  dec: 'Decay: how fast the note falls to the sustain level.',
  sus: 'Sustain: the level a held note stays at.',
  rel: 'Release: how long a note rings after it ends.',
  glide: 'Glide: how long a slide between notes takes.',
  slide: 'Slide %: how often notes slide into each other while playing.',
  oct: 'Octave %: how often a note pops up or down an octave while playing (direction set below).',
  human: 'Velocity: random velocity change per note, for a played feel.',
  velb: 'Vel → tone: harder notes sound brighter.',
  vol: 'Output: Tarnwell\'s output level.',
  detune: 'Detune: adds a second copy of the wave, slightly sharp, for a wide, moving reese. 0 is one clean oscillator.',
  depth: 'Depth: where the bass sits against the kick. Left moves it back (darker, 2 dB quieter, softer attack), right brings it to the front (brighter, 2 dB louder, sharper attack). The range follows how dark or bright released songs keep their bass. The Sub stays as it is; a new sound or stem keeps your Depth.'
});

function waveOf(fn) {
  const out = [];
  for (let h = 1; h <= 32; h++) out.push(Math.max(0, fn(h)));
  return Object.freeze(out);
}
const odd = h => h % 2 === 1;
/** Factory waves: 32 harmonic weights each (index 0 = harmonic 1). */
const WAVES = Object.freeze({
  sine: waveOf(h => h === 1 ? 1 : 0),
  tri: waveOf(h => odd(h) ? 1 / (h * h) : 0),
  saw: waveOf(h => 1 / h),
  warm: waveOf(h => Math.exp(-h / 9) / h),
  square: waveOf(h => odd(h) ? 1 / h : 0),
  pulse: waveOf(h => Math.abs(Math.sin(Math.PI * h * 0.25)) / h),
  thin: waveOf(h => Math.abs(Math.sin(Math.PI * h * 0.12)) / h),
  hollow: waveOf(h => odd(h) ? 1 / Math.pow(h, 1.5) : 0.08 / h),
  organ: waveOf(h => ({ 1: 1, 2: 0.8, 3: 0.55, 4: 0.45, 6: 0.25, 8: 0.2 })[h] || 0),
  nasal: waveOf(h => (1 / h) * (1 + 2.2 * Math.exp(-Math.pow((h - 6) / 2.2, 2)))),
  growl: waveOf(h => (1 / h) * (1 + 1.6 * Math.exp(-Math.pow((h - 9) / 3, 2)) + 0.9 * Math.exp(-Math.pow((h - 3) / 0.8, 2)))),
  reed: waveOf(h => odd(h) ? 1 / h : 0.35 / h),
  finger: waveOf(h => Math.exp(-h / 5) * (h === 1 ? 1 : 0.7 / Math.sqrt(h))),
  pick: waveOf(h => Math.exp(-h / 11) / Math.sqrt(h)),
  sub808: waveOf(h => ({ 1: 1, 2: 0.12, 3: 0.04 })[h] || 0)
});

const SOUND_CATS = Object.freeze([
  { id: 'sub', label: 'Sub' }, { id: '808', label: '808' }, { id: 'pluck', label: 'Pluck' },
  { id: 'analog', label: 'Analog mono' }, { id: 'reese', label: 'Reese' }, { id: 'acid', label: 'Acid' },
  { id: 'electric', label: 'Electric bass' }, { id: 'organ', label: 'Organ & keys' }, { id: 'edge', label: 'Growl & edge' }
]);

/** The 14 knobs a factory sound sets, in the order of its values. */
const SOUND_KNOBS = ['tilt', 'sub', 'drive', 'pick', 'cut', 'res', 'env', 'fdec', 'atk', 'dec', 'sus', 'rel', 'velb', 'detune'];

// cat, name, deep, vol, wave, then tilt sub drive pick cut res env fdec atk dec sus rel velb detune
const SOUND_ROWS = [
  ['sub', 'Pure Sub', 1, 0.8, 'sine', 0, 0.35, 0.05, 0, 6, 0.7, 0, 0.25, 0.006, 0.4, 0.9, 0.08, 0.1, 0],
  ['sub', 'Warm Sub', 1, 0.82, 'tri', -0.1, 0.3, 0.1, 0, 5, 0.7, 0.05, 0.3, 0.006, 0.5, 0.85, 0.1, 0.15, 0],
  ['sub', 'Sub Pulse', 1, 0.84, 'tri', 0, 0.25, 0.12, 0.05, 5, 0.8, 0.25, 0.12, 0.003, 0.3, 0.6, 0.06, 0.3, 0],
  ['sub', 'Deep Sine', 1, 0.78, 'sine', -0.2, 0.45, 0, 0, 4, 0.6, 0, 0.3, 0.01, 0.8, 1, 0.15, 0.05, 0],
  ['sub', 'Round Sub', 1, 0.82, 'warm', -0.15, 0.3, 0.08, 0.02, 5, 0.7, 0.1, 0.25, 0.005, 0.5, 0.8, 0.1, 0.15, 0],
  ['sub', 'Sub Click', 1, 0.8, 'sine', 0, 0.35, 0.05, 0.4, 6, 0.7, 0.15, 0.05, 0.002, 0.35, 0.8, 0.07, 0.2, 0],
  ['808', '808 Boom', 0, 0.73, 'sub808', 0, 0.1, 0.3, 0.15, 10, 0.7, 0.2, 0.08, 0.002, 1.2, 0, 0.4, 0.2, 0],
  ['808', '808 Long', 1, 0.72, 'sub808', 0, 0.15, 0.25, 0.1, 10, 0.7, 0.15, 0.1, 0.002, 1.9, 0.1, 0.6, 0.2, 0],
  ['808', '808 Drive', 0, 0.66, 'sub808', 0.1, 0.1, 0.6, 0.15, 12, 0.8, 0.25, 0.08, 0.002, 1.1, 0, 0.4, 0.25, 0],
  ['808', '808 Short', 0, 1.0, 'sub808', 0, 0.1, 0.3, 0.2, 10, 0.7, 0.25, 0.06, 0.002, 0.35, 0, 0.12, 0.25, 0],
  ['808', '808 Distorted', 0, 0.62, 'tri', 0.15, 0.1, 0.8, 0.15, 14, 0.9, 0.3, 0.08, 0.002, 1.0, 0.1, 0.35, 0.3, 0],
  ['pluck', 'House Pluck', 0, 1.0, 'saw', 0, 0.2, 0.2, 0.25, 4, 1.6, 0.6, 0.14, 0.002, 0.25, 0.4, 0.05, 0.45, 0],
  ['pluck', 'Tight Pluck', 0, 0.95, 'saw', 0, 0.15, 0.15, 0.3, 3, 1.4, 0.55, 0.08, 0.001, 0.15, 0.2, 0.03, 0.5, 0],
  ['pluck', 'Bright Pluck', 0, 0.9, 'saw', 0.3, 0.15, 0.2, 0.3, 6, 1.8, 0.7, 0.16, 0.002, 0.3, 0.35, 0.05, 0.55, 0],
  ['pluck', 'Muted Pluck', 0, 1.0, 'warm', -0.3, 0.2, 0.1, 0.2, 2.5, 1.0, 0.4, 0.1, 0.002, 0.2, 0.2, 0.04, 0.35, 0],
  ['pluck', 'Pop Pluck', 0, 0.92, 'pulse', 0.1, 0.15, 0.2, 0.3, 5, 1.5, 0.6, 0.12, 0.002, 0.22, 0.3, 0.05, 0.5, 0],
  ['pluck', 'Rubber Pluck', 0, 0.9, 'square', 0, 0.2, 0.15, 0.15, 3, 2.5, 0.65, 0.18, 0.003, 0.3, 0.35, 0.06, 0.4, 0],
  ['pluck', 'Soft Pluck', 1, 0.95, 'tri', -0.2, 0.25, 0.05, 0.1, 3, 0.9, 0.4, 0.2, 0.004, 0.35, 0.4, 0.08, 0.3, 0],
  ['analog', 'Mini Classic', 0, 0.8, 'saw', 0, 0.2, 0.2, 0.1, 5, 1.5, 0.45, 0.25, 0.003, 0.4, 0.6, 0.08, 0.35, 0],
  ['analog', 'Mini Fat', 0, 0.74, 'saw', -0.05, 0.35, 0.3, 0.1, 4, 1.2, 0.35, 0.3, 0.003, 0.5, 0.7, 0.08, 0.3, 0.15],
  ['analog', 'Mini Square', 0, 0.8, 'square', 0, 0.2, 0.2, 0.1, 5, 1.3, 0.4, 0.25, 0.003, 0.4, 0.6, 0.08, 0.35, 0],
  ['analog', 'Analog Saw', 0, 0.76, 'saw', 0.1, 0.15, 0.2, 0.05, 8, 1.0, 0.3, 0.3, 0.004, 0.5, 0.75, 0.1, 0.3, 0.1],
  ['analog', 'Analog Round', 0, 0.84, 'warm', -0.1, 0.25, 0.15, 0.05, 4, 1.0, 0.3, 0.3, 0.004, 0.5, 0.7, 0.1, 0.3, 0],
  ['analog', 'Funk Synth', 0, 0.82, 'pulse', 0.1, 0.15, 0.25, 0.15, 4, 3.0, 0.6, 0.15, 0.002, 0.25, 0.45, 0.05, 0.55, 0],
  ['analog', 'Disco Octave', 0, 0.8, 'saw', 0.15, 0.1, 0.2, 0.2, 6, 1.6, 0.5, 0.15, 0.002, 0.25, 0.5, 0.05, 0.45, 0],
  ['analog', 'Analog Glide', 0, 0.78, 'saw', 0, 0.25, 0.2, 0.05, 5, 1.8, 0.35, 0.3, 0.004, 0.6, 0.8, 0.1, 0.3, 0.05],
  ['reese', 'Reese', 0, 0.6, 'saw', 0, 0.3, 0.35, 0, 7, 1, 0.1, 0.5, 0.008, 0.8, 0.9, 0.12, 0.2, 0.55],
  ['reese', 'Dark Reese', 0, 0.64, 'saw', -0.35, 0.35, 0.3, 0, 4, 1.0, 0.05, 0.5, 0.01, 0.9, 0.9, 0.15, 0.15, 0.5],
  ['reese', 'Wide Reese', 0, 0.58, 'saw', 0.05, 0.3, 0.3, 0, 8, 1.0, 0.1, 0.5, 0.008, 0.8, 0.9, 0.12, 0.2, 0.85],
  ['reese', 'Gritty Reese', 0, 0.55, 'saw', 0.1, 0.3, 0.65, 0, 8, 1.4, 0.15, 0.4, 0.006, 0.8, 0.9, 0.12, 0.25, 0.6],
  ['reese', 'Slow Reese', 0, 0.62, 'square', -0.1, 0.3, 0.3, 0, 6, 1.0, 0.05, 0.8, 0.03, 1.2, 0.95, 0.25, 0.15, 0.45],
  ['acid', 'Acid Squelch', 0, 0.74, 'saw', 0.1, 0.1, 0.4, 0.05, 2.5, 9, 0.85, 0.2, 0.002, 0.3, 0.5, 0.04, 0.7, 0],
  ['acid', 'Acid Soft', 0, 0.8, 'saw', 0, 0.15, 0.2, 0.05, 3, 5, 0.6, 0.3, 0.003, 0.4, 0.6, 0.05, 0.5, 0],
  ['acid', 'Acid Bite', 0, 0.68, 'saw', 0.2, 0.1, 0.6, 0.1, 2.5, 11, 0.95, 0.12, 0.001, 0.25, 0.4, 0.03, 0.8, 0],
  ['acid', 'Acid Square', 0, 0.74, 'square', 0.05, 0.1, 0.4, 0.05, 2.5, 8, 0.8, 0.2, 0.002, 0.3, 0.5, 0.04, 0.65, 0],
  ['electric', 'Finger Bass', 0, 0.84, 'finger', -0.1, 0.15, 0.12, 0.25, 6, 0.8, 0.3, 0.25, 0.003, 0.6, 0.45, 0.06, 0.45, 0],
  ['electric', 'Picked Bass', 0, 0.82, 'pick', 0.1, 0.12, 0.15, 0.45, 8, 0.9, 0.4, 0.2, 0.002, 0.5, 0.45, 0.05, 0.5, 0],
  ['electric', 'Muted Bass', 0, 0.88, 'finger', -0.3, 0.15, 0.08, 0.3, 3, 0.7, 0.2, 0.1, 0.003, 0.2, 0.15, 0.04, 0.35, 0],
  ['electric', 'Round Electric', 0, 0.86, 'finger', -0.2, 0.2, 0.1, 0.15, 5, 0.7, 0.25, 0.3, 0.004, 0.7, 0.55, 0.08, 0.35, 0],
  ['electric', 'Slap Pop', 0, 0.78, 'pick', 0.3, 0.1, 0.25, 0.5, 12, 1.2, 0.6, 0.1, 0.001, 0.35, 0.35, 0.05, 0.65, 0],
  ['electric', 'P-Style', 0, 0.84, 'finger', -0.05, 0.2, 0.18, 0.3, 5, 0.9, 0.3, 0.22, 0.003, 0.55, 0.5, 0.06, 0.45, 0],
  ['organ', 'Organ Bass', 0, 0.78, 'organ', 0, 0.2, 0.1, 0, 16, 0.7, 0, 0.25, 0.004, 0.3, 1, 0.05, 0.1, 0],
  ['organ', 'Hollow Organ', 0, 0.8, 'hollow', 0, 0.15, 0.1, 0, 12, 0.7, 0.05, 0.25, 0.004, 0.3, 0.95, 0.06, 0.15, 0],
  ['organ', 'Synth Organ', 0, 0.76, 'organ', 0.1, 0.15, 0.2, 0.05, 10, 1.2, 0.2, 0.2, 0.003, 0.3, 0.85, 0.06, 0.3, 0.1],
  ['edge', 'Growl', 0, 0.77, 'growl', 0.1, 0.3, 0.55, 0.05, 7, 3, 0.35, 0.35, 0.004, 0.6, 0.8, 0.08, 0.4, 0.2],
  ['edge', 'Nasal', 0, 0.8, 'nasal', 0.05, 0.2, 0.3, 0.05, 9, 2, 0.3, 0.3, 0.004, 0.5, 0.75, 0.08, 0.4, 0],
  ['edge', 'Talk Bass', 0, 0.78, 'nasal', 0.1, 0.2, 0.35, 0.05, 5, 6, 0.6, 0.35, 0.004, 0.5, 0.7, 0.08, 0.6, 0.05],
  ['edge', 'Bit Grit', 0, 0.7, 'thin', 0.2, 0.2, 0.7, 0.1, 14, 1.2, 0.25, 0.2, 0.002, 0.5, 0.7, 0.06, 0.45, 0],
  ['edge', 'Neuro Edge', 0, 0.66, 'growl', 0.2, 0.3, 0.7, 0.05, 8, 4, 0.45, 0.25, 0.003, 0.6, 0.8, 0.08, 0.5, 0.35],
  ['edge', 'Reed Buzz', 0, 0.76, 'reed', 0.1, 0.2, 0.4, 0.05, 10, 1.8, 0.3, 0.3, 0.004, 0.5, 0.8, 0.08, 0.4, 0]
];

/** The fifty factory sounds. */
const SOUNDS = Object.freeze(SOUND_ROWS.map(r => Object.freeze({
  cat: r[0], name: r[1], deep: !!r[2], vol: r[3], wave: r[4],
  p: Object.freeze(Object.fromEntries(SOUND_KNOBS.map((id, i) => [id, r[5 + i]])))
})));
