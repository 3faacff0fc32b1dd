// A stand-in web worker for the Ideas page tests, installed before the page
// loads. Every posted job is recorded in window.__jobs; what the worker does
// with it is set by window.__workerMode:
//   'silent'  never answers
//   'one'     answers each job at once with one card (window.__oneCard, or a made-up one)
//   'manual'  answers only when the test calls window.__answer(id, res)
// and 'engine' (the default) runs the real engine, like worker.js.
'use strict';

function fakeWorkerSource(mode) {
  return `(() => {
  window.__workerMode = ${JSON.stringify(mode || 'engine')};
  window.__jobs = [];
  const workers = [];
  window.__answer = (id, res) => { for (const w of workers) if (w.onmessage) w.onmessage({ data: { id, res } }); };
  window.__fail = (id, error) => { for (const w of workers) if (w.onmessage) w.onmessage({ data: { id, error } }); };
  window.Worker = class {
    constructor(url) { this.url = url; this.terminated = false; workers.push(this); }
    postMessage(job) {
      const copy = JSON.parse(JSON.stringify(job));
      window.__jobs.push(copy);
      const mode = window.__workerMode;
      const reply = res => setTimeout(() => { if (!this.terminated && this.onmessage) this.onmessage({ data: { id: copy.id, res } }); }, 0);
      if (mode === 'one') {
        const card = window.__oneCard || { id: 'new', seed: 7, style: 'groove', idiom: null, section: 'all', amount: 0.65,
          name: 'Fresh', notes: [{ s: 0, l: 2, m: 40, v: 0.9 }, { s: 8, l: 2, m: 43, v: 0.8 }], score: 1, parts: { sim: 0.5 }, why: 'new', fill: false };
        reply({ variations: [card], notice: null });
      } else if (mode === 'engine') {
        reply(copy.fn === 'writeCards' ? TarnwellEngine.writeCards(copy.opts) : TarnwellEngine.generate(copy.orig, copy.opts));
      }
    }
    terminate() { this.terminated = true; }
  };
})();`;
}

/**
 * Page source that makes Math.random a seeded generator (mulberry32), so the
 * seeds the page picks, and so the engine's cards, are the same on every run.
 */
function seededRandomSource(seed) {
  return `(() => {
  let a = ${(seed >>> 0) || 1};
  Math.random = () => {
    a = (a + 0x6D2B79F5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
})();`;
}

/** A made-up card with a name and notes. */
function card(name, extra) {
  return Object.assign({ id: name, seed: 1, style: 'groove', idiom: null, section: 'all', amount: 0.65, name,
    notes: [{ s: 0, l: 2, m: 33, v: 0.85 }, { s: 4, l: 2, m: 36, v: 0.85 }], score: 1, parts: { sim: 0.6 }, why: 'because', fill: false }, extra);
}

module.exports = { fakeWorkerSource, seededRandomSource, card };
