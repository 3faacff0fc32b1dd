// Opens the real editor in WebKitGTK: the page must load from the resource
// provider, send "hello" and receive "init", and a web worker must start from
// the provider's scheme. Exits 0 when all of that happened within the time limit.
#include <juce_gui_extra/juce_gui_extra.h>

#include <csignal>
#include <iostream>

#include "editor/TarnwellEditor.h"
#include "shell/TarnwellProcessor.h"

namespace
{
class Smoke : private juce::Timer
{
public:
    int result = 1;

    void start()
    {
        processor = std::make_unique<TarnwellProcessor>();
        processor->editorWidth = 1600; // as restored from a saved project
        editor.reset (dynamic_cast<TarnwellEditor*> (processor->createEditor()));
        std::cout << "window " << editor->getWidth() << " x " << editor->getHeight() << "\n" << std::flush;
        sizeOk = editor->getWidth() == 1600 && editor->getHeight() == 1000;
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
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        started = juce::Time::getMillisecondCounter();
        startTimer (100);
    }

    void shutdown()
    {
        stopTimer();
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

    void timerCallback() override
    {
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
        if (workerStarted && workerResult.isEmpty() && ! polling)
        {
            polling = true;
            findView()->evaluateJavascript ("String(window.__twSmoke) + ' ' + (typeof TarnwellEngine) + ' ' + location.protocol",
                                            [this] (juce::WebBrowserComponent::EvaluationResult r) {
                                                polling = false;
                                                if (auto* v = r.getResult())
                                                    if (! v->toString().startsWith ("pending"))
                                                        workerResult = v->toString();
                                            });
        }
        if (workerResult.isNotEmpty())
        {
            std::cout << "worker from the provider: " << workerResult << "\n" << std::flush;
            // The page stays ours: navigation away from the provider's root is refused.
            const bool stayed = workerResult.endsWith ("juce:");
            std::cout << "saved width restored: " << sizeOk << ", navigation refused: " << stayed << "\n" << std::flush;
            finish (workerResult.startsWith ("ok") && sizeOk && stayed ? 0 : 1);
        }
        else if (elapsed > 60000)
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
    juce::uint32 started = 0;
    bool sizeOk = false;
    bool sawHello = false, sawInit = false, workerAsked = false, workerStarted = false, polling = false;
    juce::String workerResult;
};
} // namespace

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    // A standalone app is its own web view child process.
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);
    // Behave as the standalone app does (X thread support and error handlers):
    // JUCE decides that from whether an application factory is set.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    std::signal (SIGPIPE, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI init;
    Smoke smoke;
    smoke.start();
    juce::MessageManager::getInstance()->runDispatchLoop();
    smoke.shutdown();
    return smoke.result;
}
