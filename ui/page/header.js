// ---- the header: progress steps, the More pop-up, the Refine bar, the Variation knob ----

/** Marks the four progress steps from the line, the cards and the selection. */
function updateSteps() {
  const has = S.source !== 'demo' && Array.isArray(S.original) && S.original.length > 0;
  const gen = Array.isArray(S.variations) && S.variations.length > 0;
  const picked = gen && S.selected >= 0 && S.selected < S.variations.length;
  const done = [has, gen, picked, false];
  const current = picked ? 4 : gen ? 3 : has ? 2 : 1;
  for (const st of $$('.step[data-step]')) {
    const n = +st.dataset.step;
    st.classList.toggle('current', n === current);
    st.classList.toggle('done', done[n - 1] && n !== current);
    if (n === current) st.setAttribute('aria-current', 'step'); else st.removeAttribute('aria-current');
  }
  for (const link of $$('.step-link[data-after]')) link.classList.toggle('done', done[+link.dataset.after - 1]);
}

function setMore(open) {
  const pop = $('#morePop'), b = $('#bMore');
  if (!pop) return;
  pop.hidden = !open;
  if (b) b.setAttribute('aria-expanded', open ? 'true' : 'false');
}

function setRefine(open) {
  const bar = $('#refBar'), b = $('#bRefine');
  if (!bar) return;
  bar.hidden = !open;
  if (b) b.setAttribute('aria-expanded', open ? 'true' : 'false');
}

function insideAny(target, sels) {
  return target instanceof Element && sels.some(s => target.closest(s));
}

function amountSlider() { return $('#amount'); }

/** Draws the Variation knob from the amount slider's value. */
function drawAmtKnob() {
  const c = $('#amtKnob'), sl = amountSlider();
  if (!c || !sl || !c.getContext) return;
  const min = +sl.min || 0, max = +sl.max || 100;
  const v = +sl.value;
  const share = max > min ? (v - min) / (max - min) : 0;
  const dpr = window.devicePixelRatio || 1;
  const size = c.clientWidth || 64;
  if (c.width !== Math.round(size * dpr * appScale)) {
    c.width = c.height = Math.round(size * dpr * appScale);
  }
  const g = c.getContext('2d');
  const k = c.width / size;
  g.setTransform(k, 0, 0, k, 0, 0);
  g.clearRect(0, 0, size, size);
  const cs = getComputedStyle(document.documentElement);
  const cx = size / 2, cy = size / 2, start = Math.PI * 0.75;
  g.lineCap = 'round';
  g.lineWidth = 4;
  g.strokeStyle = cs.getPropertyValue('--line2').trim() || '#444';
  g.beginPath(); g.arc(cx, cy, 25, start, start + Math.PI * 1.5); g.stroke();
  if (share > 0.004) {
    g.strokeStyle = cs.getPropertyValue('--accent').trim() || '#2BD4F0';
    g.beginPath(); g.arc(cx, cy, 25, start, start + Math.PI * 1.5 * share); g.stroke();
  }
  const a = start + Math.PI * 1.5 * share;
  g.lineWidth = 3;
  g.strokeStyle = cs.getPropertyValue('--fg').trim() || '#fff';
  g.beginPath(); g.moveTo(cx, cy); g.lineTo(cx + Math.cos(a) * 13, cy + Math.sin(a) * 13); g.stroke();
  c.setAttribute('aria-valuenow', String(v));
  c.setAttribute('aria-valuetext', v + '%');
}

/** Moves the amount slider; its own listeners do the work. */
function setAmountFromKnob(v, commit) {
  const sl = amountSlider();
  if (!sl) return;
  const min = +sl.min || 0, max = +sl.max || 100;
  const nv = clamp(Math.round(v), min, max);
  if (nv !== +sl.value) {
    sl.value = String(nv);
    sl.dispatchEvent(new Event('input', { bubbles: true }));
  }
  if (commit) sl.dispatchEvent(new Event('change', { bubbles: true }));
  drawAmtKnob();
}

