#include <doctest/doctest.h>

#include "LibraryFixtures.h"
#include "TempFolder.h"
#include "library/ImportJob.h"

namespace
{
juce::MemoryBlock tinyMidi (int key)
{
    twtest::Smf smf;
    smf.format = 0;
    auto& t = smf.track();
    twtest::Smf::event (t, 0, { 0x91, key, 100 });
    twtest::Smf::event (t, 96, { 0x81, key, 0 });
    return smf.bytes();
}

juce::StringArray namesRead (tw::ImportJob& job)
{
    juce::StringArray names;
    for (const auto& item : job.take().items)
        names.add (item["name"].toString());
    names.sort (true);
    return names;
}
} // namespace

TEST_CASE ("import job: which files of a folder are read")
{
    twtest::TempFolder tmp;
    const auto bytes = tinyMidi (40);
    for (const char* path : { "a.mid", "B.MID", "c.Midi", "notes.txt", "mid", "sub/d.mid", "sub/deeper/e.MIDI" })
    {
        const auto f = tmp.root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (bytes.getData(), bytes.getSize());
    }
    struct Case
    {
        bool recursive;
        const char* names;
    };
    for (const auto& c : { Case { false, "a.mid,B.MID,c.Midi" }, Case { true, "a.mid,B.MID,c.Midi,d.mid,e.MIDI" } })
    {
        CAPTURE (c.recursive);
        tw::ImportJob job ({}, tmp.root, c.recursive);
        CHECK (job.runJob() == juce::ThreadPoolJob::jobHasFinished);
        CHECK (job.finished.load());
        CHECK (job.total.load() == job.done.load());
        CHECK (namesRead (job).joinIntoString (",") == c.names);
    }
    tw::ImportJob gone ({}, tmp.root.getChildFile ("missing"), true);
    gone.runJob();
    const auto b = gone.take();
    CHECK ((b.total == 0 && b.done == 0 && b.finished && b.items.isEmpty()));
}

TEST_CASE ("import job: 12,000 files in a folder: 10,000 are read, and it says so")
{
    twtest::TempFolder tmp;
    const auto bytes = tinyMidi (41);
    for (int i = 0; i < 12000; ++i)
        tmp.root.getChildFile ("f" + juce::String (i) + ".mid").replaceWithData (bytes.getData(), bytes.getSize());
    tw::ImportJob job ({}, tmp.root, true);
    job.runJob();
    const auto b = job.take();
    CHECK (b.total == 10000);
    CHECK (b.done == 10000);
    CHECK (b.items.size() == 10000);
    CHECK (b.note == "Stopped at 10,000 files.");
    CHECK (b.items[9999]["tracks"][0]["channel"] == juce::var (2));
}

TEST_CASE ("import job: chosen files, one not a MIDI file, and a cancel before it runs")
{
    twtest::TempFolder tmp;
    const auto bytes = tinyMidi (42);
    const auto good = tmp.root.getChildFile ("good.mid"), text = tmp.root.getChildFile ("text.mid");
    good.replaceWithData (bytes.getData(), bytes.getSize());
    text.replaceWithText ("hello");
    tw::ImportJob job ({ good, text }, {}, false);
    job.runJob();
    const auto b = job.take();
    REQUIRE (b.items.size() == 2);
    CHECK (b.items[0]["tracks"].size() == 1);
    CHECK (b.items[1]["error"] == juce::var ("Not a standard MIDI file."));
    CHECK (job.take().items.isEmpty()); // taken once

    tw::ImportJob stopped ({ good, text }, {}, false);
    stopped.cancel();
    stopped.runJob();
    const auto s = stopped.take();
    CHECK ((s.finished && s.cancelled && s.done == 0 && s.items.isEmpty()));
}
