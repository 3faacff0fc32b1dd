/*
 * Drives the updater's install job from feed to result, mostly against an HTTP server on the
 * loopback address. A test writes a feed file, runs a check so the updater knows the offer, starts
 * the install, and then reads the collected events and the download folder. Hooks on the updater
 * replace the signature check and the opening of the installer where a test is about something
 * else. The check has to come before the install, because an install with no known update only
 * answers with a message. The last group uses a server whose replies each test scripts, to stall,
 * overrun or trickle a download.
 */
#include <doctest/doctest.h>

#include "LoopbackServer.h"
#include "UpdaterFixture.h"
#include "marrowby/WebUpdateBridge.h"
#include "platform/InstallerCheck.h"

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
    // Must stay above keyring, whose initialiser reads home.root; members are initialised in the
    // order they are declared.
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

    /** The real check (Debian's gpgv) against this key instead of the maker's. */
    std::function<bool (const juce::File&, juce::String&)> verifier() const
    {
        // The path is copied, but the keyring file itself lies in this key's home. Declare the key
        // before the fixture that uses it, so that the key is destroyed after it.
        return [ring = keyring] (const juce::File& package, juce::String& reason) {
            return tw::verifyInstaller (package, ring, reason);
        };
    }

    bool sign (const juce::File& file, const juce::File& sig)
    {
        // In batch mode gpg won't overwrite an existing output file, so signing the same package a
        // second time would fail without this.
        sig.deleteFile();
        return run ({ "--detach-sign", "-o", sig.getFullPathName(), file.getFullPathName() });
    }
    // Set in the constructor's body, after this initialiser has run. It is true only when the key
    // was both made and exported, so tests require it before they rely on a signature.
    bool ok = false;

private:
    bool run (juce::StringArray args)
    {
        // The shared options come first and the caller's command after them. The private home
        // keeps the test key out of the user's own keyring, and loopback pinentry keeps gpg from
        // opening a prompt.
        juce::StringArray all { "gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", "",
                                "--homedir", home.root.getFullPathName() };
        all.addArray (args);
        args = all;
        juce::ChildProcess p;
        if (! p.start (args))
            return false;
        // Reads until gpg closes its output, so gpg can't block on a full pipe while the next line
        // waits for it.
        p.readAllProcessOutput();
        return p.waitForProcessToFinish (30000) && p.getExitCode() == 0;
    }
    bool export_()
    {
        // The size is checked as well, because an export that finds no key can end without an
        // error.
        return run ({ "--output", keyring.getFullPathName(), "--export" }) && keyring.getSize() > 0;
    }
};

/** A package served from 127.0.0.1 with its signature, and a feed naming it. */
struct InstallFixture : twtest::UpdaterFixture
{
    // The server reads the package, the signature and redirectTo while the test waits for an
    // install. They have no lock, so change them only between installs; the values that are used
    // during one are atomic.
    juce::MemoryBlock package;
    juce::MemoryBlock signature;
    std::atomic<int> packageRequests { 0 };
    std::atomic<int> slowMs { 0 };
    juce::String redirectTo;
    // Kept as the last data member, so it is destroyed first, while the buffers its callback reads
    // still exist.
    LoopbackServer server { [this] (juce::StreamingSocket& s, const juce::String& request) { serve (s, request); } };

    explicit InstallFixture (size_t size = 300000)
    {
        core->sources.loopbackPackages = true; // a test program's widening: packages from this server
        signature.append ("unchecked", 9); // for tests whose verify hook is a stand-in
        package.setSize (size, true);
        // A fixed pattern (3, 10, 17 and so on, wrapping at 256), so the digest for a given size
        // is the same in each run.
        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (package.getData())[i] = (char) (i * 7 + 3);
    }

