#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tw
{
/** One library import on the editor's import pool: chosen files, or every MIDI file of a
    folder (with its subfolders when asked), read one after another into items and
    failure records (as one-line JSON, written on the pool's thread) that the editor takes
    out in batches. It stops between two files when cancelled, and with a reading window
    it waits while that much is read and not yet taken, so a cancel stops it close to what
    the page has seen. */
class ImportJob : public juce::ThreadPoolJob
{
public:
    static constexpr int maxFiles = 10000;

    ImportJob (juce::Array<juce::File> files, juce::File folder, bool recursive);

    JobStatus runJob() override;

    /** A file read: its path and its item (or failure record) as JSON text. */
    struct Read
    {
        juce::String path;
        std::string json;
    };

    /** What the editor sends as "libraryItems": items read since the last take. */
    struct Batch
    {
        std::vector<Read> items;
        int done = 0, total = 0;
        bool finished = false, cancelled = false;
        /** Items read and still waiting after this batch. */
        size_t left = 0;
        juce::String note;
    };
    /** Moves out the oldest items read, at most `maxItems` and, after the first, at most
        `maxBytes` of text. `finished` is read before the items, so a batch that reports it
        and leaves nothing holds the last item. Any thread. */
    Batch take (size_t maxItems = SIZE_MAX, size_t maxBytes = SIZE_MAX);

    /** Asks the job to stop after the file it is reading (or at once when it has not
        started); what it read and nobody took is dropped. */
    void cancel();

    /** How much text read and not yet taken makes the job wait (0: it never waits). */
    void setReadingWindow (size_t bytes) { window = bytes; }

    /** A name the folder scan takes: ".mid" or ".midi" in any case. */
    static bool isMidiFileName (const juce::File& f);

    std::atomic<int> done { 0 }, total { 0 };
    std::atomic<bool> finished { false }, cancelled { false };

private:
    bool stopping() { return shouldExit() || cancelled.load(); }
    void scanFolder();
    void waitForRoom();

    juce::String note;
    juce::Array<juce::File> files;
    const juce::File folder;
    const bool recursive;
    std::atomic<size_t> window { 0 };
    std::mutex mutex;
    std::vector<Read> results;
    size_t head = 0, pendingBytes = 0; // results before `head` were taken
    juce::WaitableEvent taken;
};
} // namespace tw
