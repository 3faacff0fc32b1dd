// The engine for node (tests, benchmarks, tools): the same assembled script the
// page serves, run once in this process, so node runs exactly what the web view runs.
'use strict';
const vm = require('vm');
const { engineSource } = require('./assemble');

// On the wrapper's own line, so the script's line numbers are those of the served engine.js.
vm.runInThisContext('(function (module) {' + engineSource() + '\n})', { filename: 'engine.js' })(module);
