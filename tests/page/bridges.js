// Bridges between a test and the page's native side. Both kinds answer the
// same calls, so a test can swap the in-page stand-in for the page host
// program (the real dispatcher and state push) without other changes:
//   install(page)          before the page loads
//   sent(type?)            page-to-native payloads of the "tw" channel so far
//   waitSent(type, n)      resolves when at least n of that type were sent
//   clear()                forgets what was sent
//   native(msg)            a native message to the page on "twState"
//   close()
'use strict';
const { spawn } = require('child_process');
const readline = require('readline');
const { standInSource } = require('./standin');

async function waitUntil(fn, what, timeoutMs) {
  const until = Date.now() + (timeoutMs || 10000);
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await new Promise(r => setTimeout(r, 10));
  }
}

/** The stand-in: records in the page, injects straight into the page's listeners. */
class StandInBridge {
  async install(page) {
    this.page = page;
    await page.addInitScript(standInSource(''));
  }
  async events() { return this.page.evaluate(() => window.__tw.sent.slice()); }
  async sent(type) {
    const all = (await this.events()).filter(e => e.eventId === 'tw').map(e => e.payload);
    return type ? all.filter(p => p.type === type) : all;
  }
  async waitSent(type, n, timeoutMs) {
    const want = n === undefined ? 1 : n;
    return waitUntil(async () => { const s = await this.sent(type); return s.length >= want ? s : null; },
      want + ' "' + type + '"', timeoutMs);
  }
  async clear() { await this.page.evaluate(() => { window.__tw.sent.length = 0; }); }
  async native(msg, eventId) {
    await this.page.evaluate(([id, m]) => window.__tw.native(id, m), [eventId || 'twState', msg]);
  }
  async close() {}
}

/**
 * The page host: the processor and editor core with no window, as a process.
 * Its stdin takes one JSON object a line: {"tw": message} for a page message,
 * or a command ({"cmd": "tick", "n": 3}, {"cmd": "process", ...}, {"cmd": "quit"}).
 * Its stdout gives {"event": name, "payload": message} for each emitted event,
 * which goes to the page, and other objects in answer to commands (replies()).
 */
class HostBridge extends StandInBridge {
  constructor(command, args, options) {
    super();
    this.command = command;
    this.args = args || [];
    this.options = options || {};
    this.log = [];
    this.answers = [];
    this.delivered = Promise.resolve();
  }
  async install(page) {
    this.page = page;
    this.proc = spawn(this.command, this.args, Object.assign({ stdio: ['pipe', 'pipe', 'inherit'] }, this.options));
    this.exited = new Promise(r => this.proc.on('exit', r));
    await page.exposeBinding('__twToHost', (source, text) => {
      const ev = JSON.parse(text);
      this.log.push(ev);
      if (ev.eventId === 'tw') this.write({ tw: ev.payload });
      else if (ev.eventId === 'mblook') this.write({ mblook: ev.payload });
    });
    readline.createInterface({ input: this.proc.stdout }).on('line', line => {
      if (!line.trim()) return;
      const out = JSON.parse(line);
      if (out.event === undefined) { this.answers.push(out); return; }
      // In order, one after another, as the web view delivers them.
      this.delivered = this.delivered.then(() =>
        page.evaluate(([id, m]) => window.__tw.native(id, m), [out.event, out.payload]).catch(() => {}));
    });
    await page.addInitScript(standInSource('__twToHost'));
  }
  write(obj) { if (this.proc.stdin.writable) this.proc.stdin.write(JSON.stringify(obj) + '\n'); }
  /** Sends a command line; resolves with the next answer when `answered` is true. */
  async cmd(obj, answered) {
    const before = this.answers.length;
    this.write(obj);
    if (!answered) return null;
    // The desktop's own records ({"desktop": call}) come on the same stream: skip them.
    return waitUntil(() => this.answers.slice(before).find(a => typeof a.desktop !== 'string'), 'an answer to ' + obj.cmd);
  }
  replies() { return this.answers.slice(); }
  async events() { return this.log.slice(); }
  async clear() { this.log.length = 0; await super.clear(); }
  async native(msg, eventId) { await this.delivered; await super.native(msg, eventId); }
  async close() {
    if (this.proc && this.proc.exitCode === null) {
      this.write({ cmd: 'quit' });
      this.proc.stdin.end();
      const t = setTimeout(() => this.proc.kill(), 2000);
      await this.exited;
      clearTimeout(t);
    }
  }
}

module.exports = { StandInBridge, HostBridge, waitUntil };
