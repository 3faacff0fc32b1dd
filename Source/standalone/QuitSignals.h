#pragma once

#include <functional>

namespace tw
{
/** SIGTERM and SIGINT (a logout, a shutdown, `kill`, Ctrl+C in a terminal) as a call on the
    message thread, so the app can end as its window's close does. The signal handler only
    writes a byte to a pipe, which is async-signal-safe; the message loop watches the pipe's
    other end and calls `onQuit` there. One instance at a time; on Linux only (elsewhere it
    does nothing). */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    /** The previous handlers come back. */
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
    [[maybe_unused]] int pipeEnds[2] { -1, -1 };
    [[maybe_unused]] bool installed = false;
};
} // namespace tw
