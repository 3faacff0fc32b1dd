#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <set>

#include "library/ImportJob.h"
#include "platform/Desktop.h"

namespace tw
{
/** The editor's side of the Knowledge Library: the page's "libraryLoad", "librarySave",
    "libraryReveal", "libraryReread", "libraryChooseFiles", "libraryChooseFolder" and
    "libraryCancel" messages, and the import job whose results the 33 ms timer sends as
    "libraryItems". Message thread only; it owns the one-thread import pool and at most
    one import, which it stops and waits for when it goes. */
class LibraryBridge
{
public:
    struct Services
    {
        std::function<void (const juce::String& type, juce::DynamicObject::Ptr)> send;
        std::function<void (const juce::String&)> toast;
        std::function<juce::File()> knowledgeFolder;
        std::function<juce::File()> chooserStart; // the user's Music folder
    };

    explicit LibraryBridge (Services);
    ~LibraryBridge();

    /** Choosers and the file browser; none until the window gives one (they then do nothing). */
    void setDesktop (Desktop* d) { desktop = d; }

    /** Runs one of the page messages above; false for a message of another type. */
    bool handle (const juce::var& message);
    static const juce::StringArray& messageTypes();

    /** The timer's "libraryItems": the results read since the last tick. */
    void tick();

    /** Cancels a running import and starts this one. */
    void startImport (juce::Array<juce::File> files, juce::File folder, bool recursive);
    bool hasImport() const { return job != nullptr; }

    /** A file dropped on the Learn page, read at once and sent as one "libraryItems". */
    void readDropped (const juce::String& name, const juce::MemoryBlock& bytes);

    /** How long a save waits for another window's save. */
    int lockWaitMs;

private:
    void load();
    void save (const juce::var& m);
    void reread (const juce::var& m);
    void reveal();
    void chooseFiles();
    void chooseFolder (bool recursive);
    bool mayReread (const juce::File& file) const;
    void stopJob (std::unique_ptr<ImportJob>& j, int timeoutMs);

    Services services;
    Desktop* desktop = nullptr;
    std::unique_ptr<juce::ThreadPool> pool;
    std::unique_ptr<ImportJob> job;
    std::vector<std::unique_ptr<ImportJob>> stopping; // asked to stop, not yet returned
    std::set<juce::String> importedPaths;
    int lastLibraryDone = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryBridge)
    JUCE_DECLARE_NON_COPYABLE (LibraryBridge)
};

} // namespace tw
