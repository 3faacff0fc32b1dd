// The Knowledge Library: a folder import of 2,000 small MIDI files (files per second,
// through the import job as the editor runs it), the reader on a file at its note limit,
// a save of a library document of 2,000 items (lock, check, durable write, backup,
// rename), and the page's own library of 2,000 files of 12 parts (about 25 MB) saved
// and loaded as a window does it: every turn of the message thread timed (the web view's
// reading of a page message or its writing of a native one, as JUCE does them, and the
// bridge's own work), and the store thread's work beside it.
#include "Runs.h"
#include "library/DocumentText.h"
#include "library/ImportJob.h"
#include "library/KnowledgeStore.h"
#include "library/LibraryBridge.h"
#include "library/LibraryService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
double secondsSince (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

// A type-0 file of one track, 96 ticks a quarter.
juce::MemoryBlock oneTrackFile (const juce::MemoryOutputStream& track)
{
    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian (0);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (96);
    out.write ("MTrk", 4);
    out.writeIntBigEndian ((int) track.getDataSize());
    out << track.getMemoryBlock();
    return out.getMemoryBlock();
}

// Eight bars of a bass line on channel 2 and a kick on channel 10, in one track.
juce::MemoryBlock smallMidi (int seed)
{
    juce::MemoryOutputStream track;
    auto event = [&track] (int delta, std::initializer_list<int> bytes) {
        track.writeByte ((char) delta); // deltas below 128 are one byte
        for (int b : bytes)
            track.writeByte ((char) b);
    };
    for (int i = 0; i < 128; ++i)
    {
        event (0, { 0x91, 28 + (seed + i * 5) % 24, 100 });
        event (0, { 0x99, 36, 110 });
        event (48, { 0x81, 28 + (seed + i * 5) % 24, 0 });
        event (0, { 0x89, 36, 0 });
    }
    event (0, { 0xff, 0x2f, 0 });
    return oneTrackFile (track);
}

juce::var libraryOf (int items, int parts = 1)
{
    juce::Array<juce::var> list;
    for (int i = 0; i < items; ++i)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("id", juce::String::toHexString (juce::Random (i).nextInt64()).paddedLeft ('0', 64));
        item->setProperty ("name", "Bassline " + juce::String (i) + ".mid");
        item->setProperty ("path", "/home/user/Music/Packs/Pack " + juce::String (i / 100) + "/Bassline " + juce::String (i) + ".mid");
        item->setProperty ("added", 1767225600000.0 + i);
        item->setProperty ("genre", "house");
        item->setProperty ("rights", "owned");
        item->setProperty ("status", "ok");
        juce::Array<juce::var> clips;
        for (int c = 0; c < parts; ++c)
        {
            juce::Array<juce::var> notes;
            for (int n = 0; n < 32; ++n)
            {
                auto* note = new juce::DynamicObject();
                note->setProperty ("s", n * 4);
                note->setProperty ("l", 2);
                note->setProperty ("m", 36 + (n + c) % 12);
                note->setProperty ("v", parts > 1 ? (double) ((n * 7 + c) % 100) / 100.0 : 0.8);
                notes.add (juce::var (note));
            }
            auto* clip = new juce::DynamicObject();
            clip->setProperty ("part", parts > 1 ? "bars " + juce::String (c * 8 + 1) + "-" + juce::String (c * 8 + 8) : juce::String());
            clip->setProperty ("bars", 8);
            clip->setProperty ("notes", notes);
            clips.add (juce::var (clip));
        }
        item->setProperty ("clips", clips);
        list.add (juce::var (item));
    }
    auto* doc = new juce::DynamicObject();
    doc->setProperty ("schema", 1);
    doc->setProperty ("items", list);
    return juce::var (doc);
}

// What JUCE's web view does with a native message on the message thread before it
// leaves: the whole object as JSON, escaped into a script call.
void emitAsTheWebViewDoes (const juce::String& type, juce::DynamicObject::Ptr o)
{
    o->setProperty ("type", type);
    const auto text = juce::JSON::toString (juce::var (o.get()), true);
    const auto script = "window.__JUCE__.backend.emitByBackend(\"twState\", " + text.replace ("\\", "\\\\").replace ("'", "\\'").quoted ('\'') + ");";
    juce::ignoreUnused (script.length());
}

/** The bridge with its calls to the message thread run here, each one timed. */
struct Window
{
    explicit Window (const juce::File& folder)
    {
        tw::LibraryBridge::Services s;
        s.send = emitAsTheWebViewDoes;
        s.toast = [] (const juce::String&) {};
        s.knowledgeFolder = [folder] { return folder; };
        s.chooserStart = [folder] { return folder; };
        s.post = [this] (std::function<void()> call) {
            const std::lock_guard<std::mutex> guard (mutex);
            posted.push_back (std::move (call));
        };
        bridge = std::make_unique<tw::LibraryBridge> (s);
    }
    /** Runs posted calls until the bridge is idle; the longest one in seconds. */
    double settle()
    {
        double longest = 0.0;
        for (;;)
        {
            std::function<void()> call;
            {
                const std::lock_guard<std::mutex> guard (mutex);
                if (! posted.empty())
                {
                    call = std::move (posted.front());
                    posted.pop_front();
                }
            }
            if (call)
            {
                const auto t0 = std::chrono::steady_clock::now();
                call();
                longest = std::max (longest, secondsSince (t0));
                continue;
            }
            if (bridge->idle())
                return longest;
            juce::Thread::sleep (1);
        }
    }
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    std::unique_ptr<tw::LibraryBridge> bridge;
};

