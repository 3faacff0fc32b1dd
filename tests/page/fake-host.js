// A minimal stand-in for the page host program, for checking the host bridge
// itself: JSON lines in, JSON lines out. It answers "hello" with "init" and
// echoes each "studio" back as a toast naming its bar count; the command
// "echo" is answered with a line of its own.
'use strict';
const readline = require('readline');
const out = (event, payload) => process.stdout.write(JSON.stringify({ event, payload }) + '\n');
const rl = readline.createInterface({ input: process.stdin });
rl.on('line', line => {
  const msg = JSON.parse(line);
  if (msg.cmd === 'quit') { rl.close(); return; }
  if (msg.cmd === 'echo') { process.stdout.write(JSON.stringify({ echoed: msg.n }) + '\n'); return; }
  const payload = msg.tw;
  if (!payload) return;
  if (payload.type === 'hello') {
    out('twState', { type: 'init', version: '9.9.9', build: 'host', skin: 'ember', studio: { original: [], bars: 8 } });
  } else if (payload.type === 'studio') {
    out('twState', { type: 'toast', msg: 'stored ' + payload.studio.bars + ' bars' });
  }
});
