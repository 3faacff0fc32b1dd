// The layout check both browsers run in the page: nothing overlaps, nothing
// is cut off, everything stays inside the frame. It runs in the page (its
// source is sent there), so it uses only the page's own globals.
'use strict';

/** Layout faults, in frame units, found in the page as it is drawn now. */
function layoutFaults() {
  const faults = [];
  const app = $('#app').getBoundingClientRect();
  const k = appScale;
  const box = el => { const r = el.getBoundingClientRect(); return { l: (r.left - app.left) / k, t: (r.top - app.top) / k, r: (r.right - app.left) / k, b: (r.bottom - app.top) / k }; };
  const name = el => el.id ? '#' + el.id : el.className || el.tagName;
  const shown = el => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const inside = (a, b, slack) => a.l >= b.l - slack && a.t >= b.t - slack && a.r <= b.r + slack && a.b <= b.b + slack;
  const frame = { l: 0, t: 0, r: BASE_W, b: BASE_H };
  const header = $('#header');
  const hb = box(header);
  const kids = Array.from(header.children).filter(shown);
  kids.forEach((a, i) => {
    const ba = box(a);
    if (!inside(ba, hb, 0.5)) faults.push(name(a) + ' sticks out of the header');
    kids.slice(i + 1).forEach(b => {
      const bb = box(b);
      if (ba.l < bb.r - 0.5 && bb.l < ba.r - 0.5 && ba.t < bb.b - 0.5 && bb.t < ba.b - 0.5) faults.push(name(a) + ' overlaps ' + name(b));
    });
  });
  for (const el of $$('#header *, #morePop *, #phonePop *, .menu *, #toast').filter(shown)) {
    if (!inside(box(el), frame, 0.5)) faults.push(name(el) + ' is outside the frame');
    const clipsX = el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible';
    if (clipsX || (el.childElementCount === 0 && el.textContent.trim() && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0)) {
      faults.push(name(el) + ' cuts its text ("' + el.textContent.trim().slice(0, 30) + '")');
    }
  }
  // On the Ideas page nothing may reach past the panel that clips it, and no text may be cut.
  const clipper = el => {
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      if (getComputedStyle(p).overflowX !== 'visible' || getComputedStyle(p).overflowY !== 'visible') return p;
    }
    return null;
  };
  for (const el of $$('.studio *').filter(shown)) {
    if (el.closest('.card-mini')) continue;
    const c = clipper(el);
    if (c && !inside(box(el), box(c), 0.5)) faults.push(name(el) + ' is cut off by ' + name(c));
    if (el.childElementCount === 0 && el.textContent.trim() && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1
        && getComputedStyle(el).webkitLineClamp === 'none') {
      faults.push(name(el) + ' cuts its text ("' + el.textContent.trim().slice(0, 30) + '")');
    }
  }
  // A menu clips its text at its arrow: each choice must fit the menu as wide as the browser itself
  // would make it for that choice alone (the user's own preset names aside, which can be any length).
  for (const sel of $$('#app select').filter(shown)) {
    const cs = getComputedStyle(sel);
    const probe = document.createElement('select');
    for (const k of ['font', 'letterSpacing', 'paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth', 'borderStyle', 'boxSizing']) probe.style[k] = cs[k];
    Object.assign(probe.style, { position: 'absolute', visibility: 'hidden', width: 'auto', minWidth: '0', maxWidth: 'none' });
    sel.parentElement.appendChild(probe);
    for (const o of Array.from(sel.options)) {
      if (o.hidden || (o.parentElement && o.parentElement.label === 'Yours')) continue;
      probe.replaceChildren(new Option(o.textContent));
      const need = probe.getBoundingClientRect().width / k, has = sel.getBoundingClientRect().width / k;
      if (need > has + 0.5) {
        faults.push(name(sel) + ' cuts its choice "' + o.textContent + '" (' + need.toFixed(1) + ' px wide, has ' + has.toFixed(1) + ')');
        break;
      }
    }
    probe.remove();
  }
  for (const [a, b] of [['#morePop', '.menu'], ['#phonePop', '#morePop'], ['#toast', '#morePop']]) {
    const ea = $(a), eb = $(b);
    if (!ea || !eb || !shown(ea) || !shown(eb)) continue;
    const x = box(ea), y = box(eb);
    if (x.l < y.r && y.l < x.r && x.t < y.b && y.t < x.b) faults.push(a + ' overlaps ' + b);
  }
  return faults;
}

