#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace tw
{
/** One library import on the editor's import pool: chosen files, or every MIDI file of a
    folder (with its subfolders when asked), read one after another into items and
    failure records that the editor takes out in batches. It stops between two files
    when cancelled. */
class ImportJob : public juce::ThreadPoolJob
{
public:
    static constexpr int maxFiles = 10000;

    ImportJob (juce::Array<juce::File> files, juce::File folder, bool recursive);

    JobStatus runJob() override;

    /** What the editor sends as "libraryItems": the items read since the last take. */
    struct Batch
    {
        juce::Array<juce::var> items;
        int done = 0, total = 0;
        bool finished = false, cancelled = false;
        juce::String note;
    };
    /** Moves the collected items out. `finished` is read before the items, so the batch
        that reports it holds the last item. Any thread. */
    Batch take();

    /** Asks the job to stop after the file it is reading (or at once when it has not started). */
    void cancel();

    /** A name the folder scan takes: ".mid" or ".midi" in any case. */
    static bool isMidiFileName (const juce::File& f);

    std::atomic<int> done { 0 }, total { 0 };
    std::atomic<bool> finished { false }, cancelled { false };

private:
    bool stopping() { return shouldExit() || cancelled.load(); }
    void scanFolder();

    juce::String note;
    juce::Array<juce::File> files;
    const juce::File folder;
    const bool recursive;
    std::mutex mutex;
    juce::Array<juce::var> results;
};
} // namespace tw
