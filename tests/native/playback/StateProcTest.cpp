/*
 * Checks how TarnwellProcessor saves and restores its state: the byte layout of a block, round
 * trips, absent parameters, refused blocks, random damage and stem paths that lead to no usable
 * file. Most cases take a block from saveOf, sometimes alter its bytes or XML, pass it to
 * setStateInformation and then compare parameters, page data or a fresh save. stateGen tells
 * whether a block was taken: it rises by one on a restore and stays put on a refusal. The last two
 * cases work as a pair and hand the block over through a file named by an environment variable.
 */
#include <doctest/doctest.h>

#include "ProcessorHarness.h"
#include "StateBlocks.h"

#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace
{
using twtest::blockOfXml;
using twtest::setParam;
using twtest::paramValueOf;
using twtest::saveOf;
using twtest::xmlTextOf;



/** A state with every part set: parameters, page texts, width and a line. */
void fill (TarnwellProcessor& p)
{
    // The round-trip and cross-build cases repeat these values as literals, so a change here must
    // be made there too. A fresh processor saves cut as 16, so 7.5 after a restore can only have
    // come from the block.
    setParam (p, "cut", 7.5f);
    setParam (p, "root", 3.0f);
    setParam (p, "keyLock", 1.0f);
    setParam (p, "varySeed", 77.0f);
    setParam (p, "duck", 0.4f);
    p.setPageText (TarnwellProcessor::PageText::skin, "moss");
    p.setPageText (TarnwellProcessor::PageText::cap, R"({"bars":4})");
    p.setPageText (TarnwellProcessor::PageText::studio, R"({"cards":[1,2,3]})");
    p.editorWidth = 1500;
    p.setPatternFromVar (juce::JSON::parse (R"({"bars":1,"swing":0.2,"notes":[{"step":0,"len":2,"m":40,"fixed":true,"lockSlide":0}]})"));
}
} // namespace

TEST_CASE ("state: the block's frame")
{
    TarnwellProcessor p;
    fill (p);
    const auto b = saveOf (p);
    // Nine bytes are the bare frame: four of magic, four of length and the closing zero. REQUIRE
    // ends the case here on a shorter block, because the reads below index fixed positions.
    REQUIRE (b.getSize() > 9);
    const auto* d = static_cast<const unsigned char*> (b.getData());
    CHECK (juce::String::fromUTF8 ((const char*) d, 4) == "VC2!");
    // The length is little-endian and put together byte by byte, so the host's byte order does not
    // matter: 2C 01 00 00 gives 44 + 256 = 300. Each byte is widened to unsigned before its shift,
    // which keeps a top byte of 0x80 or more out of the sign bit.
    const auto len = (juce::uint32) d[4] | ((juce::uint32) d[5] << 8) | ((juce::uint32) d[6] << 16) | ((juce::uint32) d[7] << 24);
    // The length counts the XML text alone, so a block of 309 bytes states 300.
    CHECK (len == b.getSize() - 9);
    CHECK (d[b.getSize() - 1] == 0);
    const auto xml = xmlTextOf (b);
    CHECK_FALSE (xml.containsChar ('\n'));
    CHECK (xml.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <Tarnwell )"));
    // The properties in their order, then the parameters.
    int last = -1;
    // One comparison proves both presence and order. indexOf gives -1 for a missing key, which is
    // not above last even for the first key, where last is -1 as well. The version is spelled out
    // in the list, so a new version string has to be entered here.
    for (auto* key : { "stemPath=", "stemName=", "stemIsDemo=", "analysis=", "cap=", "pattern=", "studio=", "skin=", "shape=",
                       "shapeName=", "w=", "version=\"1.5.12\"" })
    {
        const int at = xml.indexOf (key);
        CHECK_MESSAGE (at > last, key);
        last = at;
    }
    CHECK (xml.contains (R"(<PARAM id="cut")"));
    // With no analysis set the attribute is still written, holding the text null.
    CHECK (xml.contains (R"(analysis="null")"));
}

