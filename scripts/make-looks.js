#!/usr/bin/env node
// Makes the shared looks' served files from their one source table
// (ui/looks/table.js): marrowby-looks.js (the data object MBLooksData and
// the page object of ui/looks/core.js) and marrowby-looks.css (each look's
// design tokens, then the component classes of ui/looks/components.css).
// The page's assembly serves them (scripts/assemble-page.js); nothing is kept
// in the tree but their sources.
//   node scripts/make-looks.js <outdir>   writes both files there
'use strict';
const fs = require('fs');
const path = require('path');

const ui = path.resolve(__dirname, '..', 'ui');
const { VERSION, HEAD, REST } = require(path.join(ui, 'looks', 'table.js'));

const HEAD_FIELDS = ['id', 'name', 'mood', 'theme', 'scene', 'knob', 'panel', 'texture', 'radius', 'depth', 'glow', 'layout',
  'logo', 'bg', 'text', 'accent', 'accent2', 'accent3'];
// The order of a look's 37 fields in the data object.
const FIELDS = ['id', 'name', 'mood', 'theme', 'scene', 'logo', 'knob', 'panel', 'texture', 'radius', 'depth', 'glow', 'layout',
  'bg', 'bgGrad', 'surface', 'surface2', 'border', 'text', 'textDim', 'accent', 'accent2', 'accent3', 'accentText', 'grad',
  'knobBody', 'knobTrack', 'ok', 'warn', 'danger', 'accentInk', 'accent2Ink', 'accent3Ink', 'okInk', 'warnInk', 'dangerInk', 'onGrad'];
const INK_OF = { accentInk: 'accent', accent2Ink: 'accent2', accent3Ink: 'accent3', okInk: 'ok', warnInk: 'warn', dangerInk: 'danger' };
const INK_MIN = 4.6;

function rgba(hex) {
  const h = hex.replace('#', '');
  const c = [0, 2, 4].map(i => parseInt(h.slice(i, i + 2), 16));
  return c.concat(h.length === 8 ? [parseInt(h.slice(6, 8), 16) / 255] : [1]);
}
function hex(c) { return '#' + c.slice(0, 3).map(v => v.toString(16).padStart(2, '0').toUpperCase()).join(''); }
function over(top, under) { const a = top[3]; return [0, 1, 2].map(i => Math.round(top[i] * a + under[i] * (1 - a))); }
function lum(c) {
  const ch = c.slice(0, 3).map(v => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4); });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
}
function ratio(a, b) { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); }
function mix(a, b, t) { return [0, 1, 2].map(i => Math.round(a[i] + (b[i] - a[i]) * t)); }

/** The surfaces text sits on in a look: its background, the gradient's stops and both surfaces laid over it. */
function surfacesOf(look) {
  const bg = rgba(look.bg);
  return [bg].concat(look.bgGrad.map(rgba), [over(rgba(look.surface), bg), over(rgba(look.surface2), bg)]);
}

/** A colour mixed towards the text colour in 5 % steps until it reads on every surface. */
function inkFor(colour, look) {
  const start = rgba(colour), text = rgba(look.text), surfaces = surfacesOf(look);
  for (let k = 0; k <= 20; k++) {
    const c = mix(start, text, k / 20);
    if (Math.min(...surfaces.map(s => ratio(c, s))) >= INK_MIN) return hex(c);
  }
  return look.text;
}

function buildLooks() {
  return HEAD.map(row => {
    const l = {};
    HEAD_FIELDS.forEach((f, i) => { l[f] = row[i]; });
    Object.assign(l, REST[l.id]);
    for (const [ink, raw] of Object.entries(INK_OF)) if (!l[ink]) l[ink] = inkFor(l[raw], l);
    const out = {};
    for (const f of FIELDS) {
      if (l[f] === undefined) throw new Error(l.id + ' has no ' + f);
      out[f] = l[f];
    }
    return { data: out, primary: l.primary };
  });
}

// ---- the style sheet ----

