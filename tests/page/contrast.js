// Contrast computed apart from the page's own code: the readable-text rule
// checked on the page's computed tokens.
'use strict';
const assert = require('node:assert/strict');

function rgb(text) {
  const t = text.trim();
  let m = /^#([0-9a-f]{6})/i.exec(t);
  if (m) return [0, 2, 4].map(i => parseInt(m[1].slice(i, i + 2), 16));
  m = /^#([0-9a-f]{3})$/i.exec(t);
  if (m) return [0, 1, 2].map(i => parseInt(m[1][i] + m[1][i], 16));
  m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(t);
  if (m) return [+m[1], +m[2], +m[3]];
  throw new Error('not a colour: ' + text);
}
function lum(c) {
  const [r, g, b] = c.map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function ratio(a, b) { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); }
function mix(a, b, t) { return a.map((v, i) => Math.round(v + (b[i] - v) * t)); }

const INK_TOKENS = ['accent-ink', 'accent2-ink', 'accent3-ink', 'warn-ink', 'bad-ink', 'ok-ink', 'dim-ink', 'kick-ink'];
const READ = ['bg', 'panel', 'panel2', 'panel3', 'recess', 'accent', 'muted', ...INK_TOKENS];

async function appliedTokens(page) {
  return page.evaluate(names => {
    const cs = getComputedStyle(document.documentElement);
    return Object.fromEntries(names.map(n => [n, cs.getPropertyValue('--' + n).trim()]));
  }, READ);
}

/** Every ink on every surface (with the three accent tints unless `plainOnly`), and muted on the plain surfaces. */
function checkReadable(tok, what, plainOnly) {
  const plain = ['bg', 'panel', 'panel2', 'panel3', 'recess'].map(n => rgb(tok[n]));
  const accent = rgb(tok.accent);
  const tints = plainOnly ? [] : [mix(rgb(tok.panel3), accent, 0.30), mix(rgb(tok.panel2), accent, 0.22), mix(rgb(tok.panel), accent, 0.22)];
  for (const ink of INK_TOKENS) {
    for (const s of plain.concat(tints)) {
      const r = ratio(rgb(tok[ink]), s);
      assert.ok(r >= 4.6 - 1e-9, what + ': --' + ink + ' ' + tok[ink] + ' on ' + s + ' is ' + r.toFixed(2));
    }
  }
  for (const s of plain) {
    const r = ratio(rgb(tok.muted), s);
    assert.ok(r >= 4.6 - 1e-9, what + ': --muted ' + tok.muted + ' on ' + s + ' is ' + r.toFixed(2));
  }
}

module.exports = { rgb, lum, ratio, mix, checkReadable, appliedTokens, INK_TOKENS };
