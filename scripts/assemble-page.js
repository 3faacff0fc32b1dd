#!/usr/bin/env node
// Builds the served page from its source files: <outdir>/index.html from
// ui/page/* in the order of ui/page/order.txt, the served scripts of ui/
// (worker.js, ...) next to it with engine.js assembled from the modules of
// ui/engine/ (in the order of ui/engine/order.txt), and <outdir>/fonts/*.ttf from the
// font packages (npm and Debian), converted to TrueType where a package ships
// only WOFF2.
//
// Everything served as text is written as plain ASCII, every other character
// escaped in the way of its language: the Linux web view gets no charset with
// the provider's files and reads them as Latin-1, which would garble every
// "·", "♯" and "–" on the page.
//   node scripts/assemble-page.js <outdir> [--no-fonts | --fonts-only]
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { execFileSync } = require('child_process');
const { engineSource } = require('../ui/engine/assemble');

const root = path.resolve(__dirname, '..');
const pageDir = path.join(root, 'ui', 'page');

/** Where each served font comes from. */
const FONTS = [
  { out: 'Unbounded.ttf', woff2: 'node_modules/@fontsource-variable/unbounded/files/unbounded-latin-wght-normal.woff2' },
  { out: 'IBMPlexSans.ttf', woff2: 'node_modules/@fontsource-variable/ibm-plex-sans/files/ibm-plex-sans-latin-wght-normal.woff2' },
  { out: 'JetBrainsMono.ttf', ttf: '/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf' }
];

/** The text files of ui/ served beside index.html, when they exist. */
const SERVED = ['engine.js', 'worker.js', 'learn.js', 'marrowby-update.js', 'marrowby-looks.js', 'marrowby-looks.css'];

/** A served file's source text, or null where it does not exist; the engine is assembled from its modules. */
function servedSource(name) {
  if (name === 'engine.js') {
    try { return engineSource(); } catch (e) { fail(e.message); }
  }
  if (name.startsWith('marrowby-looks.')) return require('./make-looks').looksFiles()[name];
  const src = path.join(root, 'ui', name);
  return fs.existsSync(src) ? fs.readFileSync(src, 'utf8') : null;
}

function hex(n, width) { return n.toString(16).toUpperCase().padStart(width, '0'); }

/** Script: each UTF-16 unit outside ASCII as \uXXXX (valid in strings, templates, regexes and names alike). */
function asciiJs(text) {
  return text.replace(/[^\x00-\x7f]/g, c => '\\u' + hex(c.charCodeAt(0), 4));
}

/** Style sheet: six hex digits, so the escape needs no terminating space. */
function asciiCss(text) {
  return text.replace(/[^\x00-\x7f]/gu, c => '\\' + hex(c.codePointAt(0), 6));
}

/** Markup: a character reference. */
function asciiHtml(text) {
  return text.replace(/[^\x00-\x7f]/gu, c => '&#x' + hex(c.codePointAt(0), 1) + ';');
}

const ASCII = { js: asciiJs, css: asciiCss, html: asciiHtml };

function fail(msg) {
  process.stderr.write('assemble-page: ' + msg + '\n');
  process.exit(1);
}

/** The source files in assembly order (blank lines and # comments skipped). */
function readOrder() {
  const text = fs.readFileSync(path.join(pageDir, 'order.txt'), 'utf8');
  const names = text.split(/\r?\n/).map(l => l.trim()).filter(l => l && !l.startsWith('#'));
  const seen = new Set();
  for (const n of names) {
    if (seen.has(n)) fail('order.txt lists ' + n + ' twice');
    seen.add(n);
    if (!/^[\w.-]+\.(css|js|html)$/.test(n)) fail('order.txt: not a page source file name: ' + n);
    if (!fs.existsSync(path.join(pageDir, n))) fail('order.txt lists ' + n + ', which does not exist');
  }
  return names;
}

