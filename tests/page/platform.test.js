// The page speaks of the system it runs on, as "init" names it: on Linux no text, tooltip,
// menu or card speaks of a Mac, macOS, Finder or the ⌘ key; on a Mac the page keeps its own
// words ("Nothing leaves your Mac.", the installer card); the real native side names its system.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, openHostPage, hostMissing, initMsg } = require('./pageEnv');
const { openLearn } = require('./learnFixture');

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MAC_WORDS = /\bMac\b|macOS|Finder|\u2318/;

/** Every word the page shows now: its visible text, tooltips, labels and the choices of its drop-downs. */
function pageWords(page) {
  return page.evaluate(() => [document.body.innerText]
    .concat($$('[title]').map(e => e.getAttribute('title')), $$('[aria-label]').map(e => e.getAttribute('aria-label')),
      $$('option').map(o => o.textContent)).join('\n'));
}

/** The lines of `text` that speak of a Mac. */
const macLines = text => text.split('\n').filter(l => MAC_WORDS.test(l));

/** Walks the pages, the menus and sheets a user opens, and collects what speaks of a Mac. */
async function tour(env) {
  const found = [];
  const take = async where => { for (const l of macLines(await pageWords(env.page))) found.push(where + ': ' + l.slice(0, 90)); };
  for (const tab of ['studio', 'sound', 'learn']) {
    await env.page.click('.tab[data-page="' + tab + '"]');
    await take(tab);
  }
  await env.page.click('.tab[data-page="studio"]');
  await env.page.click('#bMore');
  await env.page.click('#bLook');
  await take('the Look menu');
  await env.page.keyboard.press('Escape');
  await env.page.click('#bApplyMenu');
  await take('the Apply menu');
  await env.page.keyboard.press('Escape');
  await env.page.click('#bMore');
  await env.page.click('#bResetAll');
  await take('the Reset menu');
  await env.page.keyboard.press('Escape');
  await env.page.click('#bMore');
  await env.page.click('#bSettings');
  await take('Settings');
  await env.page.click('#settingsSheet .sheet-close');
  await env.page.click('#bHelp');
  await take('the Guide');
  await env.page.click('#guideSheet .sheet-close');
  await env.page.evaluate(() => learnAskUse());
  await take('the use-learning question');
  await env.page.click('.lp-dialog button:has-text("No thanks")');
  // A download that ends with the package handed to the system.
  await env.bridge.native({ type: 'installerOpened', file: '/home/u/Downloads/Marrowby Updates/Tarnwell-1.6.pkg', latest: '1.6' }, 'mbxUpdate');
  await env.page.waitForSelector('.mbx-card.on');
  await take('the update card');
  return found;
}

/** A page whose "init" names `platform`, with the Learn page's documents in. */
async function openOn(platform) {
  const env = await openPage(browser);
  await env.bridge.native(initMsg({ platform }));
  await env.page.waitForFunction(() => studioBooted);
  await openLearn(env);
  return env;
}

test('on Linux nothing on the page speaks of a Mac, and the update card says where the package is', async () => {
  const env = await openOn('linux');
  try {
    assert.deepEqual(await tour(env), []);
    assert.equal(await env.page.$eval('#lpWhere', e => e.textContent), 'Nothing leaves this computer.');
    assert.match(await env.page.$eval('.mbx-card.on', e => e.innerText),
      /^Update downloaded\. Your file browser shows its package: install it, then restart your music app and open your project again to use Tarnwell 1\.6\./);
    assert.match(await env.page.$eval('#bUndo', e => e.title), /^Undo \(Ctrl\+Z\)/);
    assert.deepEqual(env.errors, []);
  } finally { await env.close(); }
});

test('on a Mac the page keeps its words', async () => {
  const env = await openOn('mac');
  try {
    const found = (await tour(env)).join('\n');
    for (const words of ['learn: Nothing leaves your Mac.', 'the Look menu: Ten shared looks in Settings \u203a Look (remembered on this Mac)',
      'Settings: Tarnwell uses the theme above.', 'the Guide: Your choice is remembered on this Mac', 'studio: Undo (\u2318Z)']) {
      assert.ok(found.includes(words), 'the page says "' + words + '"');
    }
    assert.match(await env.page.$eval('.mbx-card.on', e => e.innerText),
      /^Installer is open\. Follow its steps, then quit Logic and open your project again to use Tarnwell 1\.6\./);
  } finally { await env.close(); }
});

test('the real native side names its system in init, and the page follows it', { skip: hostMissing }, async () => {
  const env = await openHostPage(browser);
  try {
    const want = process.platform === 'darwin' ? 'mac' : process.platform === 'win32' ? 'windows' : 'linux';
    assert.equal(await env.page.evaluate(() => PLATFORM), want);
    await openLearn(env).catch(() => null); // the real side answers with its own documents
    await env.page.waitForFunction(() => $('#lpWhere').textContent !== '');
    assert.equal(await env.page.$eval('#lpWhere', e => e.textContent), want === 'mac' ? 'Nothing leaves your Mac.' : 'Nothing leaves this computer.');
  } finally { await env.close(); }
});
