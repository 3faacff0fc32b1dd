/*
 * Reads a list of MIDI files one by one on a pool thread and queues each result as JSON for
 * another thread to collect in batches. runJob adds the folder's files to the chosen ones, then
 * waits for room, reads and queues until the list ends or it is told to stop. The mutex guards the
 * queue, its byte count and the note once the job runs; the flags and counters are atomics.
 */
#include "library/ImportJob.h"

#include "library/DocumentText.h"
#include "library/LibraryService.h"

namespace tw
{
namespace
{
const char* const limitNote = "Stopped at 10,000 files.";
}

ImportJob::ImportJob (juce::Array<juce::File> f, juce::File d, bool r)
    : juce::ThreadPoolJob ("Tarnwell MIDI import"), files (std::move (f)), folder (std::move (d)), recursive (r)
{
    if (files.size() > maxFiles)
    {
        files.removeRange (maxFiles, files.size() - maxFiles);
        note = limitNote;
    }
}

bool ImportJob::isMidiFileName (const juce::File& f)
{
    // The extension in lower case: a wildcard match is case-sensitive here and misses ".MID".
    const auto ext = f.getFileExtension().toLowerCase();
    return ext == ".mid" || ext == ".midi";
}

void ImportJob::scanFolder()
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        if (stopping())
            return;
        const auto& f = entry.getFile();
        if (! isMidiFileName (f))
            continue;
        // The limit covers chosen and scanned files together. The note is set only when one more
        // MIDI file turns up, so exactly 10,000 leave none.
        if (files.size() >= maxFiles)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            note = limitNote;
            return;
        }
        files.add (f);
    }
}

void ImportJob::waitForRoom()
{
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // Tested before a read, so the last file may overshoot: with a window of 100 and 90
            // pending, a result of 50 makes 140, and the job then waits until takes bring it below
            // 100.
            if (window.load() == 0 || pendingBytes < window.load())
                return;
        }
        if (stopping())
            return;
        // The timeout matters: the pool's exit request doesn't signal `taken`, so the loop must
        // wake by itself to see it.
        taken.wait (50);
    }
}

juce::ThreadPoolJob::JobStatus ImportJob::runJob()
{
    if (folder.isDirectory())
        scanFolder();
    total = files.size();
    for (const auto& f : files)
    {
        waitForRoom();
        if (stopping())
            break;
        // Read outside the lock, so take() and cancel() never wait for a file.
        Read read { f.getFullPathName(), oneLineJson (LibraryService::readMidi (f)) };
        {
            const std::lock_guard<std::mutex> guard (mutex);
            pendingBytes += read.json.size();
            results.push_back (std::move (read));
            ++done; // with the item, so a batch never counts a file it does not hold
        }
    }
    // Set after a stop too, so a cancelled run also reports its end.
    finished = true;
    return jobHasFinished;
}

ImportJob::Batch ImportJob::take (size_t maxItems, size_t maxBytes)
{
    Batch b;
    b.finished = finished.load();
    b.cancelled = cancelled.load();
    b.total = total.load();
    {
        const std::lock_guard<std::mutex> guard (mutex);
        size_t bytes = 0;
        // With maxBytes 100 and results of 60, 30 and 20, two go out (90). A first result of 500
        // still goes out alone, or it would block the queue for good.
        while (head < results.size() && b.items.size() < maxItems && (b.items.empty() || bytes + results[head].json.size() <= maxBytes))
        {
            bytes += results[head].json.size();
            pendingBytes -= results[head].json.size();
            b.items.push_back (std::move (results[head++]));
        }
        if (head == results.size())
        {
            results.clear();
            head = 0;
        }
        b.left = results.size() - head;
        b.done = done.load() - (int) b.left;
        b.note = note;
    }
    taken.signal();
    return b;
}

// Only the flags: a job signalled to exit before it starts is dropped by the pool without
// running, and would never report that it finished.
void ImportJob::cancel()
{
    cancelled = true;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        results.clear();
        head = 0;
        pendingBytes = 0;
    }
    taken.signal();
}
} // namespace tw
