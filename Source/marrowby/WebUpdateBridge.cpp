/*
 * Carries update commands from a web page to the updater and the updater's events back to the
 * page. addTo must be applied to the options before the browser component is built from them, and
 * its listener holds a plain pointer to this bridge, so the bridge must outlive any message
 * delivery.
 */
#include "marrowby/WebUpdateBridge.h"

#ifndef TARNWELL_MIDI_FX
 #define TARNWELL_MIDI_FX 0
#endif

namespace marrowby
{
PluginInfo thisPlugin()
{
    // Both builds share one feed entry and one record; only the names differ.
    return { "tarnwell", TARNWELL_MIDI_FX ? "Tarnwell MIDI" : "Tarnwell", JucePlugin_VersionString };
}

// The updater is built from the member info, since i has been moved from; this relies on info
// being declared before updater.
WebUpdateBridge::WebUpdateBridge (PluginInfo i, Emit e)
    : info (std::move (i)), emit (std::move (e)), updater (std::make_unique<Updater> (info))
{
    updater->onEvent = [this] (const juce::var& event) {
        if (emit)
            emit ("mbxUpdate", event);
    };
}

WebUpdateBridge::~WebUpdateBridge()
{
    updater.reset();
    emit = nullptr;
}

juce::WebBrowserComponent::Options WebUpdateBridge::addTo (juce::WebBrowserComponent::Options options)
{
    return options.withEventListener ("mbx", [this] (const juce::var& message) { handle (message); });
}

void WebUpdateBridge::handle (const juce::var& message)
{
    if (message.getDynamicObject() == nullptr)
        return;
    const auto type = message["type"].toString();
    if (type == "open")
    {
        // The address comes from the plug-in's own slug, never from the message.
        if (updater->openPage)
            updater->openPage (pageUrl (info.slug));
    }
    else if (type == "check")
        updater->runCheck (false);
    else if (type == "auto")
        updater->autoCheck();
    else if (type == "install")
        updater->install();
    else if (type == "cancel")
        updater->cancel();
    else if (type == "skip")
        updater->skip();
}
} // namespace marrowby