TEST_CASE ("state: a round trip restores everything and saves the identical block")
{
    TarnwellProcessor a;
    fill (a);
    const auto first = saveOf (a);
    TarnwellProcessor b;
    const int gen = b.stateGen;
    b.setStateInformation (first.getData(), (int) first.getSize());
    CHECK (b.stateGen == gen + 1);
    CHECK (paramValueOf (b, "cut") == doctest::Approx (7.5f));
    CHECK (paramValueOf (b, "root") == 3.0f);
    CHECK (paramValueOf (b, "keyLock") == 1.0f);
    CHECK (paramValueOf (b, "varySeed") == 77.0f);
    CHECK (b.pageText (TarnwellProcessor::PageText::skin) == "moss");
    CHECK (b.pageText (TarnwellProcessor::PageText::studio) == R"({"cards":[1,2,3]})");
    CHECK (b.editorWidth == 1500);
    CHECK (b.patternForPage()["swing"] == juce::var (0.2));
    CHECK (b.passNotesForPage().size() == 1);
    const auto second = saveOf (b);
    // The comparison covers every byte, so it also catches values not checked one by one above,
    // such as duck and the cap text. It needs saving to be deterministic: same order, same number
    // formatting.
    CHECK (second == first);

    // Across the builds: the tree type is the same, so the root name carries no build.
    CHECK (xmlTextOf (first).contains ("<Tarnwell "));
}

TEST_CASE ("state: parameters missing from an older block come back at their defaults")
{
    TarnwellProcessor a;
    const auto block = saveOf (a);
    auto xml = xmlTextOf (block);
    for (auto* id : { "detune", "depth", "phone", "mids", "duck" })
    {
        // The closing quote is part of the search text, so an id matches only as a whole and not
        // as the start of a longer one.
        const int at = xml.indexOf (juce::String ("<PARAM id=\"") + id + "\"");
        REQUIRE (at > 0);
        // Cuts from the start of the element through its "/>"; the + 2 skips those two characters.
        // This relies on each PARAM being a self-closing element.
        xml = xml.substring (0, at) + xml.substring (xml.indexOf (at, "/>") + 2);
    }
    TarnwellProcessor b;
    // Moves the parameters off their defaults first. A restore that merely skipped absent ids
    // would leave 0.9 here, and the check for 0 below would fail.
    for (auto* id : { "detune", "depth", "phone", "mids", "duck" })
        setParam (b, id, 0.9f);
    setParam (b, "cut", 3.0f);
    const auto older = blockOfXml (xml);
    b.setStateInformation (older.getData(), (int) older.getSize());
    for (auto* id : { "detune", "depth", "phone", "mids", "duck" })
        CHECK_MESSAGE (paramValueOf (b, id) == 0.0f, id);
    CHECK (paramValueOf (b, "cut") == doctest::Approx (16.0f)); // the block's own value
}

TEST_CASE ("state: foreign, corrupt and truncated blocks change nothing")
{
    TarnwellProcessor p;
    fill (p);
    const auto good = saveOf (p);
    const int gen = p.stateGen;

    // Two checks, because a refusal must be complete: the counter shows that no restore was
    // announced, and the fresh save shows that nothing was half applied. All calls share p, so
    // damage done by one block would also fail the calls after it.
    auto unchanged = [&] (const void* data, int size) {
        p.setStateInformation (data, size);
        CHECK (p.stateGen == gen);
        CHECK (saveOf (p) == good);
    };
    unchanged (nullptr, 0);
    // Eight bytes hold the magic and the length but no text at all.
    unchanged (good.getData(), 8);
    // The header still states the full length, so it promises more bytes than the size passed in.
    unchanged (good.getData(), (int) good.getSize() / 2); // truncated XML
    auto other = blockOfXml (R"(<?xml version="1.0"?> <SomethingElse a="1"/>)");
    unchanged (other.getData(), (int) other.getSize());
    // MemoryBlock copies its bytes, so good stays intact for the comparisons. Bytes 4 to 7 are the
    // length: the block now claims an empty text although the XML still follows.
    auto zeroLength = good;
    static_cast<char*> (zeroLength.getData())[4] = 0;
    static_cast<char*> (zeroLength.getData())[5] = 0;
    static_cast<char*> (zeroLength.getData())[6] = 0;
    static_cast<char*> (zeroLength.getData())[7] = 0;
    unchanged (zeroLength.getData(), (int) zeroLength.getSize());
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    unchanged (wrongMagic.getData(), (int) wrongMagic.getSize());

    // The root name is compared without regard to case.
    auto lower = blockOfXml (xmlTextOf (good).replace ("<Tarnwell ", "<tarnwell ").replace ("</Tarnwell>", "</tarnwell>"));
    p.setStateInformation (lower.getData(), (int) lower.getSize());
    // Exactly one step above the value read at the start, so none of the refused blocks before it
    // moved the counter.
    CHECK (p.stateGen == gen + 1);
    CHECK (saveOf (p) == good);
}

