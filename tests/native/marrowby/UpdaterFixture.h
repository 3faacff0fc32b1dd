#pragma once

#include "../io/TempFolder.h"
#include "../io/ScopedEnv.h"
#include "marrowby/UpdateState.h"
#include "marrowby/Updater.h"

#include <vector>

namespace twtest
{
/** An updater in a temporary home whose deliveries are queued and run by the
    test thread, which stands in for the message thread. */
struct UpdaterFixture
{
    TempFolder temp;
    ScopedEnv state { "MARROWBY_UPDATE_STATE", temp.root.getChildFile ("state.json").getFullPathName().toRawUTF8() };
    juce::File feedFile = temp.root.getChildFile ("updates.json");
    juce::String feedUrl = juce::URL (feedFile).toString (false);
    ScopedEnv feed { "MARROWBY_UPDATE_URL", feedUrl.toRawUTF8() };
    std::unique_ptr<marrowby::Updater> updater =
        std::make_unique<marrowby::Updater> (marrowby::PluginInfo { "tarnwell", "Tarnwell", "1.5.12" });
    juce::Array<juce::var> events;
    juce::CriticalSection postLock;
    std::vector<std::function<void()>> posted;

    UpdaterFixture()
    {
        updater->onEvent = [this] (const juce::var& e) { events.add (e); };
        updater->core()->post = [this] (std::function<void()> call) {
            const juce::ScopedLock sl (postLock);
            posted.push_back (std::move (call));
        };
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

    bool busy() const
    {
        const juce::ScopedLock sl (updater->core()->lock);
        return updater->core()->checking || updater->core()->installing;
    }

    /** Runs deliveries until n events arrived and nothing runs, or the time is up. */
    void waitFor (int n, juce::uint32 timeoutMs = 20000)
    {
        const auto until = juce::Time::getMillisecondCounter() + timeoutMs;
        while (juce::Time::getMillisecondCounter() < until)
        {
            juce::Thread::sleep (5);
            runPosted();
            if (events.size() >= n && ! busy())
                break;
        }
        juce::Thread::sleep (30);
        runPosted();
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
