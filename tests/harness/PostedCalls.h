#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

#include "library/LibraryBridge.h"

namespace twtest
{
/** Calls that other threads post to the message thread, run when the test says so
    (the tests run no message loop). */
class PostedCalls
{
public:
    std::function<void (std::function<void()>)> poster()
    {
        return [this] (std::function<void()> call) {
            const std::lock_guard<std::mutex> guard (mutex);
            calls.push_back (std::move (call));
        };
    }

    /** Runs what was posted, and what those calls post in turn; whether anything ran. */
    bool runAll()
    {
        bool ran = false;
        for (;;)
        {
            std::function<void()> call;
            {
                const std::lock_guard<std::mutex> guard (mutex);
                if (calls.empty())
                    return ran;
                call = std::move (calls.front());
                calls.pop_front();
            }
            call();
            ran = true;
        }
    }

    /** Runs posted calls until the library bridge has nothing left to do (a bound on the
        wait, so a fault fails a check instead of hanging). */
    void settle (tw::LibraryBridge& bridge)
    {
        for (int i = 0; i < 20000; ++i)
        {
            const bool ran = runAll();
            if (! ran && bridge.idle() && empty())
                return;
            if (! ran)
                juce::Thread::sleep (1);
        }
    }

    bool empty()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return calls.empty();
    }

private:
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
};
} // namespace twtest