    // Any path that ends in .sig gets the signature and any other path gets the package, whatever
    // its name. Only package replies are counted: a redirect from /moved returns before the
    // counter, so a redirected download still counts as one.
    void serve (juce::StreamingSocket& s, const juce::String& request)
    {
        const auto path = LoopbackServer::pathOf (request);
        if (path == "/moved" && redirectTo.isNotEmpty())
        {
            LoopbackServer::send (s, "HTTP/1.1 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const bool sig = path.endsWith (".sig");
        const auto& body = sig ? signature : package;
        if (! sig)
            ++packageRequests;
        LoopbackServer::head (s, (juce::int64) body.getSize());
        const char* data = static_cast<const char*> (body.getData());
        // Sends pieces of 16 KiB, so slowMs can stretch a download and a closing server can leave
        // between pieces. The default 300000 bytes take 19 pieces, the last of 5088 bytes.
        for (size_t at = 0; at < body.getSize() && ! server.stopping(); at += 16384)
        {
            // A failed send means that the client has gone, as it does after a Stop, so the rest
            // is dropped.
            if (! LoopbackServer::send (s, data + at, juce::jmin ((size_t) 16384, body.getSize() - at)))
                return;
            if (slowMs > 0)
                juce::Thread::sleep (slowMs);
        }
    }

    /** Makes the updater's last answer name the package at `path` on the server. */
    void offer (const juce::String& path, const juce::String& sha, juce::int64 bytes)
    {
        // The digest and size are whatever the caller claims, so a test can make the feed disagree
        // with the served bytes.
        feedFile.replaceWithText ("{\"tarnwell\":{\"version\":\"1.6\",\"pkg\":{\"url\":\"" + server.url (path) + "\",\"sha256\":\""
                                  + sha + "\",\"bytes\":" + juce::String (bytes) + "}}}");
        updater->runCheck (false);
        REQUIRE (waitFor (1));
        // A check that offers nothing ends the test here instead of failing later with an
        // unrelated message. The list is then cleared, so counts and indexes after an install
        // belong to that install alone.
        REQUIRE (events.size() == 1);
        REQUIRE ((bool) events[0]["canInstall"]);
        events.clear();
    }

    /** Starts the install and waits for its one result. */
    void install()
    {
        events.clear();
        updater->install();
        CHECK (waitFor (1));
    }

    /** The result: the last event, when it is not progress. */
    juce::var result() const
    {
        // Gives an empty var when there is no event or the last one is progress, so comparing its
        // type or message fails instead of reading an unfinished job as a result.
        return events.isEmpty() || events.getLast()["type"] == juce::var ("progress") ? juce::var() : events.getLast();
    }

    // The name comes from the product and the version in the feed, not from the URL, so 1.6 here
    // has to match the version that offer writes.
    juce::File packageFile() const { return updater->downloadFolder.getChildFile ("Tarnwell-1.6.pkg"); }
    int partFiles() const { return updater->downloadFolder.getNumberOfChildFiles (juce::File::findFiles, "*.part"); }
};
} // namespace

TEST_CASE ("install: download, digest, signature, then the package is shown, never run")
{
    TestKey key;
    REQUIRE (key.ok);
    // The package is a script that would leave a marker if anything ran it.
    InstallFixture f;
    f.updater->verify = key.verifier();
    const auto marker = f.temp.root.getChildFile ("ran");
    const auto script = "#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n";
    // The byte count leaves out the terminating zero, so the package, its digest and the file read
    // back below are exactly the script.
    f.package.replaceAll (script.toRawUTF8(), script.getNumBytesAsUTF8());
    const auto unsigned_ = f.temp.root.getChildFile ("p");
    unsigned_.replaceWithData (f.package.getData(), f.package.getSize());
    REQUIRE (key.sign (unsigned_, unsigned_.withFileExtension ("sig")));
    // loadFileAsData appends to the block, so without the reset the old signature bytes would stay
    // in front of the new ones.
    f.signature.reset();
    unsigned_.withFileExtension ("sig").loadFileAsData (f.signature);

    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    f.updater->install();
    f.waitFor (1);
    // Prints the whole event list if a later check fails, which shows the stage at which the job
    // ended.
    CAPTURE (juce::JSON::toString (juce::var (f.events)));
    REQUIRE (f.ofType ("installerOpened").size() == 1);
    CHECK (f.ofType ("installerOpened")[0]["file"].toString() == f.packageFile().getFullPathName());
    CHECK (f.ofType ("installerOpened")[0]["latest"].toString() == "1.6");
    CHECK (f.ofType ("error").isEmpty());
    CHECK (f.packageFile().loadFileAsString() == script);
    CHECK (f.partFiles() == 0);
    struct stat st {};
    REQUIRE (::stat (f.packageFile().getFullPathName().toRawUTF8(), &st) == 0);
    // The mask 0111 picks the execute bits of owner, group and others: 0644 gives 0, while 0755
    // would give 0111.
    CHECK ((st.st_mode & 0111) == 0);
    CHECK_FALSE (marker.exists());

    // doctest runs the test case again from the top for each subcase, so each one starts with a
    // new key, a new folder and one finished install.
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
        // The package on disk still has the right digest, so only the signature can cause the
        // refusal. It also shows that a package already there is verified again, with the
        // signature served now.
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
    // Accepts any signature, so that digest, size and redirect alone decide the results below.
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
    // Has the length of a real digest but doesn't match the package, so the download completes and
    // then fails the comparison.
    f.offer ("/t.pkg", juce::String::repeatedString ("0", 64), (juce::int64) f.package.getSize());
    f.updater->install();
    f.waitFor (1);
    REQUIRE (f.ofType ("error").size() == 1);
    CHECK (f.ofType ("error")[0]["message"].toString() == "The download doesn't match Marrowby's checksum, so it was deleted and nothing was installed.");
    CHECK_FALSE (f.packageFile().exists());
    CHECK (f.partFiles() == 0);

    // A size that does not match is a cut-off download.
    f.events.clear();
    // The feed claims 300001 bytes and the server sends 300000, so the body ends one byte short of
    // the claim.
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
    // The first target is a path on this server and leads to the package. The other three are not
    // followed, so the 302 itself is the final answer and appears in the error message.
    const Redirect redirects[] = { { "/t.pkg", true },
                                   { "http://marrowby.audio/t.pkg", false },
                                   { "https://evil.test/t.pkg", false },
                                   { "file:///etc/passwd", false } };
    for (const auto& r : redirects)
    {
        CAPTURE (r.to);
        // The first redirect leaves a package with the right digest. If it stayed, the later cases
        // would find it and open it without asking the server at all.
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
    // 2000000 bytes make 123 pieces, and at 20 ms each the reply lasts more than 2.4 s, which
    // leaves time to stop it halfway.
    InstallFixture f (2000000);
    f.slowMs = 20;
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    f.updater->install();
    f.updater->install(); // does nothing: the first job answers
    // Waits for the first progress event, so that the Stop hits a running download and not a job
    // that is still starting.
    REQUIRE (f.waitUntil ([&] { return ! f.ofType ("progress").isEmpty(); }));
    f.updater->cancel();
    f.waitFor (2);
    // One error in total: the stopped job gives it, and the second install adds none of its own.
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
    // No check has run yet, so the updater knows of no update and answers without starting a
    // download.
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
    // One page in all, so the first install, which had nothing to offer, opened none.
    CHECK (pages == juce::StringArray { marrowby::pageUrl ("tarnwell") });

    // Sets the system version that the updater sees, for the rest of this test. The feed below has
    // no package either, so the "os" answer shows that the system requirement is reported ahead of
    // the missing package.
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
        // The limit is 400 x 1048576 = 419430400 bytes. The fixture holds the whole package in
        // memory, so it lives inside the loop and the first one is freed before the second is
        // made.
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
    // Keeps the update state in the temporary folder, away from the user's own. It is declared
    // before the bridge, so it still holds when the bridge is destroyed.
    twtest::ScopedEnv state ("MARROWBY_UPDATE_STATE", temp.root.getChildFile ("state.json").getFullPathName().toRawUTF8());
    juce::Array<std::pair<juce::String, juce::var>> sent;
    marrowby::WebUpdateBridge bridge (marrowby::PluginInfo { "tarnwell", "Tarnwell", "1.5.12" },
                                      [&] (const juce::Identifier& id, const juce::var& v) { sent.add ({ id.toString(), v }); });
    std::vector<std::function<void()>> posted;
    // Queues the calls that would go to the message thread; they happen only when the test calls
    // run().
    bridge.getUpdater().core()->post = [&] (std::function<void()> call) { posted.push_back (std::move (call)); };
    juce::StringArray pages;
    bridge.getUpdater().openPage = [&] (const juce::String& url) { pages.add (url); };
    auto message = [] (const juce::var& type) {
        // The var takes a reference to the new object and frees it with the last copy, so there is
        // nothing to delete here.
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", type);
        return juce::var (o);
    };
    auto run = [&] {
        for (auto& p : posted)
            p();
        posted.clear();
    };

    // Wrong case, a number as type, a trailing space, a bare string and an empty value: the type
    // must be a string that matches exactly, inside an object.
    for (const auto& ignored : { message ("Open"), message ("INSTALL"), message (42), message ("skip "), juce::var ("open"), juce::var() })
        bridge.handle (ignored);
    bridge.handle (message ("skip")); // nothing known yet: nothing happens
    run();
    CHECK (sent.isEmpty());
    CHECK (pages.isEmpty());

    // Opening the page happens within handle itself, so it is checked without run(). The install
    // answer below is posted and needs run() before it arrives.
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
    // 92 pieces at 5 ms each keep the first download going for about 0.46 s, long enough for the
    // second install to start while it runs.
    InstallFixture f (1500000);
    f.slowMs = 5;
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());

    marrowby::Updater second (marrowby::PluginInfo { "tarnwell", "Tarnwell", "1.5.12" });
    juce::Array<juce::var> secondEvents;
    second.onEvent = [&] (const juce::var& e) { secondEvents.add (e); };
    // With the fixture's own post function, the second updater's answers land in the same queue,
    // which the fixture works through while it waits.
    second.core()->post = f.updater->core()->post;
    second.downloadFolder = f.updater->downloadFolder;
    second.verify = f.updater->verify;
    second.openInstaller = f.updater->openInstaller;
    // Brings over the permission for loopback packages along with the feed source, so it has to be
    // set before the check on the next line.
    second.core()->sources = f.core->sources;
    second.runCheck (false);
    // Its check answers only once it is over.
    REQUIRE (f.waitUntil ([&] { return secondEvents.size() == 1 && second.core()->pending == 0; }));
    secondEvents.clear();

    f.updater->install();
    second.install();
    // Waits for both jobs to end; the counts below would mean little while one of them could still
    // ask the server.
    f.waitUntil ([&] { return f.idle() && second.core()->pending == 0 && ! f.ofType ("installerOpened").isEmpty()
                              && ! secondEvents.isEmpty(); });
    CHECK (f.ofType ("installerOpened").size() == 1);
    REQUIRE (secondEvents.size() >= 1);
    CAPTURE (juce::JSON::toString (secondEvents.getLast()));
    CHECK (secondEvents.getLast()["type"].toString() == "installerOpened");
    // One request for two results: the second job waited for its turn, then found the finished
    // package with the right digest and used it.
    CHECK (f.packageRequests == 1);
    CHECK (f.partFiles() == 0);
}

namespace
{
/** A package server whose responses the test scripts: the head, then the body as the
    test's `body` function writes it. */
struct ScriptedServer
{
    // Called from the server while the test goes on, so set it before the first install, and
    // declare what it captures before the server object so that it lives longer.
    std::function<void (juce::StreamingSocket&)> body;
    juce::MemoryBlock signature { "unchecked", 9 };
    LoopbackServer server { [this] (juce::StreamingSocket& s, const juce::String& request) {
        if (LoopbackServer::pathOf (request).endsWith (".sig"))
        {
            LoopbackServer::head (s, (juce::int64) signature.getSize());
            LoopbackServer::send (s, signature.getData(), signature.getSize());
        }
        else
            body (s);
    } };

