/*
 * Follows a dropped file from its upload to its place on disk. Most cases call the naming, storing
 * and checking functions directly, and those that store files do so in a TempFolder of their own,
 * so a taken name comes from the case itself. The last case goes the whole way: dropBegin,
 * dropChunk and dropEnd are sent to an EditorCore in that order, a tick follows, and the import is
 * read from what the host recorded. Storing and loading are separate steps, so a file can be
 * stored and still be refused as a stem.
 */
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
// MemoryBlock copies the bytes, so the result doesn't depend on the vector staying alive.
juce::MemoryBlock block (const std::vector<uint8_t>& b) { return { b.data(), b.size() }; }
// strlen leaves out the terminating zero, so the stored file holds just the visible characters.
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
        // The folder is worked out from the stored name, so a nameless drop lands in Stems through
        // its fallback "Dropped file.wav".
        CHECK (tw::droppedFileFolder (juce::File ("/m"), stored) == juce::File ("/m").getChildFile (c.folder));
    }
}

TEST_CASE ("dropped files: stored as new files, never over an earlier one")
{
    twtest::TempFolder t;
    const auto first = tw::storeDroppedFile ("Groove.MID", text ("one"), t.root);
    // The contents must differ here: the same bytes under the same name would give back the first
    // file instead of a numbered one.
    const auto second = tw::storeDroppedFile ("Groove.MID", text ("two"), t.root);
    CHECK (first.error.isEmpty());
    CHECK (first.midi);
    CHECK (first.file == t.root.getChildFile ("MIDI/Imported/Groove.MID"));
    CHECK (second.file == t.root.getChildFile ("MIDI/Imported/Groove(2).MID"));
    CHECK (first.file.loadFileAsString() == "one");
    CHECK (second.file.loadFileAsString() == "two");

    // Storing goes by the name and doesn't inspect the bytes, so this short text is accepted as a
    // .wav.
    const auto unnamed = tw::storeDroppedFile ("", text ("riff"), t.root);
    CHECK_FALSE (unnamed.midi);
    CHECK (unnamed.file == t.root.getChildFile ("Stems/Dropped file.wav"));
}

TEST_CASE ("dropped files: a dropped name is a file name in its folder, never a path, and fits the file system")
{
    twtest::TempFolder t;
    juce::String longName;
    for (int i = 0; i < 100; ++i)
        longName += juce::String::fromUTF8 ("\xe9\x9f\xb3"); // 100 CJK characters, 300 bytes
    struct Case
    {
        juce::String dropped, folder, stored;
    };
    const Case cases[] = { { "~nobody", "Stems", "~nobody" }, // JUCE would write it in that user's home
                           { "~x.wav", "Stems", "~x.wav" },
                           { "~x.mid", "MIDI/Imported", "~x.mid" },
                           { "../../x.wav", "Stems", "....x.wav" } };
    // Slashes are dropped and dots kept, so "../../x.wav" collapses into the single name
    // "....x.wav" inside Stems.
    for (const auto& c : cases)
    {
        CAPTURE (c.dropped);
        const auto r = tw::storeDroppedFile (c.dropped, text ("riff"), t.root);
        CHECK (r.error.isEmpty());
        // The expected path is joined as text because getChildFile takes a name starting with "~"
        // for an absolute path and would leave the folder.
        CHECK (r.file == t.root.getChildFile (c.folder).getFullPathName() + "/" + c.stored);
        CHECK (r.file.loadFileAsString() == "riff");
    }
    // A long name is cut by the bytes the file system counts, keeping its extension, and a
    // second file of that name still fits with its number.
    const auto a = tw::storeDroppedFile (longName + ".wav", text ("one"), t.root);
    // The number has to fit as well. At 3 bytes a character, 79 characters and ".wav" make 241
    // bytes, but with "(2).wav" there is room for just 78.
    const auto b = tw::storeDroppedFile (longName + ".wav", text ("two"), t.root);
    REQUIRE (a.error.isEmpty());
    REQUIRE (b.error.isEmpty());
    for (const auto& f : { a.file, b.file })
    {
        CHECK (f.getParentDirectory() == t.root.getChildFile ("Stems"));
        CHECK (f.getFileName().getNumBytesAsUTF8() <= 241);
        CHECK (f.getFileName().endsWith (".wav"));
    }
    CHECK (b.file.getFileName().endsWith ("(2).wav"));
    CHECK (b.file.loadFileAsString() == "two");
}