function initAmtKnob() {
  const knob = $('#amtKnob');
  if (!knob || !amountSlider()) return;
  knob.setAttribute('role', 'slider');
  knob.tabIndex = 0;
  let drag = null;
  knob.addEventListener('pointerdown', e => {
    drag = { y: e.clientY, v: +amountSlider().value };
    try { knob.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
    e.preventDefault();
  });
  knob.addEventListener('pointermove', e => {
    if (!drag) return;
    setAmountFromKnob(drag.v + (drag.y - e.clientY) / appScale / (e.shiftKey ? 7 : 1.7), false);
  });
  const end = () => { if (drag) { drag = null; setAmountFromKnob(+amountSlider().value, true); } };
  knob.addEventListener('pointerup', end);
  knob.addEventListener('pointercancel', end);
  knob.addEventListener('wheel', e => {
    e.preventDefault();
    if (!e.deltaY) return;
    const step = e.shiftKey ? 1 : 3;
    setAmountFromKnob(+amountSlider().value + (e.deltaY > 0 ? -step : step), true);
  }, { passive: false });
  knob.addEventListener('keydown', e => {
    const step = e.shiftKey ? 1 : 5;
    const d = { ArrowUp: step, ArrowRight: step, ArrowDown: -step, ArrowLeft: -step }[e.key];
    if (d === undefined) return;
    e.preventDefault();
    setAmountFromKnob(+amountSlider().value + d, true);
  });
  knob.addEventListener('dblclick', () => setAmountFromKnob(65, true));
  amountSlider().addEventListener('input', drawAmtKnob);
  drawAmtKnob();
}

function setMoreControls(on) {
  const col = $('#ideasMid'), b = $('#bMoreCtl');
  if (col) col.classList.toggle('morectl', on);
  if (b) {
    b.textContent = on ? 'Fewer controls' : 'More controls';
    b.setAttribute('aria-expanded', on ? 'true' : 'false');
  }
}

/** Opens the More pop-up's own panels beside it rather than closing it. */
const MORE_KEEPS_OPEN = ['#bPhone', '#bResetAll', '#bLook'];

function initClean() {
  const more = $('#bMore'), pop = $('#morePop');
  if (more && pop) {
    more.addEventListener('click', () => setMore(pop.hidden));
    pop.addEventListener('click', e => {
      const b = e.target instanceof Element ? e.target.closest('button') : null;
      if (b && !MORE_KEEPS_OPEN.some(s => b.matches(s))) setMore(false);
    });
  }
  const ref = $('#bRefine'), bar = $('#refBar');
  if (ref && bar) {
    ref.addEventListener('click', () => setRefine(bar.hidden));
    bar.addEventListener('click', e => {
      const b = e.target instanceof Element ? e.target.closest('button') : null;
      if (b && b.id !== 'bRefMore') setTimeout(() => setRefine(false), 0);
    });
  }
  document.addEventListener('pointerdown', e => {
    if (pop && !pop.hidden && !insideAny(e.target, ['#morePop', '#bMore', '.menu', '#phonePop'])) setMore(false);
    if (bar && !bar.hidden && !insideAny(e.target, ['#refBar', '#bRefine', '.menu'])) setRefine(false);
  });
  // Choosing in a menu opened from the pop-up closes the pop-up too.
  document.addEventListener('click', e => {
    if (pop && !pop.hidden && e.target instanceof Element && e.target.closest('.menu')) setMore(false);
  });
  document.addEventListener('keydown', e => {
    if (e.key !== 'Escape') return;
    if (pop && !pop.hidden) setMore(false);
    if (bar && !bar.hidden) setRefine(false);
  });
  initAmtKnob();
  const mc = $('#bMoreCtl');
  if (mc) {
    setMoreControls(prefGet('tarnwell.morectl') === '1');
    mc.addEventListener('click', () => {
      const on = !($('#ideasMid') && $('#ideasMid').classList.contains('morectl'));
      setMoreControls(on);
      prefSet('tarnwell.morectl', on ? '1' : '0');
    });
  }
}