function css(hexColour) {
  const c = rgba(hexColour);
  return c[3] === 1 ? hexColour : 'rgba(' + c.slice(0, 3).join(',') + ',' + round(c[3], 3) + ')';
}
function alpha(hexColour, a) { return 'rgba(' + rgba(hexColour).slice(0, 3).join(',') + ',' + a + ')'; }
function round(v, d) { const k = Math.pow(10, d); return Math.round(v * k) / k; }
/** Rounds to a whole number, halves to even. */
function roundEven(v) { const f = Math.floor(v); const d = v - f; return d > 0.5 + 1e-9 ? f + 1 : d < 0.5 - 1e-9 ? f : (f % 2 === 0 ? f : f + 1); }
function stops(list) { return list.map((c, i) => css(c) + ' ' + round(i * 100 / (list.length - 1), 2) + '%').join(', '); }

function texture(l) {
  const a = l.accent, b = l.accent2, c = l.accent3;
  switch (l.texture) {
    case 'flow': return 'radial-gradient(120% 80% at 10% 0%, ' + alpha(a, 0.16) + ', transparent 60%), radial-gradient(90% 70% at 100% 100%, ' + alpha(c, 0.14) + ', transparent 60%)';
    case 'stars': return 'radial-gradient(1.5px 1.5px at 12% 22%, rgba(255,255,255,.55), transparent 60%), radial-gradient(1px 1px at 68% 14%, rgba(255,255,255,.5), transparent 60%), radial-gradient(1.5px 1.5px at 84% 62%, rgba(255,255,255,.4), transparent 60%), radial-gradient(1px 1px at 32% 78%, rgba(255,255,255,.45), transparent 60%), radial-gradient(80% 60% at 50% 0%, ' + alpha(a, 0.12) + ', transparent 70%)';
    case 'brushed': return 'repeating-linear-gradient(90deg, rgba(255,255,255,.02) 0 1px, transparent 1px 3px), linear-gradient(180deg, rgba(255,255,255,.04), transparent 40%)';
    case 'glow': return 'radial-gradient(60% 50% at 50% 0%, ' + alpha(a, 0.18) + ', transparent 70%), radial-gradient(40% 40% at 90% 90%, ' + alpha(c, 0.1) + ', transparent 70%)';
    case 'geometric': return 'linear-gradient(135deg, ' + alpha(a, 0.07) + ' 0 22%, transparent 22% 78%, ' + alpha(c, 0.07) + ' 78%)';
    case 'iridescent': return 'linear-gradient(120deg, ' + alpha(a, 0.1) + ', ' + alpha(b, 0.1) + ' 50%, ' + alpha(c, 0.1) + ')';
    case 'ink': return 'radial-gradient(40% 30% at 15% 80%, ' + alpha(b, 0.14) + ', transparent 70%), radial-gradient(35% 30% at 85% 20%, ' + alpha(a, 0.14) + ', transparent 70%)';
    case 'aurora': return 'radial-gradient(70% 40% at 30% 0%, ' + alpha(a, 0.2) + ', transparent 70%), radial-gradient(60% 40% at 80% 10%, ' + alpha(b, 0.16) + ', transparent 70%)';
    default: return 'none';
  }
}

function panel(l) {
  const s = css(l.surface);
  switch (l.panel) {
    case 'frosted': return 'linear-gradient(180deg, rgba(255,255,255,.35), rgba(255,255,255,0) 60%), ' + s;
    case 'glass': return 'linear-gradient(180deg, rgba(255,255,255,.05), rgba(255,255,255,0) 40%), ' + s;
    case 'metal': return 'repeating-linear-gradient(0deg, rgba(255,255,255,.018) 0 1px, transparent 1px 2px), linear-gradient(180deg, ' + css(l.surface2) + ', ' + s + ')';
    default: return s;
  }
}

