#include <doctest/doctest.h>

#include "editor/EditorCore.h"
#include "io/DroppedFiles.h"
#include "processor/TarnwellProcessor.h"
#include "FakeDesktop.h"
#include "ScopedEnv.h"
#include "SmallDisk.h"
#include "SmfBuilder.h"
#include "TempFolder.h"

namespace
{
juce::MemoryBlock block (const std::vector<uint8_t>& b) { return { b.data(), b.size() }; }
juce::MemoryBlock text (const char* t) { return { t, strlen (t) }; }
} // namespace

TEST_CASE ("dropped files: the stored name and its folder")
{
    struct Case
    {
        const char* dropped;
        const char* stored;
        const char* folder;
    };
    for (const auto c : { Case { "Groove.MID", "Groove.MID", "MIDI/Imported" }, Case { "walk.midi", "walk.midi", "MIDI/Imported" },
                          Case { "bass.wav", "bass.wav", "Stems" }, Case { "", "Dropped file.wav", "Stems" },
                          Case { ".", "Dropped file.wav", "Stems" }, Case { "..", "Dropped file.wav", "Stems" },
                          Case { "???.mid", "Dropped file.mid", "MIDI/Imported" }, Case { "a:b?.aif", "ab.aif", "Stems" },
                          Case { "mid", "mid", "Stems" } })
    {
        CAPTURE (c.dropped);
        const auto stored = tw::droppedFileName (c.dropped);
        CHECK (stored == c.stored);
        CHECK (tw::droppedFileFolder (juce::File ("/m"), stored) == juce::File ("/m").getChildFile (c.folder));
    }
}

TEST_CASE ("dropped files: stored as new files, never over an earlier one")
{
    twtest::TempFolder t;
    const auto first = tw::storeDroppedFile ("Groove.MID", text ("one"), t.root);
    const auto second = tw::storeDroppedFile ("Groove.MID", text ("two"), t.root);
    CHECK (first.error.isEmpty());
    CHECK (first.midi);
    CHECK (first.file == t.root.getChildFile ("MIDI/Imported/Groove.MID"));
    CHECK (second.file == t.root.getChildFile ("MIDI/Imported/Groove(2).MID"));
    CHECK (first.file.loadFileAsString() == "one");
    CHECK (second.file.loadFileAsString() == "two");

    const auto unnamed = tw::storeDroppedFile ("", text ("riff"), t.root);
    CHECK_FALSE (unnamed.midi);
    CHECK (unnamed.file == t.root.getChildFile ("Stems/Dropped file.wav"));
}

TEST_CASE ("dropped files: a store that fails leaves nothing half-written and says where")
{
    twtest::TempFolder t;
    SUBCASE ("the folder can't be made")
    {
        t.root.getChildFile ("Stems").replaceWithText ("in the way");
        const auto r = tw::storeDroppedFile ("bass.wav", text ("x"), t.root);
        CHECK (r.file == juce::File());
        CHECK (r.error == "Couldn't save the dropped file to " + t.root.getChildFile ("Stems").getFullPathName());
    }
    SUBCASE ("the disk fills up part-way")
    {
        t.root.getChildFile ("Stems").createDirectory();
        const std::vector<uint8_t> big (20000, 7);
        tw::StoredDrop r;
        {
            const twtest::SmallDisk disk (5000);
            REQUIRE (disk.ok);
            r = tw::storeDroppedFile ("bass.wav", block (big), t.root);
        }
        CHECK (r.error.startsWith ("Couldn't save the dropped file to "));
        CHECK (t.root.getChildFile ("Stems").getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*") == 0);
        CHECK (t.root.getChildFile ("Stems").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0);
    }
}

TEST_CASE ("dropped files: the upload check")
{
    CHECK (tw::checkDrop ("a.mid", 999, 1000, false) == "Only part of a.mid arrived. Drag it in again.");
    CHECK (tw::checkDrop ("a.mid", 1000, 1000, false).isEmpty());
    CHECK (tw::checkDrop ("a.mid", 5, -1, false).isEmpty());
    CHECK (tw::checkDrop ("a.mid", 1000, 1000, true) == "Only part of a.mid arrived. Drag it in again.");
    CHECK (tw::checkDrop ("", 0, 0, false) == "the dropped file came through empty. Save it to disk first, then drag it in again.");
}

TEST_CASE ("dropped files: a MIDI drop through the editor becomes the page's import")
{
    twtest::TempFolder t;
    twtest::ScopedEnv music ("XDG_MUSIC_DIR", t.root.getFullPathName());
    TarnwellProcessor p;
    const auto bytes = twtest::smfFile ({ twtest::SmfTrack().name ("Bass").notes (1, { 36, 39 }, 96) });

    struct Host : tw::EditorHost
    {
        juce::Array<juce::var> sent;
        bool pageVisible() const override { return true; }
        void emitToPage (const juce::Identifier&, const juce::var& v) override { sent.add (v); }
        int windowWidth() const override { return 1320; }
        void setWindowSize (int, int) override {}
        bool takeFirstClick() override { return false; }
        tw::Desktop& desktop() override { return fake; }
        twtest::FakeDesktop fake;
    } host;
    tw::EditorCore core (p, host);
    auto msg = [] (const juce::String& json) { return juce::JSON::parse (json); };
    core.handleUi (msg (R"({"type":"hello"})"));
    core.handleUi (msg ("{\"type\":\"dropBegin\",\"name\":\"Groove.MID\",\"size\":" + juce::String ((int) bytes.size()) + "}"));
    core.handleUi (msg ("{\"type\":\"dropChunk\",\"data\":\"" + juce::Base64::toBase64 (bytes.data(), bytes.size()) + "\"}"));
    core.handleUi (msg (R"({"type":"dropEnd"})"));
    host.sent.clear();
    core.tick();

    const auto stored = TarnwellProcessor::musicFolder().getChildFile ("MIDI/Imported/Groove.MID");
    CHECK (stored.getSize() == (juce::int64) bytes.size());
    juce::var import;
    for (const auto& v : host.sent)
        if (v["type"].toString() == "import")
            import = v["import"];
    REQUIRE (import.isObject());
    CHECK (import["name"].toString() == "Groove");
    CHECK (import["notes"].size() == 2);
    CHECK (import["notes"][1]["m"].toString() == "39");

    // An audio drop is stored in Stems and handed to the stem loader.
    const char wav[] = "RIFF";
    p.saveDroppedFile ("bass.wav", juce::MemoryBlock (wav, 4));
    CHECK (TarnwellProcessor::musicFolder().getChildFile ("Stems/bass.wav").existsAsFile());
    CHECK (p.popToast().contains ("bass.wav"));
}
