#include <doctest/doctest.h>

#include "LoopbackServer.h"
#include "UpdaterFixture.h"

using marrowby::Updater;

namespace
{
const marrowby::PluginInfo tarnwell { "tarnwell", "Tarnwell", "1.5.12" };

juce::String feedText (const juce::String& version)
{
    return "{\"tarnwell\":{\"version\":\"" + version + "\",\"notes\":\"New\",\"pkg\":{\"url\":\"https://marrowby.audio/t.pkg\","
           "\"sha256\":\"" + juce::String::repeatedString ("0", 64) + "\",\"bytes\":10}}}";
}

struct Fixture : twtest::UpdaterFixture
{
    void storeAnswer (const juce::String& version, juce::int64 checkedAt, const juce::String& skip = {})
    {
        auto* r = new juce::DynamicObject();
        r->setProperty ("answer", feedText (version));
        r->setProperty ("checkedAt", checkedAt);
        r->setProperty ("skip", skip);
        marrowby::UpdateState::save ("tarnwell", juce::var (r));
    }
};
} // namespace

TEST_CASE ("updater: a manual check answers from the feed and stores it")
{
    Fixture f;
    f.feedFile.replaceWithText (feedText ("1.6"));
    f.updater->runCheck (false);
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["type"].toString() == "info");
    CHECK ((bool) f.events[0]["newer"]);
    CHECK_FALSE ((bool) f.events[0]["auto"]);
    const auto stored = marrowby::UpdateState::load ("tarnwell");
    CHECK (juce::JSON::parse (stored["answer"].toString())["tarnwell"]["version"].toString() == "1.6");
    CHECK ((juce::int64) stored["checkedAt"] > 0);
}

TEST_CASE ("updater: a failed check is silent when automatic and an error when asked")
{
    Fixture f;
    f.feedFile.replaceWithText ("not a feed");
    f.updater->runCheck (true);
    f.waitFor (0);
    CHECK (f.events.isEmpty());
    f.updater->runCheck (false);
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["stage"].toString() == "check");
    CHECK (f.events[0]["message"].toString() == "The Marrowby site didn't answer. Tarnwell keeps working as it is.");
    CHECK (marrowby::UpdateState::load ("tarnwell").isVoid());
}

TEST_CASE ("updater: the quiet check uses a fresh stored answer and refreshes a stale one")
{
    struct Case
    {
        const char* what;
        juce::int64 age;
        bool checks;
    };
    const juce::int64 hour = 3600000;
    const Case cases[] = {
        { "19 hours old", 19 * hour, false },
        { "20 hours and 1 ms old", 20 * hour + 1, true },
        { "from the future", -5 * hour, true },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        Fixture f;
        f.feedFile.replaceWithText (feedText ("1.7"));
        f.storeAnswer ("1.6", juce::Time::currentTimeMillis() - c.age);
        f.updater->autoCheck();
        f.waitFor (c.checks ? 2 : 1);
        REQUIRE (f.events.size() == (c.checks ? 2 : 1));
        CHECK (f.events[0]["latest"].toString() == "1.6");
        CHECK ((bool) f.events[0]["auto"]);
        if (c.checks)
            CHECK (f.events[1]["latest"].toString() == "1.7");
    }
}

TEST_CASE ("updater: skipped versions, and a stored answer judged against the installed version")
{
    Fixture f;
    f.feedFile.replaceWithText (feedText ("1.6"));
    f.storeAnswer ("1.6", juce::Time::currentTimeMillis(), "1.6");
    f.updater->autoCheck();
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);
    CHECK ((bool) f.events[0]["skipped"]);
    f.updater->runCheck (false);
    f.waitFor (2);
    REQUIRE (f.events.size() == 2);
    CHECK_FALSE ((bool) f.events[1]["skipped"]); // shown again to a user who asks
    CHECK (marrowby::UpdateState::load ("tarnwell")["skip"].toString() == "1.6"); // the skip survives the check

    Fixture g;
    g.storeAnswer ("1.5.12", juce::Time::currentTimeMillis());
    g.updater->autoCheck();
    g.waitFor (1);
    REQUIRE (g.events.size() == 1);
    CHECK_FALSE ((bool) g.events[0]["newer"]);
}

TEST_CASE ("updater: skip marks the last answer's version and keeps the record")
{
    Fixture f;
    f.updater->skip(); // nothing known yet: nothing happens
    CHECK (marrowby::UpdateState::load ("tarnwell").isVoid());
    f.storeAnswer ("1.6", juce::Time::currentTimeMillis());
    f.updater->autoCheck();
    f.waitFor (1);
    f.updater->skip();
    const auto r = marrowby::UpdateState::load ("tarnwell");
    CHECK (r["skip"].toString() == "1.6");
    CHECK (r["answer"].toString().contains ("1.6"));
    CHECK (f.events.size() == 1); // skipping sends nothing
}

TEST_CASE ("updater: a manual check during an automatic one gets its own answer")
{
    std::atomic<bool> release { false };
    twtest::LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String&) {
        while (! release)
            juce::Thread::sleep (5);
        twtest::LoopbackServer::respond (s, 200, feedText ("1.6"));
    });
    Fixture f;
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", server.url ("/updates.json").toRawUTF8());
    f.updater->runCheck (true);
    for (int i = 0; i < 500 && server.requests() == 0; ++i)
        juce::Thread::sleep (5); // the automatic check is under way
    f.updater->runCheck (false);
    f.updater->runCheck (false); // asking twice during one check still answers once
    release = true;
    f.waitFor (2);
    REQUIRE (f.events.size() == 2);
    CHECK ((bool) f.events[0]["auto"]);
    CHECK_FALSE ((bool) f.events[1]["auto"]);
    CHECK (server.requests() == 1);
}

