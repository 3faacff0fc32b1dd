#include <doctest/doctest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#include "io/ExportFiles.h"
#include "io/ExportItemVar.h"
#include "io/MidiWriter.h"
#include "processor/TarnwellProcessor.h"
#include "ScopedEnv.h"
#include "SmallDisk.h"
#include "TempFolder.h"

namespace
{
juce::var json (const juce::String& text) { return juce::JSON::parse (text); }

using TempTree = twtest::TempFolder;

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

} // namespace

TEST_CASE ("export files: where a line is written")
{
    TempTree t;
    const auto midi = t.root.getChildFile ("Music/MIDI");
    const auto folder = t.root.getChildFile ("Out");
    folder.createDirectory();

    // A folder: the line's name there, numbered when taken.
    CHECK (tw::exportTarget (folder, "Tarnwell line", ".mid", midi) == folder.getChildFile ("Tarnwell line.mid"));
    folder.getChildFile ("Tarnwell line.mid").replaceWithText ("x");
    CHECK (tw::exportTarget (folder, "Tarnwell line", ".mid", midi) == folder.getChildFile ("Tarnwell line(2).mid"));
    // A folder that happens to be called like a file of that name counts as taken too.
    folder.getChildFile ("Tarnwell line(2).mid").createDirectory();
    CHECK (tw::exportTarget (folder, "Tarnwell line", ".mid", midi) == folder.getChildFile ("Tarnwell line(3).mid"));

    // A path with the extension, in any case, is used exactly, even when it exists.
    const auto exact = folder.getChildFile ("Take.MID");
    CHECK (tw::exportTarget (exact, "Tarnwell line", ".mid", midi) == exact);

    // Anything else: the MIDI folder, made when missing.
    CHECK_FALSE (midi.exists());
    CHECK (tw::exportTarget (t.root.getChildFile ("nowhere"), "Tarnwell a/b", ".wav", midi) == midi.getChildFile ("Tarnwell ab.wav"));
    CHECK (midi.isDirectory());
}

TEST_CASE ("export files: the written file is whole and replaces the old one only on success")
{
    TempTree t;
    const auto item = json (R"({"name":"Tarnwell groove","bars":1,"swing":0.5,"notes":[{"s":1,"l":1,"m":40},{"s":2,"l":1,"m":43,"v":0}]})");
    juce::String error;
    const auto f = tw::writeMidiFile (item, t.root, t.root, 120.0, error);
    REQUIRE (f == t.root.getChildFile ("Tarnwell groove.mid"));
    CHECK (error.isEmpty());

    // The same bytes JUCE's own MIDI file writer gives for the same events.
    juce::MidiMessageSequence seq;
    for (const auto& e : vt::midiEvents (tw::exportItemFromVar (item), 120.0))
        seq.addEvent (juce::MidiMessage (e.bytes.data(), (int) e.bytes.size(), e.tick));
    seq.addEvent (juce::MidiMessage::endOfTrack(), 1920.0);
    juce::MidiFile mf;
    mf.setTicksPerQuarterNote (480);
    mf.addTrack (seq);
    juce::MemoryOutputStream juceBytes;
    REQUIRE (mf.writeTo (juceBytes, 1));
    CHECK (bytesOf (f) == juceBytes.getMemoryBlock());

    // Only the written file is left: no temporary file beside it.
    CHECK (t.root.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size() == 1);

    // Nothing to write: nothing written.
    error.clear();
    const auto empty = tw::writeMidiFile (json (R"({"name":"Tarnwell e","notes":[]})"), t.root, t.root, 120.0, error);
    CHECK (empty == juce::File());
    CHECK (error == "That line is empty.");
    CHECK_FALSE (t.root.getChildFile ("Tarnwell e.mid").exists());
    CHECK (tw::writeMidiFile (json (R"({"name":"Tarnwell e"})"), t.root, t.root, 120.0, error) == juce::File());
}

TEST_CASE ("export files: a failed write is a failure")
{
    TempTree t;
    const auto item = json (R"({"notes":[{"s":0,"l":1,"m":40}]})");
    const auto blocker = t.root.getChildFile ("file");
    blocker.replaceWithText ("x");
    const auto target = blocker.getChildFile ("x.mid");
    juce::String error;
    CHECK (tw::writeMidiFile (item, target, t.root, 120.0, error) == juce::File());
    CHECK (error == "Couldn't write " + target.getFullPathName());

    // A full disk shows only when the buffer is flushed: that too must fail.
    const juce::File full ("/dev/full");
    if (full.exists())
    {
        juce::FileOutputStream out (full, 16384);
        REQUIRE (out.openedOk());
        const char data[100] = {};
        CHECK_FALSE (tw::writeAndFlush (out, data, sizeof (data)));
    }

    // A good write replaces the file, and no temporary file stays beside it.
    const auto good = t.root.getChildFile ("other.mid");
    good.replaceWithText ("old");
    CHECK (tw::replaceFileWithData (good, "abc", 3, 16384));
    CHECK (good.loadFileAsString() == "abc");
}

