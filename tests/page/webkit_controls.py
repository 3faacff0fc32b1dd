# Opens the assembled page in WebKitGTK (the Linux web view) at 1440 x 900 with the bridge
# stand-in, applies an "init" with a skin (or "look:<id>" for a shared look), and reads the
# window's pixels as the view drew them. Prints one JSON line:
# - controls: on each page, every shown form control (drop-downs, fields, check boxes,
#   sliders) with the colour its box is drawn in, how far that is from the colour its style
#   asks for, and the contrast of its text (or mark) against it;
# - surfaces: for the More pop-up, the Apply menu and the Settings and Guide sheets, how much
#   the drawing inside each changes when everything under it is hidden (the pixels that change,
#   and by how much: none when nothing shows through).
# Run under Xvfb:
#   python3 webkit_controls.py <page folder> <skin> <stand-in.js> [folder for the pictures]
import json
import sys
import time

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import Gdk, GLib, Gtk, WebKit2  # noqa: E402
from webkit_view import open_view  # noqa: E402

folder, skin, standin = sys.argv[1], sys.argv[2], sys.argv[3]
shots = sys.argv[4] if len(sys.argv) > 4 else None
WIDTH, HEIGHT = 1440, 900
result = {'error': 'timed out', 'controls': [], 'surfaces': []}

window, view = open_view(WIDTH, HEIGHT, standin)

look = skin[5:] if skin.startswith('look:') else None
INIT = json.dumps({'type': 'init', 'version': '1.5.12', 'build': 'Dec 31 2026 01:02:03', 'skin': 'navy' if look else skin,
                   'studio': {'original': [], 'bars': 2}})
# The shown controls of the page now, in window pixels, with the colour each should draw: its
# own background (a slider: its thumb, the look's accent), and whether that colour is opaque.
CONTROLS = """JSON.stringify((() => {
  const shown = el => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const rgba = t => {
    const m = /rgba?\\(\\s*([\\d.]+)[\\s,]+([\\d.]+)[\\s,]+([\\d.]+)(?:[\\s,/]+([\\d.]+))?/.exec(t) || /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(t.trim());
    if (!m) return null;
    return m[0][0] === '#' ? [1, 2, 3].map(i => parseInt(m[i], 16)).concat([1]) : [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
  };
  return $$('#app select, #app input, #app textarea').filter(shown).map(el => {
    const r = el.getBoundingClientRect(), cs = getComputedStyle(el);
    const kind = el.tagName === 'SELECT' ? 'select' : el.tagName === 'TEXTAREA' ? 'text' : el.type;
    const want = kind === 'range' ? rgba(cs.getPropertyValue('--accent')) : rgba(cs.backgroundColor);
    return { name: (el.id ? '#' + el.id : el.getAttribute('aria-label') || el.className || el.tagName) + ' (' + kind + (el.checked ? ', ticked' : '') + ')',
      box: [r.left, r.top, r.width, r.height].map(Math.round), kind, want: want ? want.slice(0, 3).map(Math.round) : null,
      opaque: !!want && want[3] > 0.99, disabled: el.disabled };
  }).filter(c => c.box[2] > 8 && c.box[3] > 8 && c.box[0] >= 0 && c.box[1] >= 0 && c.box[0] + c.box[2] <= innerWidth && c.box[1] + c.box[3] <= innerHeight);
})())"""
BOX = "JSON.stringify((r => [r.left, r.top, r.width, r.height].map(Math.round))(document.querySelector(%s).getBoundingClientRect()))"
HIDE_ALL_BUT = ("{ document.querySelector(%s).classList.add('probe-keep'); const st = document.createElement('style'); st.id = 'probe-style';"
                "st.textContent = '#app * { visibility: hidden !important; } #app .probe-keep, #app .probe-keep * { visibility: visible !important; }';"
                "document.head.appendChild(st); } 1")
