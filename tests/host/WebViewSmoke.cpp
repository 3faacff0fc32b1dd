// Opens the real editor in WebKitGTK: the page must load from the resource
// provider, send "hello" and receive "init", and a web worker must start from
// the provider's scheme; a large library must go to the store and back through the
// view's bridge. Exits 0 when all of that happened within the time limit.
// With --fit the editor opens in a window with a title bar, as the Standalone's, from a
// project saved at 2400 px, and the page then asks for XL and for the editor's widest: the
// window must stay within the screen's usable area each time, as large as fits.
#include <juce_gui_extra/juce_gui_extra.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "WebViewTestMain.h"
#include "editor/TarnwellEditor.h"
#include "processor/TarnwellProcessor.h"

namespace
{
class Smoke : private juce::Timer
{
public:
    int result = 1;
    bool fitMode = false;

    void start()
    {
        processor = std::make_unique<TarnwellProcessor>();
        // As restored from a saved project (one from a larger screen in the fit check).
        processor->editorWidth = fitMode ? 2400 : 1200;
        editor.reset (dynamic_cast<TarnwellEditor*> (processor->createEditor()));
        std::cout << "window " << editor->getWidth() << " x " << editor->getHeight() << "\n" << std::flush;
        sizeOk = editor->getWidth() == 1200 && editor->getHeight() == 750;
        auto& core = editor->core();
        core.onPageMessage = [this] (const juce::var& m) {
            std::cout << "page -> native: " << m["type"].toString() << "\n" << std::flush;
            if (m["type"].toString() == "hello")
                sawHello = true;
        };
        core.onSent = [this] (const juce::String& type) {
            if (type == "init")
            {
                std::cout << "native -> page: init\n" << std::flush;
                sawInit = true;
            }
        };
        if (fitMode)
        {
            window = std::make_unique<juce::DocumentWindow> ("Tarnwell", juce::Colours::black, juce::DocumentWindow::allButtons);
            window->setUsingNativeTitleBar (false);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        }
        else
        {
            editor->setVisible (true);
            editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        }
        // As a host holding an open window: the helper-process test kills it and looks for
        // what it left running.
        if (std::getenv ("TW_HOLD_EDITOR") != nullptr)
            return;
        started = juce::Time::getMillisecondCounter();
        startTimer (100);
    }

    void shutdown()
    {
        stopTimer();
        window = nullptr;
        editor = nullptr;
        processor = nullptr;
    }

private:
    juce::WebBrowserComponent* findView()
    {
        for (auto* c : editor->getChildren())
            if (auto* w = dynamic_cast<juce::WebBrowserComponent*> (c))
                return w;
        return nullptr;
    }

    /** Reads `expression` from the page when no read is on its way; an answer other than
        "pending" (or a script not run yet) lands in `into`. */
    void poll (const char* expression, juce::String& into)
    {
        if (polling)
            return;
        polling = true;
        findView()->evaluateJavascript (expression, [this, &into] (juce::WebBrowserComponent::EvaluationResult r) {
            polling = false;
            if (auto* v = r.getResult())
                if (const auto text = v->toString(); ! text.startsWith ("pending") && text != "undefined")
                    into = text;
        });
    }

