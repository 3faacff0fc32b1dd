/* Tarnwell's engine worker: loads the variation engine and answers generation jobs in the order
   they arrive, one reply per job with the job's id. It keeps nothing between jobs. */
(function (self) {
  'use strict';
  if (typeof self.TarnwellEngine === 'undefined' && typeof importScripts === 'function') importScripts('engine.js');
  self.onmessage = function (ev) {
    const job = (ev && ev.data) || {};
    let reply;
    try {
      reply = { id: job.id, res: self.TarnwellEngine.generate(job.orig, job.opts) };
    } catch (e) {
      reply = { id: job.id, error: e && typeof e.message === 'string' ? e.message : String(e) };
    }
    self.postMessage(reply);
  };
})(self);