TEST_CASE ("state: thousands of mutated blocks never crash")
{
    TarnwellProcessor src;
    fill (src);
    const auto good = saveOf (src);
    // The fixed seed gives the same edits on every run, so a crash can be repeated. Plain
    // remainders are used because the standard fixes the output of mt19937 but not that of its
    // distributions.
    std::mt19937 rng (5);
    TarnwellProcessor p;
    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock m (good);
        auto* d = static_cast<unsigned char*> (m.getData());
        const int edits = 1 + (int) (rng() % 8);
        for (int e = 0; e < edits; ++e)
        {
            const auto at = rng() % m.getSize();
            switch (rng() % 3)
            {
                case 0: d[at] = (unsigned char) rng(); break;
                // The literal has exactly 16 characters, so the index never reaches its
                // terminator. The "0-9" in it is three separate characters, not a range. These are
                // the marks XML and JSON are built from, which disturb the parsers more than
                // random bytes do.
                case 1: d[at] = (unsigned char) "<>\"=&/ {}[]:,0-9"[rng() % 16]; break;
                default: d[at] ^= (unsigned char) (1u << (rng() % 8)); break;
            }
        }
        // About one block in four is also cut short, to anything from 0 to one byte less than its
        // full size.
        const int size = rng() % 4 == 0 ? (int) (rng() % m.getSize()) : (int) m.getSize();
        p.setStateInformation (m.getData(), size);
    }
    // Still a working instance.
    p.setStateInformation (good.getData(), (int) good.getSize());
    CHECK (saveOf (p) == good);
}

TEST_CASE ("state: a saved null line means no line at all")
{
    twtest::ProcessorHarness h (48000.0, 512);
    h.playHead.t.playing = true;
    h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":40}]})");
    h.run (4096);
    // Pins the mode before the restore, so that the 0 checked at the end is a real change and not
    // the starting value.
    REQUIRE (h.proc().playMode == 3);
    auto& p = h.proc();

    TarnwellProcessor empty;
    const auto none = saveOf (empty);
    REQUIRE (xmlTextOf (none).contains (R"(pattern="null")"));
    const int passGen = p.passGen;
    p.setStateInformation (none.getData(), (int) none.getSize());
    CHECK (p.patternForPage().isVoid());
    CHECK (p.passNotesForPage().empty());
    CHECK (p.passGen == passGen + 1);
    h.run (96000 * 2);
    CHECK (p.playMode == 0);
    // The play head is still set to playing during the long run, so a line that survived the
    // restore would have added more note-ons.
    CHECK (h.notesOf (vt::NoteEvent::on).size() == 1); // the one before the restore
    CHECK (p.lastNote == -1);
}

