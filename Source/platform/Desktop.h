#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tw
{
/** A file chooser to show: JUCE's FileBrowserComponent flags say open or save,
    files or folders, one or many, and whether to warn before overwriting. */
struct ChooserRequest
{
    juce::String title;
    juce::File start;        // the starting folder, or the suggested file when saving
    juce::String patterns;   // e.g. "*.mid"; empty for any file
    int flags = 0;
};

/** What the desktop does for the plug-in: the file browser, the default
    applications, file choosers and dragging files out to another application.
    The editor owns one; tests use a recording fake, so no test opens a window. */
class Desktop
{
public:
    virtual ~Desktop() = default;

    /** Shows the file in the file browser; a folder is opened itself. */
    virtual void reveal (const juce::File& fileOrFolder) = 0;
    /** Opens a web address in the default browser; false when it could not start. */
    virtual bool openUrl (const juce::String& url) = 0;
    /** Opens a file with its default application; false when it could not start. */
    virtual bool openDocument (const juce::File& file) = 0;

    /** Shows a chooser; `done` gets the chosen files, or none when it was cancelled.
        A new chooser replaces (and closes) the one still open. */
    virtual void choose (const ChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> done) = 0;
    /** Asks whether an existing file may be replaced; `done` gets the answer. */
    virtual void confirmReplace (const juce::File& file, std::function<void (bool replace)> done) = 0;

    /** Starts dragging files to another application (copies, never moves);
        false when the system refused to start the drag. */
    virtual bool dragFilesOut (const juce::StringArray& paths) = 0;
};

/** The file browser's name in the user's messages: "Finder" on macOS, "the file browser" elsewhere. */
inline juce::String fileBrowserName()
{
   #if JUCE_MAC
    return "Finder";
   #else
    return "the file browser";
   #endif
}

/** The desktop of the system the plug-in runs on; drags start from `dragSource`
    (the editor), which must outlive the returned object. */
std::unique_ptr<Desktop> makeSystemDesktop (juce::Component* dragSource);
} // namespace tw
