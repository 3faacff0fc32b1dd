// ---- the fixed 1440 x 900 frame, scaled into whatever window the host gives ----

const BASE_W = 1440;
const BASE_H = 900;
/** The frame's current scale. */
let appScale = 1;
/** Whether the web view lays the frame out again under CSS zoom (null: not measured yet). */
let useZoom = null;

/**
 * Layout zoom keeps text and lines sharp at every scale, but some web views
 * zoom wrongly; trust it only when a half zoom halves the frame and keeps the
 * header's share of its width.
 */
function measureZoom(app) {
  if (!('zoom' in app.style)) return false;
  const header = $('header', app);
  const before = app.getBoundingClientRect().width;
  const shareBefore = header && before ? header.getBoundingClientRect().width / before : 1;
  app.style.zoom = '0.5';
  const w = app.getBoundingClientRect().width;
  const shareAfter = header && w ? header.getBoundingClientRect().width / w : 1;
  app.style.zoom = '';
  return Math.abs(w - BASE_W / 2) <= 2 && Math.abs(shareAfter - shareBefore) <= 0.01;
}

/** Scales and centres the frame in the window. */
function fitApp() {
  const app = $('#app');
  if (!app) return;
  const w = window.innerWidth, h = window.innerHeight;
  const scale = Math.max(0.3, Math.min(w / BASE_W, h / BASE_H));
  appScale = scale;
  const x = Math.max(0, Math.round((w - BASE_W * scale) / 2));
  const y = Math.max(0, Math.round((h - BASE_H * scale) / 2));
  if (useZoom === null) {
    app.style.transform = 'none';
    app.style.left = '0px';
    app.style.top = '0px';
    useZoom = measureZoom(app);
  }
  if (useZoom) {
    app.style.transform = 'none';
    app.style.zoom = String(scale);
    app.style.left = (x / scale) + 'px';
    app.style.top = (y / scale) + 'px';
  } else {
    app.style.zoom = '';
    app.style.left = '0px';
    app.style.top = '0px';
    app.style.transform = 'translate(' + x + 'px, ' + y + 'px) scale(' + scale + ')';
  }
  requestAnimationFrame(() => {
    later('drawRoll'); later('drawCards'); later('renderChords'); later('drawSource'); later('drawTone'); later('drawKnobs');
    if (S.page === 'learn' && typeof LEARN === 'object' && LEARN && typeof LEARN.onShow === 'function') LEARN.onShow();
  });
}

/** Asks the plug-in for a window width (it clamps and keeps the 1.6 ratio). */
function requestSize(w) { send({ type: 'resize', w: Math.round(w) }); }

/** The resize grip: at most one "resize" per animation frame, with the latest width. */
function initGrip() {
  const grip = $('#grip');
  if (!grip) return;
  let drag = null;
  let want = 0;
  let framePending = false;
  const end = e => {
    if (!drag) return;
    drag = null;
    try { grip.releasePointerCapture(e.pointerId); } catch (err) { /* already released */ }
  };
  grip.addEventListener('pointerdown', e => {
    e.preventDefault();
    drag = { x: e.screenX, w: window.innerWidth };
    try { grip.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
  });
  grip.addEventListener('pointermove', e => {
    if (!drag) return;
    want = drag.w + (e.screenX - drag.x);
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => { framePending = false; requestSize(want); });
  });
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}
