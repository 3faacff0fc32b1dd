#!/usr/bin/env node
// Carries edits made to the engine when it was one file (ui/engine.js) over to its modules:
// cuts that file where each module of ui/engine/ begins (each opens with its section heading,
// found in the order of ui/engine/order.txt) and writes back the modules whose text differs.
// Modules the old file never had are left as they are. With --join it writes the modules as one
// such file instead, so a branch's edits can be merged three ways before they are split back:
//   node scripts/split-engine.js --join mine.js
//   git show <base>:ui/engine.js > base.js; git show <branch>:ui/engine.js > theirs.js
//   git merge-file mine.js base.js theirs.js && node scripts/split-engine.js mine.js
//   node scripts/split-engine.js <old engine.js> [--dry-run]
'use strict';
const fs = require('fs');
const path = require('path');
const { engineModules, engineSource, dir } = require('../ui/engine/assemble');

/** The modules as one file, as the engine was before it was split: the assembled text without the banners. */
const oneFile = () => engineSource().split('\n').filter((l) => !/^ {2}\/\* ---- [\w-]+\.js ---- \*\/$/.test(l)).join('\n');

function fail(msg) {
  process.stderr.write('split-engine: ' + msg + '\n');
  process.exit(1);
}

function main() {
  const args = process.argv.slice(2);
  const file = args.find((a) => !a.startsWith('--'));
  if (!file) fail('usage: node scripts/split-engine.js <old engine.js> [--dry-run] | --join <out.js>');
  if (args.includes('--join')) { fs.writeFileSync(file, oneFile()); return; }
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  // Where each module starts in the old file: its first line, after the start of the module before it.
  const starts = [];
  for (const name of engineModules()) {
    const first = fs.readFileSync(path.join(dir, name), 'utf8').split('\n')[0];
    const from = starts.length ? starts[starts.length - 1].at + 1 : 0;
    const at = lines.indexOf(first, from);
    if (at >= 0) starts.push({ name, at });
  }
  if (!starts.length) fail(file + ' holds none of the modules');
  // The last module ends where the wrapper's closing lines begin.
  const tail = lines.findIndex((l) => l.startsWith("  if (typeof module === 'object'"));
  if (tail < 0) fail(file + ' has no closing lines of the engine wrapper');
  const changed = [];
  starts.forEach((s, i) => {
    const end = i + 1 < starts.length ? starts[i + 1].at : tail;
    const text = lines.slice(s.at, end).join('\n').replace(/\s+$/, '') + '\n';
    const target = path.join(dir, s.name);
    if (fs.readFileSync(target, 'utf8') === text) return;
    changed.push(s.name);
    if (!args.includes('--dry-run')) fs.writeFileSync(target, text);
  });
  process.stdout.write(changed.length ? (args.includes('--dry-run') ? 'would change: ' : 'changed: ') + changed.join(', ') + '\n' : 'no module changed\n');
}

main();