TEST_CASE ("state: the saved stem path is outside input")
{
    // createTempFile only picks an unused name and creates nothing, so a directory can be made
    // under it.
    const auto dir = juce::File::createTempFile ("tw-state");
    dir.createDirectory();
    const auto fifo = dir.getChildFile ("stem.wav");
    // A FIFO exists on disk, so a bare existence test would let it through. Opening one for
    // reading blocks until a writer appears, and this test would hang.
    REQUIRE (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0);
    const auto gone = dir.getChildFile ("gone.wav");

    struct Case
    {
        juce::File path;
        const char* name;
        juce::String wantName;
    };
    // The second case has an empty saved name, for which the file name of the path is shown
    // instead.
    const Case cases[] = {
        { fifo, "Bass take", "Bass take (file not found, A/B unavailable)" }, // a FIFO is never opened
        { gone, "", "gone.wav (file not found, A/B unavailable)" },
    };
    for (const auto& c : cases)
    {
        TarnwellProcessor src;
        const auto b = twtest::withProperties (saveOf (src), { { "stemPath", c.path.getFullPathName() },
                                                               { "stemName", c.name },
                                                               { "stemIsDemo", false },
                                                               { "analysis", R"({"notes":[]})" } });
        TarnwellProcessor p;
        p.setStateInformation (b.getData(), (int) b.getSize());
        CHECK (p.stemDisplayName() == c.wantName);
        // The path is kept although no file could be used.
        CHECK (p.stemFilePath() == c.path.getFullPathName());
        CHECK_FALSE (p.stemIsDemoStem());
        // Checked right after the call: the analysis comes from the block and needs neither a wait
        // nor a readable stem.
        CHECK (p.analysisState == 2);
        CHECK (p.analysisForPage().isObject());
    }
    dir.deleteRecursively();
}

// Run in pairs by the test list (tests/harness/CMakeLists.txt): one build saves, the other
// restores (TW_STATE_FILE). Skipped on their own.
TEST_SUITE ("cross-build" * doctest::skip())
{
    TEST_CASE ("state: save a block for the other build")
    {
        const char* path = std::getenv ("TW_STATE_FILE");
        REQUIRE_MESSAGE (path != nullptr, "TW_STATE_FILE names the block to write");
        TarnwellProcessor p;
        fill (p);
        // Set on top of fill; the restoring case below expects these three values too.
        setParam (p, "midiMode", 3.0f);
        setParam (p, "vary", 1.0f);
        setParam (p, "detune", 0.3f);
        const auto block = saveOf (p);
        REQUIRE (juce::File (path).replaceWithData (block.getData(), block.getSize()));
    }

    TEST_CASE ("state: restore a block the other build saved")
    {
        const char* path = std::getenv ("TW_STATE_FILE");
        REQUIRE_MESSAGE (path != nullptr, "TW_STATE_FILE names the block to read");
        juce::MemoryBlock block;
        REQUIRE (juce::File (path).loadFileAsData (block));
        TarnwellProcessor p;
        const int gen = p.stateGen;
        p.setStateInformation (block.getData(), (int) block.getSize());
        CHECK (p.stateGen == gen + 1);
        CHECK (paramValueOf (p, "cut") == doctest::Approx (7.5f));
        CHECK (paramValueOf (p, "root") == 3.0f);
        CHECK (paramValueOf (p, "midiMode") == 3.0f);
        CHECK (paramValueOf (p, "vary") == 1.0f);
        CHECK (paramValueOf (p, "detune") == doctest::Approx (0.3f));
        CHECK (p.pageText (TarnwellProcessor::PageText::skin) == "moss");
        CHECK (p.editorWidth == 1500);
        CHECK (p.passNotesForPage().size() == 1);
        CHECK (p.pageText (TarnwellProcessor::PageText::studio) == R"({"cards":[1,2,3]})");
        CHECK (p.pageText (TarnwellProcessor::PageText::cap) == R"({"bars":4})");
        // The space after the colon is how JUCE writes JSON, and 40 has to come back as an integer
        // for this text to match.
        CHECK (juce::JSON::toString (p.patternForPage(), true).contains (R"("m": 40)"));
        CHECK (p.patternForPage()["swing"] == juce::var (0.2));
        // Saved again here, it is the same block byte for byte.
        CHECK (saveOf (p) == block);
    }
}
