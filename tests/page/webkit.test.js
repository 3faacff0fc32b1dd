// The page in WebKitGTK, the web view the plug-in uses on Linux: it starts,
// shakes hands, applies "init", scales its frame, and lays out its header,
// pop-up and toast without overlaps or cut text, as in Chromium; its roll
// draws and keeps the view's context menu away; and its
// engine gives node's digest of seeded results; and it draws every form control in the look's
// colours (read from its pixels) with nothing showing through what opens over the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { pageDir, root } = require('./pageEnv');
const { standInSource } = require('./standin');
const { layoutFaults } = require('./layout');

const PY = '/usr/bin/python3';
const DIGEST = path.join(root, 'tests', 'engine', 'digest.js');
const golden = JSON.parse(fs.readFileSync(path.join(root, 'tests', 'engine', 'golden-digest.json'), 'utf8'));

function webkitMissing() {
  try {
    execFileSync(PY, ['-c', "import gi; gi.require_version('WebKit2', '4.1'); from gi.repository import WebKit2"], { stdio: 'ignore' });
    execFileSync('sh', ['-c', 'command -v xvfb-run'], { stdio: 'ignore' });
    return false;
  } catch (e) {
    return 'needs python3-gi, gir1.2-webkit2-4.1 and xvfb';
  }
}

/** The served files in one folder, as the resource provider serves them. */
function servedFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-webkit-'));
  fs.cpSync(pageDir(), dir, { recursive: true });
  for (const f of fs.readdirSync(path.join(root, 'ui'))) {
    const src = path.join(root, 'ui', f);
    if (/\.(js|css)$/.test(f) && fs.statSync(src).isFile()) fs.copyFileSync(src, path.join(dir, f));
  }
  fs.writeFileSync(path.join(dir, 'standin.js'), standInSource(''));
  fs.writeFileSync(path.join(dir, 'layout.js'), layoutFaults.toString());
  return dir;
}

const skip = webkitMissing();

for (const [w, h, skin] of [[1080, 675, 'clean'], [2560, 1600, 'navy']]) {
  test('WebKitGTK ' + w + 'x' + h + ' in ' + skin, { skip }, () => {
    const dir = servedFolder();
    try {
      const out = execFileSync('xvfb-run', ['-a', '-s', '-screen 0 2600x1700x24', PY, path.join(__dirname, 'webkit_page.py'),
        dir, String(w), String(h), skin, path.join(dir, 'standin.js'), path.join(dir, 'layout.js'), DIGEST],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 150000 });
      const r = JSON.parse(out.trim().split('\n').pop());
      assert.equal(r.error, undefined, r.error);
      assert.deepEqual(r.errors, []);
      // The handshake first, then the line of the applied init.
      assert.equal(r.sent[0], 'hello');
      assert.ok(r.sent.includes('pattern'), r.sent.join(' '));
      assert.equal(r.bars, 2);
      assert.equal(r.skin, skin === 'navy' ? null : skin);
      const scale = Math.min(w / 1440, h / 900);
      assert.ok(Math.abs(r.scale - scale) < 1e-9, 'scale ' + r.scale);
      const [left, top, width, height] = r.frame;
      assert.ok(Math.abs(width - 1440 * scale) < 1 && Math.abs(height - 900 * scale) < 1, 'frame ' + r.frame);
      assert.ok(Math.abs(left - (w - 1440 * scale) / 2) < 1 && Math.abs(top) < 1, 'frame ' + r.frame);
      assert.deepEqual(r.faults, []);
      assert.deepEqual(r.roll, { drawn: true, menuKept: true, wheelKept: false }, 'the roll stops the context menu; a plain wheel still scrolls');
      assert.deepEqual(r.digest, golden, 'the same seeds give the same cards as in node');
    } finally { fs.rmSync(dir, { recursive: true, force: true }); }
  });
}

// Form controls in the real web view's own drawing: WebKitGTK keeps its native light box for a
// control whose look is left to it, whatever colour the page gives its text.
for (const skin of ['clean', 'nexus', 'look:dark-glass']) {
  test('WebKitGTK draws every form control in the look\'s colours, and what opens over the page hides it, in ' + skin, { skip }, () => {
    const dir = servedFolder();
    try {
      const out = execFileSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', PY, path.join(__dirname, 'webkit_controls.py'),
        dir, skin, path.join(dir, 'standin.js')], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 300000 });
      const r = JSON.parse(out.trim().split('\n').pop());
      assert.equal(r.error, undefined, r.error);
      assert.deepEqual(r.errors, []);
      const on = page => r.controls.filter(c => c.page === page);
      assert.ok(on('studio').filter(c => c.kind === 'select').length >= 6 && on('learn').filter(c => c.kind === 'select').length >= 5, 'the drop-downs were found');
      const faults = [];
      for (const c of r.controls) {
        const what = c.page + ' ' + c.name + ': ';
        // A drop-down's text reads on the box the view drew, disabled or not.
        if (c.kind === 'select' && c.ratio < 4.5) faults.push(what + 'its text stands at ' + c.ratio + ':1 on ' + c.ground);
        if (c.disabled) continue; // drawn faded on purpose
        if (c.kind === 'range') { if (!c.wantDrawn) faults.push(what + 'no thumb in the look\'s accent ' + c.want); }
        else if (c.groundOff > (c.opaque ? 6 : 16)) faults.push(what + 'drawn in ' + c.ground + ', its style asks for ' + c.want);
      }
      for (const s of r.surfaces) if (s.changed > 40) faults.push(s.what + ': ' + s.changed + ' pixels show what lies under it (by up to ' + s.most + ' levels)');
      assert.deepEqual(faults, []);
    } finally { fs.rmSync(dir, { recursive: true, force: true }); }
  });
}
