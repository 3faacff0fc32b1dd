// Opens the assembled page in Debian's Chromium (no browser download), served
// from the build folder and ui/ under one origin, with a bridge installed.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');
const { StandInBridge, HostBridge } = require('./bridges');

const root = path.resolve(__dirname, '..', '..');
const ORIGIN = 'http://tarnwell.test/';
const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf' };

let builtDir = null;
/** The folder with the assembled index.html and fonts (TW_PAGE_DIR, or built once here). */
function pageDir() {
  if (builtDir) return builtDir;
  if (process.env.TW_PAGE_DIR) builtDir = process.env.TW_PAGE_DIR;
  else {
    builtDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-page-'));
    execFileSync(process.execPath, [path.join(root, 'scripts', 'assemble-page.js'), builtDir], { stdio: 'inherit' });
  }
  return builtDir;
}

function findFile(rel) {
  const p = rel === '' ? 'index.html' : rel;
  for (const base of [pageDir(), path.join(root, 'ui')]) {
    const f = path.join(base, p);
    if (f.startsWith(base) && fs.existsSync(f) && fs.statSync(f).isFile()) return f;
  }
  return null;
}

async function launch() {
  const args = ['--disable-gpu', '--font-render-hinting=none'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.TW_CHROMIUM || '/usr/bin/chromium', args });
}

/**
 * A page at a viewport size with a bridge (the stand-in unless given; null
 * for the preview without a native side). Options: width, height, bridge,
 * reducedMotion, colorScheme, before(page) run before the page loads, and
 * frozenClock: the page's timers and frames run only when the test moves its
 * clock (page.clock.runFor), so no test depends on real time.
 */
async function openPage(browser, options) {
  const o = Object.assign({ width: 1440, height: 900 }, options);
  const context = await browser.newContext({
    viewport: { width: o.width, height: o.height },
    reducedMotion: o.reducedMotion || 'no-preference',
    colorScheme: o.colorScheme || 'light'
  });
  await context.route(ORIGIN + '**', route => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    const f = findFile(rel);
    if (!f) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: MIME[path.extname(f)] || 'application/octet-stream', body: fs.readFileSync(f) });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e));
  const bridge = o.bridge === undefined ? new StandInBridge() : o.bridge;
  if (bridge) await bridge.install(page);
  if (o.before) await o.before(page);
  if (o.frozenClock) await page.clock.install();
  await page.goto(ORIGIN + 'index.html');
  await page.waitForFunction(() => typeof S === 'object');
  if (o.frozenClock) await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  return { page, context, bridge, errors, close: async () => { if (bridge) await bridge.close(); await context.close(); } };
}

/** A small "init" as the plug-in sends it. */
function initMsg(extra) {
  return Object.assign({
    type: 'init', version: '1.5.12', build: 'Dec 31 2026 01:02:03', params: {}, skin: 'clean',
    studio: null, bpm: 120, hasLogo: false, brandFolder: '/b', midiFolder: '/m', presets: [], kept: [],
    width: 1440, midiFx: false, reload: false
  }, extra);
}

/** Where screenshots go (TW_SCREEN_DIR, or a temporary folder), made when missing. */
function screenDir() {
  const dir = process.env.TW_SCREEN_DIR || path.join(os.tmpdir(), 'tarnwell-page-screens');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

/** The page host program (the processor and the editor core with no window), or why it is missing. */
const hostExe = process.env.TW_PAGE_HOST ||
  path.join(process.env.TW_BUILD_DIR || path.join(root, 'build'), 'tests', 'harness', 'tw_page_host_Tarnwell');
const hostMissing = fs.existsSync(hostExe) ? false : 'the page host is not built (' + hostExe + ')';

/** A page wired to a fresh page host (the instrument's unless exe is given) that keeps its
    user folders in a temporary home (env.home), once booted and its first cards written. */
async function openHostPage(browser, exe) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-host-home-'));
  const bridge = new HostBridge(exe || hostExe, [], { env: Object.assign({}, process.env, { HOME: home, XDG_CONFIG_HOME: '', XDG_MUSIC_DIR: '' }) });
  const env = await openPage(browser, { bridge });
  await env.page.waitForFunction(() => studioBooted, null, { timeout: 20000 });
  // A new state has no project, so the page writes its first cards at once: every test starts
  // after they are in, or on a busy machine they land in the middle of what the test does.
  await env.page.waitForFunction(() => !genBusy && genQueued === null, null, { timeout: 60000 });
  const close = env.close;
  env.close = async () => { await close(); fs.rmSync(home, { recursive: true, force: true }); };
  env.home = home;
  return env;
}

module.exports = { hostExe, hostMissing, openHostPage, launch, openPage, initMsg, pageDir, root, screenDir };
