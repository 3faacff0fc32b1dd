#include "library/ImportJob.h"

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
        if (files.size() >= maxFiles)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            note = limitNote;
            return;
        }
        files.add (f);
    }
}

juce::ThreadPoolJob::JobStatus ImportJob::runJob()
{
    if (folder.isDirectory())
        scanFolder();
    total = files.size();
    for (const auto& f : files)
    {
        if (stopping())
            break;
        auto item = LibraryService::readMidi (f);
        {
            const std::lock_guard<std::mutex> guard (mutex);
            results.add (std::move (item));
        }
        ++done;
    }
    finished = true;
    return jobHasFinished;
}

ImportJob::Batch ImportJob::take()
{
    Batch b;
    b.finished = finished.load();
    b.cancelled = cancelled.load();
    b.done = done.load();
    b.total = total.load();
    const std::lock_guard<std::mutex> guard (mutex);
    b.items.swapWith (results);
    b.note = note;
    return b;
}

// Only the flag: a job signalled to exit before it starts is dropped by the pool without
// running, and would never report that it finished.
void ImportJob::cancel()
{
    cancelled = true;
}
} // namespace tw
