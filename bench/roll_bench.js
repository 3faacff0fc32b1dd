'use strict';
// The piano roll in Chromium: the time to redraw the whole roll for a 32-bar line of 500 notes
// with a card over it (whole and zoomed to 4 bars), and, while a note is dragged with real
// pointer moves, from the move to the roll drawn (in the handler) and to the next frame.
// Prints figures only; it never fails on time. Aim: all under one 60 Hz frame (16.7 ms).
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const root = path.join(__dirname, '..');
// The page is assembled into a temporary folder of its own, removed when the bench ends.
let ownPageDir = null;
if (!process.env.TW_PAGE_DIR) {
  ownPageDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-bench-page-'));
  process.env.TW_PAGE_DIR = ownPageDir;
  process.on('exit', () => fs.rmSync(ownPageDir, { recursive: true, force: true }));
  execFileSync(process.execPath, [path.join(root, 'scripts', 'assemble-page.js'), ownPageDir], { stdio: 'ignore' });
}
const { launch, openPage, initMsg } = require(path.join(root, 'tests', 'page', 'pageEnv'));

function line(n, bars) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const s = Math.floor(i * bars * 16 / n);
    out.push({ s, l: 1, m: 28 + ((i * 7) % 24), v: 0.4 + (i % 6) / 10, sl: i % 11 === 5, gh: i % 9 === 4 });
  }
  return out;
}

const stats = t => { const a = t.slice().sort((x, y) => x - y); return { med: a[Math.floor(a.length / 2)], p95: a[Math.floor(a.length * 0.95)], max: a[a.length - 1] }; };
const f = x => x.toFixed(2).padStart(8);

(async () => {
  const browser = await launch();
  const rows = [];
  try {
    for (const skin of ['clean', 'navy']) {
      const env = await openPage(browser, {});
      const orig = line(500, 32);
      const card = { id: 'c', seed: 1, style: 'groove', name: 'Busy', notes: orig.map(n => Object.assign({}, n, { m: n.m + 2 })), parts: { sim: 0.5 }, why: '' };
      await env.bridge.native(initMsg({ skin, studio: { bars: 32, original: orig, variations: [card], selected: 0, view: 'both', ranking: 'composer' } }));
      await env.page.evaluate(() => document.fonts.ready);
      for (const zoom of [0, 4]) {
        const t = await env.page.evaluate(z => {
          S.zoom = z; S.viewStart = 0; drawRoll();
          const out = [];
          for (let i = 0; i < 60; i++) { const t0 = performance.now(); drawRoll(); out.push(performance.now() - t0); }
          return out;
        }, zoom);
        rows.push(['redraw, ' + (zoom ? 'zoomed to 4 bars' : 'whole loop'), skin, stats(t)]);
      }
      await env.page.evaluate(() => {
        S.zoom = 0; S.view = 'original'; drawRoll();
        window.__moves = []; window.__frames = [];
        const cv = $('#roll');
        document.addEventListener('pointermove', e => { window.__t0 = performance.now(); }, true);
        window.addEventListener('pointermove', () => {
          const t0 = window.__t0;
          window.__moves.push(performance.now() - t0);
          requestAnimationFrame(() => window.__frames.push(performance.now() - t0));
        });
        return cv;
      });
      const n = await env.page.evaluate(() => { const x = S.original[250]; return [x.s, x.m]; });
      const pt = await env.page.evaluate(([s, m]) => { const cv = $('#roll'), r = cv.getBoundingClientRect(), k = r.width / cv.clientWidth; return [r.left + (stepX(rollG, s) + 0.5) * k, r.top + (rowY(rollG, m) + rollG.rowH / 2) * k, rollG.stepW * k, rollG.rowH * k]; }, n);
      await env.page.mouse.move(pt[0], pt[1]);
      await env.page.mouse.down();
      for (let i = 1; i <= 80; i++) await env.page.mouse.move(pt[0] + (i % 20) * pt[2] * 0.7, pt[1] + ((i % 7) - 3) * pt[3]);
      await env.page.mouse.up();
      await env.page.waitForTimeout(100);
      const m = await env.page.evaluate(() => [window.__moves, window.__frames]);
      rows.push(['drag: move to roll drawn', skin, stats(m[0])]);
      rows.push(['drag: move to next frame', skin, stats(m[1])]);
      await env.close();
    }
  } finally { await browser.close(); }
  console.log('Piano roll in Chromium: ms, 32 bars, 500 notes and a card over them; aim < 16.7 ms (one 60 Hz frame)');
  console.log('what                              skin       median      p95      max');
  for (const [what, skin, s] of rows) console.log(what.padEnd(34) + skin.padEnd(7) + f(s.med) + ' ' + f(s.p95) + ' ' + f(s.max));
})().catch(e => { console.error('roll bench: ' + e.message); process.exit(1); });
