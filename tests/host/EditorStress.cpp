// The editor opened and closed many times in the real web view while another thread sets
// random parameter values (as a host's automation does) and an audio thread processes, with
// saves and restores in between: a rare race between the window, the parameters and the
// audio thread has a chance to show (under TW_SANITIZE=1 with the sanitizers watching).
// With "quick", each cycle is a new instance whose window is closed at once or soon after it
// opened (before its page, or even its web view's helper, is up) and which is then destroyed
// straight away, in the same message or the next, as hosts do when a project closes.
// With "helper-gone", the window's web view helper is lost while the window is open, and the
// window then closes: once killed (the close writes to a pipe nobody reads: that must not end
// the host), once stopped (it cannot answer: the close must still end it and return).
// Usage: tw_editor_stress <cycles> [quick [seed]] | tw_editor_stress helper-gone
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "WebViewTestMain.h"
#include "editor/TarnwellEditor.h"
#include "processor/TarnwellProcessor.h"

namespace
{
class PlayingHead : public juce::AudioPlayHead
{
public:
    std::atomic<double> ppq { 0.0 };
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq.load());
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }
};

/** One instance played by an audio thread and automated by another, as a host does. */
class Instance
{
public:
    Instance()
    {
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        processor.setPatternFromVar (juce::JSON::parse (R"({"bars":1,"notes":[{"step":0,"len":2,"m":40},{"step":8,"len":2,"m":47}]})"));
        processor.modeRequest = 3;
        audio = std::thread ([this] { audioLoop(); });
        automation = std::thread ([this] { automationLoop(); });
    }

    /** The host stops processing and automating (before it destroys the instance). */
    void stop()
    {
        if (! running.exchange (false))
            return;
        audio.join();
        automation.join();
    }

    ~Instance() { stop(); }

