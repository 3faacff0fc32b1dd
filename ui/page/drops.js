// ---- files dropped on the window, uploaded to the plug-in in pieces ----

const DROP_MAX = 250 * 1024 * 1024;
const LIBRARY_MAX = 20 * 1024 * 1024;
/** A piece is a multiple of 3 bytes, so only the last piece can carry base64 padding. */
const DROP_PIECE = 786432;
const B64_SLICE = 32768;
const DROP_GAP_MS = 16;

function isMidiName(name) { return /\.midi?$/i.test(name); }

/** One piece as base64: its text built 32 KiB at a time, then encoded once. */
function bytesToBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += B64_SLICE) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + B64_SLICE));
  }
  return btoa(text);
}

function pause(ms) { return new Promise(r => setTimeout(r, ms)); }

async function uploadFile(file, purpose) {
  const name = String(file.name);
  if (file.size > DROP_MAX) { toast('That file is over 250 MB. Bounce a shorter section.'); return false; }
  if (purpose === 'library' && file.size > LIBRARY_MAX) { toast(name + ' is over 20 MB, skipped.'); return false; }
  if (purpose !== 'library') {
    toast(isMidiName(name) ? 'Loading ' + name + '…' : 'Loading ' + name + " as Tarnwell's sound…");
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    toast("Couldn't open " + name + ' from the drag. Drag it in again, or from ' + systemWords().fileBrowser + '.');
    return false;
  }
  send({ type: 'dropBegin', name, size: bytes.length, purpose: purpose || '' });
  for (let at = 0; at < bytes.length; at += DROP_PIECE) {
    send({ type: 'dropChunk', data: bytesToBase64(bytes.subarray(at, at + DROP_PIECE)) });
    // Give the host's main thread room between pieces.
    await pause(DROP_GAP_MS);
  }
  send({ type: 'dropEnd' });
  return true;
}

/**
 * Uploads one file to the plug-in. Uploads run one after another: the plug-in
 * holds one upload at a time, so pieces of two files must never interleave.
 */
let dropChain = Promise.resolve();
function sendDroppedFile(file, purpose) {
  const run = dropChain.then(() => uploadFile(file, purpose));
  dropChain = run.catch(() => false);
  return run;
}

function dragCarriesFiles(dt) {
  if (!dt || !dt.types) return false;
  return Array.from(dt.types).some(t => t === 'Files' || /^text\/uri-list$|file-?ur[li]/i.test(t));
}

function setDragging(on) {
  const drop = $('#drop'), app = $('#app');
  if (drop) drop.classList.toggle('hover', on);
  if (app) app.classList.toggle('dragging', on);
}

function initDrops() {
  const over = e => {
    e.preventDefault();
    // Some sources offer only copy; ask for it so the drop is not refused.
    if (dragCarriesFiles(e.dataTransfer)) e.dataTransfer.dropEffect = 'copy';
    setDragging(true);
  };
  window.addEventListener('dragenter', over);
  window.addEventListener('dragover', over);
  window.addEventListener('dragleave', e => { if (!e.relatedTarget) setDragging(false); });
  window.addEventListener('drop', e => {
    e.preventDefault();
    setDragging(false);
    const files = e.dataTransfer && e.dataTransfer.files ? Array.from(e.dataTransfer.files) : [];
    if (!files.length) return;
    if (S.page === 'learn' && typeof LEARN === 'object' && LEARN && typeof LEARN.onDrop === 'function') LEARN.onDrop(files);
    else sendDroppedFile(files[0], '');
  });
}
