#include <doctest/doctest.h>

#include "LoopbackServer.h"
#include "UpdaterFixture.h"
#include "platform/FileLock.h"

#include <thread>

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
    REQUIRE (f.waitUntil ([&] { return f.idle(); })); // written on the pool
    const auto r = marrowby::UpdateState::load ("tarnwell");
    CHECK (r["skip"].toString() == "1.6");
    CHECK (r["answer"].toString().contains ("1.6"));
    CHECK (f.events.size() == 1); // skipping sends nothing
}

TEST_CASE ("updater: a manual check during an automatic one gets its own answer")
{
    std::atomic<bool> release { false };
    twtest::LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String&) {
        while (! release && ! server.stopping())
            juce::Thread::sleep (2);
        twtest::LoopbackServer::respond (s, 200, feedText ("1.6"));
    });
    Fixture f;
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", server.url ("/updates.json").toRawUTF8());
    f.updater->runCheck (true);
    REQUIRE (twtest::waitUntil ([&] { return server.requests() > 0; })); // the automatic check is under way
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

TEST_CASE ("updater: a feed that trickles in is given up at the check's deadline, however slowly it comes")
{
    // 150 bytes a second, for much longer than any check waits: each read used to wait for
    // a full buffer, so the deadline was looked at only when the trickle ended.
    std::atomic<bool> sending { false };
    twtest::LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String&) {
        sending = true;
        if (twtest::LoopbackServer::head (s, -1) && twtest::LoopbackServer::send (s, "{\"tarnwell\":{\"version\":\"1.6\",\"notes\":\""))
        {
            for (int i = 0; i < 9000 && ! server.stopping() && twtest::LoopbackServer::send (s, "xxxxxxxxxx"); ++i)
                juce::Thread::sleep (66);
        }
        sending = false;
    });
    Fixture f;
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", server.url ("/updates.json").toRawUTF8());
    f.core->checkDeadlineMs = 800;
    f.updater->runCheck (false);
    REQUIRE (f.waitFor (1));
    CHECK (sending.load()); // answered while the server was still sending
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["stage"].toString() == "check");
    // The check hung up: the server's next write fails and it stops.
    CHECK (twtest::waitUntil ([&] { return ! sending.load(); }));
}

TEST_CASE ("updater: a window closed during a stalled check ends the check at once")
{
    std::atomic<bool> stalled { false }, hungUp { false };
    twtest::LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String&) {
        twtest::LoopbackServer::head (s, 5000);
        twtest::LoopbackServer::send (s, "{\"tarnwell\":");
        stalled = true;
        // Nothing more, until the client goes (or the test ends).
        while (! server.stopping() && s.waitUntilReady (true, 20) == 0)
        {
        }
        char c;
        hungUp = s.read (&c, 1, false) <= 0;
    });
    Fixture f;
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", server.url ("/updates.json").toRawUTF8());
    f.updater->runCheck (false);
    REQUIRE (twtest::waitUntil ([&] { return stalled.load(); }));
    f.updater.reset();
    CHECK (f.waitUntil ([&] { return f.idle(); }));
    CHECK_FALSE (f.core->checking);
    CHECK (f.events.isEmpty());
    CHECK (twtest::waitUntil ([&] { return hungUp.load(); })); // the transfer itself was dropped
}

TEST_CASE ("updater: a feed on this computer is not followed to another host")
{
    twtest::LoopbackServer other ([] (juce::StreamingSocket& s, const juce::String&) {
        twtest::LoopbackServer::respond (s, 200, feedText ("1.6"));
    });
    juce::String location;
    twtest::LoopbackServer first ([&] (juce::StreamingSocket& s, const juce::String&) {
        // With a body, as servers often send one: it is not read.
        twtest::LoopbackServer::send (s, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    });
    struct Case
    {
        juce::String to;
        bool follows;
    };
    const auto port = juce::String (other.port());
    const Case cases[] = {
        { "http://127.0.0.1:" + port + "/u.json", true },
        { "http://localhost:" + port + "/u.json", false },
        { "http://127.0.0.1:1@localhost:" + port + "/u.json", false },
        { "http://127.0.0.2:" + port + "/u.json", false },
        { "file:///etc/hostname", false },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.to);
        Fixture f;
        location = c.to;
        twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", first.url ("/u.json").toRawUTF8());
        const int before = other.requests();
        f.updater->runCheck (false);
        REQUIRE (f.waitFor (1));
        REQUIRE (f.events.size() == 1);
        CHECK ((f.events[0]["type"].toString() == "info") == c.follows);
        CHECK ((other.requests() > before) == c.follows);
    }
}

