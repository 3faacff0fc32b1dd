'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { E } = require('./fixtures');
const digest = require('./digest');

const os = require('node:os');
const { engineSource } = require('../../ui/engine/assemble');
const DIGEST = path.join(__dirname, 'digest.js');

function findJsc() {
  for (const p of [process.env.JSC, '/usr/bin/jsc', '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/jsc', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.0/jsc']) {
    if (p && fs.existsSync(p)) return p;
  }
  return null;
}

// The frozen digest of the seeded results; `TW_UPDATE_GOLDEN=1 node --test tests/engine/` re-prints it
// when a change to the engine's output is intended (commit it with that change).
const GOLDEN = path.join(__dirname, 'golden-digest.json');

test('the same seeds give the same results twice in one run, and the frozen digest', () => {
  const d = digest(E);
  assert.deepStrictEqual(digest(E), d);
  if (process.env.TW_UPDATE_GOLDEN === '1') fs.writeFileSync(GOLDEN, JSON.stringify(d) + '\n');
  assert.deepStrictEqual(d, JSON.parse(fs.readFileSync(GOLDEN, 'utf8')));
});

const jsc = findJsc();
const noJsc = jsc ? false : 'jsc (JavaScriptCore, package libjavascriptcoregtk-4.0-bin) is not installed';

/** The last line a digest script prints under JavaScriptCore, which loads the assembled engine from a file as the web view fetches it. */
function underJsc(script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-jsc-'));
  try {
    const engine = path.join(dir, 'engine.js');
    fs.writeFileSync(engine, engineSource());
    return JSON.parse(execFileSync(jsc, [script, '--', engine], { encoding: 'utf8', timeout: 120000 }).trim().split('\n').pop());
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('JavaScriptCore gives the same digest as node', { skip: noJsc }, () => {
  assert.deepStrictEqual(underJsc(DIGEST), digest(E));
});

test('JavaScriptCore gives the same starters, fills, rhythm cards and line tools as node', { skip: noJsc }, () => {
  const tools = require('./tools-digest');
  assert.deepStrictEqual(underJsc(path.join(__dirname, 'tools-digest.js')), tools(E));
});

test('JavaScriptCore gives the same study profiles, taste and steered cards as node', { skip: noJsc }, () => {
  const learn = require('./learn-digest');
  assert.deepStrictEqual(underJsc(path.join(__dirname, 'learn-digest.js')), learn(E));
});
