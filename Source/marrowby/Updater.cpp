#include "marrowby/Updater.h"

#include "marrowby/UpdateState.h"
#include "platform/InstallerCheck.h"

#include <cmath>

namespace marrowby
{
namespace
{
/** One pool for every window of the process, plus one thread that cancels
    streams for updaters that are going away. Both are joined when the library
    shuts down, so no thread of ours outlives the code it runs. */
class SharedPool : public juce::DeletedAtShutdown
{
public:
    SharedPool()
        : pool (juce::ThreadPoolOptions().withThreadName ("Marrowby updates").withNumberOfThreads (2)),
          canceller (juce::ThreadPoolOptions().withThreadName ("Marrowby updates cancel").withNumberOfThreads (1))
    {
    }
    ~SharedPool() override
    {
        canceller.removeAllJobs (true, 2000);
        pool.removeAllJobs (true, 2000);
        clearSingletonInstance();
    }
    juce::ThreadPool pool, canceller;
    JUCE_DECLARE_SINGLETON (SharedPool, false)
};
JUCE_IMPLEMENT_SINGLETON (SharedPool)

constexpr size_t kFeedLimit = 1048576;
constexpr int kFeedTimeoutMs = 6000;

juce::String resultMessage (const PluginInfo& info)
{
    return "The Marrowby site didn't answer. " + info.name + " keeps working as it is.";
}

juce::var withAuto (const UpdateInfo& answer, bool automatic)
{
    auto v = answer.toVar();
    v.getDynamicObject()->setProperty ("auto", automatic);
    return v;
}

/** What a finished check tells the page, or nothing (a failed quiet check is silent). */
juce::var checkResultEvent (const UpdateInfo& answer, bool manual, const PluginInfo& info)
{
    if (answer.ok)
    {
        auto shown = answer;
        if (manual)
            shown.skipped = false; // a user who asks sees a skipped version again
        return withAuto (shown, ! manual);
    }
    if (manual)
        return Updater::errorEvent ("check", resultMessage (info));
    return {};
}
} // namespace

bool feedIsLocalFile()
{
   #if MARROWBY_UPDATE_TEST_HOOKS
    return envValue ("MARROWBY_UPDATE_URL").startsWith ("file://");
   #else
    return false;
   #endif
}

juce::URL Updater::feedUrl()
{
    const auto fromEnv = envValue ("MARROWBY_UPDATE_URL");
    const auto builtIn = builtInSite() + "/updates.json";
    const auto candidate = fromEnv.isNotEmpty() ? fromEnv : siteBase() + "/updates.json";
    if (candidate == builtIn || isLoopbackHttp (candidate) || (fromEnv.isNotEmpty() && feedIsLocalFile()))
        return juce::URL (candidate);
    return juce::URL (builtIn);
}

juce::String Updater::agentHeader (const PluginInfo& info)
{
    return "User-Agent: Marrowby-" + info.slug + "/" + info.version;
}

juce::var Updater::errorEvent (const juce::String& stage, const juce::String& message)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "error");
    o->setProperty ("stage", stage);
    o->setProperty ("message", message);
    return juce::var (o);
}

void Updater::runOnPool (std::function<void()> job)
{
    SharedPool::getInstance()->pool.addJob (std::move (job));
}

void Updater::deliver (Updater* updater, std::shared_ptr<Core> core, juce::var event)
{
    if (event.isVoid())
        return;
    auto post = core->post;
    post ([updater, core = std::move (core), event = std::move (event)] {
        if (! core->alive.load())
            return; // the window closed: the updater's address is no longer used
        if (updater->onEvent)
            updater->onEvent (event);
    });
}

std::unique_ptr<juce::InputStream> Updater::openStream (const std::shared_ptr<Core>& core, const juce::URL& url,
                                                        int timeoutMs, const juce::String& headers, int& status,
                                                        int redirects, juce::String* location)
{
    status = 0;
    if (url.isLocalFile())
    {
        auto in = url.getLocalFile().createInputStream();
        return in;
    }
    auto web = std::make_unique<juce::WebInputStream> (url, false);
    web->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (redirects).withExtraHeaders (headers);
    {
        const juce::ScopedLock sl (core->lock);
        if (! core->alive.load())
            return {};
        core->stream = web.get();
    }
    const bool connected = web->connect (nullptr);
    status = connected ? web->getStatusCode() : 0;
    if (connected && (status == 200 || status == 0))
        return web;
    if (location != nullptr)
        *location = connected ? web->getResponseHeaders()["Location"].trim() : juce::String();
    const juce::ScopedLock sl (core->lock);
    if (core->stream == web.get())
        core->stream = nullptr;
    return {};
}

bool Updater::readLimited (juce::InputStream& in, size_t maxBytes, juce::uint32 deadline,
                           const std::atomic<bool>& alive, juce::MemoryBlock& data)
{
    data.reset();
    char buffer[16384];
    // One byte past the limit tells a response that was too long from one that just fits.
    while (data.getSize() <= maxBytes)
    {
        if (! alive.load() || juce::Time::getMillisecondCounter() > deadline)
            return false;
        const auto want = (int) juce::jmin (sizeof (buffer), maxBytes + 1 - data.getSize());
        const int got = in.read (buffer, want);
        if (got <= 0)
            break;
        data.append (buffer, (size_t) got);
    }
    return data.getSize() <= maxBytes;
}

