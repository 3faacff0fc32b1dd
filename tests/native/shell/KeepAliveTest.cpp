#include <doctest/doctest.h>

#include <atomic>
#include <thread>

#include "shell/KeepAlive.h"

namespace
{
// Counts destructions and records which thread ran each one.
struct Tracked
{
    static inline std::atomic<int> alive { 0 };
    static inline std::atomic<int> freedOffMain { 0 };
    static inline std::thread::id mainThread;
    Tracked() { ++alive; }
    ~Tracked()
    {
        --alive;
        if (std::this_thread::get_id() != mainThread)
            ++freedOffMain;
    }
};
} // namespace

TEST_CASE ("keep: an empty pointer returns empty and records nothing")
{
    tw::KeepList list;
    std::shared_ptr<const int> none;
    CHECK (list.keep (none) == nullptr);
    CHECK (list.size() == 0);
}

TEST_CASE ("keep: replacing a line 1000 times leaves only what is still in use after two sweeps")
{
    Tracked::mainThread = std::this_thread::get_id();
    Tracked::freedOffMain = 0;
    tw::KeepList list;
    std::shared_ptr<const Tracked> slot;
    std::atomic<bool> stop { false };

    // A stand-in for the audio thread: loads the slot and drops its copy, as
    // processBlock does once a block.
    std::thread audio ([&] {
        while (! stop.load())
        {
            auto local = std::atomic_load (&slot);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 1000; ++i)
        std::atomic_store (&slot, list.keep (std::make_shared<const Tracked>()));

    stop = true;
    audio.join();
    list.sweep();
    list.sweep();
    CHECK (list.size() == 1); // only the installed line
    CHECK (Tracked::alive.load() == 1);
    CHECK (Tracked::freedOffMain.load() == 0); // the reader never freed anything
    std::atomic_store (&slot, std::shared_ptr<const Tracked>());
    list.sweep();
    CHECK (list.size() == 0);
    CHECK (Tracked::alive.load() == 0);
}

TEST_CASE ("keep: an object still held elsewhere survives the sweep")
{
    tw::KeepList list;
    auto held = list.keep (std::make_shared<const int> (7));
    list.keep (std::make_shared<const int> (8));
    list.sweep();
    CHECK (list.size() == 1);
    CHECK (*held == 7);
}
