#pragma once

#include "../io/TempFolder.h"
#include "../io/ScopedEnv.h"
#include "marrowby/UpdateState.h"
#include "marrowby/Updater.h"

#include <functional>
#include <vector>

namespace twtest
{
/** Polls `done` (running `each` first every time) until it holds or a generous bound
    passes; true when it held. For conditions that come from other threads, never a
    measure of their speed. */
inline bool waitUntil (const std::function<bool()>& done, const std::function<void()>& each = {},
                       juce::uint32 boundMs = 60000)
{
    const auto until = juce::Time::getMillisecondCounter() + boundMs;
    for (;;)
    {
        if (each)
            each();
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (2);
    }
}

/** An updater in a temporary home whose deliveries are queued and run by the
    test thread, which stands in for the message thread. Its feed is a local
    file, which a window's updater never reads. */
struct UpdaterFixture
{
    TempFolder temp;
    ScopedEnv state { "MARROWBY_UPDATE_STATE", temp.root.getChildFile ("state.json").getFullPathName().toRawUTF8() };
    juce::File feedFile = temp.root.getChildFile ("updates.json");
    juce::String feedUrl = juce::URL (feedFile).toString (false);
    ScopedEnv feed { "MARROWBY_UPDATE_URL", feedUrl.toRawUTF8() };
    std::unique_ptr<marrowby::Updater> updater =
        std::make_unique<marrowby::Updater> (marrowby::PluginInfo { "tarnwell", "Tarnwell", "1.5.12" });
    std::shared_ptr<marrowby::Updater::Core> core = updater->core();
    juce::Array<juce::var> events;
    juce::CriticalSection postLock;
    std::vector<std::function<void()>> posted;

    UpdaterFixture()
    {
        updater->onEvent = [this] (const juce::var& e) { events.add (e); };
        core->post = [this] (std::function<void()> call) {
            const juce::ScopedLock sl (postLock);
            posted.push_back (std::move (call));
        };
        core->sources.localFiles = true;
        updater->downloadFolder = temp.root.getChildFile ("Downloads").getChildFile ("Marrowby Updates");
    }

    void runPosted()
    {
        std::vector<std::function<void()>> calls;
        {
            const juce::ScopedLock sl (postLock);
            calls.swap (posted);
        }
        for (auto& c : calls)
            c();
    }

    /** No job of this updater is queued or running, so every event it will send was posted. */
    bool idle() const { return core->pending.load() == 0; }

    /** Runs deliveries until n events arrived and the updater is idle (every event of its
        jobs delivered); false when that did not happen within the bound. */
    bool waitFor (int n, juce::uint32 boundMs = 60000)
    {
        const bool done = twtest::waitUntil ([&] { return events.size() >= n && idle(); }, [this] { runPosted(); }, boundMs);
        runPosted();
        return done;
    }

    /** Runs deliveries until `done` holds. */
    bool waitUntil (const std::function<bool()>& done, juce::uint32 boundMs = 60000)
    {
        return twtest::waitUntil (done, [this] { runPosted(); }, boundMs);
    }

    /** Events of one type, in order. */
    juce::Array<juce::var> ofType (const juce::String& type) const
    {
        juce::Array<juce::var> r;
        for (const auto& e : events)
            if (e["type"].toString() == type)
                r.add (e);
        return r;
    }
};
} // namespace twtest