    /** Waits (while the server runs) until `go` holds; false when the test ended first. */
    bool waitFor (const std::atomic<bool>& go) const
    {
        // Also ends when the server stops. A failed REQUIRE leaves the test without setting the
        // flag, and the server would otherwise wait here for good.
        while (! go.load())
            if (server.stopping())
                return false;
            else
                juce::Thread::sleep (2);
        return true;
    }
    /** Waits until the client hangs up (or the test ends); true when it did. */
    bool waitForHangUp (juce::StreamingSocket& s) const
    {
        while (! server.stopping())
        {
            // waitUntilReady gives 0 on a timeout, below 0 on an error and above 0 when there is
            // something to read. A closed connection also counts as readable, but then the read
            // returns no byte; if a byte does come, the client is still there and the answer is
            // false.
            const int r = s.waitUntilReady (true, 20);
            if (r != 0)
            {
                char c;
                return r < 0 || s.read (&c, 1, false) <= 0;
            }
        }
        return false;
    }
};

// The seed is the first byte and each next byte is 13 more, modulo 256: seed 1 gives 1, 14, 27.
juce::MemoryBlock bytesOf (size_t size, int seed)
{
    juce::MemoryBlock b (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (b.getData())[i] = (char) (i * 13 + (size_t) seed);
    return b;
}

// Does for a plain fixture what InstallFixture::offer does for its own server, but takes a full
// URL. The event list is empty again when it returns.
void offerFrom (twtest::UpdaterFixture& f, const juce::String& url, const juce::String& sha, juce::int64 bytes)
{
    f.core->sources.loopbackPackages = true;
    f.feedFile.replaceWithText ("{\"tarnwell\":{\"version\":\"1.6\",\"pkg\":{\"url\":\"" + url + "\",\"sha256\":\"" + sha
                                + "\",\"bytes\":" + juce::String (bytes) + "}}}");
    f.updater->runCheck (false);
    REQUIRE (f.waitFor (1));
    REQUIRE ((bool) f.events[0]["canInstall"]);
    f.events.clear();
}

int modeOf (const juce::File& f)
{
    struct stat st {};
    // lstat looks at a link itself and not at its target. The mask drops the file type, so a
    // regular file of mode 0100644 gives 0644; a missing file gives -1, which matches no mode.
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
}
} // namespace

TEST_CASE ("install: progress comes as bytes trickle in, not when a whole buffer is full")
{
    const auto body = bytesOf (300000, 1);
    std::atomic<bool> seen { false };
    ScriptedServer ss;
    ss.body = [&] (juce::StreamingSocket& s) {
        LoopbackServer::head (s, (juce::int64) body.getSize());
        // The head promises 300000 bytes, but only 1000 are sent before the wait, so a client that
        // reports only full buffers would send no progress and the test would fail.
        LoopbackServer::send (s, body.getData(), 1000);
        if (ss.waitFor (seen)) // held until the page heard of the first 1000 bytes
            LoopbackServer::send (s, static_cast<const char*> (body.getData()) + 1000, body.getSize() - 1000);
    };
    twtest::UpdaterFixture f;
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    offerFrom (f, ss.server.url ("/t.pkg"), digestOf (body), (juce::int64) body.getSize());
    const auto start = juce::Time::getMillisecondCounter();
    f.updater->install();
    // The result is kept and checked only after seen is set, so the server is released even when
    // no progress came.
    const bool heard = f.waitUntil ([&] { return ! f.ofType ("progress").isEmpty(); });
    seen = true;
    REQUIRE (heard);
    // Exactly 1000, because the server can't have sent more before seen was set.
    CHECK ((juce::int64) f.ofType ("progress")[0]["got"] == 1000);
    CHECK ((juce::int64) f.ofType ("progress")[0]["total"] == 300000);
    REQUIRE (f.waitFor (2));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    CHECK (f.events.getLast()["type"].toString() == "installerOpened");
    // Never more than one progress event per 121 ms.
    CHECK ((juce::uint32) f.ofType ("progress").size() <= 1 + elapsed / 121);
    CHECK ((juce::int64) f.ofType ("progress").getLast()["got"] <= 300000);
}

TEST_CASE ("install: a package bigger than the feed says is stopped at that size")
{
    std::atomic<juce::int64> sent { 0 };
    std::atomic<bool> over { false };
    ScriptedServer ss;
    ss.body = [&] (juce::StreamingSocket& s) {
        // No length, and no end: as much as the client takes.
        LoopbackServer::head (s, -1);
        const auto chunk = bytesOf (65536, 2);
        while (! ss.server.stopping() && LoopbackServer::send (s, chunk.getData(), chunk.getSize()))
            sent += 65536;
        // Reached only when a send fails or the server stops, so after this sent no longer
        // changes.
        over = true;
    };
    twtest::UpdaterFixture f;
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    // The digest is never the deciding part: the download passes 1000 bytes and stops before there
    // is a whole file to compare.
    offerFrom (f, ss.server.url ("/t.pkg"), juce::String::repeatedString ("a", 64), 1000);
    f.updater->install();
    REQUIRE (f.waitFor (1));
    const auto result = f.events.getLast();
    CHECK (result["stage"].toString() == "download");
    CHECK (result["message"].toString() == "The download is bigger than it should be, so it was stopped and nothing was installed.");
    for (const auto& p : f.ofType ("progress"))
    {
        // Progress must not go beyond the feed's size, even though the first chunk alone is 65536
        // bytes.
        CHECK ((juce::int64) p["got"] <= 1000);
        CHECK ((juce::int64) p["total"] == 1000);
    }
    CHECK (twtest::waitUntil ([&] { return over.load(); })); // the client hung up
    // More than 1000 bytes leave the server, since socket buffers take some before the client
    // closes. The bound of 64 MiB only has to tell an early stop from reading on without end.
    CHECK (sent.load() < 64 * 1048576);
    CHECK (f.updater->downloadFolder.getNumberOfChildFiles (juce::File::findFiles, "*.part") == 0);
    CHECK_FALSE (f.updater->downloadFolder.getChildFile ("Tarnwell-1.6.pkg").exists());
}

TEST_CASE ("install: Stop, and a closed window, end a stalled download at once")
{
    for (const bool closeWindow : { false, true })
    {
        CAPTURE (closeWindow);
        std::atomic<bool> hungUp { false };
        ScriptedServer ss;
        ss.body = [&] (juce::StreamingSocket& s) {
            LoopbackServer::head (s, 300000);
            LoopbackServer::send (s, bytesOf (1000, 3).getData(), 1000);
            // The connection stays open but silent, so the job can't notice the Stop by way of new
            // data; it has to break off the waiting read.
            hungUp = ss.waitForHangUp (s); // and nothing more
        };
        twtest::UpdaterFixture f;
        f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
        f.updater->openInstaller = [] (const juce::File&) { return true; };
        offerFrom (f, ss.server.url ("/t.pkg"), juce::String::repeatedString ("a", 64), 300000);
        // Copied now, because one of the two rounds destroys the updater before the folder is
        // looked at.
        const auto folder = f.updater->downloadFolder;
        f.updater->install();
        REQUIRE (f.waitUntil ([&] { return ! f.ofType ("progress").isEmpty(); }));
        // Destroying the updater is what closing its window comes down to. The job must still end
        // and hang up, but it has nobody left to report to.
        if (closeWindow)
            f.updater.reset();
        else
            f.updater->cancel();
        CHECK (f.waitUntil ([&] { return f.idle() && hungUp.load(); }));
        // Runs what the job posted on its way out. After a closed window these calls must come to
        // nothing, which the next check confirms.
        f.runPosted();
        if (closeWindow)
            CHECK (f.ofType ("error").isEmpty());
        else
        {
            REQUIRE (f.ofType ("error").size() == 1);
            CHECK (f.ofType ("error")[0]["message"].toString() == "Stopped. Nothing was installed.");
        }
        CHECK (folder.getNumberOfChildFiles (juce::File::findFiles, "*.part") == 0);
    }
}

TEST_CASE ("install: the signature is checked by Debian's gpgv, never by one found through PATH")
{
    TestKey maker, other;
    REQUIRE (maker.ok);
    REQUIRE (other.ok);
    InstallFixture f;
    f.updater->verify = maker.verifier();
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    const auto unsigned_ = f.temp.root.getChildFile ("p");
    unsigned_.replaceWithData (f.package.getData(), f.package.getSize());
    // Signed by the wrong key, so the real gpgv must refuse it, while the script placed in PATH
    // below would let it through.
    REQUIRE (other.sign (unsigned_, unsigned_.withFileExtension ("sig")));
    f.signature.reset();
    unsigned_.withFileExtension ("sig").loadFileAsData (f.signature);

    // A "gpgv" earlier in PATH that would pass anything.
    const auto bin = f.temp.root.getChildFile ("bin");
    const auto ran = f.temp.root.getChildFile ("fake gpgv ran");
    REQUIRE (bin.createDirectory());
    const auto fake = bin.getChildFile ("gpgv");
    // The line ending is given because JUCE writes CR LF by default, and a carriage return after
    // /bin/sh would keep the script from starting.
    REQUIRE (fake.replaceWithText ("#!/bin/sh\ntouch '" + ran.getFullPathName() + "'\nexit 0\n", false, false, "\n"));
    REQUIRE (::chmod (fake.getFullPathName().toRawUTF8(), 0755) == 0);
    // Set only after gpg has signed, and the old PATH follows the new folder, so other programs
    // are still found. The earlier value comes back at the end of the test.
    twtest::ScopedEnv path ("PATH", bin.getFullPathName() + ":" + marrowby::envValue ("PATH"));

    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    f.install();
    CHECK (f.result()["message"].toString().startsWith ("Nothing was installed: the installer isn't signed by Marrowby."));
    // The refusal alone could have another cause; the absent marker shows that the script in PATH
    // was never started.
    CHECK_FALSE (ran.exists());
}

TEST_CASE ("install: the folder never holds an executable package, and links are never followed out of it")
{
    InstallFixture f;
    bool passes = false;
    // Reads passes by reference, so each case below changes the answer without a new hook. The
    // reason is filled in either way.
    f.updater->verify = [&] (const juce::File&, juce::String& reason) {
        reason = "refused here";
        return passes;
    };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    const auto package = f.packageFile();
    package.getParentDirectory().createDirectory();

    struct Case
    {
        const char* what;
        bool rightDigest, verifies;
        const char* result;
    };
    // Both digest states are paired with both signature answers, since a kept package and a fresh
    // download reach the folder by different routes and each must end with the same file mode.
    const Case cases[] = {
        { "there already, refused signature", true, false, "error" },
        { "there already, passing signature", true, true, "installerOpened" },
        { "a stale one, downloaded again", false, true, "installerOpened" },
        { "a stale one, downloaded again, refused signature", false, false, "error" },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        if (c.rightDigest)
            package.replaceWithData (f.package.getData(), f.package.getSize());
        else
            package.replaceWithText ("stale");
        // Set after the content is written, because replacing a file may also replace its mode.
        // Each case thus starts with an executable file.
        REQUIRE (::chmod (package.getFullPathName().toRawUTF8(), 0755) == 0);
        passes = c.verifies;
        f.install();
        CHECK (f.result()["type"].toString() == c.result);
        // Checked after refusals as well: the package and its signature stay in the folder then,
        // and both must have lost the execute bits.
        CHECK (modeOf (package) == 0644);
        CHECK (modeOf (juce::File (package.getFullPathName() + ".sig")) == 0644);
    }

    // A link of the package's name (made by someone else) to a file outside the folder:
    // that file is neither changed nor opened; the link gives way to a download.
    const auto outside = f.temp.root.getChildFile ("outside.pkg");
    // The target has the right digest and the signature will pass, so following the link would
    // succeed without a download. The extra request and the unchanged 0755 show that it wasn't
    // followed.
    outside.replaceWithData (f.package.getData(), f.package.getSize());
    REQUIRE (::chmod (outside.getFullPathName().toRawUTF8(), 0755) == 0);
    package.deleteFile();
    REQUIRE (outside.createSymbolicLink (package, true));
    const int before = f.packageRequests;
    passes = true;
    f.install();
    CHECK (f.result()["type"].toString() == "installerOpened");
    CHECK (modeOf (outside) == 0755);
    CHECK (f.packageRequests == before + 1);
    CHECK_FALSE (package.isSymbolicLink());
    CHECK (modeOf (package) == 0644);
}

TEST_CASE ("install: a signature over 64 KiB is a refused signature")
{
    InstallFixture f;
    // Passes anything, so the refusals below can come only from the signature's size.
    f.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    f.updater->openInstaller = [] (const juce::File&) { return true; };
    f.offer ("/t.pkg", digestOf (f.package), (juce::int64) f.package.getSize());
    // 64 KiB is 65536 bytes, so the first size is one byte over and the second, 1048576, is far
    // over.
    for (const size_t size : { (size_t) 65537, (size_t) 1 << 20 })
    {
        CAPTURE (size);
        f.signature.setSize (size, true);
        f.install();
        CHECK (f.result()["stage"].toString() == "verify");
        CHECK (f.result()["message"].toString()
               == "Nothing was installed: the installer's signature was refused. The file is in "
                      + f.updater->downloadFolder.getFullPathName() + ".");
        CHECK (f.packageFile().existsAsFile());
        // The package is kept for the user, but a signature that was refused for its size must not
        // be left beside it.
        CHECK_FALSE (juce::File (f.packageFile().getFullPathName() + ".sig").exists());
    }
    // 64 KiB itself is a signature like any other.
    f.signature.setSize (65536, true);
    f.install();
    CHECK (f.result()["type"].toString() == "installerOpened");
}