TEST_CASE ("export files: a disk that fills up part-way is a failure and the old file stays")
{
    TempTree t;
    const auto existing = t.root.getChildFile ("keep.mid");
    existing.replaceWithText ("keep me");
    const std::vector<char> data (5000, 'x');

    struct Case
    {
        const char* what;
        int bufferSize; // above the data: the short write happens while the buffer is flushed
    };
    for (const auto c : { Case { "buffered", 16384 }, Case { "written at once", 1024 } })
    {
        CAPTURE (c.what);
        bool ok = true;
        {
            const twtest::SmallDisk disk (1000);
            REQUIRE (disk.ok);
            ok = tw::replaceFileWithData (existing, data.data(), data.size(), c.bufferSize);
        }
        CHECK_FALSE (ok);
        CHECK (existing.loadFileAsString() == "keep me");
        // Nothing half-written is left beside it.
        CHECK (t.root.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size() == 1);
    }
}

TEST_CASE ("export files: reading the page's export item")
{
    const auto item = tw::exportItemFromVar (json (R"({
        "swing": 0.3, "push": 5, "bars": 2,
        "notes": [ {"s": 1.5, "l": 0.5, "m": 41.9, "v": 0.5, "sl": true, "nd": -0.25, "ti": 1},
                   {"m": 1e300, "ti": true, "v": 1e300},
                   {"m": -3, "ti": 2, "sl": 0},
                   7 ]})"));
    CHECK (item.name == "Tarnwell line");
    CHECK (item.swing == doctest::Approx (0.3));
    CHECK (item.push == doctest::Approx (5));
    CHECK (item.bars == 2);
    REQUIRE (item.notes.size() == 4);
    const auto& a = item.notes[0];
    CHECK (a.s == 1.5);
    CHECK (a.l == 0.5);
    CHECK (a.m == 41);
    CHECK (a.v == 0.5f);
    CHECK (a.sl);
    CHECK (a.nd == -0.25);
    CHECK (a.ti);
    CHECK (item.notes[1].ti);
    CHECK (item.notes[1].v == 10.0f); // held in range before the writer clamps it to 127
    CHECK_FALSE (item.notes[2].ti);
    CHECK_FALSE (item.notes[2].sl);
    // A note that is not an object reads as all defaults; the writer clamps what it must.
    CHECK (item.notes[3].v == 0.85f);
    CHECK (item.notes[3].m == 0);

    const auto ev = vt::midiEvents (item, 120.0);
    int velocityOfHuge = -1, keyOfHuge = -1;
    for (const auto& e : ev)
        if (e.bytes[0] == 0x90 && e.bytes[1] == 127)
            keyOfHuge = e.bytes[1], velocityOfHuge = e.bytes[2];
    CHECK (keyOfHuge == 127);
    CHECK (velocityOfHuge == 127);

    CHECK (tw::exportItemName (json (R"({"name":"Tarnwell B"})")) == "Tarnwell B");
    CHECK (tw::exportItemName (json ("{}")) == "Tarnwell line");
    CHECK (tw::exportItemFromVar (json (R"({"notes":"x"})")).notes.empty());
}

TEST_CASE ("export files: the processor writes at the host tempo into its MIDI folder")
{
    TempTree t;
    twtest::ScopedEnv music ("XDG_MUSIC_DIR", t.root.getFullPathName());
    TarnwellProcessor p;
    p.hostBpm = 128.0;
    juce::String error;
    const auto f = p.writeMidi (json (R"({"notes":[{"s":0,"l":1,"m":40}]})"), juce::File(), error);
    CHECK (f == TarnwellProcessor::midiFolder().getChildFile ("Tarnwell line.mid"));
    CHECK (f.getParentDirectory() == t.root.getChildFile ("Marrowby/Tarnwell/MIDI"));
    const auto mb = bytesOf (f);
    const uint8_t tempo[] = { 0xFF, 0x51, 0x03, 0x07, 0x27, 0x0E };
    CHECK (juce::String::toHexString (mb.getData(), (int) mb.getSize()).contains (juce::String::toHexString (tempo, 6)));
    CHECK (TarnwellProcessor::exportTarget (juce::File(), "Tarnwell line", ".wav")
           == TarnwellProcessor::midiFolder().getChildFile ("Tarnwell line.wav"));
}