Updater::Updater (PluginInfo i)
    : downloadFolder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("Downloads")
                          .getChildFile ("Marrowby Updates")),
      info (std::move (i)),
      sharedCore (std::make_shared<Core> (info))
{
    sharedCore->post = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
    verify = [] (const juce::File& package, juce::String& reason) { return tw::verifyInstaller (package, reason); };
    openInstaller = [] (const juce::File& package) { return tw::openInstaller (package); };
    std::weak_ptr<Core> weak = sharedCore;
    const auto headers = "Cache-Control: no-cache\r\n" + agentHeader (info);
    fetch = [weak, headers] (const juce::URL& url) -> juce::String {
        const auto core = weak.lock();
        if (core == nullptr)
            return {};
        const auto deadline = juce::Time::getMillisecondCounter() + core->checkDeadlineMs.load();
        int status = 0;
        auto in = openStream (core, url, kFeedTimeoutMs, headers, status);
        if (in == nullptr)
            return {};
        juce::MemoryBlock data;
        const bool whole = readLimited (*in, kFeedLimit, deadline, core->alive, data);
        {
            const juce::ScopedLock sl (core->lock);
            if (core->stream == in.get())
                core->stream = nullptr;
        }
        return whole ? juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getSize()) : juce::String();
    };
}

Updater::~Updater()
{
    sharedCore->alive = false;
    sharedCore->cancel = true;
    bool streaming = false;
    {
        const juce::ScopedLock sl (sharedCore->lock);
        streaming = sharedCore->stream != nullptr;
    }
    if (streaming)
    {
        // Cancelling can wait on the network stack: do it off the message thread,
        // on a thread the library joins before it unloads.
        SharedPool::getInstance()->canceller.addJob ([core = sharedCore] {
            const juce::ScopedLock sl (core->lock);
            if (core->stream != nullptr)
                core->stream->cancel();
        });
    }
}

void Updater::runCheck (bool automatic)
{
    auto core = sharedCore;
    {
        const juce::ScopedLock sl (core->lock);
        if (core->installing)
            return;
        if (! automatic)
            core->manualRequested = true;
        if (core->checking)
            return;
        core->checking = true;
    }
    runOnPool ([this, core, fetchFeed = fetch, plugin = info] {
        // Whether this check answers a user is settled when it starts; a request
        // that arrives while it runs is answered again at the end.
        bool wasManual = false;
        {
            const juce::ScopedLock sl (core->lock);
            wasManual = core->manualRequested;
            core->manualRequested = false;
        }
        const auto url = feedUrl();
        const auto text = (fetchFeed && core->alive.load()) ? fetchFeed (url) : juce::String();
        if (! core->alive.load())
        {
            const juce::ScopedLock sl (core->lock);
            core->checking = false;
            return;
        }
        const auto feed = parseFeedJson (text);
        auto answer = readFeed (feed, plugin);
        if (answer.ok)
        {
            const auto old = UpdateState::load (plugin.slug);
            const auto skipText = old["skip"].toString();
            auto* wrapper = new juce::DynamicObject();
            wrapper->setProperty (plugin.slug, feed[juce::Identifier (plugin.slug)].clone());
            auto* record = new juce::DynamicObject();
            record->setProperty ("answer", juce::JSON::toString (juce::var (wrapper), true));
            record->setProperty ("checkedAt", answer.checkedAt);
            record->setProperty ("skip", skipText);
            UpdateState::save (plugin.slug, juce::var (record));
            answer.skipped = skipText.isNotEmpty() && skipText == answer.latest;
        }
        bool pendingManual = false;
        {
            const juce::ScopedLock sl (core->lock);
            if (answer.ok)
                core->last = answer;
            pendingManual = core->manualRequested;
            core->manualRequested = false;
            core->checking = false;
        }
        deliver (this, core, checkResultEvent (answer, wasManual, plugin));
        if (pendingManual && ! wasManual)
            deliver (this, core, checkResultEvent (answer, true, plugin));
    });
}

void Updater::autoCheck()
{
    const auto record = UpdateState::load (info.slug);
    auto cached = parseUpdates (record["answer"].toString(), info);
    const auto storedAt = record["checkedAt"];
    const double at = storedAt.isInt() || storedAt.isInt64() || storedAt.isDouble() ? (double) storedAt : 0.0;
    cached.checkedAt = std::isfinite (at) ? (juce::int64) juce::jlimit (-9.0e18, 9.0e18, at) : 0;
    if (! cached.ok)
    {
        runCheck (true);
        return;
    }
    const auto skipText = record["skip"].toString();
    cached.skipped = skipText.isNotEmpty() && skipText == cached.latest;
    {
        const juce::ScopedLock sl (sharedCore->lock);
        if (! sharedCore->checking)
            sharedCore->last = cached;
    }
    deliver (this, sharedCore, withAuto (cached, true));
    const auto now = juce::Time::currentTimeMillis();
    // A stored time in the future (a clock set back, a copied state file) is stale,
    // or it would hold off every automatic check until that time comes.
    if (now - cached.checkedAt > autoCheckInterval || cached.checkedAt > now)
        runCheck (true);
}

void Updater::skip()
{
    juce::String version;
    {
        const juce::ScopedLock sl (sharedCore->lock);
        version = sharedCore->last.latest;
    }
    if (version.isEmpty())
        return;
    const auto old = UpdateState::load (info.slug);
    auto* record = new juce::DynamicObject();
    if (auto* o = old.getDynamicObject())
        for (const auto& p : o->getProperties())
            record->setProperty (p.name, p.value);
    record->setProperty ("skip", version);
    UpdateState::save (info.slug, juce::var (record));
}
} // namespace marrowby
