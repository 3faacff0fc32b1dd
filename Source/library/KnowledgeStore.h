#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <string>

namespace tw
{
/** The Knowledge documents ("library", "profiles", "feedback") in one folder, with
    revisions: a save based on an older revision than the stored one is refused as a
    conflict, so two windows never overwrite each other's work unnoticed. Keeps nothing
    in memory; every call reads the folder again. Any thread, any process. */
class KnowledgeStore
{
public:
    enum SaveResult
    {
        saved = 0,
        conflict = 1,
        failed = 2
    };

    /** How long a save waits for another window's save before it gives up. */
    static constexpr int defaultLockWaitMs = 3000;
    /** A wait that lasts as long as the other window's save does. */
    static constexpr int waitForAsLongAsItTakes = std::numeric_limits<int>::max();

    explicit KnowledgeStore (juce::File folder, int lockWaitMs = defaultLockWaitMs);

    /** The three document keys; anything else names no document. */
    static bool isDocumentKey (const juce::String& key);

    /** The document, else its backup when the document is missing or unreadable, else void. */
    juce::var load (const juce::String& key) const;
    /** What load() reads, as one JSON text for the page (DocumentText's documentForPage),
        without building the document; empty when there is none. */
    std::string loadText (const juce::String& key) const;

    /** Saves `data` (an object) when `baseRev` is the stored revision, or always when it is -1
        (any other value is a conflict).
        On a conflict `current` receives the stored document as read under the lock, an empty
        document of revision 0 when none is readable; otherwise a document holding only the
        stored revision (building a large document the caller does not need is most of a
        save's time). `newRev` the new revision on success (`data`'s
        `_rev` is set to it); `error` the user's text on failure. With `conflictText`, a
        conflict answers the stored document as its text for the page there instead, and
        `current` holds only its revision. */
    SaveResult saveChecked (const juce::String& key, juce::var data, int baseRev, int& newRev, juce::var& current,
                            juce::String& error, std::string* conflictText = nullptr) const;

    juce::File documentFile (const juce::String& key) const { return folder.getChildFile (key + ".json"); }
    juce::File backupFile (const juce::String& key) const { return folder.getChildFile (key + ".json.bak"); }
    juce::File tempFile (const juce::String& key) const { return folder.getChildFile (key + ".json.tmp"); }
    juce::File lockFile() const { return folder.getChildFile (".MarrowbyTarnwellKnowledge.lock"); }

    /** The revision a document carries: its `_rev`, 0 when absent or not a document. */
    static int revisionOf (const juce::var& document);

    const juce::File folder;

private:
    const int lockWaitMs;
};
} // namespace tw