SHOW_ALL = "$('.probe-keep').classList.remove('probe-keep'); document.getElementById('probe-style').remove(); 1"
# What opens over the page: how to open it, the box to read, how to close it.
SURFACES = [
    ('the More pop-up', "$('#bMore').click(); 1", '#morePop', "closeMenus(); $('#morePop').hidden = true; 1"),
    ('the Apply menu', "$('#bApplyMenu').click(); 1", '#app > .menu', 'closeMenus(); 1'),
    ('the Settings sheet', 'openSettings(); 1', '#settingsSheet .sheet', "$('#settingsSheet').remove(); 1"),
    ('the Guide', 'openGuide(); 1', '#guideSheet .sheet', "$('#guideSheet').remove(); 1"),
]


def lum(c):
    def ch(v):
        v = v / 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2])


def ratio(a, b):
    x, y = lum(a), lum(b)
    return (max(x, y) + 0.05) / (min(x, y) + 0.05)


class Pixels:
    """A window read back, with its bytes taken once."""
    def __init__(self, pixbuf):
        self.pixbuf, self.data = pixbuf, pixbuf.get_pixels()
        self.stride, self.n = pixbuf.get_rowstride(), pixbuf.get_n_channels()

    def at(self, x, y):
        i = y * self.stride + x * self.n
        return (self.data[i], self.data[i + 1], self.data[i + 2])


