// ---- the toast: one short message at a time ----

let toastTimers = [];
let toastWired = false;
let toastShownAt = 0;
/** How many toasts were shown, and the last one's text: a message that waits for an answer can show it again. */
let toastCount = 0;
let toastLast = '';

/** How long a toast stays, by the length of its text. */
function toastDuration(text) { return Math.min(3500, 1300 + 22 * text.length); }

function clearToastTimers() {
  for (const t of toastTimers) clearTimeout(t);
  toastTimers = [];
}

function hideToast() {
  const el = $('#toast');
  clearToastTimers();
  if (!el) return;
  el.hidden = true;
  el.classList.remove('fading');
}

function hideToastAfter(ms) {
  const el = $('#toast');
  clearToastTimers();
  toastTimers.push(setTimeout(() => {
    el.classList.add('fading');
    toastTimers.push(setTimeout(hideToast, 250));
  }, ms));
}

/** Shows a short message, replacing any shown one. */
function toast(text) {
  const el = $('#toast');
  if (!el) return;
  const t = String(text);
  el.textContent = t;
  el.hidden = false;
  el.classList.remove('fading');
  clearToastTimers();
  toastShownAt = Date.now();
  toastCount++;
  toastLast = t;
  if (!toastWired) {
    toastWired = true;
    el.addEventListener('pointerdown', hideToast);
    el.addEventListener('pointerenter', () => { clearToastTimers(); el.classList.remove('fading'); });
    el.addEventListener('pointerleave', () => { if (!el.hidden) hideToastAfter(1500); });
  }
  hideToastAfter(toastDuration(t));
}

/**
 * What the user was being told around a moment marked by `toastMark()`: the last toast shown since
 * then, else the one still on screen then; '' when none.
 */
function toastMark() {
  const el = $('#toast');
  return { count: toastCount, shown: el && !el.hidden ? toastLast : '' };
}
function toastSince(mark) { return toastCount > mark.count ? toastLast : mark.shown; }
