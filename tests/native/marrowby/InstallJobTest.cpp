#include <doctest/doctest.h>

#include "LoopbackServer.h"
#include "UpdaterFixture.h"
#include "marrowby/WebUpdateBridge.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <sys/stat.h>

using twtest::LoopbackServer;

namespace
{
juce::String digestOf (const juce::MemoryBlock& data) { return juce::SHA256 (data).toHexString().toLowerCase(); }

/** A throw-away OpenPGP key: its public keyring for gpgv, and detached signatures. */
struct TestKey
{
    twtest::TempFolder home;
    juce::File keyring = home.root.getChildFile ("maker.gpg");

    TestKey() { ok = run ({ "--quick-gen-key", "Updates Test <updates@example.test>", "ed25519", "sign", "never" }) && export_(); }
    ~TestKey()
    {
        // gpg leaves an agent running for its home: end it before the folder goes.
        juce::ChildProcess p;
        if (p.start (juce::StringArray { "gpgconf", "--homedir", home.root.getFullPathName(), "--kill", "gpg-agent" }))
            p.waitForProcessToFinish (10000);
    }

    bool sign (const juce::File& file, const juce::File& sig)
    {
        sig.deleteFile();
        return run ({ "--detach-sign", "-o", sig.getFullPathName(), file.getFullPathName() });
    }
    bool ok = false;

private:
    bool run (juce::StringArray args)
    {
        juce::StringArray all { "gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", "",
                                "--homedir", home.root.getFullPathName() };
        all.addArray (args);
        args = all;
        juce::ChildProcess p;
        if (! p.start (args))
            return false;
        p.readAllProcessOutput();
        return p.waitForProcessToFinish (30000) && p.getExitCode() == 0;
    }
    bool export_()
    {
        return run ({ "--output", keyring.getFullPathName(), "--export" }) && keyring.getSize() > 0;
    }
};

/** A package served from 127.0.0.1 with its signature, and a feed naming it. */
struct InstallFixture : twtest::UpdaterFixture
{
    juce::MemoryBlock package;
    juce::MemoryBlock signature;
    std::atomic<int> packageRequests { 0 };
    std::atomic<int> slowMs { 0 };
    juce::String redirectTo;
    twtest::ScopedEnv loopback { "MARROWBY_TEST_PACKAGE_LOOPBACK", "1" };
    LoopbackServer server { [this] (juce::StreamingSocket& s, const juce::String& request) { serve (s, request); } };

    explicit InstallFixture (size_t size = 300000)
    {
        signature.append ("unchecked", 9); // for tests whose verify hook is a stand-in
        package.setSize (size, true);
        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (package.getData())[i] = (char) (i * 7 + 3);
    }

