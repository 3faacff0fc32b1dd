// The Knowledge Library: a folder import of 2,000 small MIDI files (files per second,
// through the import job as the editor runs it), a save of a library document of 2,000
// items (ms per save: lock, check, durable write, backup, rename), and the page's own
// library of 2,000 files of 12 parts saved as the window receives it: the message text
// read as the web view reads it, then the bridge's save and answer.
#include "library/ImportJob.h"
#include "library/KnowledgeStore.h"
#include "library/LibraryBridge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
double secondsSince (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

// Two tracks of eight bars: a bass line on channel 2 and a kick on channel 10.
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

struct Figures
{
    std::vector<double> ms;
    void add (double seconds) { ms.push_back (seconds * 1000.0); }
    juce::String text()
    {
        std::sort (ms.begin(), ms.end());
        return juce::String (ms[ms.size() / 2], 1).paddedLeft (' ', 9) + " ms median, " + juce::String (ms.front(), 1) + " ms min, "
               + juce::String (ms.back(), 1) + " ms worst";
    }
};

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
} // namespace

int main()
{
    const auto root = juce::File::createTempFile ("tw-library-bench");
    root.createDirectory();

    const auto folder = root.getChildFile ("MIDI");
    folder.createDirectory();
    for (int i = 0; i < 2000; ++i)
    {
        const auto bytes = smallMidi (i);
        folder.getChildFile ("f" + juce::String (i) + ".mid").replaceWithData (bytes.getData(), bytes.getSize());
    }
    tw::ImportJob job ({}, folder, true);
    const auto t0 = std::chrono::steady_clock::now();
    job.runJob();
    const double importSeconds = secondsSince (t0);
    const auto read = job.take().items.size();
    std::printf ("%-34s %5d files  %9.0f files/s\n", "library import, small MIDI files", read, read / importSeconds);

    const tw::KnowledgeStore store (root.getChildFile ("Knowledge"));
    const auto doc = libraryOf (2000);
    const auto bytes = juce::JSON::toString (doc, true).getNumBytesAsUTF8();
    Figures save;
    for (int i = 0; i < 20; ++i)
    {
        int newRev = 0;
        juce::var current;
        juce::String error;
        const auto t1 = std::chrono::steady_clock::now();
        store.saveChecked ("library", doc, -1, newRev, current, error);
        save.add (secondsSince (t1));
    }
    std::printf ("%-34s %5d items  %s (%.1f MB)\n", "library save, one document", 2000, save.text().toRawUTF8(), (double) bytes / 1.0e6);

    // The page's library as its message arrives: 2,000 files of 12 parts.
    auto* message = new juce::DynamicObject();
    message->setProperty ("type", "librarySave");
    message->setProperty ("key", "library");
    message->setProperty ("data", libraryOf (2000, 12));
    message->setProperty ("baseRev", 0);
    const auto messageText = juce::JSON::toString (juce::var (message), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
    tw::LibraryBridge::Services services;
    int rev = 0;
    services.send = [&rev] (const juce::String& type, juce::DynamicObject::Ptr o) {
        rev = type == "librarySaved" ? (int) o->getProperty ("rev") : -1;
    };
    services.toast = [] (const juce::String&) {};
    services.knowledgeFolder = [&root] { return root.getChildFile ("Page"); };
    services.chooserStart = [&root] { return root; };
    tw::LibraryBridge bridge (services);
    Figures arrival, answer;
    for (int i = 0; i < 5; ++i)
    {
        const auto t1 = std::chrono::steady_clock::now();
        auto m = juce::JSON::parse (messageText);
        m.getDynamicObject()->setProperty ("baseRev", rev);
        arrival.add (secondsSince (t1));
        const auto t2 = std::chrono::steady_clock::now();
        bridge.handle (m);
        m = juce::var(); // the message goes when the web view's listener returns
        answer.add (secondsSince (t2));
    }
    std::printf ("%-34s %5d parts  %s (%.1f MB)\n", "library message, read as JUCE does", 24000, arrival.text().toRawUTF8(),
                 (double) messageText.getNumBytesAsUTF8() / 1.0e6);
    std::printf ("%-34s %5d parts  %s%s\n", "library message, save and answer", 24000, answer.text().toRawUTF8(),
                 rev > 0 ? "" : " (not saved)");
    root.deleteRecursively();
    return 0;
}
