// The one source of the maker's ten shared looks. scripts/make-looks.js writes
// marrowby-looks.js (the data object) and marrowby-looks.css (the per-look
// tokens) from it; the two are never edited apart. An ink left out here is made
// from its colour, mixed towards the text colour until it reads on the look's
// surfaces (see make-looks.js).
'use strict';

const VERSION = '1.2.0';

// id, name, mood, theme, scene, knob, panel, texture, radius, depth, glow, layout, logo, bg, text, accent, accent2, accent3
const HEAD = [
  ['organic-flow', 'Organic Flow', 'Fluid, soft and airy', 'light', 'flow', 'pearl', 'frosted', 'flow', 18, 0.6, 0.35, 'knobs', '14', '#EEF0F8', '#262A44', '#2E68DB', '#8B62F2', '#E0559F'],
  ['spatial', '3D Spatial', 'Deep space, depth, futuristic', 'dark', 'orbit', 'ring', 'glass', 'stars', 14, 0.8, 0.8, 'knobs', '12', '#04060E', '#E6EEFF', '#22D3FF', '#7B5CFF', '#C64DFF'],
  ['hardware', 'Modern Hardware', 'Physical, tactile, premium', 'dark', 'scope', 'metal', 'metal', 'brushed', 10, 1.0, 0.6, 'knobs', '12', '#151618', '#EEE9E2', '#FF8A2A', '#FFB15C', '#E2621B'],
  ['minimal-mono', 'Minimal Mono', 'Clean, focused, professional', 'light', 'lines', 'outline', 'flat', 'none', 12, 0.15, 0, 'knobs', '14', '#ECECEC', '#141414', '#141414', '#5F5F5F', '#9A9A9A'],
  ['dark-glass', 'Dark Glass', 'Luxury, modern, cinematic', 'dark', 'glass', 'glass', 'glass', 'glow', 16, 0.85, 0.7, 'knobs', '12', '#090D1A', '#EAF0FF', '#6E7BFF', '#A85CFF', '#FF5FD2'],
  ['geometric-bold', 'Geometric Bold', 'Graphic, sharp, distinctive', 'dark', 'shapes', 'ring', 'solid', 'geometric', 6, 0.3, 0.25, 'knobs', '12', '#0B0B0C', '#F2F2F2', '#FF7A2F', '#FF4F86', '#8A4DFF'],
  ['holographic', 'Holographic', 'Iridescent, high-tech, colourful', 'light', 'prism', 'pearl', 'frosted', 'iridescent', 16, 0.6, 0.5, 'knobs', '14', '#E8E5F6', '#25244A', '#4C5BE6', '#9E5BF0', '#1FA3D6'],
  ['console', 'Vertical Console', 'Mixer strips, faders first', 'dark', 'meters', 'ring', 'solid', 'none', 12, 0.7, 0.75, 'faders', '12', '#080A12', '#E6E9F6', '#3E8BFF', '#8B5CFF', '#FF8A2A'],
  ['abstract-art', 'Abstract Art', 'Bold, expressive, ink and smoke', 'dark', 'smoke', 'ring', 'glass', 'ink', 14, 0.6, 0.65, 'knobs', '12', '#07070B', '#EEECF6', '#5B82FF', '#E34CFF', '#FF6A7A'],
  ['velvet-glow', 'Velvet Glow', 'Atmospheric violet and magenta glow', 'dark', 'aurora', 'matte', 'glass', 'aurora', 14, 0.8, 0.8, 'knobs', '12', '#0B0D12', '#EDEDF4', '#8F7EE8', '#FF3EAD', '#FF8FD4']
];