    void serve (juce::StreamingSocket& s, const juce::String& request)
    {
        const auto path = request.fromFirstOccurrenceOf ("GET ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (path == "/moved" && redirectTo.isNotEmpty())
        {
            LoopbackServer::send (s, "HTTP/1.1 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const bool sig = path.endsWith (".sig");
        const auto& body = sig ? signature : package;
        if (! sig)
            ++packageRequests;
        LoopbackServer::send (s, "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((juce::int64) body.getSize())
                                     + "\r\nConnection: close\r\n\r\n");
        const char* data = static_cast<const char*> (body.getData());
        for (size_t at = 0; at < body.getSize();)
        {
            const int n = s.write (data + at, (int) juce::jmin ((size_t) 16384, body.getSize() - at));
            if (n <= 0)
            {
                // The socket may be non-blocking: wait until it takes more.
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && s.waitUntilReady (false, 5000) == 1)
                    continue;
                return;
            }
            at += (size_t) n;
            if (slowMs > 0)
                juce::Thread::sleep (slowMs);
        }
    }

    /** Makes the updater's last answer name the package at `path` on the server. */
    void offer (const juce::String& path, const juce::String& sha, juce::int64 bytes)
    {
        feedFile.replaceWithText ("{\"tarnwell\":{\"version\":\"1.6\",\"pkg\":{\"url\":\"" + server.url (path) + "\",\"sha256\":\""
                                  + sha + "\",\"bytes\":" + juce::String (bytes) + "}}}");
        updater->runCheck (false);
        waitFor (1);
        REQUIRE (events.size() == 1);
        REQUIRE ((bool) events[0]["canInstall"]);
        events.clear();
    }

    juce::File packageFile() const { return updater->downloadFolder.getChildFile ("Tarnwell-1.6.pkg"); }
    int partFiles() const { return updater->downloadFolder.getNumberOfChildFiles (juce::File::findFiles, "*.part"); }
};
} // namespace

TEST_CASE ("install: download, digest, signature, then the package is shown, never run")
{
    TestKey key;
    REQUIRE (key.ok);
    twtest::ScopedEnv keyring ("MARROWBY_UPDATE_KEYRING", key.keyring.getFullPathName().toRawUTF8());
    // The package is a script that would leave a marker if anything ran it.
    InstallFixture f;
    const auto marker = f.temp.root.getChildFile ("ran");
    const auto script = "#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n";
    f.package.replaceAll (script.toRawUTF8(), script.getNumBytesAsUTF8());
    const auto unsigned_ = f.temp.root.getChildFile ("p");
    unsigned_.replaceWithData (f.package.getData(), f.package.getSize());
    REQUIRE (key.sign (unsigned_, unsigned_.withFileExtension ("sig")));
    f.signature.reset();
    unsigned_.withFileExtension ("sig").loadFileAsData (f.signature);

    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    f.updater->install();
    f.waitFor (1);
    CAPTURE (juce::JSON::toString (juce::var (f.events)));
    REQUIRE (f.ofType ("installerOpened").size() == 1);
    CHECK (f.ofType ("installerOpened")[0]["file"].toString() == f.packageFile().getFullPathName());
    CHECK (f.ofType ("installerOpened")[0]["latest"].toString() == "1.6");
    CHECK (f.ofType ("error").isEmpty());
    CHECK (f.packageFile().loadFileAsString() == script);
    CHECK (f.partFiles() == 0);
    struct stat st {};
    REQUIRE (::stat (f.packageFile().getFullPathName().toRawUTF8(), &st) == 0);
    CHECK ((st.st_mode & 0111) == 0);
    juce::Thread::sleep (300);
    CHECK_FALSE (marker.exists());

    SUBCASE ("a package already there with the right digest is not fetched again")
    {
        f.events.clear();
        const int before = f.packageRequests;
        f.updater->install();
        f.waitFor (1);
        CHECK (f.ofType ("installerOpened").size() == 1);
        CHECK (f.ofType ("progress").isEmpty());
        CHECK (f.packageRequests == before);
    }
    SUBCASE ("a signature by another key is refused and the package stays")
    {
        TestKey other;
        REQUIRE (other.ok);
        REQUIRE (other.sign (unsigned_, unsigned_.withFileExtension ("sig")));
        f.signature.reset();
    unsigned_.withFileExtension ("sig").loadFileAsData (f.signature);
        f.events.clear();
        f.updater->install();
        f.waitFor (1);
        REQUIRE (f.ofType ("error").size() == 1);
        CHECK (f.ofType ("error")[0]["stage"].toString() == "verify");
        CHECK (f.ofType ("error")[0]["message"].toString().startsWith ("Nothing was installed: the installer isn't signed by Marrowby. The file is in "));
        CHECK (f.packageFile().existsAsFile());
    }
}

TEST_CASE ("install: wrong digests, a package already there, and refused starts")
{
    InstallFixture f;
    twtest::ScopedEnv keyring ("MARROWBY_UPDATE_KEYRING", nullptr);
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    juce::StringArray opened;
    f.updater->openInstaller = [&] (const juce::File& p) { opened.add (p.getFullPathName()); return true; };

    // A stale package with another digest is downloaded again and replaced.
    f.packageFile().getParentDirectory().createDirectory();
    f.packageFile().replaceWithText ("old");
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    f.updater->install();
    f.waitFor (1);
    CHECK (f.ofType ("installerOpened").size() == 1);
    CHECK (f.packageFile().getSize() == (juce::int64) f.package.getSize());
    CHECK (f.ofType ("progress").size() >= 1);
    CHECK ((juce::int64) f.ofType ("progress")[0]["total"] == (juce::int64) f.package.getSize());

    // A download whose digest is wrong is deleted.
    f.events.clear();
    f.packageFile().deleteFile();
    f.offer ("/t.pkg", juce::String::repeatedString ("0", 64), (juce::int64) f.package.getSize());
    f.updater->install();
    f.waitFor (1);
    REQUIRE (f.ofType ("error").size() == 1);
    CHECK (f.ofType ("error")[0]["message"].toString() == "The download doesn't match Marrowby's checksum, so it was deleted and nothing was installed.");
    CHECK_FALSE (f.packageFile().exists());
    CHECK (f.partFiles() == 0);

    // A size that does not match is a cut-off download.
    f.events.clear();
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize() + 1);
    f.updater->install();
    f.waitFor (1);
    REQUIRE (f.ofType ("error").size() == 1);
    CHECK (f.ofType ("error")[0]["message"].toString() == "The download was cut off. Try again.");