TEST_CASE ("updater: where the feed may come from")
{
    struct Case
    {
        const char *env, *want;
    };
    const char* site = "https://marrowby.audio/updates.json";
    const Case cases[] = {
        { "http://127.0.0.1:8080/u.json", "http://127.0.0.1:8080/u.json" },
        { "https://127.0.0.1:8443/u.json", "https://127.0.0.1:8443/u.json" },
        { "https://dl.marrowby.audio/u.json", "https://dl.marrowby.audio/u.json" },
        { "http://127.0.0.1/u.json", site },                        // "only this computer" names a port
        { "http://127.0.0.1:1@localhost:8080/u.json", site },       // user information: the host is localhost
        { "http://127.0.0.1:8080\\@evil.test/u.json", site },
        { "http://127.0.0.1.evil.test:8080/u.json", site },
        { "http://127.0.0.1:0/u.json", site },
        { "http://localhost:8080/u.json", site },
        { "http://marrowby.audio/u.json", site },
        { "https://evil.test/u.json", site },
        { "file:///tmp/u.json", "file:///tmp/u.json" }, // a local feed, as the setting allows
    };
    twtest::ScopedEnv siteUrl ("MARROWBY_SITE_URL", nullptr);
    for (const auto& c : cases)
    {
        CAPTURE (c.env);
        twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", c.env);
        CHECK (Updater::feedUrl().toString (false) == c.want);
    }
    marrowby::UpdateSources networkOnly;
    networkOnly.localFiles = false;
    {
        twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", "file:///tmp/u.json");
        CHECK (Updater::feedUrl (networkOnly).toString (false) == site);
    }
    twtest::ScopedEnv url ("MARROWBY_UPDATE_URL", nullptr);
    CHECK (Updater::feedUrl().toString (false) == site);
}

TEST_CASE ("updater: nothing reaches the page after the window closed")
{
    Fixture f;
    f.feedFile.replaceWithText (feedText ("1.6"));
    const auto core = f.updater->core();
    f.updater->runCheck (false);
    f.updater.reset();
    CHECK (f.waitUntil ([&] { return f.idle(); }));
    CHECK_FALSE (core->checking);
    CHECK (f.events.isEmpty());
}

TEST_CASE ("updater: a skip waits for another window's hold on the state file, off the window's thread, and keeps its record")
{
    Fixture f;
    f.storeAnswer ("1.6", juce::Time::currentTimeMillis());
    f.updater->autoCheck();
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);

    // Another window holds the state file's lock and writes a fresher answer while the skip waits.
    const auto state = marrowby::UpdateState::file();
    const auto lock = tw::FileLock::forFile (state.getSiblingFile ("." + state.getFileName() + ".lock"));
    std::atomic<int> step { 0 };
    std::thread other ([&] {
        juce::String error;
        const bool held = lock->enter (20000, error) == tw::FileLock::Result::entered;
        step = 1;
        twtest::waitUntil ([&] { return step.load() >= 2; });
        if (held)
        {
            auto* r = new juce::DynamicObject();
            r->setProperty ("answer", feedText ("1.7"));
            r->setProperty ("checkedAt", 7);
            r->setProperty ("skip", "");
            auto* whole = new juce::DynamicObject();
            whole->setProperty ("tarnwell", juce::var (r));
            state.replaceWithText (juce::JSON::toString (juce::var (whole)));
            lock->exit();
        }
        step = 3;
    });
    CHECK (twtest::waitUntil ([&] { return step.load() >= 1; }));
    f.updater->skip(); // returns at once: the wait is not the window's
    step = 2;
    f.waitUntil ([&] { return step.load() >= 3 && f.idle(); });
    other.join();
    const auto r = marrowby::UpdateState::load ("tarnwell");
    CHECK (r["skip"].toString() == "1.6");
    CHECK (r["answer"].toString().contains ("1.7")); // the other window's write survives
    CHECK ((int) r["checkedAt"] == 7);
}