function tokens(l, primary) {
  const light = l.theme === 'light';
  const d = l.depth;
  const shadow = '0 ' + Math.round(2 + 10 * d) + 'px ' + Math.round(6 + 24 * d) + 'px rgba(0,0,0,' + round(light ? 0.06 + 0.1 * d : 0.25 + 0.35 * d, 3) + ')'
    + (light ? '' : ', inset 0 1px 0 rgba(255,255,255,.06)');
  const glow = l.glow === 0 ? 'none' : '0 0 ' + roundEven(6 + 14 * l.glow) + 'px ' + alpha(l.accent, round(0.55 * l.glow, 3));
  const face = l.knob === 'pearl' ? ['#FFFFFF', l.knobBody[1]] : l.knobBody;
  const arc = { pearl: 5, ring: 3, metal: 3, outline: 2, glass: 4, matte: 5 }[l.knob];
  const lit = 'linear-gradient(180deg, rgba(255,255,255,.18), rgba(255,255,255,0) 50%), ';
  return [
    ['bg', l.bg], ['bg-grad', 'linear-gradient(160deg, ' + stops(l.bgGrad) + ')'], ['texture', texture(l)],
    ['surface', css(l.surface)], ['surface2', css(l.surface2)], ['border', css(l.border)], ['text', css(l.text)], ['text-dim', css(l.textDim)],
    ['panel', panel(l)], ['panel-shadow', shadow],
    ['blur', ({ frosted: 14, glass: 12 }[l.panel] || 0) + 'px'],
    ['accent', l.accent], ['accent2', l.accent2], ['accent3', l.accent3], ['accent-text', l.accentText],
    ['accent-soft', alpha(l.accent, light ? 0.16 : 0.2)],
    ['grad', 'linear-gradient(90deg, ' + stops(l.grad) + ')'], ['grad-v', 'linear-gradient(0deg, ' + stops(l.grad) + ')'],
    ['glow', glow],
    ['knob-face', 'radial-gradient(circle at 35% 30%, ' + face[0] + ', ' + face[1] + ' 72%)'],
    ['knob-shadow', '0 ' + round(2 + 4 * d, 1) + 'px ' + round(6 + 10 * d, 1) + 'px rgba(0,0,0,' + (light ? 0.18 : 0.55) + ')'],
    ['knob-arc', arc + 'px'], ['knob-pointer', l.knob === 'pearl' || l.knob === 'metal' ? 'var(--mb-accent)' : 'var(--mb-text)'],
    ['knob-track', l.knobTrack],
    ['ok', l.ok], ['warn', l.warn], ['danger', l.danger],
    ['accent-ink', l.accentInk], ['accent2-ink', l.accent2Ink], ['accent3-ink', l.accent3Ink],
    ['ok-ink', l.okInk], ['warn-ink', l.warnInk], ['danger-ink', l.dangerInk], ['on-grad', l.onGrad],
    ['primary-bg', lit + (primary === 'accent' ? l.accent : 'linear-gradient(90deg, ' + stops(l.grad) + ')')],
    ['radius', l.radius + 'px'], ['radius-sm', Math.round(0.55 * l.radius) + 'px'],
    ['focus', '0 0 0 2px ' + l.bg + ', 0 0 0 4px ' + l.accent]
  ];
}

function styleSheet(looks) {
  const head = '/* The maker\'s shared looks ' + VERSION + ': made by scripts/make-looks.js from ui/looks/table.js. */\n';
  const rules = looks.map(({ data, primary }) =>
    ':root[data-mb-look="' + data.id + '"] {\n' + tokens(data, primary).map(([k, v]) => '  --mb-' + k + ': ' + v + ';').join('\n') + '\n}');
  const components = fs.readFileSync(path.join(ui, 'looks', 'components.css'), 'utf8');
  return head + rules.join('\n') + '\n\n' + components;
}

function script(looks) {
  const data = { version: VERSION, looks: looks.map(l => l.data) };
  const core = fs.readFileSync(path.join(ui, 'looks', 'core.js'), 'utf8');
  return '// The maker\'s shared looks ' + VERSION + ': made by scripts/make-looks.js from ui/looks/table.js\n'
    + '// and ui/looks/core.js.\n'
    + 'var MBLooksData = ' + JSON.stringify(data, null, 1).replace(/\n\s*/g, ' ').replace(/\{ "id"/g, '\n  { "id"') + ';\n\n' + core;
}

/** The two served files, by name. */
function looksFiles() {
  const looks = buildLooks();
  return { 'marrowby-looks.css': styleSheet(looks), 'marrowby-looks.js': script(looks) };
}

function main() {
  const outDir = process.argv[2];
  if (!outDir) {
    console.error('usage: node scripts/make-looks.js <outdir>');
    process.exit(1);
  }
  fs.mkdirSync(outDir, { recursive: true });
  for (const [name, text] of Object.entries(looksFiles())) fs.writeFileSync(path.join(outDir, name), text);
}

if (require.main === module) main();
module.exports = { buildLooks, looksFiles, surfacesOf, ratio, rgba, roundEven, INK_MIN };
