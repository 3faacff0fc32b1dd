# The WebKitGTK window both page scripts open: a view of the given size that may read the
# page's files, with the bridge stand-in and a catcher of script errors (window.__errs)
# injected before the page's own scripts.
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2  # noqa: E402


def open_view(width, height, standin):
    """The shown window and its web view."""
    window = Gtk.Window()
    window.set_default_size(width, height)
    view = WebKit2.WebView()
    view.get_settings().set_allow_file_access_from_file_urls(True)
    scripts = view.get_user_content_manager()
    catch = "window.__errs = []; window.addEventListener('error', e => window.__errs.push(String(e.message)));"
    for src in (catch, open(standin).read()):
        scripts.add_script(WebKit2.UserScript(src, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                              WebKit2.UserScriptInjectionTime.START, None, None))
    window.add(view)
    window.show_all()
    return window, view