    /** The window on the screen against the screen's usable area: inside it, and as large as
        fits; said (with the sizes) when `say`. */
    bool windowFits (const char* when, bool say)
    {
        auto* top = editor->getTopLevelComponent();
        auto box = top->getScreenBounds();
        if (auto* peer = top->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                box = (*frame).addedTo (box);
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (box);
        const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>();
        const bool inside = area.contains (box);
        // As large as fits: the window reaches the usable area's width or height (within the
        // rounding of the 1.6 ratio), unless the editor is at its own widest.
        const bool largest = editor->getWidth() == 2560 || box.getWidth() >= area.getWidth() - 2 || box.getHeight() >= area.getHeight() - 2;
        const bool ratio = std::abs (editor->getHeight() - editor->getWidth() / 1.6) <= 0.5;
        if (say)
            std::cout << when << ": window " << box.toString() << " (editor " << editor->getWidth() << " x " << editor->getHeight()
                      << ") on a usable area of " << area.toString() << (inside && largest && ratio ? "" : " (WRONG)") << "\n" << std::flush;
        return inside && largest && ratio;
    }

    /** One check of --fit a tick. After each request the page sends a mark of its own: once
        the mark has reached the native side, so has the request before it, and the window
        must then come to fit (it may settle a little later); a bound, not a pace, ends it. */
    void fitStep()
    {
        static const char* const asks[] = {
            nullptr, // as opened
            "openSettings(); Array.from(document.querySelectorAll('#setSize button')).find(b => b.textContent === 'XL').click();",
            "requestSize(2560);", // the grip pulled beyond the screen
        };
        static const char* const names[] = { "opened from a 2400 px project", "after XL in Settings", "after the grip asked for 2560" };
        if (juce::Time::getMillisecondCounter() - started > 300000)
        {
            std::cout << "timed out: hello " << sawHello << ", init " << sawInit << "\n" << std::flush;
            if (sawHello && sawInit)
                windowFits (names[fitChecks], true);
            finish (1);
            return;
        }
        if (! (sawHello && sawInit))
            return;
        const auto mark = "fit-mark-" + juce::String (fitChecks);
        if (asks[fitChecks] != nullptr)
        {
            if (! fitAsked)
            {
                fitAsked = true;
                findView()->evaluateJavascript (juce::String (asks[fitChecks]) + " send({ type: 'skin', v: '" + mark + "' }); 1");
                return;
            }
            if (processor->pageText (TarnwellProcessor::PageText::skin) != mark)
                return;
        }
        if (! windowFits (names[fitChecks], false))
            return;
        windowFits (names[fitChecks], true);
        fitAsked = false;
        if (++fitChecks == 3)
            finish (0);
    }

    void timerCallback() override
    {
        if (fitMode)
        {
            fitStep();
            return;
        }
        const auto elapsed = juce::Time::getMillisecondCounter() - started;
        if (sawHello && sawInit && ! workerAsked)
        {
            workerAsked = true;
            // A worker script served by the provider: it must load without an error event.
            findView()->evaluateJavascript (
                "window.__twSmoke = 'pending';"
                "try { location.href = 'file:///etc/hostname'; } catch (e) {}"
                "try { const w = new Worker('engine.js');"
                "  w.onerror = () => { window.__twSmoke = 'error'; };"
                "  setTimeout(() => { if (window.__twSmoke === 'pending') window.__twSmoke = 'ok'; }, 1500);"
                "} catch (e) { window.__twSmoke = 'threw ' + e; }"
                "'asked'",
                [this] (juce::WebBrowserComponent::EvaluationResult) { workerStarted = true; });
        }
        if (workerStarted && workerResult.isEmpty())
            poll ("String(window.__twSmoke) + ' ' + (typeof TarnwellEngine) + ' ' + location.protocol", workerResult);
        if (workerResult.isNotEmpty() && digestResult.isEmpty() && ! digestAsked)
        {
            // The engine's determinism digest inside the web view's own JavaScript engine.
            digestAsked = true;
            const auto script = juce::File (TW_SOURCE_DIR "/tests/engine/digest.js").loadFileAsString();
            // A fresh copy of the engine, fetched from the provider, next to the page's own: if only the
            // page's differs, the page has changed the engine's state or its script was read in another
            // charset (the page's own words are checked for that too). On a difference, the first
            // differing result of each is returned, URI-encoded.
            findView()->evaluateJavascript ("window.__twDigest = 'pending'; try {\n" + script + "\n;"
                                                // A page message with non-ASCII text, read back on the native side below.
                                                "window.__JUCE__.backend.emitEvent('tw', { type: 'skin', v: 'Caf\\u00e9 \\u00b7 \\u2026' });"
                                                "fetch('engine.js').then(r => r.text()).then(t => {"
                                                "  const g = {}; new Function('globalThis', 'module', t)(g, undefined);"
                                                "  const a = [], b = [], out = { engines: [TarnwellDigest(g.TarnwellEngine, a), TarnwellDigest(TarnwellEngine, b)] };"
                                                "  out.garbled = /\\u00C2|\\u00E2/.test(document.body.innerText);"
                                                "  const src = document.getElementById('srcName'); out.stem = src ? encodeURIComponent(src.textContent) : null;"
                                                "  const i = a.findIndex((t, k) => t !== b[k]);"
                                                "  if (i >= 0) out.diff = { item: i, fresh: encodeURIComponent(a[i].slice(0, 3000)), page: encodeURIComponent(b[i].slice(0, 3000)) };"
                                                "  window.__twDigest = JSON.stringify(out);"
                                                "}).catch(e => { window.__twDigest = 'error: ' + e; }); } catch (e) { window.__twDigest = 'threw: ' + e; } 'asked'",
                                            [this] (juce::WebBrowserComponent::EvaluationResult r) {
                                                if (auto* e = r.getError())
                                                    std::cout << "digest script: " << e->message << "\n" << std::flush;
                                                digestStarted = true;
                                            });
            return;
        }
        if (digestStarted && digestResult.isEmpty())
            poll ("String(window.__twDigest)", digestResult);
        if (digestResult.isNotEmpty() && libraryResult.isEmpty())
        {
            // A library larger than a piece each way, with names outside ASCII, saved and read
            // back through the web view's own bridge (in pieces, as base64 to the page).
            if (! libraryAsked)
            {
                libraryAsked = true;
                findView()->evaluateJavascript (
                    "window.__twLib = 'pending'; (async () => {"
                    "  const until = async f => { for (let k = 0; k < 600 && !f(); k++) await new Promise(r => setTimeout(r, 50)); return f(); };"
                    "  const items = LEARN.lib().items, tag = 'smoke' + Date.now() + '-', mine = it => it.id.startsWith(tag);"
                    "  for (let i = 0; i < 300; i++) {"
                    "    const clips = [];"
                    "    for (let c = 0; c < 12; c++) clips.push({ part: 'bars ' + (c * 8 + 1), bars: 8, kick: [], fp: '', dup: null,"
                    "      notes: Array.from({ length: 40 }, (_, n) => ({ s: n * 3, l: 2, m: 28 + ((n + c + i) % 20), v: 0.8 })) });"
                    "    items.push({ id: tag + i, name: 'B\\u00e4ss \\\\ \\\"' + i + '\\\" \\ud83c\\udfb8.mid', path: '/m/' + i + '.mid', added: i, genre: 'house',"
                    "      rights: 'owned', excluded: false, status: 'ok', reason: '', trackKey: '0:1', trackOptions: [], clips, bars: 96, notes: 480, kick: false, mod: i, dupOf: '' });"
                    "  }"
                    "  LEARN.libChanged(); LEARN.syncs.library.saveNow();"
                    "  if (!await until(() => !LEARN.syncs.library.pending() && LEARN.syncs.library.rev > 0)) throw 'not saved';"
                    "  const before = JSON.stringify(LEARN.lib().items.filter(mine).map(it => [it.id, it.name, it.clips.length]));"
                    "  LEARN.syncs.library.state.loaded = false; LEARN.syncs.library.state.doc.items = [];"
                    "  LEARN.V.askedAt = 0; LEARN.onShow();"
                    "  if (!await until(() => LEARN.lib().items.filter(mine).length === 300)) throw 'not read back';"
                    "  const after = JSON.stringify(LEARN.lib().items.filter(mine).map(it => [it.id, it.name, it.clips.length]));"
                    "  LEARN.removeItems(LEARN.lib().items.filter(mine).map(it => it.id));" // the test home's library stays small
                    "  LEARN.syncs.library.saveNow();"
                    "  if (!await until(() => !LEARN.syncs.library.pending())) throw 'not removed';"
                    "  window.__twLib = after === before ? 'same' : 'differs';"
                    "})().catch(e => { window.__twLib = 'error: ' + e; }); 'asked'",
                    [this] (juce::WebBrowserComponent::EvaluationResult r) {
                        if (auto* e = r.getError())
                            libraryResult = "script: " + e->message;
                    });
            }
            else
                poll ("String(window.__twLib)", libraryResult);
            if (elapsed <= 60000)
                return;
        }
        if (digestResult.isNotEmpty() && libraryResult.isNotEmpty())
        {
            const auto golden = juce::JSON::parse (juce::File (TW_SOURCE_DIR "/tests/engine/golden-digest.json"));
            // A fresh copy of the engine and the page's own: both must match node's.
            const auto got = juce::JSON::parse (digestResult);
            const auto engines = got["engines"];
            bool digestOk = engines.isArray() && engines.size() == 2 && ! (bool) got["garbled"];
            for (int i = 0; digestOk && i < 2; ++i)
                digestOk = engines[i]["hash"] == golden["hash"] && engines[i]["items"] == golden["items"];
            std::cout << "engine digest in the web view: " << digestResult << (digestOk ? " (as in node)" : " (DIFFERS from node)") << "\n" << std::flush;
            std::cout << "worker from the provider: " << workerResult << "\n" << std::flush;
            // The page stays ours: navigation away from the provider's root is refused.
            const bool stayed = workerResult.endsWith ("juce:");
            std::cout << "saved width restored: " << sizeOk << ", navigation refused: " << stayed << "\n" << std::flush;
            // A native message with non-ASCII text (the demo stem's name) arrives whole and unmangled.
            // (URI-encoded: the view's answers lose non-ASCII text the same way.)
            const auto stem = juce::URL::removeEscapeChars (got["stem"].toString());
            const bool named = stem == juce::String::fromUTF8 ("Demo bass tone \xc2\xb7 picked, 100 BPM");
            std::cout << "stem name on the page: " << stem << (named ? "" : " (WRONG)") << "\n" << std::flush;
            // And the other way: a page message with non-ASCII text reaches the native side as sent.
            const auto heard = processor->pageText (TarnwellProcessor::PageText::skin);
            const bool heardWhole = heard == juce::String::fromUTF8 ("Caf\xc3\xa9 \xc2\xb7 \xe2\x80\xa6");
            std::cout << "page text on the native side: " << heard << (heardWhole ? "" : " (WRONG)") << "\n" << std::flush;
            // A large library through the real bridge both ways.
            const bool library = libraryResult == "same";
            std::cout << "a library of 300 files x 12 parts saved and read back: " << libraryResult << "\n" << std::flush;
            finish (workerResult.startsWith ("ok") && sizeOk && stayed && digestOk && named && heardWhole && library ? 0 : 1);
        }
        // A bound, not a pace: on a busy machine the web view's processes take long to start.
        else if (elapsed > 300000)
        {
            std::cout << "timed out: hello " << sawHello << ", init " << sawInit << ", worker '" << workerResult << "'\n" << std::flush;
            finish (1);
        }
    }

    void finish (int code)
    {
        stopTimer();
        std::cout << (code == 0 ? "web view smoke test passed\n" : "web view smoke test FAILED\n");
        result = code;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::unique_ptr<TarnwellProcessor> processor;
    std::unique_ptr<TarnwellEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window; // the fit check's window with a title bar
    int fitChecks = 0;
    bool fitAsked = false;
    juce::uint32 started = 0;
    bool sizeOk = false;
    bool sawHello = false, sawInit = false, workerAsked = false, workerStarted = false, polling = false;
    juce::String workerResult, digestResult, libraryResult;
    bool digestAsked = false, digestStarted = false, libraryAsked = false;
};
} // namespace

int main (int argc, char** argv)
{
    const bool fit = argc >= 2 && juce::String (argv[1]) == "--fit";
    return twtest::webViewTestMain (argc, argv, [fit] {
        Smoke smoke;
        smoke.fitMode = fit;
        smoke.start();
        juce::MessageManager::getInstance()->runDispatchLoop();
        smoke.shutdown();
        return smoke.result;
    });
}
