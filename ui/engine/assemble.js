// Assembles the engine's modules (this folder, in the order of order.txt) into
// the one script the page, its worker and every test run: the modules share one
// strict-mode scope inside the wrapper below, as the page's own files share one.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const dir = __dirname;
/** The files of this folder that are not modules of the engine. */
const TOOLS = ['assemble.js', 'index.js'];

const HEAD = `/* Tarnwell's variation engine: a plain script defining one global,
   TarnwellEngine, also exported under a module loader. It keeps no state
   between calls and draws every random choice from a seeded generator, so a
   card's seed and its options rebuild it exactly. Nothing here depends on the
   JavaScript engine's sort algorithm or its floating-point library: sorting,
   exp and log are our own, so V8 and JavaScriptCore give the same cards.
   Assembled from the modules of ui/engine/; edit those, not this file. */
(function (root) {
  'use strict';
  const TarnwellEngine = {};
`;

const TAIL = `
  if (typeof module === 'object' && module && module.exports) module.exports = TarnwellEngine;
  root.TarnwellEngine = TarnwellEngine;
})(typeof globalThis !== 'undefined' ? globalThis : this);
`;

/** The module file names in assembly order (blank lines and # comments skipped), from `from` (this folder). */
function engineModules(from = dir) {
  const names = fs.readFileSync(path.join(from, 'order.txt'), 'utf8').split(/\r?\n/)
    .map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
  const seen = new Set();
  for (const n of names) {
    if (seen.has(n)) throw new Error('ui/engine/order.txt lists ' + n + ' twice');
    seen.add(n);
    if (!/^[\w-]+\.js$/.test(n) || TOOLS.includes(n)) throw new Error('ui/engine/order.txt: not an engine module: ' + n);
    if (!fs.existsSync(path.join(from, n))) throw new Error('ui/engine/order.txt lists ' + n + ', which does not exist');
  }
  // A module left out of the list would vanish from the engine without a word.
  for (const f of fs.readdirSync(from)) {
    if (/\.js$/.test(f) && !TOOLS.includes(f) && !seen.has(f)) throw new Error('ui/engine/' + f + ' is not listed in ui/engine/order.txt');
  }
  return names;
}

/** The assembled engine script. Each module must compile on its own, so a fault names its file. */
function engineSource(from = dir) {
  const parts = [];
  for (const name of engineModules(from)) {
    const text = fs.readFileSync(path.join(from, name), 'utf8').replace(/\s+$/, '');
    try {
      new vm.Script(text, { filename: 'ui/engine/' + name });
    } catch (e) {
      throw new Error('ui/engine/' + name + ' does not compile: ' + e.message);
    }
    parts.push('  /* ---- ' + name + ' ---- */\n' + text + '\n');
  }
  return HEAD + parts.join('\n') + TAIL;
}

module.exports = { engineSource, engineModules, dir };