TEST_CASE ("updater: the feed request, and feeds that are too long, too slow or refused")
{
    juce::String seen;
    std::atomic<int> mode { 0 };
    twtest::LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String& request) {
        seen = request;
        switch (mode.load())
        {
            case 0: twtest::LoopbackServer::respond (s, 200, feedText ("1.6")); break;
            case 1: twtest::LoopbackServer::respond (s, 404, "no"); break;
            case 2:
            {
                // Exactly one byte more than a feed may have.
                const auto pad = juce::String::repeatedString (" ", 1048577 - feedText ("1.6").length());
                twtest::LoopbackServer::respond (s, 200, feedText ("1.6") + pad);
                break;
            }
            case 3:
            {
                const auto pad = juce::String::repeatedString (" ", 1048576 - feedText ("1.6").length());
                twtest::LoopbackServer::respond (s, 200, feedText ("1.6") + pad);
                break;
            }
            default: break;
        }
    });
    Fixture f;
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", server.url ("/updates.json").toRawUTF8());
    struct Case
    {
        int mode;
        bool ok;
    };
    for (const auto c : { Case { 0, true }, Case { 1, false }, Case { 2, false }, Case { 3, true } })
    {
        CAPTURE (c.mode);
        mode = c.mode;
        f.events.clear();
        f.updater->runCheck (false);
        f.waitFor (1);
        REQUIRE (f.events.size() == 1);
        CHECK ((f.events[0]["type"].toString() == "info") == c.ok);
    }
    CHECK (seen.contains ("User-Agent: Marrowby-tarnwell/1.5.12"));
    CHECK (seen.containsIgnoreCase ("Cache-Control: no-cache"));
}

TEST_CASE ("updater: a server that trickles a feed with no length is given up at the deadline")
{
    std::atomic<bool> done { false };
    twtest::LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String&) {
        twtest::LoopbackServer::send (s, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"tarnwell\":{\"version\":\"1.6\",\"notes\":\"");
        while (! done && s.isConnected())
        {
            twtest::LoopbackServer::send (s, juce::String::repeatedString ("x", 200)); // fast enough for the low-speed limit
            juce::Thread::sleep (50);
        }
    });
    Fixture f;
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", server.url ("/updates.json").toRawUTF8());
    f.updater->core()->checkDeadlineMs = 800;
    const auto start = juce::Time::getMillisecondCounter();
    f.updater->runCheck (false);
    f.waitFor (1);
    done = true;
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["stage"].toString() == "check");
    CHECK (juce::Time::getMillisecondCounter() - start < 8000);
}

TEST_CASE ("updater: a trickling feed ends at the check's deadline")
{
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    juce::MemoryInputStream slow ("x", 1, false);
    // A stream that never ends: the reader must stop on its own.
    struct Endless : juce::InputStream
    {
        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return false; }
        int read (void* d, int) override
        {
            juce::Thread::sleep (20);
            *(char*) d = ' ';
            return 1;
        }
        juce::int64 getPosition() override { return 0; }
        bool setPosition (juce::int64) override { return false; }
    } endless;
    std::atomic<bool> alive { true };
    juce::MemoryBlock data;
    const auto start = juce::Time::getMillisecondCounter();
    CHECK_FALSE (Updater::readLimited (endless, 1048576, start + 300, alive, data));
    CHECK (juce::Time::getMillisecondCounter() < deadline);
    CHECK (Updater::readLimited (slow, 100, start + 100000, alive, data));
    CHECK (data.getSize() == 1);
    alive = false; // the window closed
    CHECK_FALSE (Updater::readLimited (slow, 100, start + 100000, alive, data));
}

TEST_CASE ("updater: where the feed may come from")
{
    struct Case
    {
        const char *env, *want;
    };
    const Case cases[] = {
        { "http://127.0.0.1:8080/u.json", "http://127.0.0.1:8080/u.json" },
        { "https://127.0.0.1/u.json", "https://127.0.0.1/u.json" },
        { "http://127.0.0.1.evil.test/u.json", "https://marrowby.audio/updates.json" },
        { "https://evil.test/u.json", "https://marrowby.audio/updates.json" },
        { "file:///tmp/u.json", "file:///tmp/u.json" }, // test builds only
    };
    twtest::ScopedEnv site ("MARROWBY_SITE_URL", nullptr);
    for (const auto& c : cases)
    {
        CAPTURE (c.env);
        twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", c.env);
        CHECK (Updater::feedUrl().toString (false) == c.want);
    }
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", nullptr);
    CHECK (Updater::feedUrl().toString (false) == "https://marrowby.audio/updates.json");
}

TEST_CASE ("updater: nothing reaches the page after the window closed")
{
    Fixture f;
    f.feedFile.replaceWithText (feedText ("1.6"));
    const auto core = f.updater->core();
    f.updater->runCheck (false);
    f.updater.reset();
    for (int i = 0; i < 100 && (core->checking || ! f.posted.empty()); ++i)
    {
        juce::Thread::sleep (10);
        f.runPosted();
    }
    CHECK_FALSE (core->checking);
    CHECK (f.events.isEmpty());
}
