/*
 * Checks the MIDI importer from scoring a part as the bass up to the processor handing the result
 * to the page. The tests build small MIDI files in memory, pass them through `read`, and unpack
 * the returned var with `notesOf` or `pitchesOf`. Two broader tests back up the fixed examples:
 * random damage to a valid file, and random DAW-style files whose notes must equal those of
 * `juceImport`, a second import built on JUCE's own reader. The random tests use fixed seeds, so a
 * failing round comes back on the next run.
 */
#include <doctest/doctest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <map>
#include <random>

#include "io/MidiImport.h"
#include "processor/TarnwellProcessor.h"
#include "FifoWatch.h"
#include "ScopedEnv.h"
#include "SmfBuilder.h"
#include "TempFolder.h"

using twtest::SmfTrack;
using twtest::smfFile;

namespace
{
// Error texts carry the file's name, so the default here is the "line.mid" that the expected
// messages start with.
tw::MidiImportResult read (const std::vector<uint8_t>& bytes, const juce::String& name = "line.mid")
{
    return tw::readMidiImport (bytes.data(), bytes.size(), name);
}

// One imported note: start and end in 16ths from the start of the bar that holds the first note, m
// the MIDI key, v the velocity as a fraction of 127.
struct N
{
    double start, end;
    int m;
    double v;
};

std::vector<N> notesOf (const tw::MidiImportResult& r)
{
    std::vector<N> out;
    // A refused file leaves `import` void, so there is no array to walk and the result is an empty
    // list.
    if (auto* a = r.import["notes"].getArray())
        for (const auto& n : *a)
            out.push_back ({ (double) n["start"], (double) n["end"], (int) n["m"], (double) n["v"] });
    return out;
}

std::vector<int> pitchesOf (const tw::MidiImportResult& r)
{
    std::vector<int> out;
    for (const auto& n : notesOf (r))
        out.push_back (n.m);
    return out;
}

// Onsets are passed apart from the pitches so that a case can describe chords: nine pitches on
// three onsets are three triads. A program of -1 means that none was set.
tw::ImportPart part (const char* name, int program, std::vector<int> pitches, int onsets)
{
    tw::ImportPart p;
    p.name = name;
    p.program = program;
    p.pitches.assign (pitches.begin(), pitches.end());
    p.onsetCount = onsets;
    return p;
}
} // namespace

TEST_CASE ("midi import: a drum word anywhere in a name says drums, but for the bass words that hold one")
{
    struct Case
    {
        const char* name;
        bool drums;
    };
    // The awkward pairs matter most here. "Custom" holds "tom" and counts as drums, while "Bottom"
    // holds it too and does not; "Phat Bass" is no drum part although "Phat" holds "hat", but the
    // second word of "Phat Hat" still makes it one.
    for (const auto c : { Case { "Drums", true }, Case { "Hi-Hat", true }, Case { "HiHat", true }, Case { "Hihat", true },
                          Case { "Percussion", true }, Case { "kick 2", true }, Case { "Tom fill", true }, Case { "Beats", true },
                          Case { "Claps", true }, Case { "Bass Drum", true }, Case { "BassDrum", true }, Case { "Kick Bass", true },
                          Case { "Snare Bass", true }, Case { "Custom", true }, Case { "Upbeat", true }, Case { "Phat Hat", true },
                          Case { "Bottom", false }, Case { "Bottom End", false }, Case { "BOTTOM", false }, Case { "Phat Bass", false },
                          Case { "PhatBass", false }, Case { "Bass", false }, Case { "", false }, Case { "Synth", false } })
    {
        CAPTURE (c.name);
        CHECK (tw::isDrumPartName (c.name) == c.drums);
    }
}

