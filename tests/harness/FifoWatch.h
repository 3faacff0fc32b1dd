#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace twtest
{
/** A FIFO at `path` that tells whether anything opened it for reading. A reader that
    opens it would wait for a writer for ever; the watch opens the writing end as soon as
    a reader is there and closes it again, so the reader sees an empty file and the test
    fails on `opened` instead of hanging. */
class FifoWatch
{
public:
    explicit FifoWatch (const juce::File& f) : path (f.getFullPathName().toStdString())
    {
        made = ::mkfifo (path.c_str(), 0644) == 0;
        watcher = std::thread ([this] {
            while (! stop)
            {
                // Without a reader this fails at once (ENXIO); with one it opens.
                // Once a save has replaced the FIFO with a file, that file opens too: only
                // an open FIFO counts.
                const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    struct stat st {};
                    if (::fstat (fd, &st) == 0 && S_ISFIFO (st.st_mode))
                        opened = true;
                    ::close (fd);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~FifoWatch()
    {
        stop = true;
        watcher.join();
    }

    bool made = false;
    std::atomic<bool> opened { false };

private:
    std::string path;
    std::atomic<bool> stop { false };
    std::thread watcher;
};
} // namespace twtest
