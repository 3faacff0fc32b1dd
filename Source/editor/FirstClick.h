#pragma once

namespace juce
{
class Component;
}

namespace tarnwell_firstclick
{
/** Makes the editor's web view take the first click in a window that is not key.
    True once a web view was found (whatever the outcome). On platforms whose web
    view takes the first click already it does nothing and returns true. */
bool takeFirstClick (juce::Component* editor);

/** The outcome of the last run that found a web view, kept for inspection. */
extern const char* note;
} // namespace tarnwell_firstclick
