#include "platform/FileLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tw
{
std::shared_ptr<FileLock> FileLock::forFile (const juce::File& lockFile)
{
    static std::mutex registryMutex;
    static std::map<juce::String, std::weak_ptr<FileLock>> registry;
    const std::lock_guard<std::mutex> guard (registryMutex);
    auto& slot = registry[lockFile.getFullPathName()];
    auto lock = slot.lock();
    if (lock == nullptr)
    {
        lock = std::make_shared<FileLock> (lockFile);
        slot = lock;
    }
    return lock;
}

FileLock::~FileLock()
{
    if (fd >= 0)
        ::close (fd);
}

FileLock::Result FileLock::enter (int timeoutMs, juce::String& systemError)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
    if (! mutex.try_lock_until (deadline))
        return Result::timedOut;

    // Opened for each save and closed after it, so the folder can be moved or removed
    // between saves; the file itself is never removed (that would let two holders in).
    const auto path = file.getFullPathName().toRawUTF8();
    fd = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = ::open (path, O_RDONLY | O_CLOEXEC); // flock needs no write access
    if (fd < 0)
    {
        systemError = std::strerror (errno);
        mutex.unlock();
        return Result::cannotOpen;
    }
    // Short, growing sleeps: the holder's save takes a few milliseconds.
    for (int pause = 1;; pause = juce::jmin (pause * 2, 8))
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return Result::entered;
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            systemError = std::strerror (errno);
            ::close (fd);
            fd = -1;
            mutex.unlock();
            return Result::cannotOpen;
        }
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (pause));
    }
    ::close (fd);
    fd = -1;
    mutex.unlock();
    return Result::timedOut;
}

void FileLock::exit()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
        fd = -1;
    }
    mutex.unlock();
}
} // namespace tw
