#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
class Desktop;

/** What the editor core needs of its window: the real editor wires these to the
    web view, the page host to stdout. */
class EditorHost
{
public:
    virtual ~EditorHost() = default;
    /** Native-to-page events are dropped, not queued, while the page is not visible. */
    virtual bool pageVisible() const = 0;
    virtual void emitToPage (const juce::Identifier& eventId, const juce::var& payload) = 0;
    virtual int windowWidth() const = 0;
    /** Takes the new size; the host window follows. */
    virtual void setWindowSize (int width, int height) = 0;
    /** The first-click fix: true once the web view was found. */
    virtual bool takeFirstClick() = 0;
    /** The desktop the window's exports, drags and reveals go through; it outlives the core. */
    virtual Desktop& desktop() = 0;
    /** Ctrl+Q on the page: the Standalone app quits as its window's close does (saving first);
        a plug-in in a host leaves that to the host. */
    virtual void quitApplication() {}
};

/** The window's height for a width: the fixed 1.6 ratio, halves away from zero. */
inline int heightForWidth (int w) { return (int) std::lround (w / 1.6); }
inline int clampWidth (int w) { return juce::jlimit (1080, 2560, w); }
} // namespace tw
