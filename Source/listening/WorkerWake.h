#pragma once

#include <atomic>

namespace vt
{
/** Puts a worker thread to sleep until a producer has work for it, so an idle worker
    never wakes. The producer side is real-time safe: notify() is an atomic exchange and,
    only when the worker sleeps, one semaphore post, which never blocks, allocates or
    takes a lock (sem_post is async-signal-safe by POSIX: an atomic add and, with a
    sleeper, one kernel wake; dispatch_semaphore_signal on macOS and ReleaseSemaphore on
    Windows are the same). */
class WorkerWake
{
public:
    WorkerWake();
    ~WorkerWake();
    WorkerWake (const WorkerWake&) = delete;
    WorkerWake& operator= (const WorkerWake&) = delete;

    /** Producer, after publishing work (any thread, the audio thread too): wakes the worker
        when it sleeps or is about to. */
    void notify() noexcept
    {
        if (sleeping.exchange (false))
            post();
    }
    /** Wakes the worker whether or not it has announced its sleep (asking it to stop). */
    void wake() noexcept { post(); }

    /** Worker: sleeps until notify() or wake(), unless `ready()` holds once the sleep is
        announced (work published before that is never slept through). ready() must read
        what the producer publishes with sequentially consistent loads. */
    template <typename Ready>
    void sleepUnless (Ready&& ready)
    {
        sleeping.store (true);
        if (! ready())
        {
            waitForPost();
            wakeUps.fetch_add (1, std::memory_order_relaxed);
        }
        sleeping.store (false);
    }

    /** Forgets posts that no sleep took (neither side may run). */
    void clear() noexcept;

    /** How many times the worker has woken from a sleep (a test hook). */
    int wakeUpCount() const noexcept { return wakeUps.load (std::memory_order_relaxed); }
    /** The worker has announced its sleep and not woken since (a test hook). */
    bool asleep() const noexcept { return sleeping.load(); }

private:
    void post() noexcept;
    void waitForPost() noexcept;

    std::atomic<bool> sleeping { false };
    std::atomic<int> wakeUps { 0 };
    void* handle = nullptr; // the platform's semaphore
};
} // namespace vt
