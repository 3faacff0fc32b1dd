// ---- pop-up menus and the text-selection guard ----

const MENU_RIGHT = BASE_W - 10;
const MENU_BOTTOM = BASE_H - 10;

/** Closes every open pop-up menu. */
function closeMenus() {
  for (const m of $$('#app > .menu')) m.remove();
}

/**
 * Places a menu at a client position, in frame units: kept inside the right
 * edge, opened upward when it would pass the bottom edge.
 */
function placeMenu(menu, x, y) {
  closeMenus();
  const app = $('#app');
  app.appendChild(menu);
  const frame = app.getBoundingClientRect();
  let fx = (x - frame.left) / appScale;
  let fy = (y - frame.top) / appScale;
  menu.style.left = '0px';
  menu.style.top = '0px';
  const box = menu.getBoundingClientRect();
  const w = box.width / appScale, h = box.height / appScale;
  if (fx + w > MENU_RIGHT) fx = MENU_RIGHT - w;
  fx = Math.max(0, fx);
  if (fy + h > MENU_BOTTOM) fy = Math.max(10, fy - h);
  menu.style.left = fx + 'px';
  menu.style.top = fy + 'px';
  const first = $('button', menu);
  if (first) first.focus();
  return menu;
}

/** Moves an open menu up so its bottom edge sits on client y `top`; below client y `bottom` when there is no room above. */
function placeAbove(menu, top, bottom) {
  const app = $('#app').getBoundingClientRect();
  const h = menu.getBoundingClientRect().height / appScale;
  const above = (top - app.top) / appScale - h;
  const below = Math.min((bottom - app.top) / appScale, MENU_BOTTOM - h);
  menu.style.top = (above >= 10 ? above : Math.max(10, below)) + 'px';
  return menu;
}

/** Moves an open menu beside an element: to its left, its top at client y. */
function placeBeside(menu, el, y) {
  const app = $('#app').getBoundingClientRect();
  const m = menu.getBoundingClientRect(), r = el.getBoundingClientRect();
  const w = m.width / appScale, h = m.height / appScale;
  const fx = Math.max(10, (r.left - app.left) / appScale - w - 8);
  let fy = (y - app.top) / appScale;
  if (fy + h > MENU_BOTTOM) fy = Math.max(10, MENU_BOTTOM - h);
  menu.style.left = fx + 'px';
  menu.style.top = fy + 'px';
  return menu;
}

/** A menu item's text with a check mark while what it switches is on. */
function checked(on, text) { return (on ? '✓ ' : '') + text; }

/** One menu item: its text, an optional line under it, and what a click does once the menu is closed. */
function menuButton(text, sub, f, cls) {
  const b = makeEl('button', cls || 'menu-item');
  b.type = 'button';
  b.setAttribute('role', 'menuitem');
  b.appendChild(makeEl('span', 'menu-t', text));
  if (sub) b.appendChild(makeEl('small', 'menu-s', sub));
  b.addEventListener('click', ev => { closeMenus(); f(ev); });
  return b;
}

/**
 * Shows a menu of items {t: text, s: subtitle, f: action} or "-" separators.
 * Texts go in as text: menu items often carry names from files or the user.
 */
function showMenu(items, x, y) {
  const menu = makeEl('div', 'menu');
  menu.setAttribute('role', 'menu');
  for (const it of items) {
    if (it === '-') {
      const sep = makeEl('div', 'menu-sep');
      sep.setAttribute('role', 'separator');
      menu.appendChild(sep);
      continue;
    }
    menu.appendChild(menuButton(it.t, it.s, () => { if (typeof it.f === 'function') it.f(); }));
  }
  menu.addEventListener('keydown', e => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const buttons = $$('button', menu);
    const i = buttons.indexOf(document.activeElement);
    const next = buttons[(i + (e.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length];
    if (next) { next.focus(); e.preventDefault(); e.stopPropagation(); }
  });
  return placeMenu(menu, x, y);
}

/** Inputs where typing and selecting text belong: not sliders or check boxes. */
function isTextField(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA') return true;
  if (el.tagName === 'INPUT') return el.type !== 'range' && el.type !== 'checkbox';
  return el.tagName === 'CODE' && !!el.closest('.sheet');
}

function fieldAround(node) {
  const el = node && node.nodeType === 1 ? node : node && node.parentElement;
  if (!el) return null;
  const f = el.closest('input, textarea, [contenteditable], code');
  return f && isTextField(f) ? f : null;
}

function initMenusAndSelection() {
  // Outside presses close menus before anything else sees the press.
  document.addEventListener('pointerdown', e => {
    if (!(e.target instanceof Element) || !e.target.closest('.menu')) closeMenus();
  }, true);
  // A knob drag or a click never highlights text; text fields still select.
  document.addEventListener('selectstart', e => { if (!fieldAround(e.target)) e.preventDefault(); });
  document.addEventListener('pointerup', () => {
    setTimeout(() => {
      if (isTextField(document.activeElement)) return;
      const sel = window.getSelection();
      if (sel && !sel.isCollapsed) sel.removeAllRanges();
    }, 0);
  });
}
