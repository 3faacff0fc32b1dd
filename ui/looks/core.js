// The page object of the shared looks. Stores the choice natively over the
// "mblook" event channel, or in local storage when there is no native side.
var MBLooks = (function () {
  'use strict';
  var LOOKS = MBLooksData.looks;
  var CHANNEL = 'mblook';
  var KNOB_ARC = { pearl: 5, ring: 3, metal: 3, outline: 2, glass: 4, matte: 5 };
  var ALL_TIP = 'On: every Marrowby plugin opens in this look. Off: each plugin keeps its own choice.';
  var ALL_OFF_TIP = 'Pick one of the Marrowby looks to use it in all plugins (a plugin\u2019s own look is only for this plugin).';

  var opts = { plugin: '', own: [] };
  var root = null;
  var state = { plugin: '', shared: '', sharedOn: false };
  var current = null;
  var pickers = [];
  var listeners = [];
  var listening = false;

  function backend() {
    var j = typeof window === 'object' && window.__JUCE__;
    return j && j.backend && typeof j.backend.emitEvent === 'function' ? j.backend : null;
  }
  function sharedLook(id) {
    for (var i = 0; i < LOOKS.length; i++) if (LOOKS[i].id === id) return LOOKS[i];
    return null;
  }
  function ownLook(id) {
    var own = opts.own || [];
    for (var i = 0; i < own.length; i++) if (own[i] && own[i].id === id) return own[i];
    return null;
  }
  function known(id) { return typeof id === 'string' && id !== '' && (!!sharedLook(id) || !!ownLook(id)); }

  /** The look to show: the shared one while sharing is on, else the plug-in's own choice, else the default. */
  function effective() {
    if (state.sharedOn && sharedLook(state.shared)) return state.shared;
    if (known(state.plugin)) return state.plugin;
    if (known(opts.defaultId)) return opts.defaultId;
    if (opts.own && opts.own.length && opts.own[0]) return opts.own[0].id;
    return LOOKS[0].id;
  }

  function storage() {
    try { return window.localStorage || null; } catch (e) { return null; }
  }
  function key(name) { return 'mblook:' + name; }
  function readStorage() {
    var ls = storage();
    if (!ls) return;
    state.plugin = ls.getItem(key(opts.plugin)) || '';
    state.shared = ls.getItem(key('*')) || '';
    state.sharedOn = ls.getItem(key('*on')) === '1';
  }

  function store(sharedChanged) {
    var be = backend();
    if (be) {
      be.emitEvent(CHANNEL, { type: 'save', plugin: state.plugin || '', shared: state.shared || '',
        sharedOn: !!state.sharedOn, sharedChanged: !!sharedChanged });
      return;
    }
    var ls = storage();
    if (!ls) return;
    try {
      ls.setItem(key(opts.plugin), state.plugin || '');
      if (sharedChanged) {
        ls.setItem(key('*'), state.shared || '');
        if (state.sharedOn) ls.setItem(key('*on'), '1'); else ls.removeItem(key('*on'));
      }
    } catch (e) { /* storage full or refused: the look still shows */ }
  }

  function onState(m) {
    if (!m || m.type !== 'state') return;
    state.plugin = typeof m.plugin === 'string' ? m.plugin : '';
    state.shared = typeof m.shared === 'string' ? m.shared : '';
    state.sharedOn = m.sharedOn === true;
    preview(effective());
  }

  /** The user's own logo (served from the brand folder) is never swapped for the maker's. */
  function userLogo(el) {
    return el.hasAttribute('data-user-logo') || /(^|\/)brand\/logo/.test(el.getAttribute('src') || '');
  }
  function swapLogos(look) {
    if (typeof document !== 'object') return;
    var els = document.querySelectorAll('[data-mb-logo]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (userLogo(el)) continue;
      if (!el.hasAttribute('data-logo-own')) el.setAttribute('data-logo-own', el.getAttribute('src') || '');
      var src = look ? el.getAttribute('data-logo-' + look.logo) : el.getAttribute('data-logo-own');
      if (src) el.setAttribute('src', src);
    }
  }

  function safeCall(fn, arg1, arg2) {
    try { fn(arg1, arg2); } catch (e) { if (typeof console === 'object') console.error('MBLooks', e); }
  }

  /** Shows a look without storing it; an unknown id shows the effective look. */
  function preview(id) {
    if (!known(id)) id = effective();
    var look = sharedLook(id);
    var r = root || document.documentElement;
    if (look) {
      r.setAttribute('data-mb-look', id);
      r.setAttribute('data-mb-theme', look.theme);
      r.setAttribute('data-mb-knob', look.knob);
      r.setAttribute('data-mb-layout', look.layout);
      r.removeAttribute('data-mb-own');
    } else {
      ['data-mb-look', 'data-mb-theme', 'data-mb-knob', 'data-mb-layout'].forEach(function (a) { r.removeAttribute(a); });
      r.setAttribute('data-mb-own', id);
    }
    current = id;
    swapLogos(look);
    renderPickers();
    var detail = { id: id, look: look, logo: look ? look.logo : null, own: !look };
    if (typeof opts.onApply === 'function') safeCall(opts.onApply, id, look);
    listeners.slice().forEach(function (fn) { safeCall(fn, detail); });
    try {
      window.dispatchEvent(new CustomEvent('mb-look-change', { detail: detail }));
    } catch (e) { if (typeof console === 'object') console.error('MBLooks', e); }
  }

  /** The user's choice: stored, and shared when sharing is on (an own look ends sharing). */
  function apply(id) {
    if (!known(id)) return;
    state.plugin = id;
    var sharedChanged = false;
    if (state.sharedOn) {
      if (sharedLook(id)) {
        if (state.shared !== id) { state.shared = id; sharedChanged = true; }
      } else {
        state.sharedOn = false;
        sharedChanged = true;
      }
    }
    store(sharedChanged);
    preview(id);
  }

  function setAllPlugins(on) {
    if (on && !sharedLook(current)) { renderPickers(); return false; }
    state.sharedOn = !!on;
    if (on) state.shared = current;
    store(true);
    renderPickers();
    return true;
  }

  // ---- the picker ----

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function gradient(deg, list) { return 'linear-gradient(' + deg + 'deg, ' + list.join(', ') + ')'; }

  function swatchOf(item, look) {
    var sw = el('div', 'mb-swatch');
    sw.setAttribute('aria-hidden', 'true');
    if (!look) {
      sw.style.background = item.swatch || 'linear-gradient(135deg, #0B1626, #050810)';
      return sw;
    }
    sw.style.background = gradient(160, look.bgGrad);
    var bar = el('div', 'mb-sw-bar');
    bar.style.background = gradient(90, look.grad);
    var knob = el('div', 'mb-sw-knob');
    knob.style.background = 'conic-gradient(from 225deg, ' + look.accent + ' 0deg 190deg, ' + look.knobTrack + ' 190deg 270deg, transparent 270deg)';
    var cap = el('div', 'mb-sw-cap');
    if (look.knob === 'outline') { cap.style.background = look.bg; cap.style.boxShadow = 'inset 0 0 0 1.5px ' + look.text; }
    else cap.style.background = 'radial-gradient(circle at 35% 30%, ' + look.knobBody[0] + ', ' + look.knobBody[1] + ')';
    knob.appendChild(cap);
    sw.appendChild(bar);
    sw.appendChild(knob);
    return sw;
  }

  function cardOf(item, look) {
    var mood = item.mood || (look ? '' : 'This plugin\u2019s own look');
    var c = el('button', 'mb-card');
    c.type = 'button';
    c.setAttribute('role', 'radio');
    c.setAttribute('data-id', item.id);
    c.title = item.name + ': ' + mood + '. Click to use this look.';
    c.appendChild(swatchOf(item, look));
    c.appendChild(el('b', '', item.name));
    c.appendChild(el('small', '', mood));
    c.addEventListener('click', function () { apply(item.id); });
    return c;
  }

  function onPickerKey(e) {
    var step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step) return;
    var cards = Array.prototype.slice.call(e.currentTarget.querySelectorAll('.mb-card'));
    var at = cards.indexOf(document.activeElement);
    if (at < 0 || !cards.length) return;
    e.preventDefault();
    var next = cards[(at + step + cards.length) % cards.length];
    apply(next.getAttribute('data-id'));
    next.focus();
  }

  function mountPicker(target) {
    var p = typeof target === 'string' ? document.querySelector(target) : target;
    if (!p || typeof p.appendChild !== 'function') return null;
    p.replaceChildren();
    p.classList.add('mb-picker');
    p.setAttribute('role', 'radiogroup');
    p.setAttribute('aria-label', 'Look');
    var own = opts.own || [];
    if (own.length) {
      p.appendChild(el('h4', '', opts.plugin));
      var ownCards = el('div', 'mb-cards');
      own.forEach(function (o) { ownCards.appendChild(cardOf(o, null)); });
      p.appendChild(ownCards);
    }
    p.appendChild(el('h4', '', 'Marrowby looks'));
    var cards = el('div', 'mb-cards');
    LOOKS.forEach(function (l) { cards.appendChild(cardOf(l, l)); });
    p.appendChild(cards);
    var all = el('label', 'mb-all');
    var box = el('input');
    box.type = 'checkbox';
    box.addEventListener('change', function () { if (!setAllPlugins(box.checked)) box.checked = false; });
    all.appendChild(box);
    all.appendChild(el('span', '', 'Use this look in all Marrowby plugins'));
    p.appendChild(all);
    if (!p.hasAttribute('data-mb-picker')) {
      p.setAttribute('data-mb-picker', '');
      p.addEventListener('keydown', onPickerKey);
      p.addEventListener('selectstart', function (e) { e.preventDefault(); });
    }
    if (pickers.indexOf(p) < 0) pickers.push(p);
    renderPickers();
    return p;
  }

  function renderPickers() {
    pickers = pickers.filter(function (p) { return p.isConnected; });
    var ownNow = !sharedLook(current);
    pickers.forEach(function (p) {
      var cards = p.querySelectorAll('.mb-card');
      for (var i = 0; i < cards.length; i++) {
        var on = cards[i].getAttribute('data-id') === current;
        cards[i].setAttribute('aria-checked', on ? 'true' : 'false');
        cards[i].tabIndex = on ? 0 : -1;
      }
      var box = p.querySelector('.mb-all input');
      if (box) {
        box.checked = !!state.sharedOn && !ownNow;
        box.disabled = ownNow;
        box.parentNode.title = ownNow ? ALL_OFF_TIP : ALL_TIP;
      }
    });
  }

  // ---- drawing ----

  function drawKnob(g, cx, cy, r, v, options) {
    var o = options || {};
    var look = sharedLook(o.look) || sharedLook(current) || LOOKS[0];
    var value = Math.max(0, Math.min(1, +v || 0));
    var width = KNOB_ARC[look.knob] * r / 28;
    var start = 0.75 * Math.PI, end = start + 1.5 * Math.PI;
    var light = look.theme === 'light';
    g.save();
    g.lineCap = 'round';
    g.lineWidth = width;
    g.strokeStyle = look.knobTrack;
    g.beginPath(); g.arc(cx, cy, r - width / 2, start, end); g.stroke();
    if (value > 0) {
      var grad = g.createLinearGradient(cx - r, cy, cx + r, cy);
      grad.addColorStop(0, look.accent);
      grad.addColorStop(1, look.accent2);
      g.strokeStyle = grad;
      g.shadowColor = look.accent;
      g.shadowBlur = 14 * look.glow;
      g.beginPath(); g.arc(cx, cy, r - width / 2, start, start + 1.5 * Math.PI * value); g.stroke();
      g.shadowBlur = 0;
    }
    var capR = r - width - 0.09 * r;
    if (look.knob === 'outline') {
      g.lineWidth = Math.max(1.5, r / 16);
      g.strokeStyle = look.text;
      g.beginPath(); g.arc(cx, cy, capR, 0, 2 * Math.PI); g.stroke();
    } else {
      var face = g.createRadialGradient(cx - capR * 0.35, cy - capR * 0.4, capR * 0.1, cx, cy, capR);
      face.addColorStop(0, look.knob === 'pearl' ? '#FFFFFF' : look.knobBody[0]);
      face.addColorStop(1, look.knobBody[1]);
      g.shadowColor = light ? 'rgba(0,0,0,.18)' : 'rgba(0,0,0,.55)';
      g.shadowBlur = 0.35 * r * look.depth;
      g.shadowOffsetY = 0.35 * r * look.depth / 3;
      g.fillStyle = face;
      g.beginPath(); g.arc(cx, cy, capR, 0, 2 * Math.PI); g.fill();
      g.shadowBlur = 0; g.shadowOffsetY = 0;
    }
    var a = start + 1.5 * Math.PI * value;
    g.lineWidth = Math.max(2, 0.08 * r);
    g.strokeStyle = look.knob === 'pearl' || look.knob === 'metal' ? look.accent : look.text;
    g.beginPath();
    g.moveTo(cx + Math.cos(a) * capR * 0.35, cy + Math.sin(a) * capR * 0.35);
    g.lineTo(cx + Math.cos(a) * capR * 0.82, cy + Math.sin(a) * capR * 0.82);
    g.stroke();
    g.restore();
  }

  /** The help section on looks; `where` names the user's computer ("this Mac" unless given; letters and spaces only, as it goes in as markup). */
  function guideHTML(where) {
    var computer = typeof where === 'string' && /^[\w ]+$/.test(where) ? where : 'this Mac';
    return '<h3>Looks</h3>'
      + '<p><b>Settings \u203a Look</b> changes how the plugin looks, never how it sounds. The plugin\u2019s own look comes first; '
      + 'the Marrowby looks below it are shared by every Marrowby plugin.</p>'
      + '<p>Your choice is remembered on ' + computer + ', not in the Logic project. Tick <b>Use this look in all Marrowby plugins</b> '
      + 'to open every Marrowby plugin in the same look; untick it to let each plugin keep its own.</p>';
  }

  function init(options) {
    opts = options || {};
    opts.plugin = String(opts.plugin || '');
    opts.own = Array.isArray(opts.own) ? opts.own.filter(function (o) { return o && typeof o.id === 'string'; }) : [];
    root = opts.root ? (typeof opts.root === 'string' ? document.querySelector(opts.root) : opts.root) : document.documentElement;
    var be = backend();
    state = { plugin: '', shared: '', sharedOn: false };
    if (be) {
      // Registered once: JUCE 8.0.6's glue cannot remove a listener again.
      if (!listening) { listening = true; be.addEventListener(CHANNEL, onState); }
      be.emitEvent(CHANNEL, { type: 'load', plugin: opts.plugin });
    } else readStorage();
    preview(effective());
    if (opts.picker) mountPicker(opts.picker);
    return api;
  }

  var api = {
    version: MBLooksData.version,
    looks: LOOKS,
    init: init,
    apply: apply,
    preview: preview,
    mountPicker: mountPicker,
    setAllPlugins: setAllPlugins,
    current: function () { return current; },
    look: function (id) { return sharedLook(id === undefined ? current : id); },
    token: function (name) {
      return getComputedStyle(root || document.documentElement).getPropertyValue('--mb-' + name).trim();
    },
    drawKnob: drawKnob,
    guideHTML: guideHTML,
    onChange: function (fn) {
      if (typeof fn !== 'function') return function () {};
      listeners.push(fn);
      return function () { listeners = listeners.filter(function (f) { return f !== fn; }); };
    }
  };
  return api;
})();
if (typeof module === 'object' && module && module.exports) module.exports = { MBLooks: MBLooks, MBLooksData: MBLooksData };
