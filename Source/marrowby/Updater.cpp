#include "marrowby/Updater.h"

#include "marrowby/UpdateState.h"
#include "platform/InstallerCheck.h"
#include "platform/RegularFile.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace marrowby
{
namespace
{
std::atomic<bool>& closingFlag()
{
    static std::atomic<bool> closing { false };
    return closing;
}

/** One pool for every window of the process. It is not a juce::ThreadPool: that one
    kills a thread still running half a second after it asked it to stop, which takes the
    host down. Here every job looks at shuttingDown() at least every 50 ms (a transfer
    too), so the pool waits for its threads and they end on their own. */
class SharedPool : public juce::DeletedAtShutdown
{
public:
    SharedPool()
    {
        closingFlag() = false;
        for (auto& t : workers)
            t = std::thread ([this] { work(); });
    }
    ~SharedPool() override
    {
        closingFlag() = true;
        {
            const std::lock_guard<std::mutex> held (mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : workers)
            t.join();
        clearSingletonInstance();
    }

    void add (std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> held (mutex);
            jobs.push_back (std::move (job));
        }
        wake.notify_one();
    }

    JUCE_DECLARE_SINGLETON (SharedPool, false)

private:
    void work()
    {
        juce::Thread::setCurrentThreadName ("Marrowby updates");
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> held (mutex);
                wake.wait (held, [this] { return stopping || ! jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move (jobs.front());
                jobs.pop_front();
            }
            // Jobs still queued at shutdown run too: each ends at once, seeing shuttingDown().
            job();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread workers[2];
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

/** A request's body from a local file (a feed or package the sources allow), through the
    same callbacks as a transfer. Only a regular file is read. */
tw::HttpResult readLocalFile (const tw::HttpGet& r)
{
    tw::HttpResult result;
    const auto file = juce::URL (r.url).getLocalFile();
    if (! tw::isRegularFile (file))
        return result;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return result;
    juce::HeapBlock<char> buffer (65536);
    for (;;)
    {
        if (r.stop && r.stop())
        {
            result.outcome = tw::HttpOutcome::stopped;
            return result;
        }
        const int n = in.read (buffer.get(), 65536);
        if (n <= 0)
            break;
        if (r.maxBytes >= 0 && result.bytes + n > r.maxBytes)
        {
            result.outcome = tw::HttpOutcome::tooLarge;
            return result;
        }
        if (r.onData && ! r.onData (buffer.get(), (size_t) n, file.getSize()))
        {
            result.outcome = tw::HttpOutcome::sinkFailed;
            return result;
        }
        result.bytes += n;
        if (r.onTick)
            r.onTick();
    }
    result.outcome = tw::HttpOutcome::complete;
    return result;
}
} // namespace

juce::URL Updater::feedUrl (const UpdateSources& sources)
{
    const auto fromEnv = envValue ("MARROWBY_UPDATE_URL");
    const auto builtIn = builtInSite() + "/updates.json";
    if (fromEnv.isNotEmpty())
        return juce::URL (isFeedAddressAllowed (fromEnv) || feedIsLocalFile (sources) ? fromEnv : builtIn);
    const auto fromSite = siteBase() + "/updates.json";
    return juce::URL (isFeedAddressAllowed (fromSite) ? fromSite : builtIn);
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
    SharedPool::getInstance()->add (std::move (job));
}

void Updater::runJob (const std::shared_ptr<Core>& core, std::function<void()> job)
{
    ++core->pending;
    runOnPool ([core, job = std::move (job)] {
        job();
        --core->pending;
    });
}

bool Updater::shuttingDown() { return closingFlag().load(); }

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

tw::HttpResult Updater::transfer (const std::shared_ptr<Core>& core, tw::HttpGet request)
{
    request.stop = [inner = std::move (request.stop)] { return shuttingDown() || (inner && inner()); };
    if (request.url.startsWith ("file://"))
        return core->sources.localFiles ? readLocalFile (request) : tw::HttpResult {};
    return tw::runHttpGet (request);
}

Updater::Updater (PluginInfo i)
    : downloadFolder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("Downloads")
                          .getChildFile ("Marrowby Updates")),
      info (std::move (i)),
      sharedCore (std::make_shared<Core> (info))
{
    sharedCore->post = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
    verify = [] (const juce::File& package, juce::String& reason) {
        return tw::verifyInstaller (package, tw::makerKeyring(), reason);
    };
    openInstaller = [] (const juce::File& package) { return tw::openInstaller (package); };
    std::weak_ptr<Core> weak = sharedCore;
    const juce::StringArray headers { "Cache-Control: no-cache", agentHeader (info) };
    fetch = [weak, headers] (const juce::URL& url) -> juce::String {
        const auto core = weak.lock();
        if (core == nullptr)
            return {};
        // The address that is fetched is the one checked, hop by hop.
        const auto address = url.toString (true);
        if (! isFeedAddressAllowed (address) && ! (address.startsWith ("file://") && feedIsLocalFile (core->sources)))
            return {};
        juce::MemoryBlock body;
        tw::HttpGet r;
        r.url = address;
        r.headers = headers;
        r.connectTimeoutMs = kFeedTimeoutMs;
        r.deadline = juce::Time::getMillisecondCounter() + core->checkDeadlineMs.load();
        r.maxBytes = (juce::int64) kFeedLimit;
        r.hopAllowed = isFeedAddressAllowed;
        r.onData = [&body] (const char* data, size_t size, juce::int64) {
            body.append (data, size);
            return true;
        };
        r.stop = [core] { return ! core->alive.load(); };
        if (transfer (core, std::move (r)).outcome != tw::HttpOutcome::complete)
            return {};
        return juce::String::fromUTF8 ((const char*) body.getData(), (int) body.getSize());
    };
}

Updater::~Updater()
{
    // Every job and transfer of this window sees these within 50 ms and ends.
    sharedCore->alive = false;
    sharedCore->cancel = true;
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
    runJob (core, [this, core, fetchFeed = fetch, plugin = info] {
        // Whether this check answers a user is settled when it starts; a request
        // that arrives while it runs is answered again at the end.
        bool wasManual = false;
        {
            const juce::ScopedLock sl (core->lock);
            wasManual = core->manualRequested;
            core->manualRequested = false;
        }
        const auto url = feedUrl (core->sources);
        const auto text = (fetchFeed && core->alive.load()) ? fetchFeed (url) : juce::String();
        // The window closed, or the library is going: the check was cut short, not answered.
        if (! core->alive.load() || shuttingDown())
        {
            const juce::ScopedLock sl (core->lock);
            core->checking = false;
            return;
        }
        const auto feed = parseFeedEntry (text, plugin.slug);
        auto answer = readFeed (feed, plugin, core->sources);
        if (answer.ok)
        {
            // One read-change-write under the file's lock: a skip another window wrote
            // in between is kept.
            juce::String skipText;
            bool read = false;
            UpdateState::update (
                plugin.slug,
                [&] (const juce::var& old) {
                    read = true;
                    skipText = old["skip"].toString();
                    auto* wrapper = new juce::DynamicObject();
                    wrapper->setProperty (plugin.slug, feed[juce::Identifier (plugin.slug)].clone());
                    auto* record = new juce::DynamicObject();
                    record->setProperty ("answer", juce::JSON::toString (juce::var (wrapper), true));
                    record->setProperty ("checkedAt", answer.checkedAt);
                    record->setProperty ("skip", skipText);
                    return juce::var (record);
                },
                shuttingDown);
            if (! read)
                skipText = UpdateState::load (plugin.slug)["skip"].toString();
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
    auto cached = parseUpdates (record["answer"].toString(), info, sharedCore->sources);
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
    // On the pool: the state file's lock may be held by another window or host for a while.
    runJob (sharedCore, [slug = info.slug, version] {
        UpdateState::update (
            slug,
            [&] (const juce::var& old) {
                auto* record = new juce::DynamicObject();
                if (auto* o = old.getDynamicObject())
                    for (const auto& p : o->getProperties())
                        record->setProperty (p.name, p.value);
                record->setProperty ("skip", version);
                return juce::var (record);
            },
            shuttingDown);
    });
}
} // namespace marrowby
