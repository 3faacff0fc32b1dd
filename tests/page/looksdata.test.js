// The shared looks' data and style sheet: written together from one table,
// every look complete, its tokens derived by the stated rules, its inks readable.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const os = require('os');
const { buildLooks, looksFiles, surfacesOf, ratio, rgba, roundEven, INK_MIN } = require('../../scripts/make-looks');

// The served files as the page's assembly makes them, loaded the way node loads a script.
const served = looksFiles();
const made = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-looks-'));
fs.writeFileSync(path.join(made, 'marrowby-looks.js'), served['marrowby-looks.js']);
const { MBLooksData } = require(path.join(made, 'marrowby-looks.js'));
const css = served['marrowby-looks.css'];

function rule(id) {
  const m = new RegExp(':root\\[data-mb-look="' + id + '"\\] \\{([^}]*)\\}').exec(css);
  assert.ok(m, 'a rule for ' + id);
  return Object.fromEntries(m[1].split(';').map(d => d.trim()).filter(Boolean).map(d => [d.slice(0, d.indexOf(':')).trim(), d.slice(d.indexOf(':') + 1).trim()]));
}

test('ten looks in picker order, each with its 37 fields, and 38 tokens apiece', () => {
  assert.equal(MBLooksData.version, '1.2.0');
  assert.deepEqual(MBLooksData.looks.map(l => l.id), ['organic-flow', 'spatial', 'hardware', 'minimal-mono', 'dark-glass',
    'geometric-bold', 'holographic', 'console', 'abstract-art', 'velvet-glow']);
  for (const l of MBLooksData.looks) {
    assert.equal(Object.keys(l).length, 37, l.id);
    for (const [k, v] of Object.entries(l)) assert.ok(v !== '' && v !== null && v !== undefined, l.id + '.' + k);
    assert.equal(Object.keys(rule(l.id)).length, 38, l.id);
  }
});

test('tokens follow the look: colours as rgba, glow, radii, blur and knob arcs', () => {
  const spatial = rule('spatial');
  assert.equal(spatial['--mb-surface'], 'rgba(11,18,34,0.902)');
  assert.equal(spatial['--mb-surface2'], '#111A30');
  // Glow 0.8: blur 6 + 11.2 rounds to 17; opacity 0.44.
  assert.equal(spatial['--mb-glow'], '0 0 17px rgba(34,211,255,0.44)');
  assert.equal(spatial['--mb-radius'], '14px');
  assert.equal(spatial['--mb-radius-sm'], '8px');
  assert.equal(spatial['--mb-blur'], '12px');
  assert.equal(spatial['--mb-knob-arc'], '3px');
  assert.equal(spatial['--mb-knob-pointer'], 'var(--mb-text)');
  assert.equal(spatial['--mb-accent-soft'], 'rgba(34,211,255,0.2)');
  assert.equal(rule('minimal-mono')['--mb-glow'], 'none');
  assert.equal(rule('organic-flow')['--mb-accent-soft'], 'rgba(46,104,219,0.16)');
  assert.equal(rule('organic-flow')['--mb-knob-pointer'], 'var(--mb-accent)');
  assert.equal(rule('hardware')['--mb-blur'], '0px');
  assert.deepEqual([0.5, 1.5, 2.5, 2.4, 2.6].map(roundEven), [0, 2, 2, 2, 3]);
});

test('the given inks stay, and every ink reads on its look\'s surfaces', () => {
  const flow = MBLooksData.looks.find(l => l.id === 'organic-flow');
  assert.equal(flow.accentInk, '#214A9B');
  for (const { data: l } of buildLooks()) {
    for (const ink of ['accentInk', 'accent2Ink', 'accent3Ink', 'okInk', 'warnInk', 'dangerInk']) {
      for (const s of surfacesOf(l)) {
        const r = ratio(rgba(l[ink]), s);
        assert.ok(r >= INK_MIN, l.id + '.' + ink + ' ' + l[ink] + ' is ' + r.toFixed(2));
      }
    }
  }
});

test('the looks module runs without a page: data and guide text', () => {
  const { MBLooks } = require(path.join(made, 'marrowby-looks.js'));
  assert.equal(MBLooks.look('spatial').theme, 'dark');
  assert.equal(MBLooks.look('tarnwell'), null);
  assert.match(MBLooks.guideHTML(), /^<h3>Looks<\/h3>/);
});
