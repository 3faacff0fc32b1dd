// The Sound page's rules on the page alone (the in-page stand-in answers for the plug-in):
// captured values from a fresh or a restored analysis, value texts and the empty state.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, initMsg } = require('./pageEnv');
const { rgb } = require('./contrast');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

function analysis(stats) {
  return {
    notes: [{ t0: 0.1, t1: 0.5, mf: 40, m: 40, db: -6, slide: false, trans: 0 }], midi: [40, 40], hopS: 0.01,
    key: { root: 4, minor: true, fit: 0.8, alt: { root: 7, minor: false } }, bpm: 100, dur: 1, truncated: false,
    profile: Array.from({ length: 33 }, (_, h) => h ? 1 / h : 0), early: Array(33).fill(0), peaks: [], onsets: 1,
    stats: Object.assign({ attack: 0.01, sustain: 0.6, decay: 0.1, release: 0.02, glide: null, legato: 0.8, slideRate: 0,
      octRate: 0, density: 0.4, cutMult: 8, envAmt: 0.5, centroid: 2, earlyCentroid: 1.76, oddEven: 1, hMax: 10, harmFrames: 1 }, stats)
  };
}

test('a restored analysis with a stored cap marks the captured values and changes no parameter', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ analysis: analysis(), fresh: false, stemName: 'Bass.wav', cap: { cut: 5, atk: 0.03 } }));
    const r = await env.page.evaluate(() => ({ cut: CAP.cut, atk: CAP.atk, sus: CAP.sus, name: A.name, label: $('#srcName').textContent }));
    assert.deepEqual(r, { cut: 5, atk: 0.03, sus: 0.65, name: 'Bass.wav', label: 'Bass.wav' });
    const sent = (await env.bridge.sent()).map(m => m.type);
    assert.ok(!sent.includes('param') && !sent.includes('cap'), sent.join(','));
  } finally { await env.close(); }
});

test('a fresh analysis sets the knobs; a statistic of null leaves its default; a stem other than the demo is toasted', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({}));
    await env.bridge.clear();
    await env.bridge.native({ type: 'analysis', analysis: analysis({ attack: null }), fresh: true, stemName: 'My bass.wav' });
    const r = await env.page.evaluate(() => ({ atk: CAP.atk, cut: CAP.cut, dec: CAP.dec, fdec: CAP.fdec, pick: CAP.pick, depth: CAP.depth,
      toast: $('#toast').textContent, pluck: $$('#sndStats .snd-tile')[7].querySelector('.t-v').textContent }));
    assert.equal(r.atk, 0.004);
    assert.equal(r.cut, 8);
    assert.ok(Math.abs(r.dec - 0.3) < 1e-9 && Math.abs(r.fdec - 0.24) < 1e-9 && Math.abs(r.pick - 0.35) < 1e-9, JSON.stringify(r));
    assert.equal(r.depth, 0);
    assert.match(r.toast, /Sound captured from My bass\.wav\./);
    assert.equal(r.pluck, '−12%', 'a negative change keeps one sign');
    const params = await env.bridge.sent('param');
    assert.ok(params.some(p => p.id === 'cut' && p.v === 8));
    assert.ok(!params.some(p => p.id === 'depth' || p.id === 'mids' || p.id === 'duck'));
    assert.equal((await env.bridge.sent('cap')).length, 1);
  } finally { await env.close(); }
});

test('knob value texts', async () => {
  const env = await openPage(browser);
  try {
    const r = await env.page.evaluate(() => [
      KNOB_BY_ID.tilt.fmt(0.25), KNOB_BY_ID.tilt.fmt(-0.5), KNOB_BY_ID.tilt.fmt(0), KNOB_BY_ID.atk.fmt(0.004),
      KNOB_BY_ID.dec.fmt(1.5), KNOB_BY_ID.mids.fmt(0.005), KNOB_BY_ID.mids.fmt(0.5), KNOB_BY_ID.depth.fmt(-0.3),
      KNOB_BY_ID.depth.fmt(0.01), KNOB_BY_ID.human.fmt(6), KNOB_BY_ID.cut.fmt(16), KNOB_BY_ID.detune.fmt(0.5)]);
    assert.deepEqual(r, ['+0.25', '−0.50', '0.00', '4 ms', '1.50 s', 'off', '−4.5 dB', 'back 30', 'middle', '±6%', '×16.0', '13 ct']);
  } finally { await env.close(); }
});

test('every synth knob redraws in the new look\'s colours when the look is changed from the Look menu', async () => {
  const env = await openPage(browser);
  try {
    await env.bridge.native(initMsg({ skin: 'clean' }));
    await env.page.click('.tab[data-page="sound"]');
    /** Each knob's track colour where neither its value arc nor its captured tick is drawn, and the look's --line2. */
    const tracks = () => env.page.evaluate(() => {
      const out = [];
      for (const k of KNOBS) {
        const c = $('#knob-' + k.id), n = knobNorm(k, P[k.id]), cap = knobNorm(k, CAP[k.id]);
        const from = k.min < 0 && k.max > 0 ? knobNorm(k, 0) : 0;
        const lo = Math.min(from, n) - 0.06, hi = Math.max(from, n) + 0.06;
        const t = [0.03, 0.5, 0.97, 0.25, 0.75].find(x => (x < lo || x > hi) && Math.abs(x - cap) > 0.06);
        if (t === undefined) continue;
        const a = Math.PI * 0.75 + Math.PI * 1.5 * t, k46 = c.width / 46;
        const px = c.getContext('2d').getImageData(Math.round((23 + Math.cos(a) * 18) * k46), Math.round((23 + Math.sin(a) * 18) * k46), 1, 1).data;
        out.push([k.id, Array.from(px.slice(0, 3))]);
      }
      return { out, line2: getComputedStyle(document.documentElement).getPropertyValue('--line2').trim() };
    });
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);
    const check = (r, what) => {
      const want = rgb(r.line2);
      assert.ok(r.out.length >= 18, what + ': ' + r.out.length + ' knobs measured');
      for (const [id, px] of r.out) assert.ok(near(px, want), what + ': knob ' + id + ' draws its track in ' + px + ', the look\'s is ' + want);
    };
    check(await tracks(), 'clean');
    await env.page.click('#bMore');
    await env.page.click('#bLook');
    await env.page.click('.menu .menu-item:has-text("Night")');
    await env.page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await env.page.evaluate(() => document.documentElement.getAttribute('data-skin')), 'nexus');
    check(await tracks(), 'Night');
  } finally { await env.close(); }
});
