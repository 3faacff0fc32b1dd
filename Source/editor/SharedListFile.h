#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

namespace tw
{
/** A per-user JSON list that every window of both builds saves into (the user
    presets, the kept lines). A page sends its whole list; the save keeps what
    other windows added since this window last looked, drops what this window
    removed, and replaces the file in one rename. A file that is not a list is
    copied aside before it is replaced, never overwritten blindly. */
class SharedListFile
{
public:
    struct Options
    {
        juce::String fileName;                                  // in the folder given to save and read
        juce::String what;                                      // the user's word for the entries ("presets")
        std::function<juce::String (const juce::var&)> keyOf;   // tells entries apart
        bool indented = false;                                  // several lines, or one
        int maxEntries = 0;                                     // newest kept, 0 for no bound
        std::function<double (const juce::var&)> timeOf;        // sorts newest first, when set
    };

    explicit SharedListFile (Options);

    /** The file's list as it is stored (void when missing or not JSON); it becomes what this window has seen. */
    juce::var read (const juce::File& folder);

    /** What a save did: the list written (void when nothing was written) and a message for the user, if any. */
    struct Saved
    {
        juce::var written;
        juce::String toast;
    };

    /** Saves the page's list merged with the other windows' additions. */
    Saved save (const juce::File& folder, const juce::var& pageList);

    /** How long a save waits for another window's save of the same file. */
    static constexpr int lockWaitMs = 2000;

private:
    void remember (const juce::var& list);
    juce::Array<juce::var> merged (const juce::var& pageList, const juce::var& onDisk) const;

    Options options;
    // What this window's page knows of: from its init or its last save.
    std::set<juce::String> seen;
};

/** The presets are told apart by name (an entry without one by its whole text). */
SharedListFile::Options userPresetsOptions();
/** Kept lines are told apart by id, newest first, at most 300. */
SharedListFile::Options keptLinesOptions();
} // namespace tw
