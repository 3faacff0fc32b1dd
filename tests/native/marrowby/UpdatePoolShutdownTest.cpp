// The plug-in library shut down (the host unloads it) while update work stalls on the
// network: the pool waits for its threads, which end on their own, and the process goes
// on and exits normally. A thread killed by force used to take the host down.
#include <doctest/doctest.h>

#include "LoopbackServer.h"
#include "UpdaterFixture.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using twtest::LoopbackServer;

namespace
{
const char* const kWindowOpen = "TW_TEST_SHUTDOWN_WINDOW_OPEN";

struct Exit
{
    bool exited = false; ///< ended by itself (not by a signal, not killed for running too long)
    int code = -1;
    juce::String output;
};

/** Runs this test program on one test case in a process of its own; killed after the bound. */
Exit runChild (const char* testCase, juce::uint32 boundMs = 120000)
{
    Exit e;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto log = juce::File::createTempFile ("shutdown-child.txt");
    const std::string filter = std::string ("-tc=") + testCase;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int fd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (fd, 1);
        ::dup2 (fd, 2);
        ::execl (self.toRawUTF8(), self.toRawUTF8(), "--no-skip", filter.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    int status = 0;
    const auto until = juce::Time::getMillisecondCounter() + boundMs;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > until)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            e.output = "(killed: still running after the bound)\n";
            break;
        }
        juce::Thread::sleep (5);
    }
    e.exited = WIFEXITED (status) && e.output.isEmpty();
    e.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    e.output += log.loadFileAsString();
    log.deleteFile();
    return e;
}
} // namespace

TEST_CASE ("update pool shutdown child: the library shuts down while a check and a download stall" * doctest::skip())
{
    const bool windowOpen = marrowby::envValue (kWindowOpen) == "1";
    std::atomic<int> stalled { 0 }, hungUp { 0 };
    LoopbackServer server ([&] (juce::StreamingSocket& s, const juce::String& request) {
        if (LoopbackServer::pathOf (request) == "/updates.json")
            LoopbackServer::head (s, -1) && LoopbackServer::send (s, "{\"tarnwell\":");
        else
            LoopbackServer::head (s, 100000) && LoopbackServer::send (s, "abc");
        ++stalled;
        // Then nothing, until the client hangs up.
        while (! server.stopping() && s.waitUntilReady (true, 20) == 0)
        {
        }
        char c;
        if (s.read (&c, 1, false) <= 0)
            ++hungUp;
    });

    twtest::UpdaterFixture downloading;
    downloading.core->sources.loopbackPackages = true;
    downloading.updater->verify = [] (const juce::File&, juce::String&) { return true; };
    downloading.updater->openInstaller = [] (const juce::File&) { return true; };
    downloading.feedFile.replaceWithText ("{\"tarnwell\":{\"version\":\"1.6\",\"pkg\":{\"url\":\"" + server.url ("/t.pkg")
                                          + "\",\"sha256\":\"" + juce::String::repeatedString ("a", 64) + "\",\"bytes\":100000}}}");
    downloading.updater->runCheck (false);
    REQUIRE (downloading.waitFor (1));
    REQUIRE ((bool) downloading.events[0]["canInstall"]);
    downloading.updater->install();

    twtest::UpdaterFixture checking;
    twtest::ScopedEnv feed ("MARROWBY_UPDATE_URL", server.url ("/updates.json"));
    checking.updater->runCheck (false);
    REQUIRE (twtest::waitUntil ([&] { return stalled.load() == 2; }));

    if (! windowOpen)
    {
        // The host closes the window and unloads the plug-in at once.
        checking.updater.reset();
        downloading.updater.reset();
    }
    juce::DeletedAtShutdown::deleteAll();
    std::printf ("the library shut down\n");
    std::fflush (stdout);
    CHECK (checking.idle());
    CHECK (downloading.idle());
    CHECK (twtest::waitUntil ([&] { return hungUp.load() == 2; })); // both transfers were dropped, not left to the server
    downloading.runPosted();
    checking.runPosted();
    CHECK (checking.events.isEmpty());
    if (windowOpen)
    {
        REQUIRE (downloading.ofType ("error").size() == 1);
        CHECK (downloading.ofType ("error")[0]["message"].toString() == "Stopped. Nothing was installed.");
    }
}

TEST_CASE ("update pool: the plug-in library shuts down cleanly while a check and a download stall")
{
    for (const bool windowOpen : { false, true })
    {
        CAPTURE (windowOpen);
        twtest::ScopedEnv open (kWindowOpen, windowOpen ? "1" : "0");
        const auto e = runChild ("update pool shutdown child: the library shuts down while a check and a download stall");
        CAPTURE (e.output);
        CHECK (e.exited);
        CHECK (e.code == 0);
        CHECK (e.output.contains ("the library shut down"));
        CHECK (e.output.contains ("Status: SUCCESS"));
        CHECK_FALSE (e.output.contains ("killing thread by force"));
    }
}