TEST_CASE ("midi import: how a part scores as the bass")
{
    const std::vector<int> mono (8, 40), chordal = { 40, 44, 47, 40, 44, 47, 40, 44, 47 };
    // Each note adds a ten-thousandth of a point, so among short parts the note count decides only
    // when everything else is equal.
    const double eight = 8 / 10000.0;
    struct Case
    {
        const char* what;
        tw::ImportPart p;
        double score;
    };
    // The sums are left unfolded to show their terms: 120 for a bass program, 80 for a bass name,
    // 35 for a median no higher than 52, and 25 for playing one note at a time. Above 52 the 35 is
    // lost and each semitone costs two points, so a median of 64 gives -2 * (64 - 52) = -24.
    const Case cases[] = {
        { "a bass program without a name", part ("", 33, mono, 8), 120 + 35 + 25 + eight },
        { "a track named Bass", part ("Bass", -1, mono, 8), 80 + 35 + 25 + eight },
        { "Bass Pad is not penalised for pad", part ("Bass Pad", -1, mono, 8), 80 + 35 + 25 + eight },
        { "a Pad is", part ("Warm Pad", -1, mono, 8), -60 + 35 + 25 + eight },
        { "a chordal part loses the one-note bonus", part ("Bass", -1, chordal, 3), 80 + 35 + 9 / 10000.0 },
        { "median E3 costs nothing", part ("", -1, std::vector<int> (8, 52), 8), 35 + 25 + eight },
        { "median 64 costs 24", part ("", -1, std::vector<int> (8, 64), 8), 25 - 24 + eight },
        // An even count takes the upper of the two middle pitches: 58, not 36.
        { "the upper median", part ("", -1, { 58, 36, 58, 36 }, 4), 25 - 12 + 4 / 10000.0 },
        { "one note", part ("", -1, { 40 }, 1), 35 + 25 + 1 / 10000.0 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        CHECK (tw::bassPartScore (c.p) == doctest::Approx (c.score));
    }
}

TEST_CASE ("midi import: the likeliest bass part is chosen")
{
    SUBCASE ("a Bass track on channel 1 beats a Piano track with more notes")
    {
        SmfTrack meta, bass, piano;
        bass.name ("Bass").notes (1, { 36, 38 }, 96);
        piano.name ("Piano").notes (2, { 60, 62, 64, 65, 67, 69 }, 48);
        CHECK (pitchesOf (read (smfFile ({ meta, bass, piano }))) == std::vector<int> { 36, 38 });
    }
    SUBCASE ("program 33 without a name wins over an unnamed part")
    {
        // Both parts earn 35 for register and 25 for single notes, so the 120 for program 33
        // outweighs the other part's extra note.
        SmfTrack a, b;
        a.notes (1, { 40, 41, 42 }, 96);
        b.program (3, 33).notes (3, { 45, 46 }, 96);
        CHECK (pitchesOf (read (smfFile ({ a, b }))) == std::vector<int> { 45, 46 });
    }
    SUBCASE ("the register takes the upper median of an even count")
    {
        // Upper median 58 scores 13; the steady part 56. With the lower median (36) the
        // first part would score 60 and win.
        SmfTrack a, b;
        a.notes (1, { 36, 58, 36, 58 }, 96);
        b.notes (2, { 54, 54, 54, 54 }, 96);
        CHECK (pitchesOf (read (smfFile ({ a, b }))) == std::vector<int> { 54, 54, 54, 54 });
    }
    SUBCASE ("a drum-named part on another channel than 10 loses to the bass part")
    {
        for (const char* drumName : { "Hihat", "Bass Drum", "Kick Bass" })
        {
            CAPTURE (drumName);
            SmfTrack drums, bass;
            // Program 33 and the larger number of notes both speak for this part, so its name has
            // to be what rules it out. The rival is called "Bottom" to show in the same run that
            // the "tom" inside it does no harm.
            drums.name (drumName).program (1, 33).notes (1, { 36, 36, 36, 36, 36, 36 }, 48);
            bass.name ("Bottom").notes (2, { 40, 43 }, 96);
            CHECK (pitchesOf (read (smfFile ({ drums, bass }))) == std::vector<int> { 40, 43 });
        }
    }
    SUBCASE ("two equal parts: the earlier track wins")
    {
        // Two notes each, with medians of 41 and 44 that both earn the full register points, give
        // exactly equal scores. Only the order of the tracks is left to decide.
        SmfTrack a, b;
        a.notes (1, { 40, 41 }, 96);
        b.notes (1, { 43, 44 }, 96);
        CHECK (pitchesOf (read (smfFile ({ a, b }))) == std::vector<int> { 40, 41 });
    }
    SUBCASE ("a type-0 file with bass on channel 2 and drums on channel 10 loads channel 2")
    {
        SmfTrack t;
        // The two channels are interleaved inside a single track, so the reader has to split parts
        // by channel and not just by track. The drum notes come first at tick 0 and must not
        // affect the choice.
        t.on (0, 10, 36).on (0, 2, 33).off (48, 10, 36).on (0, 10, 38).off (48, 10, 38).off (0, 2, 33).on (0, 2, 35).off (96, 2, 35);
        const auto r = read (smfFile ({ t }, 96, 0));
        CHECK (pitchesOf (r) == std::vector<int> { 33, 35 });
    }
}

TEST_CASE ("midi import: notes on the 16th grid from the bar of the first note")
{
    SUBCASE ("the first note in bar 3 (step 37) starts at 5, and the import is named after the file")
    {
        SmfTrack t;
        // At 96 ticks per quarter a 16th is 24 ticks, so the first note is at step 37. Its bar
        // begins at step 32, which makes it 37 - 32 = 5, and two 16ths later it ends at 7.
        t.on (37 * 24, 1, 40, 127).off (24 * 2, 1, 40).on (0, 1, 43, 64).off (24, 1, 43);
        const auto r = read (smfFile ({ t }), "Groove.mid");
        CHECK (r.import["kind"].toString() == "midi");
        CHECK (r.import["name"].toString() == "Groove");
        const auto n = notesOf (r);
        REQUIRE (n.size() == 2);
        CHECK (n[0].start == doctest::Approx (5));
        CHECK (n[0].end == doctest::Approx (7));
        CHECK (n[0].v == doctest::Approx (1.0));
        CHECK (n[1].start == doctest::Approx (7));
        CHECK (n[1].v == doctest::Approx (64 / 127.0));
        CHECK (n[1].v == doctest::Approx (0.504).epsilon (0.001));
    }
    SUBCASE ("a note-on without a note-off lasts one 16th")
    {
        SmfTrack t;
        // The second note starts at tick 24 + 24 = 48, which is step 2, and nothing ends it, so it
        // gets the end 2 + 1 = 3.
        t.on (0, 1, 40).off (24, 1, 40).on (24, 1, 45);
        const auto n = notesOf (read (smfFile ({ t })));
        REQUIRE (n.size() == 2);
        CHECK (n[1].start == doctest::Approx (2));
        CHECK (n[1].end == doctest::Approx (3));
    }
    SUBCASE ("two note-ons of one pitch on the same quarter of a 16th keep the later one")
    {
        SmfTrack t;
        // The second note-on is at tick 2. A quarter of a 16th is 6 ticks here, so 2 / 6 rounds to
        // slot 0, the same as the first note, and the velocity of 90 replaces 50.
        t.on (0, 1, 40, 50).off (1, 1, 40).on (1, 1, 40, 90).off (48, 1, 40);
        const auto n = notesOf (read (smfFile ({ t })));
        REQUIRE (n.size() == 1);
        CHECK (n[0].v == doctest::Approx (90 / 127.0));
    }
    SUBCASE ("a tiny division (1 to 3 ticks per quarter) still places notes")
    {
        // A 16th is less than one tick at these divisions, so a whole number of ticks per 16th
        // would come out as 0. The gaps are a quarter note each whatever the division, hence an
        // end at 4 and the next start at 8.
        for (int ppq : { 1, 2, 3 })
        {
            CAPTURE (ppq);
            SmfTrack t;
            t.on (0, 1, 40).off ((uint32_t) ppq, 1, 40).on ((uint32_t) ppq, 1, 42).off ((uint32_t) ppq, 1, 42);
            const auto n = notesOf (read (smfFile ({ t }, ppq)));
            REQUIRE (n.size() == 2);
            CHECK (n[0].end == doctest::Approx (4));
            CHECK (n[1].start == doctest::Approx (8));
        }
    }
}

TEST_CASE ("midi import: files that can't be used say why")
{
    SmfTrack drums, drumName, empty, bass;
    // Drums are recognised in two ways, and the "drums only" case needs both: this track by its
    // channel, the next by its name on channel 1.
    drums.notes (10, { 36, 38 }, 48);
    drumName.name ("Phat Drums").notes (1, { 36 }, 48);
    empty.name ("Bass");
    bass.notes (1, { 40 }, 96);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* toast;
    };
    // In a MIDI file header the top bit of the division marks SMPTE timing, which counts frames
    // instead of ticks per quarter and so says nothing about bars.
    auto smpte = smfFile ({ bass }, 0xE728);
    auto truncated = smfFile ({ bass });
    // The track now stops short of the length its own chunk header declares.
    truncated.resize (truncated.size() - 5);
    const Case cases[] = {
        { "SMPTE timing", smpte, "line.mid uses SMPTE timing, which Tarnwell can't place on bars." },
        { "a division of 0", smfFile ({ bass }, 0), "line.mid uses SMPTE timing, which Tarnwell can't place on bars." },
        { "no notes", smfFile ({ empty }), "line.mid has no notes." },
        { "zero tracks", smfFile ({}, 96, 1), "line.mid has no notes." },
        { "drums only", smfFile ({ drums, drumName }), "line.mid has only drums, no bass part to load." },
        { "not a MIDI file", { 'R', 'I', 'F', 'F', 1, 2, 3 }, "Couldn't read line.mid as a MIDI file." },
        { "nothing at all", {}, "Couldn't read line.mid as a MIDI file." },
        { "a truncated track", truncated, "Couldn't read line.mid as a MIDI file." },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        const auto r = read (c.bytes);
        CHECK (r.error == c.toast);
        // An error always comes without an import here, so a caller that tests for either one gets
        // the same answer.
        CHECK (r.import.isVoid());
    }
}

