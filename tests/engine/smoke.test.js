'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

test('the engine loads under a module loader and as a plain script', () => {
  const E = require(path.join(__dirname, '../../ui/engine'));
  assert.strictEqual(typeof E, 'object');
  assert.strictEqual(globalThis.TarnwellEngine, E);
});