// The remaining fields of each look.
const REST = {
  'organic-flow': {
    bgGrad: ['#F7F5FC', '#E3EAF8', '#EFE6F7'], surface: '#FFFFFFC4', surface2: '#FFFFFFE6', border: '#D6DAEA', textDim: '#494D65',
    accentText: '#FFFFFF', grad: ['#4FB0FF', '#7C83FF', '#B67BFF', '#FF86C8'], knobBody: ['#FFFFFF', '#E7E9F2'], knobTrack: '#DADDEA',
    ok: '#1E9E6A', warn: '#B86A00', danger: '#D23B4B', accentInk: '#214A9B', accent2Ink: '#583E98', accent3Ink: '#82315C',
    okInk: '#115A3C', warnInk: '#744300', dangerInk: '#8F2833', onGrad: '#0B0D14', primary: 'grad'
  },
  spatial: {
    bgGrad: ['#0B1228', '#03050B', '#060A18'], surface: '#0B1222E6', surface2: '#111A30', border: '#1E2A48', textDim: '#8D9CC2',
    accentText: '#03111A', grad: ['#22D3FF', '#3C8CFF', '#7B5CFF', '#C64DFF'], knobBody: ['#1A2238', '#06090F'], knobTrack: '#1A2540',
    ok: '#35D39A', warn: '#FFB547', danger: '#FF5C7A', accentInk: '#22D3FF', accent2Ink: '#9C85FF', accent3Ink: '#D06BFF',
    okInk: '#35D39A', warnInk: '#FFB547', dangerInk: '#FF5F7D', onGrad: '#03111A', primary: 'grad'
  },
  hardware: {
    bgGrad: ['#1E1F22', '#121315', '#18191C'], surface: '#1C1D20E6', surface2: '#25262A', border: '#34363B', textDim: '#A39E96',
    accentText: '#1A0E04', grad: ['#FFB15C', '#FF8A2A', '#E2621B', '#C24E12'], knobBody: ['#3A3C41', '#17181B'], knobTrack: '#2A2C30',
    ok: '#4CC38A', warn: '#FFB547', danger: '#FF6A5C', onGrad: '#1A0E04', primary: 'accent'
  },
  'minimal-mono': {
    bgGrad: ['#F4F4F4', '#E6E6E6', '#EDEDED'], surface: '#FFFFFFD9', surface2: '#F7F7F7', border: '#CFCFCF', textDim: '#4A4A4A',
    accentText: '#FFFFFF', grad: ['#141414', '#2A2A2A', '#3F3F3F', '#555555'], knobBody: ['#FFFFFF', '#E4E4E4'], knobTrack: '#D4D4D4',
    ok: '#1E8A4C', warn: '#A35F00', danger: '#C0303C', onGrad: '#FFFFFF', primary: 'accent'
  },
  'dark-glass': {
    bgGrad: ['#111833', '#070A14', '#0D1226'], surface: '#121A33CC', surface2: '#182244', border: '#26305A', textDim: '#9AA6C8',
    accentText: '#070A14', grad: ['#6E7BFF', '#8C6BFF', '#A85CFF', '#FF5FD2'], knobBody: ['#2A3357', '#0C1124'], knobTrack: '#1E2748',
    ok: '#3DD68C', warn: '#FFC052', danger: '#FF6B8B', onGrad: '#070A14', primary: 'grad'
  },
  'geometric-bold': {
    bgGrad: ['#151517', '#0B0B0C', '#111113'], surface: '#161618', surface2: '#1F1F22', border: '#2E2E33', textDim: '#A8A8AE',
    accentText: '#0B0B0C', grad: ['#FF7A2F', '#FF4F86', '#C44DD0', '#8A4DFF'], knobBody: ['#2C2C30', '#121214'], knobTrack: '#26262A',
    ok: '#3FD68A', warn: '#FFC247', danger: '#FF4F5E', onGrad: '#0B0B0C', primary: 'accent'
  },
  holographic: {
    bgGrad: ['#F3EEFB', '#E1E8F8', '#EFE3F5'], surface: '#FFFFFFBF', surface2: '#FFFFFFE0', border: '#D2CDEA', textDim: '#4E4C72',
    accentText: '#FFFFFF', grad: ['#7FD3F5', '#8E9CFF', '#C58BFF', '#FF9AD5'], knobBody: ['#FFFFFF', '#E4E1F2'], knobTrack: '#D8D4EC',
    ok: '#1B8F62', warn: '#A66300', danger: '#C8364C', onGrad: '#15142E', primary: 'grad'
  },
  console: {
    bgGrad: ['#0E1220', '#06080E', '#0B0E19'], surface: '#0F1320', surface2: '#161B2C', border: '#232A40', textDim: '#939AB5',
    accentText: '#04070F', grad: ['#3E8BFF', '#5E74FF', '#8B5CFF', '#FF8A2A'], knobBody: ['#242A3E', '#0B0E18'], knobTrack: '#1C2236',
    ok: '#38D39A', warn: '#FFB547', danger: '#FF5C7A', onGrad: '#04070F', primary: 'accent'
  },
  'abstract-art': {
    bgGrad: ['#12101C', '#07070B', '#100A14'], surface: '#111019D9', surface2: '#1A1826', border: '#2A2638', textDim: '#A19DB5',
    accentText: '#05050A', grad: ['#5B82FF', '#9E66FF', '#E34CFF', '#FF6A7A'], knobBody: ['#26233A', '#0C0B12'], knobTrack: '#221F30',
    ok: '#3ED69A', warn: '#FFBE55', danger: '#FF6A7A', onGrad: '#05050A', primary: 'grad'
  },
  'velvet-glow': {
    bgGrad: ['#161226', '#0B0D12', '#1A0E1E'], surface: '#14121FD9', surface2: '#1C1830', border: '#2C2740', textDim: '#A7A3BD',
    accentText: '#0B0D12', grad: ['#8F7EE8', '#C35CD0', '#FF3EAD', '#FF8FD4'], knobBody: ['#2A2540', '#100E18'], knobTrack: '#241F36',
    ok: '#3FD69C', warn: '#FFC05C', danger: '#FF5C8A', onGrad: '#0B0D12', primary: 'grad'
  }
};

module.exports = { VERSION, HEAD, REST };