void line (const char* what, const twbench::Runs& r, const char* unit, double scale, const char* aim)
{
    std::printf ("%-44s %9.1f %s min  %9.1f %s median   %s\n", what, r.min * scale, unit, r.median * scale, unit, aim);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto root = juce::File::createTempFile ("tw-library-bench");
    root.createDirectory();

    const auto folder = root.getChildFile ("MIDI");
    folder.createDirectory();
    for (int i = 0; i < 2000; ++i)
    {
        const auto bytes = smallMidi (i);
        folder.getChildFile ("f" + juce::String (i) + ".mid").replaceWithData (bytes.getData(), bytes.getSize());
    }
    const auto importRuns = twbench::timeRuns ([&] {
        tw::ImportJob job ({}, folder, true);
        job.runJob();
    });
    std::printf ("%-44s %9.0f files/s min-time  %9.0f files/s median   (2,000 small files; aim: none, off the message thread)\n",
                 "library import, read on the import thread", 2000.0 / importRuns.min, 2000.0 / importRuns.median);

    // A track at the page's largest file: 130,000 notes read by the library's reader.
    {
        juce::MemoryOutputStream track;
        for (int i = 0; i < 130000; ++i)
        {
            track.writeByte (0);
            track.writeByte ((char) 0x90);
            track.writeByte ((char) (28 + i % 12));
            track.writeByte (100);
            track.writeByte (24);
            track.writeByte ((char) 0x80);
            track.writeByte ((char) (28 + i % 12));
            track.writeByte (0);
        }
        const auto bytes = oneTrackFile (track);
        line ("library reader, a 130,000-note track", twbench::timeRuns ([&] { tw::LibraryService::readMidiData (bytes, "big.mid", "/big.mid"); }),
              "ms", 1000.0, "(aim: linear in the file; off the message thread)");
    }

    const tw::KnowledgeStore store (root.getChildFile ("Knowledge"));
    const auto doc = libraryOf (2000);
    line ("library save, 2,000 one-part items", twbench::timeRuns ([&] {
        int newRev = 0;
        juce::var current;
        juce::String error;
        store.saveChecked ("library", doc, -1, newRev, current, error);
    }), "ms", 1000.0, "(aim: none; on the store thread)");

    // The page's library of 2,000 files of 12 parts, saved as the page sends it: its JSON
    // text in pieces, each read by the web view and handed to the bridge on the message thread.
    const auto big = tw::oneLineJson (libraryOf (2000, 12));
    std::printf ("%-44s %9.1f MB\n", "the page's library of 2,000 files x 12 parts", (double) big.size() / 1.0e6);
    constexpr size_t pageChars = 262144; // the page's piece (its text is ASCII here)
    std::vector<double> worstSave, storeSave, worstLoad, storeLoad, worstTick;
    Window window (root.getChildFile ("Page"));
    int rev = 0;
    for (int run = 0; run < twbench::kRuns; ++run)
    {
        double worst = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < big.size(); at += pageChars)
        {
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("type", "librarySave");
            payload->setProperty ("key", "library");
            payload->setProperty ("baseRev", rev);
            payload->setProperty ("text", juce::String::fromUTF8 (big.data() + at, (int) std::min (pageChars, big.size() - at)));
            if (at == 0)
                payload->setProperty ("start", true);
            if (at + pageChars < big.size())
                payload->setProperty ("more", true);
            auto* event = new juce::DynamicObject();
            event->setProperty ("eventId", "tw");
            event->setProperty ("payload", juce::var (payload));
            const auto wire = juce::JSON::toString (juce::var (event), true);
            const auto t1 = std::chrono::steady_clock::now();
            const auto message = juce::JSON::fromString (wire); // the web view's reading of it
            window.bridge->handle (message["payload"]);
            worst = std::max (worst, secondsSince (t1));
        }
        worst = std::max (worst, window.settle());
        storeSave.push_back (secondsSince (t0));
        worstSave.push_back (worst);
        rev = tw::KnowledgeStore::revisionOf (tw::KnowledgeStore (root.getChildFile ("Page")).load ("library"));

        const auto t2 = std::chrono::steady_clock::now();
        window.bridge->handle (juce::JSON::parse (R"({"type":"libraryLoad"})"));
        worstLoad.push_back (window.settle());
        storeLoad.push_back (secondsSince (t2));
    }
    line ("library save: longest message-thread turn", twbench::summarise (worstSave), "ms", 1000.0, "(aim: <= 100 ms)");
    line ("library save: whole save, pieces to answer", twbench::summarise (storeSave), "ms", 1000.0, "(aim: none; the window stays free)");
    line ("library load: longest message-thread turn", twbench::summarise (worstLoad), "ms", 1000.0, "(aim: <= 100 ms)");
    line ("library load: whole load, asked to answered", twbench::summarise (storeLoad), "ms", 1000.0, "(aim: none; the window stays free)");

    // An import handed over: each timer tick's batch, written out as the web view writes it.
    for (int run = 0; run < twbench::kRuns; ++run)
    {
        Window importing (root.getChildFile ("Page"));
        importing.bridge->startImport ({}, folder, true);
        double worst = 0.0;
        while (importing.bridge->hasImport() || ! importing.bridge->idle())
        {
            const auto t0 = std::chrono::steady_clock::now();
            importing.bridge->tick();
            worst = std::max ({ worst, secondsSince (t0), importing.settle() });
            juce::Thread::sleep (1);
        }
        worstTick.push_back (worst);
    }
    line ("library import: longest message-thread turn", twbench::summarise (worstTick), "ms", 1000.0, "(aim: <= 100 ms)");
    root.deleteRecursively();
    return 0;
}