function assemble() {
  const parts = { css: [], html: [], js: [] };
  // Top-level functions by name: in the one script a second declaration silently replaces the
  // first (a second const or let already fails the compile below).
  const declaredIn = new Map();
  for (const name of readOrder()) {
    const kind = path.extname(name).slice(1);
    const text = ASCII[kind](fs.readFileSync(path.join(pageDir, name), 'utf8').replace(/\s+$/, ''));
    // Inline text must not end its own element early.
    if (kind === 'js' && /<\/script/i.test(text)) fail(name + ' contains "</script"');
    if (kind === 'css' && /<\/style/i.test(text)) fail(name + ' contains "</style"');
    if (kind === 'js') {
      for (const m of text.matchAll(/^(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)/gm)) {
        const first = declaredIn.get(m[1]);
        if (first) fail('function ' + m[1] + ' is declared in ' + first + ' and again in ' + name + '; the page script would keep only the later one');
        declaredIn.set(m[1], name);
      }
    }
    const banner = kind === 'html' ? '<!-- ' + name + ' -->' : '/* ---- ' + name + ' ---- */';
    parts[kind].push(banner + '\n' + text);
  }
  // One strict-mode scope for every page file; the wire-up runs once at the end.
  const script = "'use strict';\n" + parts.js.join('\n\n') + '\n\ninit();';
  try {
    new vm.Script(script, { filename: 'index.html (page script)' });
  } catch (e) {
    fail('the page script does not compile: ' + e.message);
  }
  const template = asciiHtml(fs.readFileSync(path.join(pageDir, 'document.html'), 'utf8'));
  const fill = { styles: parts.css.join('\n\n'), frame: parts.html.join('\n'), script };
  let out = template;
  for (const [slot, text] of Object.entries(fill)) {
    const mark = '<!-- @' + slot + ' -->';
    if (out.split(mark).length !== 2) fail('document.html must hold ' + mark + ' once');
    out = out.split(mark).join(text);
  }
  return out;
}

function python() {
  for (const p of ['/usr/bin/python3', 'python3']) {
    try {
      execFileSync(p, ['-c', 'import fontTools.ttLib, brotli'], { stdio: 'ignore' });
      return p;
    } catch (e) { /* try the next */ }
  }
  fail('fontTools with brotli is needed to convert the fonts (Debian: python3-fonttools python3-brotli)');
}

const CONVERT = 'import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\nf.flavor = None\nf.save(sys.argv[2])\n';

function writeFonts(outDir) {
  const dir = path.join(outDir, 'fonts');
  fs.mkdirSync(dir, { recursive: true });
  let py = null;
  for (const f of FONTS) {
    const src = f.woff2 ? path.join(root, f.woff2) : f.ttf;
    if (!fs.existsSync(src)) {
      fail('missing font source ' + src + (f.woff2 ? ' (run npm install)' : ' (install fonts-jetbrains-mono)'));
    }
    const dst = path.join(dir, f.out);
    if (fs.existsSync(dst) && fs.statSync(dst).mtimeMs >= fs.statSync(src).mtimeMs) {
      // Up to date: mark it so, for build tools that compare times.
      const now = new Date();
      fs.utimesSync(dst, now, now);
      continue;
    }
    const tmp = dst + '.part';
    if (f.woff2) {
      py = py || python();
      execFileSync(py, ['-c', CONVERT, src, tmp], { stdio: 'inherit' });
    } else {
      fs.copyFileSync(src, tmp);
    }
    fs.renameSync(tmp, dst);
  }
}

function writeAtomically(file, text) {
  fs.writeFileSync(file + '.part', text);
  fs.renameSync(file + '.part', file);
}

function main() {
  const args = process.argv.slice(2);
  const outDir = args.find(a => !a.startsWith('--'));
  if (!outDir) fail('usage: node scripts/assemble-page.js <outdir> [--no-fonts | --fonts-only]');
  fs.mkdirSync(outDir, { recursive: true });
  if (!args.includes('--fonts-only')) {
    const html = assemble();
    const target = path.join(outDir, 'index.html');
    writeAtomically(target, html);
    for (const name of SERVED) {
      const source = servedSource(name);
      if (source === null) continue;
      const kind = path.extname(name).slice(1);
      const text = ASCII[kind](source);
      if (kind === 'js') {
        try { new vm.Script(text, { filename: name }); } catch (e) { fail(name + ' does not compile once escaped: ' + e.message); }
      }
      writeAtomically(path.join(outDir, name), text);
    }
  }
  if (!args.includes('--no-fonts')) writeFonts(outDir);
}

if (require.main === module) main();
module.exports = { asciiJs, asciiCss, asciiHtml, SERVED, servedSource };
