// Helpers for the piano-roll tests: a page opened on a saved project with a
// stand-in worker, and real pointer events aimed at steps and pitches of the
// roll as it was last drawn.
'use strict';
const { openPage, initMsg } = require('./pageEnv');
const { fakeWorkerSource, seededRandomSource } = require('./ideasEnv');

const note = (s, l, m, extra) => Object.assign({ s, l, m, v: 0.85 }, extra);

/** The page on a saved project (`studio` adds to a 4-bar one), its worker answering with one card. */
async function openRoll(browser, studio, options) {
  const env = await openPage(browser, Object.assign({
    before: async p => {
      await p.addInitScript(seededRandomSource(3));
      await p.addInitScript(fakeWorkerSource('one'));
    }
  }, options));
  await env.bridge.native(initMsg({ studio: Object.assign({ bars: 4, original: [], ranking: 'composer', view: 'original' }, studio) }));
  await env.page.evaluate(() => document.fonts.ready);
  // Every toast in order: a generation's own message may follow the one a test looks for.
  await env.page.evaluate(() => { window.__toasts = []; const t = window.toast; window.toast = text => { window.__toasts.push(String(text)); t(text); }; });
  await env.page.evaluate(() => drawRoll());
  return env;
}

/** The client point of a step (fractional) and a pitch row (its middle), or a lane given by its name. */
async function at(env, s, m) {
  return env.page.evaluate(([s, m]) => {
    const cv = $('#roll');
    const r = cv.getBoundingClientRect();
    const k = r.width / cv.clientWidth;
    const y = typeof m === 'number' ? rowY(rollG, m) + rollG.rowH / 2
      : m === 'ruler' ? rollG.top / 2 : m === 'kick' ? rollG.kickTop + 10 : m === 'velBottom' ? rollG.kickTop - 1 : rollG.velTop + 2;
    return { x: r.left + stepX(rollG, s) * k, y: r.top + y * k };
  }, [s, m]);
}

async function press(env, s, m, opts) {
  const p = await at(env, s, m);
  await env.page.mouse.move(p.x, p.y);
  await env.page.mouse.down(opts);
}
async function moveTo(env, s, m) { const p = await at(env, s, m); await env.page.mouse.move(p.x, p.y, { steps: 4 }); }
async function release(env, opts) { await env.page.mouse.up(opts); }
async function clickAt(env, s, m, opts) { const p = await at(env, s, m); await env.page.mouse.click(p.x, p.y, opts); }

const line = env => env.page.evaluate(() => S.original.map(n => [n.s, n.l, n.m]));

module.exports = { openRoll, at, press, moveTo, release, clickAt, line, note, initMsg };