    TarnwellProcessor processor;
    std::atomic<bool> finite { true };
    std::atomic<long> blocks { 0 }, changes { 0 };

private:
    void audioLoop()
    {
        juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;
        juce::Random r (1);
        while (running)
        {
            buffer.clear();
            midi.clear();
            if (r.nextInt (40) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + r.nextInt (24), (juce::uint8) 100), r.nextInt (256));
            processor.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            head.ppq = head.ppq.load() + 256.0 / 48000.0 * 2.0;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    void automationLoop()
    {
        juce::Random r (2);
        const auto& ps = processor.getParameters();
        while (running)
        {
            ps[r.nextInt (ps.size())]->setValueNotifyingHost (r.nextFloat());
            ++changes;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    PlayingHead head;
    std::thread audio, automation;
    std::atomic<bool> running { true };
};

class Stress : private juce::Timer
{
public:
    int result = 0;

    void start (int cyclesToRun, bool quickCycles, juce::int64 seed)
    {
        cycles = cyclesToRun;
        quick = quickCycles;
        random.setSeed (seed);
        instance = std::make_unique<Instance>();
        startTimer (quick ? 5 : 20);
    }

    void stop()
    {
        stopTimer();
        editor = nullptr;
        retire();
        std::cout << cyclesDone << (quick ? " instances opened, closed at once and destroyed, " : " windows opened and closed, ")
                  << blocks << " blocks processed, " << changes << " parameter changes, output " << (finite ? "finite" : "NOT FINITE") << "\n";
        result = finite && cyclesDone == cycles ? 0 : 1;
    }

private:
    /** The instance's counts kept, the instance destroyed. */
    void retire()
    {
        if (instance == nullptr)
            return;
        instance->stop();
        blocks += instance->blocks;
        changes += instance->changes;
        finite &= instance->finite.load();
        instance = nullptr;
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (editor == nullptr)
        {
            if (cyclesDone == cycles || destroying)
            {
                if (! destroying)
                    juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            if (instance == nullptr)
                instance = std::make_unique<Instance>();
            editor.reset (instance->processor.createEditor());
            editor->setVisible (true);
            editor->addToDesktop (0);
            openedAt = now;
            // Quick: closed in the same tick, or before the page (or the web view's helper) is up.
            openFor = quick ? (juce::uint32) random.nextInt ({ 0, 120 }) * (random.nextBool() ? 1u : 0u)
                            : (juce::uint32) random.nextInt ({ 30, 900 });
            if (quick && openFor == 0)
                closeWindow();
        }
        else if (now - openedAt > openFor)
            closeWindow();
    }

    void closeWindow()
    {
        auto& p = instance->processor;
        // A host saves and restores the project while the window is open, then closes it.
        juce::MemoryBlock state;
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        editor = nullptr;
        ++cyclesDone;
        if (! quick)
            return;
        // The project closes: the instance goes right after its window, in this message or the next.
        if (random.nextBool())
            retire();
        else
        {
            destroying = true;
            juce::MessageManager::callAsync ([this] {
                retire();
                destroying = false;
            });
        }
    }

    std::unique_ptr<Instance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Random random;
    bool quick = false, destroying = false, finite = true;
    long blocks = 0, changes = 0;
    int cycles = 0, cyclesDone = 0;
    juce::uint32 openedAt = 0, openFor = 0;
};

/** The parent of process `pid` ("pid (name) state ppid ..."), 0 when unknown. */
pid_t parentOf (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    return fields.size() >= 2 ? (pid_t) fields[1].getIntValue() : 0;
}

/** Whether process `pid` was started by this process, or by one it started. */
bool startedHere (pid_t pid)
{
    for (int depth = 0; pid > 1 && depth < 64; ++depth)
        if ((pid = parentOf (pid)) == getpid())
            return true;
    return false;
}

/** This process's web view helper (a child started with the helper's argument), 0 while none. */
pid_t helperProcess()
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = (pid_t) entry.getFile().getFileName().getIntValue();
        if (pid <= 1 || parentOf (pid) != getpid())
            continue;
        juce::MemoryBlock cmdline; // its arguments, each ended by a zero byte
        juce::File ("/proc/" + juce::String ((int) pid) + "/cmdline").loadFileAsData (cmdline);
        if (std::string (static_cast<const char*> (cmdline.getData()), cmdline.getSize()).find ("--juce-gtkwebkitfork-child") != std::string::npos)
            return pid;
    }
    return 0;
}

/** What file descriptor `fd` of process `pid` refers to ("pipe:[inode]" for a pipe), or "". */
juce::String openFile (pid_t pid, int fd)
{
    char target[128] {};
    const auto link = "/proc/" + juce::String ((int) pid) + "/fd/" + juce::String (fd);
    return readlink (link.toRawUTF8(), target, sizeof target - 1) > 0 ? juce::String (target) : juce::String();
}

/** The processes that can read the window's commands to its helper: every process holding the
    pipe the helper reads them from (its first argument names that descriptor; WebKit's
    processes that the helper starts may inherit it). Nothing else is ever listed. */
std::vector<pid_t> readersOfCommands (pid_t helper)
{
    juce::MemoryBlock cmdline;
    juce::File ("/proc/" + juce::String ((int) helper) + "/cmdline").loadFileAsData (cmdline);
    juce::StringArray args; // each ended by a zero byte
    for (const char *c = static_cast<const char*> (cmdline.getData()), *end = c + cmdline.getSize(); c < end; c += strnlen (c, (size_t) (end - c)) + 1)
        args.add (c);
    const int at = args.indexOf ("--juce-gtkwebkitfork-child");
    const auto pipe = at >= 0 ? openFile (helper, args[at + 1].getIntValue()) : juce::String();
    std::vector<pid_t> readers;
    if (! pipe.startsWith ("pipe:"))
        return readers;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = (pid_t) entry.getFile().getFileName().getIntValue();
        if (pid <= 1 || pid == getpid() || ! startedHere (pid))
            continue;
        for (const auto& fd : juce::RangedDirectoryIterator (entry.getFile().getChildFile ("fd"), false))
            if (openFile (pid, fd.getFile().getFileName().getIntValue()) == pipe)
            {
                readers.push_back (pid);
                break;
            }
    }
    return readers;
}

/** The state letter of process `pid` (R, S, T stopped, Z ended, ...), 0 when there is none. */
char processState (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    return stat.isEmpty() ? 0 : (char) stat.fromLastOccurrenceOf (")", false, false).trimStart()[0];
}

/** Whether process `pid` is there and has a file open. */
bool holdsFiles (pid_t pid)
{
    for (const auto& fd : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String ((int) pid) + "/fd"), false))
        return fd.getFile().getFileName().isNotEmpty();
    return false;
}

