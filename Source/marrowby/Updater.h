#pragma once

#include "marrowby/UpdateFeed.h"
#include "platform/HttpGet.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace marrowby
{
/** The native half of the maker's update module: one per editor window. It
    checks the feed quietly or when asked, remembers the answer in the shared
    state file, skips a version, and (with the install job) fetches a package.
    All network and file work runs on one small pool shared by the process;
    every event reaches onEvent on the message thread, and none after the
    updater is gone. */
class Updater
{
public:
    struct Core
    {
        explicit Core (PluginInfo i) : info (std::move (i)) {}
        const PluginInfo info;
        /** Read by every job at least every 50 ms, also inside a transfer, so a closed
            window or a Stop ends the network work at once. */
        std::atomic<bool> alive { true }, cancel { false };
        juce::CriticalSection lock;
        UpdateInfo last;
        bool checking = false, installing = false, manualRequested = false;
        /** A check gives up this long after it started, however slowly its answer trickles in. */
        std::atomic<juce::uint32> checkDeadlineMs { 20000 };
        /** How a delivery reaches the message thread (JUCE's callAsync; tests
            queue the calls and run them themselves). Set before any job runs. */
        std::function<void (std::function<void()>)> post;
        /** Jobs of this updater queued or running on the pool; a job counts until after
            its last delivery is posted, so a caller that sees 0 has every event. */
        std::atomic<int> pending { 0 };
        /** Where else than the maker's site feeds and packages may come from: nowhere for
            a window; a test program widens it in its own process. Set before any job runs. */
        UpdateSources sources;
    };

    explicit Updater (PluginInfo info);
    ~Updater();

    std::function<void (const juce::var&)> onEvent;
    std::function<bool (const juce::File&, juce::String& reason)> verify;
    std::function<bool (const juce::File&)> openInstaller;
    std::function<juce::String (const juce::URL&)> fetch;
    /** Opens a web page in the default browser; set by the editor from its desktop. */
    std::function<void (const juce::String& url)> openPage;
    juce::File downloadFolder;
    juce::int64 autoCheckInterval = 72000000; // 20 hours
    const PluginInfo info;

    /** A network check, unless one or an install is already running. */
    void runCheck (bool automatic);
    /** The quiet check: the stored answer at once, refreshed when it is stale. */
    void autoCheck();
    /** Never offer the last answer's version again (written on the pool, under the state file's lock). */
    void skip();

    /** Downloads, checks and opens the last answer's package on the pool, or
        answers at once with an error event. */
    void install();
    /** Asks a running download to stop. */
    void cancel();

    /** The SHA-256 of the whole file as 64 lower-case hex digits; "" when it cannot be read. */
    static juce::String sha256Of (const juce::File& file);

    /** The feed's address: MARROWBY_UPDATE_URL when isFeedAddressAllowed takes it (or
        it is a local file the sources allow), else the site's. */
    static juce::URL feedUrl (const UpdateSources& sources = {});

    std::shared_ptr<Core> core() const { return sharedCore; }

    /** The "User-Agent" header line every request of this plug-in's updater sends. */
    static juce::String agentHeader (const PluginInfo& info);

    /** The error event the page shows: {type "error", stage, message}. */
    static juce::var errorEvent (const juce::String& stage, const juce::String& message);

    /** Posts an event to the message thread for this updater; dropped there when
        the updater has gone. */
    static void deliver (Updater* updater, std::shared_ptr<Core> core, juce::var event);

    /** Runs a job on the process's update pool ("Marrowby updates", two threads). When
        the plug-in library shuts down, the pool waits for its jobs, which end at once
        (shuttingDown), and never kills a thread. */
    static void runOnPool (std::function<void()> job);

    /** runOnPool for a job of this core, counted in its `pending`. */
    static void runJob (const std::shared_ptr<Core>& core, std::function<void()> job);

    /** True while the update pool is being shut down with the plug-in library. */
    static bool shuttingDown();

    /** Runs one request of this core: an HTTP(S) GET, or a local file when the address is
        one and the core's sources allow it. It also stops when the library shuts down. */
    static tw::HttpResult transfer (const std::shared_ptr<Core>& core, tw::HttpGet request);

private:
    std::shared_ptr<Core> sharedCore;
    JUCE_DECLARE_NON_COPYABLE (Updater)
};
} // namespace marrowby
