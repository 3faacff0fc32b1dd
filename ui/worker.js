/* Tarnwell's engine worker: loads the variation engine and answers jobs in the order they arrive,
   one reply per job with the job's id. A job names its work in `fn` (generation when it names
   none): the calls that run several generations at once. It keeps nothing between jobs. */
(function (self) {
  'use strict';
  if (typeof self.TarnwellEngine === 'undefined' && typeof importScripts === 'function') importScripts('engine.js');
  const JOBS = {
    generate: (E, job) => E.generate(job.orig, job.opts),
    writeCards: (E, job) => E.writeCards(job.opts),
    fillLine: (E, job) => E.fillLine(job.orig, job.opts),
  };
  self.onmessage = function (ev) {
    const job = (ev && ev.data) || {};
    const fn = job.fn === undefined ? 'generate' : job.fn;
    let reply;
    try {
      if (typeof fn !== 'string' || !Object.prototype.hasOwnProperty.call(JOBS, fn)) throw new Error('unknown engine job: ' + String(fn));
      reply = { id: job.id, res: JOBS[fn](self.TarnwellEngine, job) };
    } catch (e) {
      reply = { id: job.id, error: e && typeof e.message === 'string' ? e.message : String(e) };
    }
    self.postMessage(reply);
  };
})(self);
