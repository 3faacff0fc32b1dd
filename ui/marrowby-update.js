/* The page side of the maker's shared update module: the logo links to the
   plug-in's page, a quiet check runs when the page opens, a dot marks a newer
   version, and small cards offer it and follow its download. It talks to the
   native side only on "mbx" (to native) and "mbxUpdate" (from native). */
(function () {
  'use strict';
  var SITE = 'marrowby.audio';
  var opts = null, card = null, state = null, dismissed = false, downloading = false, returnFocus = null;
  var stopPressed = false, closeTimer = null, waitTimer = null;
  // How long the progress card waits for any word from the native side before it
  // gives up (events are dropped while the window is hidden). The native side sends
  // progress every few seconds while bytes arrive, so this silence means a stalled
  // download: the card stops it rather than leave it running unseen.
  var DOWNLOAD_SILENCE_MS = 120000;

  function backend() { return (window.__JUCE__ && window.__JUCE__.backend) || null; }
  function send(type) { var b = backend(); if (b && b.emitEvent) b.emitEvent('mbx', { type: type }); }

  function els(sel) {
    if (!sel) return [];
    if (typeof sel === 'string') return Array.prototype.slice.call(document.querySelectorAll(sel));
    if (sel.nodeType === 1) return [sel];
    if (sel.length !== undefined) {
      var out = [];
      for (var i = 0; i < sel.length; i++) out = out.concat(els(sel[i]));
      return out;
    }
    return [];
  }
  function logoEl() { return els(opts && opts.logo)[0] || null; }
  function nameOf() { return (opts && opts.name) || 'This plugin'; }
  // The system the plug-in runs on ("mac" unless the page says otherwise).
  function onMac() { return !opts || !opts.platform || opts.platform === 'mac'; }

  var CSS = [
    '.mbx-logo{position:relative}',
    '.mbx-dot{position:absolute;top:-2px;right:-2px;width:9px;height:9px;border-radius:50%;pointer-events:none;',
    'background:var(--mbx-accent,#F8A153);box-shadow:0 0 0 2px var(--mbx-ring,#050810),0 0 8px var(--mbx-accent,#F8A153);',
    'animation:mbxPulse 2.4s ease-in-out infinite}',
    '@keyframes mbxPulse{0%,100%{transform:scale(1);opacity:1}50%{transform:scale(.8);opacity:.75}}',
    '.mbx-card{position:fixed;z-index:9999;max-width:min(360px,calc(100vw - 24px));box-sizing:border-box;padding:12px 14px;',
    'border-radius:10px;background:var(--mbx-bg,rgba(10,16,30,.97));color:var(--mbx-fg,#E8EEF8);',
    'border:1px solid var(--mbx-line,rgba(25,206,244,.35));box-shadow:0 12px 32px rgba(0,0,0,.45);',
    'font:13px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;user-select:none;-webkit-user-select:none;',
    // Notes and messages may hold long addresses or paths with no space to break at.
    'overflow-wrap:anywhere;word-break:break-word;',
    'opacity:0;transform:translateY(4px);transition:opacity .18s,transform .18s}',
    '.mbx-card.on{opacity:1;transform:none}',
    '.mbx-card.mbx-closing{opacity:0;transform:translateY(4px)}',
    '.mbx-notes{font-size:12px;opacity:.8;margin-top:6px;white-space:pre-wrap}',
    '.mbx-ver{font-size:12px;opacity:.8;margin-top:4px}',
    '.mbx-row{display:flex;gap:8px;margin-top:10px;flex-wrap:wrap}',
    '.mbx-card button{font:inherit;color:inherit;background:transparent;border:1px solid rgba(255,255,255,.25);',
    'border-radius:6px;padding:4px 10px;cursor:pointer}',
    '.mbx-card button:focus-visible{outline:2px solid var(--mbx-accent,#19CEF4);outline-offset:2px}',
    '.mbx-card button:disabled{opacity:.5;cursor:default}',
    '.mbx-card button.mbx-go{background:linear-gradient(90deg,#19CEF4,#F8A153);color:#050810;border-color:transparent}',
    '.mbx-bar{height:4px;border-radius:2px;background:rgba(255,255,255,.15);margin-top:8px;overflow:hidden}',
    '.mbx-bar>div{height:100%;width:0;background:linear-gradient(90deg,#19CEF4,#F8A153)}',
    '.mbx-pct{margin-top:2px}'
  ].join('');

  function injectStyle() {
    if (document.getElementById('mbx-css')) return;
    var s = document.createElement('style');
    s.id = 'mbx-css';
    s.textContent = CSS;
    document.head.appendChild(s);
  }

  function tip(el, text) { el.title = text; el.dataset.tip = text; }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text; // outside text always goes in as text
    return e;
  }

  function button(label, tipText, action, main) {
    var b = el('button', main ? 'mbx-go' : '', label);
    b.type = 'button';
    tip(b, tipText);
    b.addEventListener('click', function (ev) { ev.stopPropagation(); action(b); });
    return b;
  }

  function row(buttons) {
    var r = el('div', 'mbx-row');
    buttons.forEach(function (b) { r.appendChild(b); });
    return r;
  }

  function setDot(on) {
    var logo = logoEl();
    if (!logo) return;
    var dot = logo.querySelector('.mbx-dot');
    if (on && !dot) logo.appendChild(el('span', 'mbx-dot'));
    if (!on && dot) dot.remove();
  }
  function dotWanted() { return !!(state && state.ok && state.newer && !state.skipped); }

  function place() {
    if (!card) return;
    var logo = logoEl();
    var r = logo ? logo.getBoundingClientRect() : { left: 12, top: 12, bottom: 12 };
    var w = card.offsetWidth, h = card.offsetHeight;
    var x = Math.max(12, Math.min(r.left, window.innerWidth - w - 12));
    var y = r.bottom + 8;
    if (y + h > window.innerHeight - 12) y = Math.max(12, r.top - h - 8);
    card.style.left = x + 'px';
    card.style.top = y + 'px';
  }

  function removeNow(c) { if (c && c.parentNode) c.parentNode.removeChild(c); }

  function show(build, label) {
    var active = document.activeElement;
    var inOld = card && active && card.contains(active);
    if (!inOld) returnFocus = (active && active !== document.body) ? active : null;
    if (closeTimer) { clearTimeout(closeTimer); closeTimer = null; }
    removeNow(card);
    card = el('div', 'mbx-card');
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-label', label || (nameOf() + ' update'));
    card.setAttribute('aria-live', 'polite');
    build(card);
    document.body.appendChild(card);
    place();
    var first = card.querySelector('button');
    if (first) first.focus({ preventScroll: true });
    var shown = card;
    requestAnimationFrame(function () { shown.classList.add('on'); });
  }

  function close(force) {
    if (!card || (downloading && !force)) return;
    var c = card;
    card = null;
    c.classList.remove('on');
    c.classList.add('mbx-closing');
    var hadFocus = c.contains(document.activeElement);
    closeTimer = setTimeout(function () { closeTimer = null; removeNow(c); }, 200);
    if (hadFocus && returnFocus && document.contains(returnFocus)) returnFocus.focus({ preventScroll: true });
  }

  function versionLine(text) { return el('div', 'mbx-ver', text); }
  function installedText() { var v = opts && opts.version; return v ? 'Installed: ' + v : ''; }

  function dismissAnd(fn) { return function () { dismissed = true; if (fn) fn(); close(); }; }
  function skipVersion() { send('skip'); dismissed = true; if (state) state.skipped = true; setDot(false); close(); }

  function offerCard() {
    var s = state, name = nameOf();
    show(function (c) {
      var head = el('div');
      head.appendChild(el('b', '', name + ' ' + s.latest));
      head.appendChild(document.createTextNode(' is out. You have ' + s.current + '.'));
      c.appendChild(head);
      if (s.notes) c.appendChild(el('div', 'mbx-notes', s.notes));
      if (s.osTooOld) {
        c.appendChild(el('div', 'mbx-ver', 'It needs macOS ' + s.minMacOS + ' or newer, so ' + name + ' ' + s.current +
          ' stays as it is on this Mac.'));
        c.appendChild(row([
          button('OK', 'Close', dismissAnd(), true),
          button('Skip this version', "Don't offer " + s.latest + ' again.', skipVersion)
        ]));
        return;
      }
      var main = s.canInstall
        ? button('Update now', 'Downloads the signed Marrowby installer, checks it, and opens it. Save your project first.',
          function () { startDownload(); }, true)
        : button('Get it', 'Opens the page where you can download it.', function () { send('open'); close(); }, true);
      c.appendChild(row([
        main,
        button('Later', 'Hide this until you open the plugin again.', dismissAnd()),
        button('Skip this version', "Don't offer " + s.latest + ' again. A newer version will still be offered.', skipVersion)
      ]));
    });
  }

  function okButton() { return button('OK', 'Close', function () { close(); }, false); }

  function armWait() {
    if (waitTimer) clearTimeout(waitTimer);
    waitTimer = setTimeout(function () {
      waitTimer = null;
      if (!downloading) return;
      downloading = false;
      send('cancel');
      messageCard('No word from the download for two minutes, so it was stopped. Nothing was installed.');
    }, DOWNLOAD_SILENCE_MS);
  }
  function endDownload() {
    downloading = false;
    if (waitTimer) { clearTimeout(waitTimer); waitTimer = null; }
  }

  function startDownload() {
    downloading = true;
    stopPressed = false;
    send('install');
    progress(0, state ? state.bytes : 0);
    armWait();
  }

  function percentOf(got, total) { return total > 0 ? Math.min(100, Math.round(100 * got / total)) : 0; }

  function progress(got, total) {
    var pct = percentOf(got, total);
    var text = total > 0 ? 'Downloading\u2026 ' + pct + '%' : 'Downloading\u2026';
    var fill = card && card.querySelector('.mbx-bar > div');
    if (!fill) {
      show(function (c) {
        c.appendChild(el('div', 'mbx-pct', text));
        var bar = el('div', 'mbx-bar');
        bar.setAttribute('role', 'progressbar');
        bar.setAttribute('aria-label', 'Download');
        bar.setAttribute('aria-valuemin', '0');
        bar.setAttribute('aria-valuemax', '100');
        bar.setAttribute('aria-valuenow', String(pct));
        var inner = el('div');
        inner.style.width = pct + '%';
        bar.appendChild(inner);
        c.appendChild(bar);
        c.appendChild(row([button('Stop', 'Stops the download. Nothing is installed.', function (b) {
          send('cancel');
          stopPressed = true;
          b.disabled = true;
          var t = card && card.querySelector('.mbx-pct');
          if (t) t.textContent = 'Stopping\u2026';
        })]));
      }, nameOf() + ' download');
      return;
    }
    fill.style.width = pct + '%';
    fill.parentNode.setAttribute('aria-valuenow', String(pct));
    if (!stopPressed) card.querySelector('.mbx-pct').textContent = text;
  }

  function messageCard(message, label) {
    show(function (c) {
      c.appendChild(el('div', '', message));
      c.appendChild(row([okButton()]));
    }, label);
  }

  function newestCard() {
    show(function (c) {
      c.appendChild(el('div', '', 'You have the newest ' + nameOf() + '.'));
      c.appendChild(versionLine('Installed: ' + (state ? state.current : '')));
      c.appendChild(row([okButton()]));
    }, nameOf() + ' updates');
  }

  function cannotReachCard() {
    show(function (c) {
      c.appendChild(el('div', '', "Couldn't reach " + SITE + ' to check for updates. ' + nameOf() + ' keeps working as it is.'));
      var v = installedText();
      if (v) c.appendChild(versionLine(v));
      c.appendChild(row([button('Retry', 'Check again now.', function () { check(); }, true), okButton()]));
    }, nameOf() + ' updates');
  }

  function menuCard() {
    var v = opts && opts.version;
    show(function (c) {
      c.appendChild(row([
        button('Open ' + nameOf() + "'s page", 'Opens it on ' + SITE + '.', function () { send('open'); close(); }),
        button('Check for updates', v ? 'You have ' + v + '.' : 'Checks ' + SITE + ' now.', function () { check(); })
      ]));
    }, nameOf() + ' menu');
  }

  function check() {
    if (downloading) return;
    send('check');
    show(function (c) {
      c.appendChild(el('div', '', 'Checking for a newer ' + nameOf() + '\u2026'));
      var v = installedText();
      if (v) c.appendChild(versionLine(v));
    }, nameOf() + ' updates');
  }

  function onEvent(e) {
    if (!e || typeof e !== 'object' || typeof e.type !== 'string') return;
    if (e.type === 'info') {
      state = e;
      setDot(dotWanted());
      if (e.current) opts.version = e.current;
      if (e.auto) {
        if (dotWanted() && !dismissed && !downloading) offerCard();
      } else if (e.newer) offerCard();
      else newestCard();
    } else if (e.type === 'progress') {
      if (!downloading) return;
      armWait();
      progress(Number(e.got) || 0, Number(e.total));
    } else if (e.type === 'installerOpened') {
      endDownload();
      setDot(false);
      var name = nameOf(), latest = String(e.latest || '');
      show(function (c) {
        var head = el('div');
        if (onMac()) {
          head.appendChild(el('b', '', 'Installer is open.'));
          head.appendChild(document.createTextNode(' Follow its steps, then quit Logic and open your project again to use ' +
            name + ' ' + latest + '.'));
        } else {
          // Elsewhere the package is only shown in the file browser: nothing has opened.
          head.appendChild(el('b', '', 'Update downloaded.'));
          head.appendChild(document.createTextNode(' Your file browser shows its package: install it, then restart your music app ' +
            'and open your project again to use ' + name + ' ' + latest + '.'));
        }
        c.appendChild(head);
        c.appendChild(row([okButton()]));
      });
    } else if (e.type === 'error') {
      endDownload();
      if (e.stage === 'check') cannotReachCard();
      else messageCard(e.message ? String(e.message) : 'Something went wrong. Nothing was installed.');
    }
  }

  function wireLogo(logo) {
    logo.classList.add('mbx-logo');
    if (!logo.hasAttribute('tabindex')) logo.setAttribute('tabindex', '0');
    logo.setAttribute('role', 'link');
    tip(logo, 'Opens ' + nameOf() + "'s page on " + SITE + '. Right-click: Check for updates.');
    function go(ev) { ev.preventDefault(); send('open'); send('auto'); }
    logo.addEventListener('click', go);
    logo.addEventListener('keydown', function (ev) { if (ev.key === 'Enter' || ev.key === ' ') go(ev); });
    logo.addEventListener('contextmenu', function (ev) { ev.preventDefault(); menuCard(); });
  }

  function init(options) {
    opts = { name: 'This plugin', also: [] };
    for (var k in (options || {})) opts[k] = options[k];
    injectStyle();
    els(opts.logo).concat(els(opts.also)).forEach(wireLogo);
    els(opts.checkButton).forEach(function (b) {
      tip(b, 'Checks ' + SITE + ' for a newer version now.');
      b.addEventListener('click', function () { check(); });
    });
    var b = backend();
    if (b && b.addEventListener) b.addEventListener('mbxUpdate', onEvent);
    document.addEventListener('pointerdown', function (ev) {
      if (card && !downloading && !card.contains(ev.target)) close();
    }, true);
    window.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Escape' || !card) return;
      ev.stopPropagation();
      ev.preventDefault();
      if (!downloading) close();
    }, true);
    window.addEventListener('resize', place);
    send('auto');
  }

  window.MarrowbyUpdate = {
    init: init,
    check: check,
    version: '1.0.1',
    _onEvent: onEvent,
    _state: function () { return state; }
  };
})();
