/*
 * Runs import jobs over temporary folders of small MIDI files and checks what they hand over. A
 * job reads a folder or a given list of files into items, and take() moves the waiting items out
 * along with the counts and flags. Most tests call runJob directly, so reading is over before they
 * take; the last one runs the job on a pool thread and takes while it reads.
 */
#include <doctest/doctest.h>

#include "LibraryFixtures.h"
#include "TempFolder.h"
#include "library/DocumentText.h"
#include "library/ImportJob.h"
#include "library/LibraryService.h"

namespace
{
juce::MemoryBlock tinyMidi (int key)
{
    // Status 0x91 is a note-on for channel index 1, which an item reports as channel 2; 0x81 ends
    // the note 96 ticks later.
    twtest::Smf smf;
    smf.format = 0;
    auto& t = smf.track();
    twtest::Smf::event (t, 0, { 0x91, key, 100 });
    twtest::Smf::event (t, 96, { 0x81, key, 0 });
    return smf.bytes();
}

juce::var itemOf (const tw::ImportJob::Read& r) { return juce::JSON::parse (juce::String (r.json)); }

juce::StringArray namesRead (tw::ImportJob& job)
{
    juce::StringArray names;
    for (const auto& item : job.take().items)
        names.add (itemOf (item)["name"].toString());
    // Sorted without regard to case, as the order of a folder's listing is not fixed; B.MID then
    // falls between a.mid and c.Midi.
    names.sort (true);
    return names;
}
} // namespace

TEST_CASE ("import job: which files of a folder are read")
{
    twtest::TempFolder tmp;
    const auto bytes = tinyMidi (40);
    // The same MIDI bytes go into each file, so the name alone decides. "mid" has no extension.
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
    CHECK ((b.total == 0 && b.done == 0 && b.finished && b.items.empty()));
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
    // The total is the capped number, not the 12,000 files present, so done can reach it.
    CHECK (b.total == 10000);
    CHECK (b.done == 10000);
    CHECK (b.items.size() == 10000);
    CHECK (b.note == "Stopped at 10,000 files.");
    CHECK (itemOf (b.items[9999])["tracks"][0]["channel"] == juce::var (2));
    CHECK (b.items[9999].path == tmp.root.getChildFile (itemOf (b.items[9999])["name"].toString()).getFullPathName());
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
    CHECK (itemOf (b.items[0])["tracks"].size() == 1);
    // A file that is not MIDI still gives an item, in its place in the list.
    CHECK (itemOf (b.items[1])["error"] == juce::var ("Not a standard MIDI file."));
    CHECK (job.take().items.empty()); // taken once

    tw::ImportJob stopped ({ good, text }, {}, false);
    stopped.cancel();
    stopped.runJob();
    const auto s = stopped.take();
    CHECK ((s.finished && s.cancelled && s.done == 0 && s.items.empty()));
}

TEST_CASE ("import job: batches are taken oldest first within their bounds, and reading waits for room")
{
    twtest::TempFolder tmp;
    juce::Array<juce::File> files;
    for (int i = 0; i < 40; ++i)
    {
        // Keys 30 to 69 and two-digit file numbers keep the items' JSON equally long, which the
        // byte limits below rely on.
        const auto bytes = tinyMidi (30 + i);
        files.add (tmp.root.getChildFile ("f" + juce::String (i).paddedLeft ('0', 2) + ".mid"));
        files.getLast().replaceWithData (bytes.getData(), bytes.getSize());
    }
    tw::ImportJob job (files, {}, false);
    const size_t one = tw::oneLineJson (tw::LibraryService::readMidi (files[0])).size(); // every item is as long
    job.setReadingWindow (5 * one);
    juce::ThreadPool pool (1);
    // false leaves ownership here: the job is on the stack, so the pool must let go of it before
    // the test ends.
    pool.addJob (&job, false);
    // The job stops reading while five files wait to be taken.
    while (job.done.load() < 5)
        juce::Thread::sleep (1);
    // Gives a job that ignored the window time to read a sixth file.
    juce::Thread::sleep (50);
    CHECK (job.done.load() == 5);
    CHECK_FALSE (job.finished.load());
    int taken = 0;
    juce::StringArray order;
    // finished alone is not enough, since items already read may still wait to be taken. The guard
    // bounds the wait.
    for (int guard = 0; guard < 100000 && ! (job.finished.load() && taken == 40); ++guard)
    {
        // The byte limit, two items, is met before the count limit of three.
        const auto b = job.take (3, 2 * one);
        CHECK (b.items.size() <= 2);
        // A batch's done counts items handed over, not files read: a first batch of two reports 2
        // though job.done already stands at 5.
        CHECK (b.done == taken + (int) b.items.size());
        for (const auto& r : b.items)
            order.add (juce::File (r.path).getFileName());
        taken += (int) b.items.size();
        juce::Thread::sleep (1);
    }
    pool.removeJob (&job, true, 5000);
    CHECK (taken == 40);
    juce::StringArray expected;
    for (const auto& f : files)
        expected.add (f.getFileName());
    CHECK (order == expected);
}