/** The window's helper lost while it is open, once killed and once stopped; then the window
    closes. Steps run on a timer in the message loop; every wait is for a condition. */
class HelperGone : private juce::Timer
{
public:
    int failures = 0;

    void start()
    {
        // This check is about the signal: the test programs' SIGPIPE guard is off for it.
        std::signal (SIGPIPE, SIG_DFL);
        startedAt = juce::Time::getMillisecondCounter();
        startTimer (10);
    }

private:
    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounter() - startedAt > 120000)
            return finish ("FAIL the web view's helper did not start, end or stop in time\n");
        if (editor == nullptr)
        {
            instance = std::make_unique<Instance>();
            editor.reset (instance->processor.createEditor());
            editor->setVisible (true);
            editor->addToDesktop (0);
            helper = 0;
            return;
        }
        if (helper == 0)
        {
            if ((helper = helperProcess()) != 0)
            {
                // Killed with every process that can read its commands, so nothing reads what
                // the window writes to it.
                lost = killed ? readersOfCommands (helper) : std::vector<pid_t>();
                std::cout << "     helper " << (int) helper << " started, now " << (killed ? "killed" : "stopped")
                          << (killed ? " with the " + std::to_string (lost.size()) + " processes that read its commands" : std::string()) << "\n";
                for (const auto pid : lost)
                    if (pid != helper)
                        kill (pid, SIGKILL);
                kill (helper, killed ? SIGKILL : SIGSTOP);
            }
            return;
        }
        // Killed: it and every reader have ended and closed their files (a zombie stays until
        // the window reaps it; its other threads may still hold the pipe for a moment).
        // Stopped: it is stopped.
        if (! killed && processState (helper) != 'T')
            return;
        for (const auto pid : lost)
            if (holdsFiles (pid))
                return;
        editor = nullptr; // returns (no hang), and this process is still here (no SIGPIPE)
        instance = nullptr;
        const bool gone = processState (helper) == 0;
        std::cout << (gone ? "ok   " : "FAIL ") << "the window closed with its helper " << (killed ? "killed" : "stopped")
                  << (gone ? ", and the helper is gone\n" : ", but the helper is still there\n");
        if (! gone)
        {
            ++failures;
            kill (helper, SIGKILL);
        }
        if (! killed)
            return finish ({});
        killed = false;
    }

    void finish (const char* why)
    {
        if (why != nullptr)
        {
            std::cout << why;
            ++failures;
        }
        stopTimer();
        editor = nullptr;
        instance = nullptr;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::unique_ptr<Instance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    pid_t helper = 0;
    std::vector<pid_t> lost;
    bool killed = true;
    juce::uint32 startedAt = 0;
};
} // namespace

int main (int argc, char** argv)
{
    return twtest::webViewTestMain (argc, argv, [&] {
        if (argc >= 2 && juce::String (argv[1]) == "helper-gone")
        {
            HelperGone check;
            check.start();
            juce::MessageManager::getInstance()->runDispatchLoop();
            return check.failures == 0 ? 0 : 1;
        }
        Stress stress;
        const bool quick = argc >= 3 && juce::String (argv[2]) == "quick";
        const juce::int64 seed = argc >= 4 ? juce::String (argv[3]).getLargeIntValue() : 3;
        stress.start (argc >= 2 ? juce::String (argv[1]).getIntValue() : 40, quick, seed);
        juce::MessageManager::getInstance()->runDispatchLoop();
        stress.stop();
        return stress.result;
    });
}
