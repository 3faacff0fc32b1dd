// The maker's shared looks 1.2.0: written by scripts/make-looks.js from ui/looks/table.js
// and ui/looks/core.js. Do not edit.
var MBLooksData = { "version": "1.2.0", "looks": [ 
  { "id": "organic-flow", "name": "Organic Flow", "mood": "Fluid, soft and airy", "theme": "light", "scene": "flow", "logo": "14", "knob": "pearl", "panel": "frosted", "texture": "flow", "radius": 18, "depth": 0.6, "glow": 0.35, "layout": "knobs", "bg": "#EEF0F8", "bgGrad": [ "#F7F5FC", "#E3EAF8", "#EFE6F7" ], "surface": "#FFFFFFC4", "surface2": "#FFFFFFE6", "border": "#D6DAEA", "text": "#262A44", "textDim": "#494D65", "accent": "#2E68DB", "accent2": "#8B62F2", "accent3": "#E0559F", "accentText": "#FFFFFF", "grad": [ "#4FB0FF", "#7C83FF", "#B67BFF", "#FF86C8" ], "knobBody": [ "#FFFFFF", "#E7E9F2" ], "knobTrack": "#DADDEA", "ok": "#1E9E6A", "warn": "#B86A00", "danger": "#D23B4B", "accentInk": "#214A9B", "accent2Ink": "#583E98", "accent3Ink": "#82315C", "okInk": "#115A3C", "warnInk": "#744300", "dangerInk": "#8F2833", "onGrad": "#0B0D14" }, 
  { "id": "spatial", "name": "3D Spatial", "mood": "Deep space, depth, futuristic", "theme": "dark", "scene": "orbit", "logo": "12", "knob": "ring", "panel": "glass", "texture": "stars", "radius": 14, "depth": 0.8, "glow": 0.8, "layout": "knobs", "bg": "#04060E", "bgGrad": [ "#0B1228", "#03050B", "#060A18" ], "surface": "#0B1222E6", "surface2": "#111A30", "border": "#1E2A48", "text": "#E6EEFF", "textDim": "#8D9CC2", "accent": "#22D3FF", "accent2": "#7B5CFF", "accent3": "#C64DFF", "accentText": "#03111A", "grad": [ "#22D3FF", "#3C8CFF", "#7B5CFF", "#C64DFF" ], "knobBody": [ "#1A2238", "#06090F" ], "knobTrack": "#1A2540", "ok": "#35D39A", "warn": "#FFB547", "danger": "#FF5C7A", "accentInk": "#22D3FF", "accent2Ink": "#9C85FF", "accent3Ink": "#D06BFF", "okInk": "#35D39A", "warnInk": "#FFB547", "dangerInk": "#FF5F7D", "onGrad": "#03111A" }, 
  { "id": "hardware", "name": "Modern Hardware", "mood": "Physical, tactile, premium", "theme": "dark", "scene": "scope", "logo": "12", "knob": "metal", "panel": "metal", "texture": "brushed", "radius": 10, "depth": 1, "glow": 0.6, "layout": "knobs", "bg": "#151618", "bgGrad": [ "#1E1F22", "#121315", "#18191C" ], "surface": "#1C1D20E6", "surface2": "#25262A", "border": "#34363B", "text": "#EEE9E2", "textDim": "#A39E96", "accent": "#FF8A2A", "accent2": "#FFB15C", "accent3": "#E2621B", "accentText": "#1A0E04", "grad": [ "#FFB15C", "#FF8A2A", "#E2621B", "#C24E12" ], "knobBody": [ "#3A3C41", "#17181B" ], "knobTrack": "#2A2C30", "ok": "#4CC38A", "warn": "#FFB547", "danger": "#FF6A5C", "accentInk": "#FF8A2A", "accent2Ink": "#FFB15C", "accent3Ink": "#E3702F", "okInk": "#4CC38A", "warnInk": "#FFB547", "dangerInk": "#FF6A5C", "onGrad": "#1A0E04" }, 
  { "id": "minimal-mono", "name": "Minimal Mono", "mood": "Clean, focused, professional", "theme": "light", "scene": "lines", "logo": "14", "knob": "outline", "panel": "flat", "texture": "none", "radius": 12, "depth": 0.15, "glow": 0, "layout": "knobs", "bg": "#ECECEC", "bgGrad": [ "#F4F4F4", "#E6E6E6", "#EDEDED" ], "surface": "#FFFFFFD9", "surface2": "#F7F7F7", "border": "#CFCFCF", "text": "#141414", "textDim": "#4A4A4A", "accent": "#141414", "accent2": "#5F5F5F", "accent3": "#9A9A9A", "accentText": "#FFFFFF", "grad": [ "#141414", "#2A2A2A", "#3F3F3F", "#555555" ], "knobBody": [ "#FFFFFF", "#E4E4E4" ], "knobTrack": "#D4D4D4", "ok": "#1E8A4C", "warn": "#A35F00", "danger": "#C0303C", "accentInk": "#141414", "accent2Ink": "#5F5F5F", "accent3Ink": "#646464", "okInk": "#1C7241", "warnInk": "#8E5403", "dangerInk": "#B72F3A", "onGrad": "#FFFFFF" }, 
  { "id": "dark-glass", "name": "Dark Glass", "mood": "Luxury, modern, cinematic", "theme": "dark", "scene": "glass", "logo": "12", "knob": "glass", "panel": "glass", "texture": "glow", "radius": 16, "depth": 0.85, "glow": 0.7, "layout": "knobs", "bg": "#090D1A", "bgGrad": [ "#111833", "#070A14", "#0D1226" ], "surface": "#121A33CC", "surface2": "#182244", "border": "#26305A", "text": "#EAF0FF", "textDim": "#9AA6C8", "accent": "#6E7BFF", "accent2": "#A85CFF", "accent3": "#FF5FD2", "accentText": "#070A14", "grad": [ "#6E7BFF", "#8C6BFF", "#A85CFF", "#FF5FD2" ], "knobBody": [ "#2A3357", "#0C1124" ], "knobTrack": "#1E2748", "ok": "#3DD68C", "warn": "#FFC052", "danger": "#FF6B8B", "accentInk": "#7481FF", "accent2Ink": "#AF6BFF", "accent3Ink": "#FF5FD2", "okInk": "#3DD68C", "warnInk": "#FFC052", "dangerInk": "#FF6B8B", "onGrad": "#070A14" }, 
  { "id": "geometric-bold", "name": "Geometric Bold", "mood": "Graphic, sharp, distinctive", "theme": "dark", "scene": "shapes", "logo": "12", "knob": "ring", "panel": "solid", "texture": "geometric", "radius": 6, "depth": 0.3, "glow": 0.25, "layout": "knobs", "bg": "#0B0B0C", "bgGrad": [ "#151517", "#0B0B0C", "#111113" ], "surface": "#161618", "surface2": "#1F1F22", "border": "#2E2E33", "text": "#F2F2F2", "textDim": "#A8A8AE", "accent": "#FF7A2F", "accent2": "#FF4F86", "accent3": "#8A4DFF", "accentText": "#0B0B0C", "grad": [ "#FF7A2F", "#FF4F86", "#C44DD0", "#8A4DFF" ], "knobBody": [ "#2C2C30", "#121214" ], "knobTrack": "#26262A", "ok": "#3FD68A", "warn": "#FFC247", "danger": "#FF4F5E", "accentInk": "#FF7A2F", "accent2Ink": "#FF4F86", "accent3Ink": "#9F6EFC", "okInk": "#3FD68A", "warnInk": "#FFC247", "dangerInk": "#FF4F5E", "onGrad": "#0B0B0C" }, 
  { "id": "holographic", "name": "Holographic", "mood": "Iridescent, high-tech, colourful", "theme": "light", "scene": "prism", "logo": "14", "knob": "pearl", "panel": "frosted", "texture": "iridescent", "radius": 16, "depth": 0.6, "glow": 0.5, "layout": "knobs", "bg": "#E8E5F6", "bgGrad": [ "#F3EEFB", "#E1E8F8", "#EFE3F5" ], "surface": "#FFFFFFBF", "surface2": "#FFFFFFE0", "border": "#D2CDEA", "text": "#25244A", "textDim": "#4E4C72", "accent": "#4C5BE6", "accent2": "#9E5BF0", "accent3": "#1FA3D6", "accentText": "#FFFFFF", "grad": [ "#7FD3F5", "#8E9CFF", "#C58BFF", "#FF9AD5" ], "knobBody": [ "#FFFFFF", "#E4E1F2" ], "knobTrack": "#D8D4EC", "ok": "#1B8F62", "warn": "#A66300", "danger": "#C8364C", "accentInk": "#4856D6", "accent2Ink": "#7A4BBE", "accent3Ink": "#226A97", "okInk": "#1E6F5B", "warnInk": "#8C560F", "dangerInk": "#B8344C", "onGrad": "#15142E" }, 
  { "id": "console", "name": "Vertical Console", "mood": "Mixer strips, faders first", "theme": "dark", "scene": "meters", "logo": "12", "knob": "ring", "panel": "solid", "texture": "none", "radius": 12, "depth": 0.7, "glow": 0.75, "layout": "faders", "bg": "#080A12", "bgGrad": [ "#0E1220", "#06080E", "#0B0E19" ], "surface": "#0F1320", "surface2": "#161B2C", "border": "#232A40", "text": "#E6E9F6", "textDim": "#939AB5", "accent": "#3E8BFF", "accent2": "#8B5CFF", "accent3": "#FF8A2A", "accentText": "#04070F", "grad": [ "#3E8BFF", "#5E74FF", "#8B5CFF", "#FF8A2A" ], "knobBody": [ "#242A3E", "#0B0E18" ], "knobTrack": "#1C2236", "ok": "#38D39A", "warn": "#FFB547", "danger": "#FF5C7A", "accentInk": "#3E8BFF", "accent2Ink": "#946AFE", "accent3Ink": "#FF8A2A", "okInk": "#38D39A", "warnInk": "#FFB547", "dangerInk": "#FF5C7A", "onGrad": "#04070F" }, 
  { "id": "abstract-art", "name": "Abstract Art", "mood": "Bold, expressive, ink and smoke", "theme": "dark", "scene": "smoke", "logo": "12", "knob": "ring", "panel": "glass", "texture": "ink", "radius": 14, "depth": 0.6, "glow": 0.65, "layout": "knobs", "bg": "#07070B", "bgGrad": [ "#12101C", "#07070B", "#100A14" ], "surface": "#111019D9", "surface2": "#1A1826", "border": "#2A2638", "text": "#EEECF6", "textDim": "#A19DB5", "accent": "#5B82FF", "accent2": "#E34CFF", "accent3": "#FF6A7A", "accentText": "#05050A", "grad": [ "#5B82FF", "#9E66FF", "#E34CFF", "#FF6A7A" ], "knobBody": [ "#26233A", "#0C0B12" ], "knobTrack": "#221F30", "ok": "#3ED69A", "warn": "#FFBE55", "danger": "#FF6A7A", "accentInk": "#5B82FF", "accent2Ink": "#E34CFF", "accent3Ink": "#FF6A7A", "okInk": "#3ED69A", "warnInk": "#FFBE55", "dangerInk": "#FF6A7A", "onGrad": "#05050A" }, 
  { "id": "velvet-glow", "name": "Velvet Glow", "mood": "Atmospheric violet and magenta glow", "theme": "dark", "scene": "aurora", "logo": "12", "knob": "matte", "panel": "glass", "texture": "aurora", "radius": 14, "depth": 0.8, "glow": 0.8, "layout": "knobs", "bg": "#0B0D12", "bgGrad": [ "#161226", "#0B0D12", "#1A0E1E" ], "surface": "#14121FD9", "surface2": "#1C1830", "border": "#2C2740", "text": "#EDEDF4", "textDim": "#A7A3BD", "accent": "#8F7EE8", "accent2": "#FF3EAD", "accent3": "#FF8FD4", "accentText": "#0B0D12", "grad": [ "#8F7EE8", "#C35CD0", "#FF3EAD", "#FF8FD4" ], "knobBody": [ "#2A2540", "#100E18" ], "knobTrack": "#241F36", "ok": "#3FD69C", "warn": "#FFC05C", "danger": "#FF5C8A", "accentInk": "#8F7EE8", "accent2Ink": "#FF3EAD", "accent3Ink": "#FF8FD4", "okInk": "#3FD69C", "warnInk": "#FFC05C", "dangerInk": "#FF5C8A", "onGrad": "#0B0D12" } ] };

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

  function guideHTML() {
    return '<h3>Looks</h3>'
      + '<p><b>Settings \u203a Look</b> changes how the plugin looks, never how it sounds. The plugin\u2019s own look comes first; '
      + 'the Marrowby looks below it are shared by every Marrowby plugin.</p>'
      + '<p>Your choice is remembered on this Mac, not in the Logic project. Tick <b>Use this look in all Marrowby plugins</b> '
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