TEST_CASE ("dropped files: the same file dropped again is the one stored before")
{
    twtest::TempFolder t;
    const auto first = tw::storeDroppedFile ("bass.wav", text ("take one"), t.root);
    const auto again = tw::storeDroppedFile ("bass.wav", text ("take one"), t.root);
    const auto other = tw::storeDroppedFile ("bass.wav", text ("take two"), t.root);
    // A repeat is compared with the numbered files too, not just with the plain name: "take two"
    // matches bass(2).wav, so no bass(3).wav appears. Four stores leave two files.
    const auto otherAgain = tw::storeDroppedFile ("bass.wav", text ("take two"), t.root);
    CHECK (again.file == first.file);
    CHECK (other.file == t.root.getChildFile ("Stems/bass(2).wav"));
    CHECK (otherAgain.file == other.file);
    CHECK (t.root.getChildFile ("Stems").getNumberOfChildFiles (juce::File::findFiles, "*") == 2);
    CHECK (first.file.loadFileAsString() == "take one");
}

TEST_CASE ("dropped files: a store that fails leaves nothing half-written and says where")
{
    twtest::TempFolder t;
    SUBCASE ("the folder can't be made")
    {
        // A plain file already called Stems keeps the folder of that name from being created.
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
        // The count above skips hidden files and this one includes them, so a leftover temporary
        // file with a hidden name is caught too.
        CHECK (t.root.getChildFile ("Stems").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0);
    }
}

TEST_CASE ("dropped files: the upload check")
{
    CHECK (tw::checkDrop ("a.mid", 999, 1000, false) == "Only part of a.mid arrived. Drag it in again.");
    CHECK (tw::checkDrop ("a.mid", 1000, 1000, false).isEmpty());
    // The numbers are the bytes that arrived and the bytes announced. A size of -1 means there is
    // nothing to compare with, so 5 bytes pass.
    CHECK (tw::checkDrop ("a.mid", 5, -1, false).isEmpty());
    // Matching counts are not enough: with the last argument set, 1000 of 1000 is still reported
    // as partial.
    CHECK (tw::checkDrop ("a.mid", 1000, 1000, true) == "Only part of a.mid arrived. Drag it in again.");
    CHECK (tw::checkDrop ("", 0, 0, false) == "the dropped file came through empty. Save it to disk first, then drag it in again.");
}

TEST_CASE ("dropped files: a MIDI drop through the editor becomes the page's import")
{
    twtest::TempFolder t;
    // Declared before the processor, so it is in place when p is built and is destroyed after p,
    // as locals go in reverse order.
    twtest::ScopedEnv music ("XDG_MUSIC_DIR", t.root.getFullPathName());
    TarnwellProcessor p;
    const auto bytes = twtest::smfFile ({ twtest::SmfTrack().name ("Bass").notes (1, { 36, 39 }, 96) });

    // Records what the core sends and gives fixed answers to the rest. emitToPage drops the
    // identifier and keeps the value, which is why the import is found below by the "type" inside
    // the payload.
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
    // The size announced is that of the raw bytes, not of the Base64 text in the chunk, which is
    // about a third longer.
    core.handleUi (msg ("{\"type\":\"dropBegin\",\"name\":\"Groove.MID\",\"size\":" + juce::String ((int) bytes.size()) + "}"));
    core.handleUi (msg ("{\"type\":\"dropChunk\",\"data\":\"" + juce::Base64::toBase64 (bytes.data(), bytes.size()) + "\"}"));
    core.handleUi (msg (R"({"type":"dropEnd"})"));
    // Clearing here leaves just what tick() emits, so the import must come from the tick and not
    // from the dropEnd message itself.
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

    // An audio drop is stored in Stems and handed to the stem loader, which says why a
    // file is no stem.
    const char wav[] = "RIFF";
    // Four bytes are passed by hand because the array also holds a terminating zero. The file
    // stays in Stems although the loader can't read it, and the reason arrives as a toast.
    p.saveDroppedFile ("bass.wav", juce::MemoryBlock (wav, 4));
    CHECK (TarnwellProcessor::musicFolder().getChildFile ("Stems/bass.wav").existsAsFile());
    CHECK (p.popToast() == "Couldn't read bass.wav. Try WAV, AIFF, MP3 or M4A.");
}
