#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

#include "marrowby/LookStore.h"

namespace marrowby::looks
{
/** The page's end of the look store: the event channel "mblook". Page messages
    "load" and "save" are answered with "state", read back from the files. */
class WebLooksBridge
{
public:
    using Emit = std::function<void (const juce::var& value)>;

    explicit WebLooksBridge (juce::String productName, juce::File makerFolder = Store::defaultMakerFolder());

    /** Adds the "mblook" listener to the web view's options; answers go through `emit`. */
    juce::WebBrowserComponent::Options addTo (juce::WebBrowserComponent::Options options, Emit emit);

    /** One page message; any other type, or a value that is no object, is ignored. */
    void handle (const juce::var& message);

    void setEmit (Emit e) { emit = std::move (e); }
    const Store& store() const { return looks; }

    static const juce::Identifier eventId;

private:
    void answer();

    Store looks;
    Emit emit;
};
} // namespace marrowby::looks