TEST_CASE ("midi import: a file above 20 MB is refused unread")
{
    twtest::TempFolder t;
    const auto f = t.root.getChildFile ("huge.mid");
    const auto head = smfFile ({ SmfTrack().notes (1, { 40 }, 96) });
    f.replaceWithData (head.data(), head.size());
    // One byte over the limit is the smallest size that must be refused. The file still starts
    // with a valid MIDI file, and cutting it back to that part makes it load, so the size alone
    // accounts for the refusal.
    std::filesystem::resize_file (f.getFullPathName().toStdString(), (std::uintmax_t) tw::maxMidiImportBytes + 1);
    CHECK (tw::readMidiImportFile (f).error == "Couldn't read huge.mid as a MIDI file: it is larger than 20 MB.");
    std::filesystem::resize_file (f.getFullPathName().toStdString(), head.size());
    CHECK (tw::readMidiImportFile (f).error.isEmpty());
}

// Hostile files: every one must end in an import or a message, never a crash or a hang.
TEST_CASE ("midi import: broken and hostile files never crash the reader")
{
    SmfTrack good;
    good.name ("Bass").program (1, 33).notes (1, { 28, 31, 33, 35, 36 }, 48).notes (10, { 36 }, 24);
    const auto base = smfFile ({ SmfTrack().name ("x"), good });

    // The first check holds only if exactly one of error and import is present: both or neither
    // would fail it. The notes that do come out must have finite times and keys from 0 to 127,
    // however damaged the input was.
    auto check = [] (const std::vector<uint8_t>& bytes) {
        const auto r = read (bytes);
        CHECK (r.error.isEmpty() != r.import.isVoid());
        for (const auto& n : notesOf (r))
            CHECK ((std::isfinite (n.start) && std::isfinite (n.end) && n.m >= 0 && n.m < 128));
    };

    SUBCASE ("the hand-made cases")
    {
        auto hugeLength = base;
        hugeLength[22] = hugeLength[23] = hugeLength[24] = hugeLength[25] = 0xFF; // the first track's length
        check (hugeLength);
        // After the delta time of 0 comes 40, a data byte, where the track has not yet had any
        // status byte that running status could repeat.
        std::vector<uint8_t> runningAtStart { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 8,
                                              0, 40, 100, 10, 40, 0, 0, 0 };
        check (runningAtStart);
        // All six bytes have their top bit set, which in a variable-length number means that
        // another byte follows. The delta time therefore never ends within the track, and is
        // already longer than the four bytes the format allows.
        std::vector<uint8_t> longVarLen { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 6,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x90 };
        check (longVarLen);
        // A track name whose length bytes 8F FF FF 7F decode to 33,554,431, with no byte of text
        // behind them. The length has to be checked against what is left of the track before it is
        // used.
        std::vector<uint8_t> hugeMeta { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 7,
                                        0, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F };
        check (hugeMeta);
        // Cuts the good file at every possible place, from no bytes at all to one byte short of
        // the whole.
        for (size_t n = 0; n < base.size(); ++n)
            check (std::vector<uint8_t> (base.begin(), base.begin() + (long) n));
    }
    SUBCASE ("random damage")
    {
        std::mt19937 rng (1234);
        for (int i = 0; i < 3000; ++i)
        {
            auto bytes = base;
            const int edits = 1 + (int) (rng() % 6);
            for (int e = 0; e < edits; ++e)
            {
                const size_t at = rng() % bytes.size();
                switch (rng() % 4)
                {
                    case 0: bytes[at] = (uint8_t) rng(); break;
                    case 1: bytes[at] = 0xFF; break;
                    case 2: bytes.erase (bytes.begin() + (long) at); break;
                    default: bytes.insert (bytes.begin() + (long) at, (uint8_t) rng()); break;
                }
                // Erasing can empty the file, and the next edit would then take a remainder by a
                // size of 0.
                if (bytes.empty())
                    break;
            }
            check (bytes);
        }
    }
}

