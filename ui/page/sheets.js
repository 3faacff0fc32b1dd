// ---- sheets: the overlay the Settings sheet, the Guide and the manual open in ----

/**
 * Opens a sheet over the frame: a title, the header's buttons and a body.
 * Returns { overlay, sheet, body, head, close }. `closeText` names the button
 * that closes it ("Done", "Got it"); a click outside the sheet closes it too.
 */
function openSheet(id, title, closeText) {
  const old = document.getElementById(id);
  if (old) old.remove();
  const [overlay, sheet] = dialogSheet('overlay', 'sheet', title);
  overlay.id = id;
  const head = makeEl('div', 'sheet-head');
  head.appendChild(makeEl('h2', 'sheet-title', title));
  const tools = makeEl('div', 'sheet-tools');
  const done = makeEl('button', 'btn sheet-close', closeText || 'Done');
  done.type = 'button';
  tools.appendChild(done);
  head.appendChild(tools);
  const body = makeEl('div', 'sheet-body');
  sheet.append(head, body);
  overlay.appendChild(sheet);
  const close = () => overlay.remove();
  done.addEventListener('click', close);
  overlay.addEventListener('click', e => { if (e.target === overlay) close(); });
  ($('#app') || document.body).appendChild(overlay);
  return { overlay, sheet, body, head, tools, close };
}

/** An overlay and the dialog sheet in it (not yet in the page), of the given classes and with its label. */
function dialogSheet(overlayCls, sheetCls, label) {
  const overlay = makeEl('div', overlayCls);
  const sheet = makeEl('div', sheetCls);
  sheet.setAttribute('role', 'dialog');
  sheet.setAttribute('aria-label', label);
  return [overlay, sheet];
}

/** A section of a sheet: a heading and its content. */
function sheetSection(body, title) {
  const s = makeEl('section', 'sheet-sec');
  s.appendChild(makeEl('h3', '', title));
  body.appendChild(s);
  return s;
}

/** A paragraph from parts: plain strings stay text, [tag, text] pairs become that element (b, code). */
function para(parts, cls) {
  const p = makeEl('p', cls || '');
  for (const part of [].concat(parts)) p.appendChild(Array.isArray(part) ? makeEl(part[0], '', part[1]) : document.createTextNode(part));
  return p;
}

/** A row of buttons of which one is pressed; `pick(value)` runs on a click. */
function segButtons(id, label, options, value, pick) {
  const seg = makeEl('div', 'seg sheet-seg');
  seg.id = id;
  seg.setAttribute('role', 'group');
  seg.setAttribute('aria-label', label);
  for (const [v, text] of options) {
    const b = makeEl('button', '', text);
    b.type = 'button';
    b.dataset.v = String(v);
    b.addEventListener('click', () => {
      for (const o of seg.children) o.setAttribute('aria-pressed', o === b ? 'true' : 'false');
      pick(v);
    });
    seg.appendChild(b);
  }
  for (const o of seg.children) o.setAttribute('aria-pressed', o.dataset.v === String(value) ? 'true' : 'false');
  return seg;
}
