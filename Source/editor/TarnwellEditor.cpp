#include "editor/TarnwellEditor.h"

#include "editor/FirstClick.h"
#include "editor/ResourceProvider.h"
#include "marrowby/UserLogo.h"
#include "processor/TarnwellProcessor.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>

namespace
{
// JUCE unloads the GTK and WebKitGTK libraries it opened for the web view when the
// plug-in shuts down, while threads those libraries started may still run in them
// (a crash after the window closed, e.g. in the LV2 manifest step): keep whichever
// of them are loaded mapped for the life of the process.
void keepWebViewLibrariesMapped()
{
    for (auto* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so", "libwebkit2gtk-4.0.so",
                        "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so", "libgtk-3.so", "libglib-2.0.so" })
        if (void* lib = dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose (lib); // our reference goes; the library stays
}
} // namespace
#endif

bool TarnwellEditor::PageView::pageAboutToLoad (const juce::String& url)
{
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    // The user's logo is outside input: an SVG opened as a page could run its scripts,
    // so it is only ever shown as an image.
    return url.startsWith (root) && tw::resourceKey ("/" + url.substring (root.length())) != "brand/logo";
}

juce::WebBrowserComponent::Options TarnwellEditor::makeOptions()
{
    auto options = updateBridge.addTo (juce::WebBrowserComponent::Options {}
        .withBackend (juce::WebBrowserComponent::Options::Backend::defaultBackend)
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) -> std::optional<juce::WebBrowserComponent::Resource> {
            auto r = tw::serveResource (path, [] { return marrowby::findLogo (TarnwellProcessor::brandFolder()); });
            if (! r)
                return std::nullopt;
            return juce::WebBrowserComponent::Resource { std::move (r->data), r->mimeType };
        })
        .withEventListener ("tw", [this] (const juce::var& v) { editorCore.handleUi (v); }));
    return looks.addTo (std::move (options), [this] (const juce::var& v) { emitToPage (marrowby::looks::WebLooksBridge::eventId, v); });
}

TarnwellEditor::TarnwellEditor (TarnwellProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), desktopOfWindow (tw::makeSystemDesktop (this)), editorCore (p, *this),
      webView (makeOptions())
{
    updateBridge.getUpdater().openPage = [this] (const juce::String& url) { desktopOfWindow->openUrl (url); };
    editorCore.setHandler ("chooseLogo", [this] (const juce::var&) { chooseLogo(); });
    addAndMakeVisible (webView);
#if JUCE_LINUX || JUCE_BSD
    keepWebViewLibrariesMapped(); // the web view has opened them by now
#endif
    setResizable (true, false);
    // Read the saved width first: setting the limits resizes the window, and
    // resized() writes the width back.
    const int w = tw::fitWidth (processor.editorWidth.load(), widestFit());
    setResizeLimits (1080, 675, 2560, 1600);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (1.6);
    setSize (w, tw::heightForWidth (w));
    webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    startTimer (33);
}

TarnwellEditor::~TarnwellEditor()
{
    stopTimer();
    processor.phoneMode = false; // the phone check lasts only while the window is open
}

void TarnwellEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff070d18));
}

void TarnwellEditor::resized()
{
    webView.setBounds (getLocalBounds());
    processor.editorWidth = getWidth();
}

void TarnwellEditor::timerCallback()
{
    // The window's frame (a title bar, borders) is known once it is on the screen.
    if (! fittedOnScreen && isShowing())
    {
        fittedOnScreen = true;
        fitToScreen();
    }
    editorCore.tick();
}

int TarnwellEditor::widestFit() const
{
    auto* top = getTopLevelComponent();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = top->isOnDesktop() ? displays.getDisplayForRect (top->getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return 2560;
    int frameW = top->getWidth() - getWidth(), frameH = top->getHeight() - getHeight();
    if (auto* peer = top->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            frameW += (*frame).getLeftAndRight();
            frameH += (*frame).getTopAndBottom();
        }
    return tw::widestFor (display->userArea.getWidth(), display->userArea.getHeight(), frameW, frameH);
}

void TarnwellEditor::fitToScreen()
{
    const int w = tw::fitWidth (getWidth(), widestFit());
    if (w < getWidth())
        setSize (w, tw::heightForWidth (w));
}

bool TarnwellEditor::pageVisible() const
{
    return webView.isVisible() && webView.isShowing();
}

void TarnwellEditor::emitToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    webView.emitEventIfBrowserIsVisible (eventId, payload);
}

void TarnwellEditor::chooseLogo()
{
    const auto brand = TarnwellProcessor::brandFolder();
    marrowby::chooseLogo (*desktopOfWindow, brand, [safe = juce::Component::SafePointer<TarnwellEditor> (this)] (const marrowby::LogoChoice& c) {
        if (safe == nullptr)
            return;
        safe->processor.toast (c.message);
        if (c.stored)
        {
            juce::DynamicObject::Ptr o (new juce::DynamicObject());
            o->setProperty ("hasLogo", true);
            safe->editorCore.send ("logo", o);
        }
    });
}

bool TarnwellEditor::takeFirstClick()
{
    return tarnwell_firstclick::takeFirstClick (this);
}

void TarnwellEditor::quitApplication()
{
    // Only the Standalone is its own app; asked later, so the page's message is done with first.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        juce::MessageManager::callAsync ([] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
}

juce::AudioProcessorEditor* createTarnwellEditor (TarnwellProcessor& processor)
{
    return new TarnwellEditor (processor);
}
