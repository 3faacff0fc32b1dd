'use strict';
// Loads page source files that hold only declarations into one context, as the page's one
// script holds them, so node can test the page's pure parts directly.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function loadPageFiles(names, globals) {
  const ctx = vm.createContext(Object.assign({}, globals || {}));
  const text = names.map((n) => fs.readFileSync(path.join(__dirname, '../../ui/page', n), 'utf8')).join('\n');
  // Top-level const and function declarations become readable through one returned object.
  const exported = [...text.matchAll(/^(?:const|let|function)\s+([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
  vm.runInContext("'use strict';\n" + text + '\n;globalThis.__page = {' + exported.join(',') + '};', ctx);
  return ctx.__page;
}

module.exports = { loadPageFiles };
