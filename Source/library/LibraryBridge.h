#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "library/ImportJob.h"
#include "library/PageOutbox.h"
#include "platform/Desktop.h"

namespace tw
{
/** The editor's side of the Knowledge Library: the page's "libraryLoad", "librarySave",
    "libraryReveal", "libraryReread", "libraryChooseFiles", "libraryChooseFolder" and
    "libraryCancel" messages, files dropped on the Learn page, and the import job whose
    results the 33 ms timer hands over as "libraryItems".
    Reading and storing run on a store thread of their own, one after another in the order
    the page asked, so the window never waits for the disk or for another window's save;
    the answers come back to the message thread and go to the page in that order, large
    ones in pieces (PageOutbox). A save may come as JSON text in pieces too ({`text`,
    `start` on the first, `more` on all but the last}), so no single message holds the
    message thread for long; `chain` bases a save on the revision this window's save
    before it made. An import's messages carry its number (`import`).
    Message thread only; it owns both threads and at most one import, and when it goes it
    stops the import and finishes every save it was given. */
class LibraryBridge
{
public:
    struct Services
    {
        std::function<void (const juce::String& type, juce::DynamicObject::Ptr)> send;
        std::function<void (const juce::String&)> toast;
        std::function<juce::File()> knowledgeFolder;
        std::function<juce::File()> chooserStart; // the user's Music folder
        /** How work done elsewhere reaches the message thread (JUCE's callAsync unless set;
            tests and the page host run the calls themselves). Any thread. */
        std::function<void (std::function<void()>)> post;
    };

    explicit LibraryBridge (Services);
    ~LibraryBridge();

    /** Choosers and the file browser; none until the window gives one (they then do nothing). */
    void setDesktop (Desktop* d) { desktop = d; }
    /** Replaces how answers reach the message thread; before any message is handled. */
    void setPost (std::function<void (std::function<void()>)> post);

    /** Runs one of the page messages above; false for a message of another type. */
    bool handle (const juce::var& message);
    static const juce::StringArray& messageTypes();

    /** The timer's "libraryItems": a batch of the results read since the last one. */
    void tick();

    /** Cancels a running import and starts this one. */
    void startImport (juce::Array<juce::File> files, juce::File folder, bool recursive);
    bool hasImport() const { return job != nullptr; }

    /** A file dropped on the Learn page, read on the store thread and sent as one "libraryItems". */
    void readDropped (const juce::String& name, const juce::MemoryBlock& bytes);

    /** No store work queued or running and nothing left to send. */
    bool idle() const;

    /** How long a save waits for another window's save: as long as it takes. */
    int lockWaitMs;

    /** A batch of an import holds at most this many files and, past the first, this much text;
        the job reads at most this much ahead of what was handed over. */
    static constexpr size_t batchFiles = 64, batchBytes = PageOutbox::pieceBytes, readingWindow = 4 * batchBytes;

private:
    struct Answer;
    void load (const juce::var& m);
    void save (const juce::var& m);
    void reread (const juce::var& m);
    void reveal();
    void chooseFiles();
    void chooseFolder (bool recursive);
    void cancelImport();
    bool mayReread (const juce::File& file, const std::set<juce::String>& imported) const;
    void stopJob (std::unique_ptr<ImportJob>& j, int timeoutMs);
    /** Runs `work` on the store thread; what it answers goes out in order. */
    void onStoreThread (std::function<std::vector<PageOutbox::Message>()> work, bool mustFinish);
    void deliver (std::vector<PageOutbox::Message> answers);

    Services services;
    Desktop* desktop = nullptr;
    std::unique_ptr<juce::ThreadPool> pool, storePool;
    std::unique_ptr<ImportJob> job;
    std::vector<std::unique_ptr<ImportJob>> stopping; // asked to stop, not yet returned
    std::set<juce::String> importedPaths;
    std::map<juce::String, std::string> incoming; // a save's text pieces so far, by key
    int lastLibraryDone = -1, delivered = 0, lastBatchSize = 0, imports = 0;
    // Each document's last save on the store thread: its base and the revision it made (0: none).
    std::shared_ptr<std::map<juce::String, std::pair<int, int>>> lastSaves = std::make_shared<std::map<juce::String, std::pair<int, int>>>();
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::unique_ptr<PageOutbox> outbox;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryBridge)
    JUCE_DECLARE_NON_COPYABLE (LibraryBridge)
};

} // namespace tw