/**
 * Panels whose content does not fit them, in frame units. A panel's content must fit the
 * panel without scrolling (a web view may show no scroll bar at all), and every shown element
 * must lie inside the panel that holds it and inside the nearest box that clips it; only the
 * lists of SCROLL_LISTS scroll. Panels are the page's panels, the header, the footer and the idea cards.
 */
function panelFaults() {
  const LISTS = '.lp-table'; // lists meant to scroll
  const faults = [];
  const app = $('#app').getBoundingClientRect();
  const k = appScale;
  const box = el => { const r = el.getBoundingClientRect(); return { l: (r.left - app.left) / k, t: (r.top - app.top) / k, r: (r.right - app.left) / k, b: (r.bottom - app.top) / k }; };
  const name = el => (el.id ? '#' + el.id : (typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\s+/).join('.') : el.tagName))
    + (el.childElementCount === 0 && el.textContent.trim() ? ' "' + el.textContent.trim().slice(0, 24) + '"' : '');
  const scrolls = cs => /auto|scroll/.test(cs.overflowY) || /auto|scroll/.test(cs.overflowX);
  const clips = cs => cs.overflowX !== 'visible' || cs.overflowY !== 'visible';
  const inner = (el, cs) => {
    const b = box(el);
    return { l: b.l + parseFloat(cs.borderLeftWidth), t: b.t + parseFloat(cs.borderTopWidth), r: b.r - parseFloat(cs.borderRightWidth), b: b.b - parseFloat(cs.borderBottomWidth) };
  };
  const past = (a, b) => Math.max(b.l - a.l, b.t - a.t, a.r - b.r, a.b - b.b);
  const tooTall = (el, cs) => {
    if (!scrolls(cs) || el.matches(LISTS) || el.tagName === 'SELECT' || el.tagName === 'TEXTAREA') return;
    // Scroll sizes are in the element's own CSS pixels: the frame's scale does not apply.
    const dy = el.scrollHeight - el.clientHeight, dx = el.scrollWidth - el.clientWidth;
    if (dy > 1) faults.push('the content of ' + name(el) + ' is ' + dy.toFixed(1) + ' px taller than it');
    if (dx > 1) faults.push('the content of ' + name(el) + ' is ' + dx.toFixed(1) + ' px wider than it');
  };
  const panels = $$('#app .panel, #app #header, #app footer, #app .card:not(.ghost)').filter(el => el.getClientRects().length > 0);
  for (const panel of panels) {
    const pcs = getComputedStyle(panel);
    tooTall(panel, pcs);
    const pb = inner(panel, pcs);
    const visit = (el, clipper) => {
      for (const d of el.children) {
        const cs = getComputedStyle(d);
        if (cs.display === 'none' || d.getClientRects().length === 0) continue;
        const b = box(d);
        const visible = cs.visibility !== 'hidden' && b.r - b.l > 0.5 && b.b - b.t > 0.5;
        if (visible) {
          const over = past(b, pb);
          if (over > 0.5 && !scrolls(pcs)) faults.push(name(d) + ' reaches ' + over.toFixed(1) + ' px past ' + name(panel));
          else if (clipper) {
            const cut = past(b, clipper.box);
            if (cut > 0.5) faults.push(name(d) + ' is cut off by ' + name(clipper.el) + ' (' + cut.toFixed(1) + ' px)');
          }
          tooTall(d, cs);
        }
        if (d.matches(LISTS) || scrolls(cs)) continue; // a list scrolls; a scroller too tall is named above
        visit(d, clips(cs) ? { el: d, box: inner(d, cs) } : clipper);
      }
    };
    visit(panel, null);
  }
  return faults;
}

module.exports = { layoutFaults, panelFaults };
