# Opens the assembled page in WebKitGTK (the Linux web view) with the bridge
# stand-in, applies an "init" with a skin, opens the More pop-up and a toast,
# and prints one JSON line: the frame's scale and box, what the page sent,
# script errors and layout faults, whether the roll drew and kept the view's
# context menu (and only that) to itself, and with a digest script the engine's digest
# of seeded results in this JavaScript engine. Run under Xvfb:
#   python3 webkit_page.py <page folder> <width> <height> <skin> <stand-in.js> <layout.js> [digest.js]
import json
import sys

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402
from webkit_view import open_view  # noqa: E402

folder, width, height, skin, standin, layout = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
digest = open(sys.argv[7]).read() if len(sys.argv) > 7 else None
result = {'error': 'timed out'}

window, view = open_view(width, height, standin)

INIT = json.dumps({'type': 'init', 'version': '1.5.12', 'build': 'Dec 31 2026 01:02:03', 'skin': skin,
                   'studio': {'original': [], 'bars': 2}})
PROBE = 'const layoutFaults = ' + open(layout).read() + """;
JSON.stringify({ scale: appScale, zoom: useZoom, bars: S.bars, skin: document.documentElement.getAttribute('data-skin'),
  frame: (r => [r.left, r.top, r.width, r.height])($('#app').getBoundingClientRect()),
  sent: window.__tw.sent.filter(e => e.eventId === 'tw').map(e => e.payload.type), errors: window.__errs, faults: layoutFaults(),
  roll: (() => {
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    const wheel = new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 100 });
    $('#roll').dispatchEvent(menu);
    $('#roll').dispatchEvent(wheel);
    return { drawn: rollStats.draws > 0, menuKept: menu.defaultPrevented, wheelKept: wheel.defaultPrevented };
  })(),
  digest: DIGEST === null ? null : ((0, eval)(DIGEST), TarnwellDigest(TarnwellEngine)) })"""
PROBE = 'const DIGEST = ' + json.dumps(digest) + ';\n' + PROBE
# Layout is measured only once the page's fonts are in: on a busy machine they can come late.
PROBE = "window.__fontsIn !== true ? JSON.stringify({ retry: true }) : (() => { " + PROBE.replace('JSON.stringify({ scale', 'return JSON.stringify({ scale') + " })()"


def finish(_view, res, _data):
    global result
    try:
        result = json.loads(view.run_javascript_finish(res).get_js_value().to_string())
    except Exception as e:  # the probe itself failed: report it
        result = {'error': str(e)}
    if result.get('retry'):
        result = {'error': 'timed out'}
        GLib.timeout_add(200, probe)
        return
    Gtk.main_quit()


def fonts_checked(_view, res, _data):
    # A busy machine can still be loading the page's fonts: measuring then would
    # see the fallback font's widths.
    try:
        status = view.run_javascript_finish(res).get_js_value().to_string()
    except Exception:
        status = 'loaded'
    if status == 'loading':
        GLib.timeout_add(100, probe)
    else:
        view.run_javascript(PROBE, None, finish, None)


def probe():
    view.run_javascript('document.fonts.status', None, fonts_checked, None)
    return False


def start():
    # Every face is asked for outright: fonts.ready alone can settle before the
    # text that needs a face has been laid out.
    view.run_javascript("Promise.all(Array.from(document.fonts).map(f => f.load().catch(() => null)))"
                        ".then(() => document.fonts.ready)"
                        ".then(() => requestAnimationFrame(() => requestAnimationFrame(() => { window.__fontsIn = true; })));"
                        "window.__tw.native('twState', %s); toast('Loading My Bass Line (final mix).mid…');"
                        "$('#bMore').click(); 1" % INIT, None, None, None)
    GLib.timeout_add(500, probe)
    return False


def loaded(_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        GLib.timeout_add(800, start)


view.connect('load-changed', loaded)
view.load_uri('file://' + folder + '/index.html')
# Only a view that has stopped answering ends here; a busy machine can take minutes.
GLib.timeout_add(120000, Gtk.main_quit)
Gtk.main()
print(json.dumps(result))
