// A minimal stand-in for the page host program, for checking the host bridge
// itself: JSON lines in, JSON lines out. It answers "hello" with "init" and
// echoes each "studio" back as a toast naming its bar count.
'use strict';
const readline = require('readline');
const out = (eventId, payload) => process.stdout.write(JSON.stringify({ eventId, payload }) + '\n');
readline.createInterface({ input: process.stdin }).on('line', line => {
  const { eventId, payload } = JSON.parse(line);
  if (eventId !== 'tw') return;
  if (payload.type === 'hello') {
    out('twState', { type: 'init', version: '9.9.9', build: 'host', skin: 'ember', studio: { original: [], bars: 8 } });
  } else if (payload.type === 'studio') {
    out('twState', { type: 'toast', msg: 'stored ' + payload.studio.bars + ' bars' });
  }
});