namespace
{
// What JUCE's reader gives for the import: the part chosen by the same score among JUCE's
// parts, and its notes paired by JUCE's updateMatchedPairs in JUCE's order of each tick.
std::vector<N> juceImport (const std::vector<uint8_t>& bytes)
{
    // The stream reads the caller's bytes in place without a copy, so `bytes` has to outlive it,
    // as it does here.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    // False leaves the note pairing out of the reading step; it is done further down, on the
    // chosen part alone.
    REQUIRE (file.readFrom (in, false));
    const int ppq = file.getTimeFormat();
    std::vector<tw::ImportPart> parts;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& track = *file.getTrack (t);
        juce::String name;
        // JUCE numbers channels from 1 to 16, so slot 0 stays unused. This loop finishes before
        // any part is made, so a part gets the last program change of its channel, wherever in the
        // track it stands.
        int programs[17];
        std::fill (std::begin (programs), std::end (programs), -1);
        for (const auto* e : track)
        {
            if (e->message.isTrackNameEvent() && name.isEmpty())
                name = e->message.getTextFromTextMetaEvent();
            if (e->message.isProgramChange())
                programs[e->message.getChannel()] = e->message.getProgramChangeNumber();
        }
        std::map<int, size_t> index;
        std::map<int, juce::int64> lastOnset;
        for (const auto* e : track)
        {
            const auto& m = e->message;
            if (! m.isNoteOn())
                continue;
            const int ch = m.getChannel();
            if (index.count (ch) == 0)
            {
                // Holds positions, not pointers, because adding a part can move the ones already
                // in the vector.
                index[ch] = parts.size();
                parts.push_back ({ t, ch, name, programs[ch], {}, 0 });
            }
            auto& p = parts[index[ch]];
            p.pitches.push_back ((std::uint8_t) m.getNoteNumber());
            // Onsets are counted on a grid of 64 to the quarter note, so slightly spread chord
            // notes count as one. At 480 ticks per quarter, ticks 0 and 3 give 0 and 0.4, both
            // rounding to 0, while tick 4 gives 0.53 and counts as a new onset.
            const auto onset = (juce::int64) std::llround (m.getTimeStamp() * 64.0 / ppq);
            // The test for 0 is needed for a first note at onset 0: the map's fresh entry is 0 as
            // well, and the note would otherwise pass for a repeat.
            if (p.onsetCount == 0 || onset != lastOnset[ch])
                ++p.onsetCount;
            lastOnset[ch] = onset;
        }
    }
    // Scores can be negative, so the starting value lies far below them. The strict comparison
    // keeps the earlier of two equal parts, which is the order the importer must follow too.
    const tw::ImportPart* best = nullptr;
    double bestScore = -1.0e9;
    for (const auto& p : parts)
        if (p.channel != 10 && ! tw::isDrumPartName (p.name))
            if (const double sc = tw::bassPartScore (p); sc > bestScore)
            {
                bestScore = sc;
                best = &p;
            }
    REQUIRE (best != nullptr);
    juce::MidiMessageSequence part;
    for (const auto* e : *file.getTrack (best->track))
        if ((e->message.isNoteOn() || e->message.isNoteOff()) && e->message.getChannel() == best->channel)
            part.addEvent (e->message);
    // JUCE ends a note at its next note-off, or at the next note-on of the same key if that comes
    // first. This is the retrigger rule the importer is held to.
    part.updateMatchedPairs();
    const double t16 = ppq / 4.0;
    double first = 1e300;
    for (const auto* e : part)
        if (e->message.isNoteOn())
            first = std::min (first, e->message.getTimeStamp() / t16);
    // Rounds down to a whole bar of 16 steps, so a first note at step 37 gives an origin of 32 and
    // no start can be negative.
    const double origin = 16.0 * std::floor (first / 16.0);
    std::map<juce::int64, N> ordered;
    for (const auto* e : part)
        if (e->message.isNoteOn())
        {
            const double start = e->message.getTimeStamp() / t16 - origin;
            const double end = e->noteOffObject != nullptr ? e->noteOffObject->message.getTimeStamp() / t16 - origin : start + 1.0;
            const int m = e->message.getNoteNumber();
            // The key is the start in quarters of a 16th times 128, plus the pitch, so the map
            // sorts by time and then by pitch. Start 7 with pitch 43 gives 28 * 128 + 43 = 3627. A
            // later note with the same key overwrites the earlier one, which keeps the last of two
            // near-simultaneous strikes.
            ordered[(juce::int64) std::llround (start * 4.0) * 128 + m] = { start, end, m, e->message.getVelocity() / 127.0 };
        }
    std::vector<N> out;
    for (const auto& [key, n] : ordered)
        out.push_back (n);
    return out;
}

