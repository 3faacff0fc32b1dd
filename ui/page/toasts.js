// ---- the toast: one short message at a time ----

let toastTimers = [];
let toastWired = false;
let toastShownAt = 0;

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
  if (!toastWired) {
    toastWired = true;
    el.addEventListener('pointerdown', hideToast);
    el.addEventListener('pointerenter', () => { clearToastTimers(); el.classList.remove('fading'); });
    el.addEventListener('pointerleave', () => { if (!el.hidden) hideToastAfter(1500); });
  }
  hideToastAfter(toastDuration(t));
}
