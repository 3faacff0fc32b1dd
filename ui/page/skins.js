// ---- skins, readable coloured text, HD shading and the Look menu ----

/** The page's own colour schemes, in menu order. */
const SKINS = [
  { id: 'clean', label: 'Clean (default)' },
  { id: 'clean-dark', label: 'Clean dark' },
  { id: 'navy', label: 'Tarnwell navy (1.3 look)' },
  { id: 'studio', label: 'Marrowby Studio (warm amber)' },
  { id: 'black-yellow', label: 'Black and yellow' },
  { id: 'nexus', label: 'Night' },
  { id: 'ember', label: 'Ember' },
  { id: 'light', label: 'Day' },
  { id: 'marrowby', label: 'Marrowby' },
  { id: 'marrowby-light', label: 'Marrowby Light' },
  { id: 'future', label: 'Future' },
  { id: 'titanium', label: 'Titanium Studio' },
  { id: 'sampler', label: '90s Sampler' },
  { id: 'chrome', label: 'Liquid Chrome' },
  { id: 'whitelab', label: 'White Lab' },
  { id: 'emerald', label: 'Midnight Emerald' },
  { id: 'brutalist', label: 'Neo-Brutalist' },
  { id: 'vaporwave', label: 'Vaporwave' },
  { id: 'tape', label: 'Tape Studio' },
  { id: 'contrast', label: 'High Contrast' },
  // The automatic skin follows the system's light or dark mode, and says which system.
  { id: 'auto', get label() { return 'Match ' + systemWords().system + ' (Night / Day)'; } }
];
const SKIN_IDS = SKINS.map(s => s.id);
const LIGHT_SKINS = ['clean', 'light', 'marrowby-light', 'whitelab', 'brutalist'];

/** The chosen skin (what the project saves), the one applied, and the HD shading. */
let skin = 'clean';
let appliedSkin = 'clean';
let hdOn = true;

const INK_MIN = 4.6;

function systemDark() {
  return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
}

/** True while one of the maker's shared looks is on. */
function sharedLookOn() {
  if (typeof MBLooks === 'object' && MBLooks && typeof MBLooks.look === 'function') return MBLooks.look() !== null;
  return document.documentElement.hasAttribute('data-mb-look');
}

function isLightSkin() {
  const root = document.documentElement;
  if (root.hasAttribute('data-mb-look')) return root.getAttribute('data-mb-theme') === 'light';
  return LIGHT_SKINS.includes(appliedSkin);
}

function redrawCanvasesSoon() {
  requestAnimationFrame(() => {
    later('drawRoll'); later('drawCards'); later('drawSource'); later('drawTone'); later('drawAmtKnob'); later('drawKnobs');
  });
}

/**
 * Applies a skin id, optionally followed by "|flat". tell: true for a choice
 * by hand, "keep-hd" (HD switched on by hand), "hd-off" (flat chosen by
 * hand), false when applying a stored value.
 */
function setSkin(value, tell) {
  let v = typeof value === 'string' ? value : '';
  if (v.endsWith('|flat')) { v = v.slice(0, -5); hdOn = false; }
  else if (tell === 'hd-off') hdOn = false;
  else if (tell === 'keep-hd') hdOn = true;
  const byHand = tell === true || tell === 'keep-hd' || tell === 'hd-off';
  // "wennet" is the processor's default value from before the page had skins.
  if (v === 'wennet' || !SKIN_IDS.includes(v)) v = 'clean';
  skin = v;
  appliedSkin = v === 'auto' ? (systemDark() ? 'clean-dark' : 'clean') : v;
  if (byHand && sharedLookOn() && typeof MBLooks === 'object' && typeof MBLooks.apply === 'function') {
    MBLooks.apply('tarnwell');
  }
  const root = document.documentElement;
  if (root.hasAttribute('data-mb-look') || appliedSkin === 'navy') root.removeAttribute('data-skin');
  else root.setAttribute('data-skin', appliedSkin);
  // The clean skins are always flat.
  if (!hdOn || appliedSkin.startsWith('clean')) root.setAttribute('data-hd', 'off');
  else root.removeAttribute('data-hd');
  if (byHand) send({ type: 'skin', v: skin + (hdOn ? '' : '|flat') });
  setInks();
  redrawCanvasesSoon();
}

/** A colour token as [r, g, b], or null when it is not a colour we read. */
function parseColor(text) {
  const t = String(text || '').trim();
  let m = /^#([0-9a-f]{3,4})$/i.exec(t);
  if (m) return [0, 1, 2].map(i => parseInt(m[1][i] + m[1][i], 16));
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(t);
  if (m) return [0, 2, 4].map(i => parseInt(m[1].slice(i, i + 2), 16));
  m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(t);
  if (m) return [1, 2, 3].map(i => Math.round(+m[i]));
  return null;
}

