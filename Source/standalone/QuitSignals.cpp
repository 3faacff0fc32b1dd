/*
 * Turns a signal into a call of the stored callback: the handler writes to a pipe and the event
 * loop's callback reads it. Both share one file-level pipe end, set before the handlers go in and
 * cleared after they come out. Other platforms only store the callback.
 */
#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace tw
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The pipe's write end, for the handler; -1 while none. A lock-free atomic is safe to read there.
std::atomic<int> signalPipe { -1 };
struct sigaction previousTerm {}, previousInt {};

void onSignal (int)
{
    // write may change errno, which the interrupted code may be about to check.
    const int savedErrno = errno;
    const int fd = signalPipe.load();
    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = write (fd, &byte, 1); // a full pipe already says "quit"
    }
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> quit) : onQuit (std::move (quit))
{
    if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd) {
        char bytes[16];
        // Empties the pipe until the non-blocking read fails, so three signals waiting together
        // cause one quit call.
        while (read (fd, bytes, sizeof bytes) > 0)
        {
        }
        if (onQuit)
            onQuit();
    });
    signalPipe = pipeEnds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, &previousTerm);
    sigaction (SIGINT, &action, &previousInt);
    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (installed)
    {
        // Handlers go first and the descriptors close last, so no new signal writes to a closed or
        // reused descriptor.
        sigaction (SIGTERM, &previousTerm, nullptr);
        sigaction (SIGINT, &previousInt, nullptr);
        signalPipe = -1;
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    }
    for (const int fd : pipeEnds)
        if (fd >= 0)
            close (fd);
}
#else
QuitSignals::QuitSignals (std::function<void()> quit) : onQuit (std::move (quit)) {}
QuitSignals::~QuitSignals() = default;
#endif
} // namespace tw
