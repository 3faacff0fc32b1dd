#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace tw
{
/** A lock exclusive between processes and between the windows of one process
    (Knowledge saves, the update state file, update downloads): an flock on a lock
    file in the folder it guards, taken by one object per lock file per process
    with a mutex inside it. The kernel drops the
    flock when a holder dies, so a crashed window never blocks the others. flock, not
    fcntl: its lock belongs to the open file, not the process, so the two builds loaded
    in one host (each with its own lock object) still exclude each other. */
class FileLock
{
public:
    enum class Result
    {
        entered,
        timedOut,    // another window or process held it for the whole wait
        cannotOpen   // the lock file could not be opened or made (read-only or full folder)
    };

    /** The process's one lock for this lock file. */
    static std::shared_ptr<FileLock> forFile (const juce::File& lockFile);

    /** Waits at most `timeoutMs` for the lock. `systemError` gets the system's text on cannotOpen. */
    Result enter (int timeoutMs, juce::String& systemError);
    /** Leaves a lock that `enter` took. */
    void exit();

    /** Holds the lock for a scope when it could be entered. */
    class Scoped
    {
    public:
        Scoped (std::shared_ptr<FileLock> l, int timeoutMs) : lock (std::move (l)), result (lock->enter (timeoutMs, error)) {}
        ~Scoped()
        {
            if (result == Result::entered)
                lock->exit();
        }
        const std::shared_ptr<FileLock> lock; // held, so the lock outlives the scope's use of it
        juce::String error;
        const Result result;
        JUCE_DECLARE_NON_COPYABLE (Scoped)
    };

    explicit FileLock (juce::File lockFile) : file (std::move (lockFile)) {}
    ~FileLock();

private:
    const juce::File file;
    std::timed_mutex mutex;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};
} // namespace tw
