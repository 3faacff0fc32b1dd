'use strict';
// The served copies the plug-in embeds: plain ASCII (the Linux web view reads
// them without a charset) and still the same engine.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');
const digest = require('./digest');
const { asciiJs, asciiCss, asciiHtml } = require('../../scripts/assemble-page');

const root = path.join(__dirname, '../..');

test('escaped text means what it meant', () => {
  const cases = ['C\u266F \u00b7 E\u266D \u2013 ok', 'plain', '\ud83c\udfb8 astral', ''];
  for (const s of cases) {
    // A string, a template and a regex class, each holding the text.
    const js = asciiJs('(' + JSON.stringify(s) + ' + `' + s + '` + ' + JSON.stringify(s) + '.replace(/[' + (s || 'x') + ']/gu, ""))');
    assert.match(js, /^[\x00-\x7f]*$/);
    assert.strictEqual(vm.runInNewContext(js), s + s);
    assert.match(asciiCss('content: "' + s + '";'), /^[\x00-\x7f]*$/);
    assert.match(asciiHtml('<b title="' + s + '">' + s + '</b>'), /^[\x00-\x7f]*$/);
  }
  assert.strictEqual(asciiCss('"\u00b7x"'), '"\\0000B7x"');
  assert.strictEqual(asciiHtml('\u00b7\ud83c\udfb8'), '&#xB7;&#x1F3B8;');
});

test('the assembled page and served scripts are ASCII, and the served engine gives the frozen digest', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-served-'));
  try {
    execFileSync(process.execPath, [path.join(root, 'scripts/assemble-page.js'), dir, '--no-fonts']);
    for (const f of ['index.html', 'engine.js', 'worker.js']) {
      const bytes = fs.readFileSync(path.join(dir, f));
      assert.ok(bytes.every(b => b < 0x80), f + ' holds a byte outside ASCII');
    }
    const g = {};
    vm.runInNewContext(fs.readFileSync(path.join(dir, 'engine.js'), 'latin1'), { globalThis: g });
    assert.deepStrictEqual(digest(g.TarnwellEngine), JSON.parse(fs.readFileSync(path.join(__dirname, 'golden-digest.json'), 'utf8')));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the engine is assembled from every module of ui/engine/, and a broken module is named', () => {
  const { engineSource, engineModules, dir } = require('../../ui/engine/assemble');
  const text = engineSource();
  for (const m of engineModules()) assert.ok(text.includes('/* ---- ' + m + ' ---- */'), m + ' is missing from the engine');
  // In a copy of the folder: a module that does not compile, and one the order leaves out, each refused by name.
  for (const [name, body, listed, said] of [['zz-broken.js', '  function (', true, /zz-broken\.js does not compile/],
    ['zz-stray.js', '  const x = 1;', false, /zz-stray\.js is not listed/]]) {
    const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-modules-'));
    try {
      fs.cpSync(dir, copy, { recursive: true });
      fs.writeFileSync(path.join(copy, name), body);
      if (listed) fs.appendFileSync(path.join(copy, 'order.txt'), '\n' + name + '\n');
      assert.throws(() => engineSource(copy), said);
    } finally {
      fs.rmSync(copy, { recursive: true, force: true });
    }
  }
});