def measure(pixbuf, box, want):
    """The most common colour inside the box (its ground), the contrast its strongest pixels (the 1 %
    furthest) make with it, how far the ground is from the wanted colour and whether that colour shows."""
    x0, y0, w, h = box
    counts = {}
    for y in range(y0 + 3, y0 + h - 3):
        for x in range(x0 + 3, x0 + w - 3):
            c = pixbuf.at(x, y)
            counts[c] = counts.get(c, 0) + 1
    if not counts:
        return None
    ground = max(counts, key=counts.get)
    need, seen, ink = max(2, sum(counts.values()) // 100), 0, ground
    for c in sorted(counts, key=lambda c: ratio(c, ground), reverse=True):
        seen += counts[c]
        ink = c
        if seen >= need:
            break
    out = {'ground': list(ground), 'ink': list(ink), 'ratio': round(ratio(ink, ground), 2)}
    if want:
        out['groundOff'] = max(abs(a - b) for a, b in zip(ground, want))
        out['wantDrawn'] = any(max(abs(a - b) for a, b in zip(c, want)) <= 10 for c in counts)
    return out


def difference(a, b, box):
    """How many pixels inside the box (14 px clear of its rounded edges) change by more than 8 levels
    of a colour channel, and the largest change."""
    x0, y0, w, h = box
    most, changed = 0, 0
    for y in range(y0 + 14, y0 + h - 14):
        for x in range(x0 + 14, x0 + w - 14):
            d = max(abs(p - q) for p, q in zip(a.at(x, y), b.at(x, y)))
            most = max(most, d)
            changed += d > 8
    return changed, most


def steps():
    """The run, as a generator: it yields ('js', code) for an answer, ('wait', ms) or ('pixels',)."""
    look_js = ("MBLooks.preview(%s);" % json.dumps(look)) if look else ""
    yield ('js', "Promise.all(Array.from(document.fonts).map(f => f.load().catch(() => null)));"
                 "window.__tw.native('twState', %s); %s 1" % (INIT, look_js))
    yield ('wait', 1500)
    for page in ('studio', 'sound', 'learn'):
        yield ('js', 'setPage(%s); 1' % json.dumps(page))
        yield ('wait', 500)
        boxes = json.loads((yield ('js', CONTROLS)))
        pixbuf = yield ('pixels',)
        if shots:
            pixbuf.pixbuf.savev('%s/webkit-%s-%s.png' % (shots, skin.replace(':', '-'), page), 'png', [], [])
        for c in boxes:
            m = measure(pixbuf, c['box'], c['want'])
            if m:
                c.update(m)
                c['page'] = page
                result['controls'].append(c)
    # The view's overlay scroll indicator shows and fades on a clock of its own: it is a sheet's
    # own drawing, not what lies under it, so these reads leave it out.
    yield ('js', "setPage('studio'); { const st = document.createElement('style');"
                 " st.textContent = '::-webkit-scrollbar { display: none; }'; document.head.appendChild(st); } 1")
    for what, open_js, sel, close_js in SURFACES:
        # The focus goes, so no caret blinks between the two reads.
        yield ('js', open_js.replace('; 1', '; document.activeElement.blur(); 1'))
        yield ('wait', 300)
        box = json.loads((yield ('js', BOX % json.dumps(sel))))
        under = yield ('pixels',)
        yield ('js', HIDE_ALL_BUT % json.dumps(sel))
        alone = yield ('pixels',)
        yield ('js', SHOW_ALL)
        yield ('js', close_js)
        if shots:
            for name, p in (('under', under), ('alone', alone)):
                p.pixbuf.savev('%s/webkit-%s-%s-%s.png' % (shots, skin.replace(':', '-'), sel.strip('#. >').replace(' ', ''), name), 'png', [], [])
        changed, most = difference(under, alone, box)
        result['surfaces'].append({'what': what, 'box': box, 'changed': changed, 'most': most})
    result['errors'] = json.loads((yield ('js', 'JSON.stringify(window.__errs)')))
    result.pop('error', None)


run = steps()


def window_pixels():
    # Paint what the view holds now, then read the window back.
    view.queue_draw()
    view.get_window().process_updates(True)
    return Gdk.pixbuf_get_from_window(view.get_window(), 0, 0, WIDTH, HEIGHT)


def advance(value=None):
    try:
        cmd = run.send(value)
    except StopIteration:
        Gtk.main_quit()
        return
    except Exception as e:  # a probe failed: report it
        result['error'] = repr(e)
        Gtk.main_quit()
        return
    if cmd[0] == 'js':
        view.run_javascript(cmd[1], None, answered, None)
    elif cmd[0] == 'wait':
        GLib.timeout_add(cmd[1], lambda: (advance(), False)[1])
    else:
        settle({'until': time.monotonic() + 60})


def answered(_view, res, _data):
    try:
        value = view.run_javascript_finish(res).get_js_value().to_string()
    except Exception as e:
        result['error'] = 'script: ' + str(e)
        Gtk.main_quit()
        return
    advance(value)


MARK = ("{ let m = document.getElementById('probe-mark'); if (!m) { m = document.createElement('div'); m.id = 'probe-mark';"
        " m.style.cssText = 'position:fixed;left:0;top:0;width:4px;height:4px;z-index:99999;pointer-events:none'; document.body.appendChild(m); }"
        " m.style.background = 'rgb(%d,%d,77)'; } 1")
marks = [0]


def settle(s):
    """Marks the page with a colour of its own in its corner and reads the window until the mark
    shows: the view hands over what the page drew some frames later, so a read can show the page
    as it was; with the mark in, the frame holds every change made before it."""
    marks[0] += 1
    want = (marks[0] * 37 % 200 + 20, 255 - marks[0] * 53 % 200, 77)

    def again():
        pixbuf = Pixels(window_pixels())
        if max(abs(a - b) for a, b in zip(pixbuf.at(1, 1), want)) <= 2:
            advance(pixbuf)
            return False
        if time.monotonic() > s['until']:
            result['error'] = 'the view never showed the page as it is now'
            Gtk.main_quit()
            return False
        return True
    view.run_javascript(MARK % want[:2], None, lambda *_: GLib.timeout_add(50, again), None)


def loaded(_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        GLib.timeout_add(800, lambda: (advance(), False)[1])


view.connect('load-changed', loaded)
view.load_uri('file://' + folder + '/index.html')
# Only a view that has stopped answering ends here; a busy machine can take minutes.
GLib.timeout_add(280000, Gtk.main_quit)
Gtk.main()
print(json.dumps(result))
