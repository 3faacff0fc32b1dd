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
    /** The widest window that fits the usable area of the screen it is on, frame included
        (the editor's widest when no screen is known). */
    virtual int widestFit() const { return 2560; }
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

/** The widest editor whose window fits a screen's usable area of usableW x usableH, when the
    window adds frameW x frameH around the editor (title bar, borders) and the height follows
    the width at 1.6. */
inline int widestFor (int usableW, int usableH, int frameW, int frameH)
{
    // w <= h x 1.6 keeps w / 1.6, and so its rounding, within h.
    return juce::jmin (usableW - frameW, (int) std::floor ((usableH - frameH) * 1.6));
}

/** A wanted width within the editor's limits and no wider than `widest`; the editor's
    narrowest holds even on a screen too small for it. */
inline int fitWidth (int wanted, int widest) { return juce::jlimit (1080, juce::jlimit (1080, 2560, widest), wanted); }
} // namespace tw