function luminance(c) {
  const ch = c.map(v => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
}

function contrast(a, b) {
  const la = luminance(a), lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function mixColor(a, b, t) { return a.map((v, i) => Math.round(v + (b[i] - v) * t)); }

function rgbText(c) { return 'rgb(' + c[0] + ',' + c[1] + ',' + c[2] + ')'; }

function lowestContrast(c, surfaces) { return Math.min(...surfaces.map(s => contrast(c, s))); }

/** Mixes a colour towards the text colour in 5 % steps until it reads on every surface. */
function readableOn(start, fg, surfaces) {
  let k = 0, c = start;
  while (lowestContrast(c, surfaces) < INK_MIN && k < 20) {
    k += 1;
    c = mixColor(start, fg, Math.min(1, k / 20));
  }
  return k ? c : null;
}

const INKS = [
  ['accent', 'accent-ink', 'accent-ink'], ['accent2', 'accent2-ink', 'accent2-ink'],
  ['accent3', 'accent3-ink', 'accent3-ink'], ['warn', 'warn-ink', 'warn-ink'],
  ['bad', 'bad-ink', 'danger-ink'], ['ok', 'ok-ink', 'ok-ink'], ['dim', 'dim-ink', null], ['kick', 'kick-ink', null]
];

/** Recomputes the readable text colours for the applied skin or shared look. */
function setInks() {
  const root = document.documentElement;
  for (const [, ink] of INKS) root.style.removeProperty('--' + ink);
  root.style.removeProperty('--muted');
  root.style.removeProperty('--accent-fill');
  const cs = getComputedStyle(root);
  const tok = name => parseColor(cs.getPropertyValue('--' + name));
  const fg = tok('fg'), accent = tok('accent');
  if (!fg || !accent) return;
  const plain = ['bg', 'panel', 'panel2', 'panel3', 'recess'].map(tok).filter(Boolean);
  const p = tok('panel') || plain[0], p2 = tok('panel2') || p, p3 = tok('panel3') || p2;
  const tinted = plain.concat([mixColor(p3, accent, 0.30), mixColor(p2, accent, 0.22), mixColor(p, accent, 0.22)]);
  const look = root.hasAttribute('data-mb-look');
  for (const [raw, ink, lookInk] of INKS) {
    const start = (look && lookInk && tok('mb-' + lookInk)) || tok(raw);
    if (!start) continue;
    const c = readableOn(start, fg, tinted);
    if (c) root.style.setProperty('--' + ink, rgbText(c));
  }
  const muted = tok('muted');
  if (muted) {
    const c = readableOn(muted, fg, plain);
    if (c) root.style.setProperty('--muted', rgbText(c));
  }
  // The filled Generate button keeps its text colour; its fill darkens or lightens.
  const on = tok('on-accent');
  if (on) {
    const toward = luminance(on) > 0.5 ? [0, 0, 0] : [255, 255, 255];
    const reads = f => contrast(on, f) >= INK_MIN && contrast(on, mixColor(f, [255, 255, 255], 0.3)) >= INK_MIN;
    let k = 0, fill = accent;
    while (!reads(fill) && k < 20) { k += 1; fill = mixColor(accent, toward, k * 0.04); }
    if (k) root.style.setProperty('--accent-fill', rgbText(fill));
  }
  later('playheadColorsChanged');
}

function watchSkinAttributes() {
  new MutationObserver(setInks).observe(document.documentElement,
    { attributes: true, attributeFilter: ['data-skin', 'data-mb-look', 'data-hd'] });
  if (window.matchMedia) {
    const mq = window.matchMedia('(prefers-color-scheme: dark)');
    const again = () => { if (skin === 'auto') setSkin('auto' + (hdOn ? '' : '|flat'), false); };
    if (mq.addEventListener) mq.addEventListener('change', again);
  }
}

/** Marks the current choice of a menu. */
function marked(on, text) { return (on ? '● ' : '') + text; }

/** The Look menu: every skin, the HD pair, the view pair, shared looks and updates. */
function lookMenu() {
  const b = $('#bLook');
  const r = b ? b.getBoundingClientRect() : { left: 200, bottom: 60 };
  const simpleNow = !!S.simple;
  const items = SKINS.map(s => ({
    t: marked(s.id === skin, s.label),
    f: () => {
      setSkin(s.id, true);
      const sel = $('#setSkin');
      if (sel) sel.value = s.id;
    }
  }));
  items.push('-',
    { t: marked(hdOn, 'HD 3D surfaces'), s: 'Lit buttons, cards and notes with depth (1.0.2)', f: () => setSkin(skin, 'keep-hd') },
    { t: marked(!hdOn, 'Flat (as 1.0.1)'), s: 'The look before the HD pass', f: () => setSkin(skin, 'hd-off') },
    { t: marked(simpleNow, 'Simple view'), s: 'Settings folded into one line', f: () => later('setSimple', true, true) },
    { t: marked(!simpleNow, 'Full view'), s: 'Every setting shown (default)', f: () => later('setSimple', false, true) },
    { t: marked(sharedLookOn(), 'Marrowby looks…'), s: 'Ten shared looks in Settings › Look (remembered on ' + systemWords().thisComputer + ')', f: () => later('openSettings') },
    { t: 'Check for updates…', s: 'Asks the Marrowby site whether a newer Tarnwell is out',
      f: () => { if (typeof MarrowbyUpdate === 'object' && MarrowbyUpdate && MarrowbyUpdate.check) MarrowbyUpdate.check(); } });
  const menu = showMenu(items, r.left - 120 * appScale, r.bottom);
  // Opened from the More pop-up, it sits beside the pop-up rather than over it.
  const pop = $('#morePop');
  if (b && pop && !pop.hidden) placeBeside(menu, pop, r.top);
  return menu;
}
