// ---- keyboard shortcuts (one window listener) and focus after clicks ----

function isKnob(el) { return el instanceof Element && !!el.closest('.knob, [role="slider"]'); }

function typingIn(el) {
  return el instanceof Element && (!!el.closest('input, select, textarea') || el.isContentEditable || isKnob(el));
}

/** Sheets, dialogs and other layers over the page. */
function overlaysOpen() { return $$('.overlay').length > 0; }

/** Selects card i and plays it, unless the plug-in follows the host. */
function pickCard(i) {
  later('selectVar', i);
  if (!T.auto) later('playLine', true);
}

function stepCards(dir) {
  const n = Array.isArray(S.variations) ? S.variations.length : 0;
  if (!n) return;
  // With no card selected the keys act as if the last card were.
  const cur = S.selected >= 0 && S.selected < n ? S.selected : n - 1;
  pickCard((cur + dir + n) % n);
}

function studioKey(e) {
  const k = e.key;
  const sel = later('rollSelNote');
  const hasSel = sel !== undefined && sel !== null;
  if (k === 'f' || k === 'F') later('setFull', !S.full);
  else if (k === 'a' || k === 'A') later('abToggle');
  else if ((k === 'Delete' || k === 'Backspace') && hasSel) { e.preventDefault(); later('deleteSelNote'); }
  else if (/^[1-8]$/.test(k)) { const i = +k - 1; if (Array.isArray(S.variations) && S.variations[i]) pickCard(i); }
  else if ((k === 'ArrowUp' || k === 'ArrowDown') && hasSel) {
    e.preventDefault();
    later('nudgeNotePitch', (k === 'ArrowUp' ? 1 : -1) * (e.shiftKey ? 12 : 1));
  } else if (k === 'ArrowLeft' || k === 'ArrowRight') {
    e.preventDefault();
    const dir = k === 'ArrowRight' ? 1 : -1;
    if (hasSel) later('nudgeNoteTime', dir);
    else stepCards(dir);
  } else if (k === 'g' || k === 'G') { if (S.original.length) later('generateIdeas'); }
  else if (k === 'v' || k === 'V') later('smallVariations');
}

function onKey(e) {
  const cmd = e.metaKey || e.ctrlKey;
  // Ctrl+Q (Cmd+Q) quits the Standalone app, as desktop apps do, even while typing; in a host
  // the native side ignores it.
  if (cmd && !e.altKey && (e.key === 'q' || e.key === 'Q')) {
    e.preventDefault();
    send({ type: 'quit' });
    return;
  }
  if (typingIn(e.target)) return;
  if (cmd && (e.key === 'z' || e.key === 'Z')) {
    e.preventDefault();
    if (e.shiftKey) redo(); else undo();
    return;
  }
  if (cmd || e.altKey || e.repeat) return;
  if (e.key === ' ') {
    // The plug-in playing on its own stops here; a playing host stops too.
    if (T.playing) send({ type: 'stopAll' });
    else if (T.mode !== MODE.idle) { e.preventDefault(); send({ type: 'stopAll' }); }
    return;
  }
  // The key opens the Guide, whose search takes the focus: it must not be typed there too.
  if (e.key === '?') { e.preventDefault(); later('openGuide'); return; }
  if (e.key === 'Escape') {
    closeMenus();
    if (!overlaysOpen() && S.full) later('setFull', false);
    for (const o of $$('.overlay')) o.remove();
    return;
  }
  if (S.page === 'studio') studioKey(e);
  else if (S.page === 'sound') later('soundKey', e);
}

function initKeys() {
  window.addEventListener('keydown', onKey);
  // Clicked controls give the focus back so the shortcuts keep reaching the page.
  // Selects and menu items keep it: they need it to work.
  document.addEventListener('pointerup', () => {
    setTimeout(() => {
      const a = document.activeElement;
      if (!(a instanceof HTMLElement) || a === document.body) return;
      if (isTextField(a) || isKnob(a) || a.tagName === 'SELECT' || a.closest('.menu')) return;
      a.blur();
    }, 0);
  });
}