    // Redirects are followed only onto the maker's hosts.
    struct Redirect
    {
        juce::String to;
        bool follows;
    };
    const Redirect redirects[] = { { "/t.pkg", true },
                                   { "http://marrowby.audio/t.pkg", false },
                                   { "https://evil.test/t.pkg", false },
                                   { "file:///etc/passwd", false } };
    for (const auto& r : redirects)
    {
        CAPTURE (r.to);
        f.packageFile().deleteFile();
        f.redirectTo = r.to;
        f.events.clear();
        f.offer ("/moved", digestOf (f.package), (juce::int64) f.package.getSize());
        f.updater->install();
        f.waitFor (1);
        if (r.follows)
            CHECK (f.ofType ("installerOpened").size() == 1);
        else
        {
            REQUIRE (f.ofType ("error").size() == 1);
            CHECK (f.ofType ("error")[0]["message"].toString() == "The download didn't start (302). Try again, or get it from the plugin's page.");
        }
    }
}

TEST_CASE ("install: Stop, and a second Update now while the first runs")
{
    InstallFixture f (2000000);
    f.slowMs = 20;
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    f.updater->install();
    f.updater->install(); // does nothing: the first job answers
    for (int i = 0; i < 400 && f.ofType ("progress").isEmpty(); ++i)
    {
        juce::Thread::sleep (5);
        f.runPosted();
    }
    f.updater->cancel();
    f.waitFor (2);
    REQUIRE (f.ofType ("error").size() == 1);
    CHECK (f.ofType ("error")[0]["message"].toString() == "Stopped. Nothing was installed.");
    CHECK (f.ofType ("installerOpened").isEmpty());
    CHECK (f.partFiles() == 0);
    CHECK_FALSE (f.packageFile().exists());
}

TEST_CASE ("install: answers without a job")
{
    twtest::UpdaterFixture f;
    juce::StringArray pages;
    f.updater->openPage = [&] (const juce::String& url) { pages.add (url); };
    f.updater->install();
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["message"].toString() == "There is no newer version to install.");

    // A package on a host that is not the maker's: the page opens instead.
    f.feedFile.replaceWithText ("{\"tarnwell\":{\"version\":\"1.6\",\"pkg\":{\"url\":\"https://evil.test/t.pkg\",\"sha256\":\""
                                + juce::String::repeatedString ("a", 64) + "\"}}}");
    f.updater->runCheck (false);
    f.waitFor (2);
    f.events.clear();
    f.updater->install();
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["message"].toString() == "Tarnwell 1.6 can't be installed from here yet, so its page is open in your browser.");
    CHECK (pages == juce::StringArray { marrowby::pageUrl ("tarnwell") });

    twtest::ScopedEnv mac ("MARROWBY_TEST_MACOS", "11.0");
    f.feedFile.replaceWithText ("{\"tarnwell\":{\"version\":\"1.6\",\"minMacOS\":\"12.0\"}}");
    f.updater->runCheck (false);
    f.waitFor (1);
    f.events.clear();
    f.updater->install();
    f.waitFor (1);
    REQUIRE (f.events.size() == 1);
    CHECK (f.events[0]["stage"].toString() == "os");
    CHECK (f.events[0]["message"].toString() == "Tarnwell 1.6 needs macOS 12.0 or newer. This Mac has macOS 11.0, so Tarnwell 1.5.12 stays as it is.");
}

