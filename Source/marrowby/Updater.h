#pragma once

#include "marrowby/UpdateFeed.h"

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
        std::atomic<bool> alive { true }, cancel { false };
        juce::CriticalSection lock;
        UpdateInfo last;
        bool checking = false, installing = false, manualRequested = false;
        juce::WebInputStream* stream = nullptr;
        /** A check gives up this long after it started, however slowly its answer trickles in. */
        std::atomic<juce::uint32> checkDeadlineMs { 20000 };
        /** How a delivery reaches the message thread (JUCE's callAsync; tests
            queue the calls and run them themselves). Set before any job runs. */
        std::function<void (std::function<void()>)> post;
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
    /** Never offer the last answer's version again. */
    void skip();

    /** Downloads, checks and opens the last answer's package on the pool, or
        answers at once with an error event. */
    void install();
    /** Asks a running download to stop. */
    void cancel();

    /** The SHA-256 of the whole file as 64 lower-case hex digits; "" when it cannot be read. */
    static juce::String sha256Of (const juce::File& file);

    /** Opens the package's address for download, following at most 3 redirects
        itself so that every hop is checked: https on the maker's hosts only. */
    static std::unique_ptr<juce::InputStream> openPackageStream (const std::shared_ptr<Core>& core,
                                                                const juce::String& url,
                                                                const juce::String& headers, int& status);

    /** The feed's address: MARROWBY_UPDATE_URL when it names this computer
        (or, in builds with the update test hooks, a local file), else the site's. */
    static juce::URL feedUrl();

    std::shared_ptr<Core> core() const { return sharedCore; }

    /** The "User-Agent" header line every request of this plug-in's updater sends. */
    static juce::String agentHeader (const PluginInfo& info);

    /** The error event the page shows: {type "error", stage, message}. */
    static juce::var errorEvent (const juce::String& stage, const juce::String& message);

    /** Posts an event to the message thread for this updater; dropped there when
        the updater has gone. */
    static void deliver (Updater* updater, std::shared_ptr<Core> core, juce::var event);

    /** Runs a job on the process's update pool ("Marrowby updates", two threads). */
    static void runOnPool (std::function<void()> job);

    /** A stream for the address (a local file, or an HTTP GET registered in the
        core so another thread can cancel it); nullptr when it cannot be opened or
        the status is not 200. status gets the HTTP status (0 when none); with
        `location`, a refused answer's Location header (for redirects followed by hand). */
    static std::unique_ptr<juce::InputStream> openStream (const std::shared_ptr<Core>& core, const juce::URL& url,
                                                         int timeoutMs, const juce::String& headers, int& status,
                                                         int redirects = 3, juce::String* location = nullptr);

    /** Reads a response of at most maxBytes into data, giving up at the
        deadline (ms on the millisecond counter); false when it was longer or too slow. */
    static bool readLimited (juce::InputStream& in, size_t maxBytes, juce::uint32 deadline,
                             const std::atomic<bool>& alive, juce::MemoryBlock& data);

private:
    std::shared_ptr<Core> sharedCore;
    JUCE_DECLARE_NON_COPYABLE (Updater)
};
} // namespace marrowby