// A file as DAWs write them: notes of a few keys that overlap and retrigger, note-offs
// written twice or as velocity-0 note-ons, a retrigger's note-on before or after the
// old note's note-off at the same tick, several channels and tracks, running status.
std::vector<uint8_t> dawStyleFile (std::mt19937& rng)
{
    auto pick = [&rng] (int n) { return (int) (rng() % (unsigned) n); };
    const char* names[] = { "Bass", "Piano", "Lead", "", "Synth", "Bottom", "Bass 2" };
    std::vector<SmfTrack> tracks (1 + (size_t) pick (3));
    for (auto& t : tracks)
    {
        struct Ev
        {
            juce::int64 tick;
            // Counts up with each event added, so events at the same tick can be told apart when
            // sorting.
            int order;
            std::vector<uint8_t> bytes;
        };
        std::vector<Ev> evs;
        int order = 0;
        auto add = [&] (juce::int64 tick, std::vector<uint8_t> b) { evs.push_back ({ tick, order++, std::move (b) }); };
        if (pick (3) > 0)
            t.name (names[pick (7)]);
        const int channels = 1 + pick (2);
        for (int c = 0; c < channels; ++c)
        {
            // The channel is the zero-based nibble of a status byte, so 0 to 3 stand for channels
            // 1 to 4 and channel 10 is never used. Both passes may pick the same channel, which
            // piles even more overlaps onto it.
            const int ch = pick (4), low = 36 + pick (12);
            if (pick (2) == 0)
                add (0, { (uint8_t) (0xC0 | ch), (uint8_t) (pick (2) == 0 ? 33 : pick (128)) });
            juce::int64 at = pick (200);
            for (int i = 0, count = 20 + pick (60); i < count; ++i)
            {
                // Just four neighbouring keys, so that the same key is often struck again while it
                // still sounds.
                const int key = low + pick (4);
                // The sum is compared before the choice is made: one time in three the length is
                // 0, putting note-on and note-off on the same tick, and otherwise it is 1 to 240
                // ticks.
                const juce::int64 len = 1 + pick (3) == 1 ? 0 : 1 + pick (240);
                // Never 0, since a note-on with velocity 0 means a note-off.
                const auto vel = (uint8_t) (1 + pick (127));
                add (at, { (uint8_t) (0x90 | ch), (uint8_t) key, vel });
                std::vector<uint8_t> off = pick (3) == 0 ? std::vector<uint8_t> { (uint8_t) (0x90 | ch), (uint8_t) key, 0 }
                                                         : std::vector<uint8_t> { (uint8_t) (0x80 | ch), (uint8_t) key, 64 };
                add (at + len, off);
                if (pick (8) == 0)
                    add (at + len, off); // written twice
                // One time in ten the position stays put, so the next note starts on the same
                // tick.
                if (pick (10) > 0)
                    at += pick (3) == 0 ? len : pick (200); // legato retriggers, gaps, overlaps
            }
        }
        // In time order; at one tick the writing order is kept, whatever it is.
        std::shuffle (evs.begin(), evs.end(), rng);
        std::stable_sort (evs.begin(), evs.end(), [] (const Ev& a, const Ev& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
        // In about half the tracks, neighbours that share a tick may change places, so a note-on
        // can land on either side of the note-off it meets. Ticks stay in ascending order, which
        // the subtraction for the delta times below relies on.
        if (pick (2) == 0)
            for (size_t i = 0; i + 1 < evs.size(); ++i)
                if (evs[i].tick == evs[i + 1].tick && pick (2) == 0)
                    std::swap (evs[i], evs[i + 1]);
        juce::int64 now = 0;
        // No status byte is 0, so the first event written here always keeps its own, even after a
        // track name.
        uint8_t running = 0;
        for (auto& e : evs)
        {
            auto b = e.bytes;
            if (b[0] == running && pick (2) == 0)
                b.erase (b.begin());
            else
                running = b[0];
            t.raw ((uint32_t) (e.tick - now), b);
            now = e.tick;
        }
    }
    // Divisions run from 24 to 983, most of them not a multiple of 4, so a 16th is often not a
    // whole number of ticks.
    return smfFile (tracks, 24 + pick (960));
}
} // namespace

TEST_CASE ("midi import: the notes of DAW-style files are those JUCE's reader gives")
{
    std::mt19937 rng (20240601);
    int compared = 0;
    for (int round = 0; round < 1500; ++round)
    {
        CAPTURE (round);
        const auto bytes = dawStyleFile (rng);
        const auto ours = read (bytes);
        if (ours.error.isNotEmpty())
        {
            CHECK (ours.error == "line.mid has only drums, no bass part to load.");
            continue;
        }
        const auto want = juceImport (bytes);
        const auto got = notesOf (ours);
        REQUIRE (got.size() == want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            CAPTURE (i);
            // Compared exactly and without a tolerance: the importer must deliver unrounded times,
            // and the quarter-of-a-16th grid may serve only to merge notes.
            CHECK (got[i].start == want[i].start);
            CHECK (got[i].end == want[i].end);
            CHECK (got[i].m == want[i].m);
            CHECK (got[i].v == want[i].v);
        }
        ++compared;
    }
    // Guards against a test that passes because too many rounds were skipped above.
    CHECK (compared > 1000);
}

TEST_CASE ("midi import: only a regular file is read: FIFOs, devices and links to them are refused at once")
{
    twtest::TempFolder t;
    {
        twtest::FifoWatch fifo (t.root.getChildFile ("x.mid"));
        REQUIRE (fifo.made);
        CHECK (tw::readMidiImportFile (t.root.getChildFile ("x.mid")).error == "Couldn't read x.mid as a MIDI file.");
        CHECK_FALSE (fifo.opened); // opening it would have waited for a writer for ever
    }
    CHECK (tw::readMidiImportFile (juce::File ("/dev/urandom")).error == "Couldn't read urandom as a MIDI file.");
    const auto zero = t.root.getChildFile ("zero.mid");
    // The link has an ordinary MIDI name but leads to a device that never runs out of bytes, so
    // what it points to has to be judged before any reading starts.
    REQUIRE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    CHECK (tw::readMidiImportFile (zero).error == "Couldn't read zero.mid as a MIDI file.");
    CHECK (tw::readMidiImportFile (t.root.getChildFile ("gone.mid")).error == "Couldn't read gone.mid as a MIDI file.");
    CHECK (tw::readMidiImportFile (t.root).error.startsWith ("Couldn't read "));
}

TEST_CASE ("midi import: many notes on one tick keep the last of each key, and a part past 500,000 notes is refused")
{
    SmfTrack crowd;
    // Puts 5,000 note-ons on each of the keys 36 to 39, all at tick 0, so that they fall into one
    // slot per key.
    for (int i = 0; i < 20000; ++i)
        crowd.on (0, 1, 36 + i % 4, 100);
    // Key 36 alone gets a note-off, 96 ticks or four 16ths later. The last notes of the other
    // three keys have none and take the default length of one 16th.
    crowd.off (96, 1, 36);
    const auto r = read (smfFile ({ crowd }));
    REQUIRE (r.error.isEmpty());
    const auto notes = notesOf (r);
    REQUIRE (notes.size() == 4);
    for (const auto& n : notes)
    {
        CHECK (n.start == 0.0);
        // Each note-on of a key ends at the next one; the last of each is ended by the next
        // note-on of its key, or for the last key by its note-off, a 16th later.
        CHECK (n.end == (n.m == 36 ? 4.0 : 1.0));
    }

    SmfTrack many;
    // The loop includes the limit itself, so it writes one note too many. Notes are two ticks
    // apart and a slot is six ticks wide, so merging would leave only about a third of them; the
    // limit therefore applies to the notes before they are merged.
    for (int i = 0; i <= tw::maxMidiImportNotes; ++i)
        many.on (1, 1, 40).off (1, 1, 40);
    CHECK (read (smfFile ({ many })).error == "Couldn't read line.mid as a MIDI file: its bass part has more than 500,000 notes.");
}

TEST_CASE ("midi import: the processor publishes an import, and a failure keeps the last one")
{
    twtest::TempFolder t;
    TarnwellProcessor p;
    const auto good = t.root.getChildFile ("Walk.MIDI");
    const auto bytes = smfFile ({ SmfTrack().notes (1, { 40, 43 }, 96) });
    good.replaceWithData (bytes.data(), bytes.size());
    // Later checks compare with this value, so they don't depend on where the counter starts.
    const int gen = p.importGen.load();
    p.loadMidiFile (good);
    CHECK (p.importGen.load() == gen + 1);
    CHECK (p.popToast().isEmpty());

    const auto bad = t.root.getChildFile ("bad.mid");
    bad.replaceWithText ("not midi");
    // The failure must leave the counter alone and raise a toast, while the import of "Walk.MIDI",
    // not yet taken, stays available.
    p.loadMidiFile (bad);
    CHECK (p.importGen.load() == gen + 1);
    CHECK (p.popToast() == "Couldn't read bad.mid as a MIDI file.");
    const auto import = p.takeImport();
    CHECK (import["name"].toString() == "Walk");
    CHECK (import["notes"].size() == 2);
    CHECK (p.takeImport().isVoid()); // moved out: the page gets it once
}