TEST_CASE ("install: the size limit")
{
    // One byte over the limit stops; the limit itself completes.
    for (const juce::int64 size : { (juce::int64) 419430401, (juce::int64) 419430400 })
    {
        CAPTURE (size);
        InstallFixture f ((size_t) size);
        f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
        f.updater->openInstaller = [] (const juce::File&) { return true; };
        f.offer ("/t.pkg", digestOf (f.package), 0); // no size in the feed: no size check
        f.updater->install();
        f.waitFor (1, 240000); // 400 MiB through a loopback socket and two digests: slow on a busy machine
        const auto progress = f.ofType ("progress");
        CAPTURE (progress.isEmpty() ? juce::String() : juce::JSON::toString (progress.getLast()));
        if (size > 419430400)
        {
            REQUIRE (f.ofType ("error").size() == 1);
            CHECK (f.ofType ("error")[0]["message"].toString() == "The download is far bigger than expected, so it was stopped.");
        }
        else
            CHECK (f.ofType ("installerOpened").size() == 1);
        CHECK (f.partFiles() == 0);
        f.packageFile().deleteFile();
    }
}

TEST_CASE ("update bridge: page messages by exact name, events on mbxUpdate")
{
    twtest::TempFolder temp;
    twtest::ScopedEnv state ("MARROWBY_UPDATE_STATE", temp.root.getChildFile ("state.json").getFullPathName().toRawUTF8());
    juce::Array<std::pair<juce::String, juce::var>> sent;
    marrowby::WebUpdateBridge bridge (marrowby::PluginInfo { "tarnwell", "Tarnwell", "1.5.12" },
                                      [&] (const juce::Identifier& id, const juce::var& v) { sent.add ({ id.toString(), v }); });
    std::vector<std::function<void()>> posted;
    bridge.getUpdater().core()->post = [&] (std::function<void()> call) { posted.push_back (std::move (call)); };
    juce::StringArray pages;
    bridge.getUpdater().openPage = [&] (const juce::String& url) { pages.add (url); };
    auto message = [] (const juce::var& type) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", type);
        return juce::var (o);
    };
    auto run = [&] {
        for (auto& p : posted)
            p();
        posted.clear();
    };

    for (const auto& ignored : { message ("Open"), message ("INSTALL"), message (42), message ("skip "), juce::var ("open"), juce::var() })
        bridge.handle (ignored);
    bridge.handle (message ("skip")); // nothing known yet: nothing happens
    run();
    CHECK (sent.isEmpty());
    CHECK (pages.isEmpty());

    bridge.handle (message ("open"));
    CHECK (pages == juce::StringArray { marrowby::pageUrl ("tarnwell") });
    bridge.handle (message ("install"));
    run();
    REQUIRE (sent.size() == 1);
    CHECK (sent[0].first == "mbxUpdate");
    CHECK (sent[0].second["stage"].toString() == "download");
    CHECK (sent[0].second["message"].toString() == "There is no newer version to install.");
}

TEST_CASE ("install: two windows fetching one package take turns and download it once")
{
    InstallFixture f (1500000);
    f.slowMs = 5;
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());

    marrowby::Updater second (marrowby::PluginInfo { "tarnwell", "Tarnwell", "1.5.12" });
    juce::Array<juce::var> secondEvents;
    second.onEvent = [&] (const juce::var& e) { secondEvents.add (e); };
    second.core()->post = f.updater->core()->post;
    second.downloadFolder = f.updater->downloadFolder;
    second.verify = f.updater->verify;
    second.openInstaller = f.updater->openInstaller;
    second.runCheck (false);
    for (int i = 0; i < 2000 && secondEvents.isEmpty(); ++i) // its check answers only once it is over
    {
        juce::Thread::sleep (5);
        f.runPosted();
    }
    REQUIRE (secondEvents.size() == 1);
    secondEvents.clear();

    f.updater->install();
    second.install();
    for (int i = 0; i < 2000 && (f.ofType ("installerOpened").isEmpty() || secondEvents.isEmpty()); ++i)
    {
        juce::Thread::sleep (10);
        f.runPosted();
    }
    CHECK (f.ofType ("installerOpened").size() == 1);
    REQUIRE (secondEvents.size() >= 1);
    CAPTURE (juce::JSON::toString (secondEvents.getLast()));
    CHECK (secondEvents.getLast()["type"].toString() == "installerOpened");
    CHECK (f.packageRequests == 1);
    CHECK (f.partFiles() == 0);
}
