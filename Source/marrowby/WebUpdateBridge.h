#pragma once

#include "marrowby/Updater.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace marrowby
{
/** Connects one window's updater to its page: "mbx" messages from the page
    become updater calls, and every updater event goes back on "mbxUpdate". */
class WebUpdateBridge
{
public:
    using Emit = std::function<void (const juce::Identifier&, const juce::var&)>;

    WebUpdateBridge (PluginInfo info, Emit emit);
    ~WebUpdateBridge();

    /** The options with the page's "mbx" listener added. */
    juce::WebBrowserComponent::Options addTo (juce::WebBrowserComponent::Options options);

    /** One page message: "open", "check", "auto", "install", "cancel" or "skip"
        (exact spelling); anything else is ignored. */
    void handle (const juce::var& message);

    Updater& getUpdater() { return *updater; }

    const PluginInfo info;

private:
    Emit emit;
    std::unique_ptr<Updater> updater; // destroyed first: no event reaches emit after that
};

/** This build's identity for the update feed. */
PluginInfo thisPlugin();
} // namespace marrowby
