/* Tarnwell's variation engine: a plain script defining one global,
   TarnwellEngine, also exported under a module loader. It keeps no state
   between calls and draws every random choice from a seeded generator. */
(function (root) {
  'use strict';
  const TarnwellEngine = {};

  // ---- noteVary ----
  // ---- end noteVary ----

  if (typeof module === 'object' && module && module.exports) module.exports = TarnwellEngine;
  root.TarnwellEngine = TarnwellEngine;
})(typeof globalThis !== 'undefined' ? globalThis : this);
