'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { E } = require('./fixtures');
const digest = require('./digest');

const ENGINE = path.join(__dirname, '../../ui/engine.js');
const DIGEST = path.join(__dirname, 'digest.js');

function findJsc() {
  for (const p of [process.env.JSC, '/usr/bin/jsc', '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/jsc', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.0/jsc']) {
    if (p && fs.existsSync(p)) return p;
  }
  return null;
}

test('the same seeds give the same results twice in one run', () => {
  assert.deepStrictEqual(digest(E), digest(E));
});

const jsc = findJsc();
test('JavaScriptCore gives the same digest as node', { skip: jsc ? false : 'jsc (JavaScriptCore, package libjavascriptcoregtk-4.0-bin) is not installed' }, () => {
  const out = execFileSync(jsc, [DIGEST, '--', ENGINE], { encoding: 'utf8', timeout: 120000 }).trim().split('\n').pop();
  assert.deepStrictEqual(JSON.parse(out), digest(E));
});
