/*
 * Checks MIDI export at three levels: the event list from midiEvents, the bytes from
 * midiFileBytes, and what midicsv and mido make of those bytes. Note positions and lengths are in
 * 16ths, 120 ticks each at 480 ticks per quarter note. The timing cases go through noteTimes and
 * need no outside tool, while the header, names and track end are read back by the parsers. A note
 * that nothing else alters ends one tick short of its written end, so a 16th from tick 0 stops at
 * 119.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "io/MidiWriter.h"
#include "OutsideParsers.h"

using vt::ExportItem;
using vt::ExportNote;

namespace
{
// The default velocity 0.85 comes out as 108 in the expected values: 0.85 * 127 = 107.95, rounded.
ExportNote note (double s, double l, int m, float v = 0.85f)
{
    ExportNote n;
    n.s = s;
    n.l = l;
    n.m = m;
    n.v = v;
    return n;
}

struct NoteTimes
{
    // `off` is -1 while the note still sounds; noteTimes uses that to tell open notes from closed
    // ones, and a note that is never closed fails the comparison.
    int key, on, off, velocity;
};

// Each note's rounded on and off ticks, read back from the events in file order.
std::vector<NoteTimes> noteTimes (const ExportItem& item, double bpm = 120.0)
{
    std::vector<NoteTimes> out;
    for (const auto& e : vt::midiEvents (item, bpm))
    {
        // Event ticks can be fractional (a 10 ms push gives 950.4), so they are rounded here
        // before being compared as whole numbers.
        const int tick = (int) std::nearbyint (e.tick);
        if (e.bytes[0] == 0x90)
            out.push_back ({ e.bytes[1], tick, -1, e.bytes[2] });
        else if (e.bytes[0] == 0x80)
            for (auto& n : out)
                if (n.key == e.bytes[1] && n.off < 0)
                {
                    // The earliest open note of the key takes the note-off, and the break keeps
                    // one event from closing two notes. When a pitch repeats, a note-off that came
                    // after the new note-on would therefore show up as a wrong end on the first
                    // note.
                    n.off = tick;
                    break;
                }
    }
    return out;
}

// A midicsv row is track, tick, type, then the type's own fields, so callers find those from index
// 3 on. The size check passes over shorter rows, such as a message the tool printed instead of a
// record.
std::vector<std::vector<std::string>> rowsOfType (const std::vector<std::vector<std::string>>& rows, const std::string& type)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows)
        if (r.size() > 2 && r[2] == type)
            out.push_back (r);
    return out;
}
} // namespace

TEST_CASE ("midi writer: swing, tempo and header as outside parsers read them")
{
    REQUIRE_MESSAGE (std::string (TW_MIDICSV).size() > 0, "midicsv is not installed (scripts/apt-packages.txt)");
    ExportItem item;
    item.notes = { note (1, 1, 40), note (2, 1, 43) };
    // Swing delays the off-beat 16ths by this share of a 16th: the note at 1 moves from tick 120
    // to 180, while the one at 2 stays at 240.
    item.swing = 0.5;
    const auto bytes = vt::midiFileBytes (item, 120.0);

    const auto rows = twtest::midicsvRows (TW_MIDICSV, bytes);
    REQUIRE (rows.size() > 2);
    // Format 1, one track, 480 ticks per quarter note; the first two fields are the track and tick
    // that midicsv puts before each record.
    CHECK (rows[0] == std::vector<std::string> { "0", "0", "Header", "1", "1", "480" });
    const auto tempo = rowsOfType (rows, "Tempo");
    REQUIRE (tempo.size() == 1);
    CHECK (tempo[0][1] == "0");
    CHECK (tempo[0][3] == "500000");
    const auto sig = rowsOfType (rows, "Time_signature");
    REQUIRE (sig.size() == 1);
    // midicsv gives the denominator as a power of two, so its 2 is the 4 that mido prints below.
    CHECK (std::vector<std::string> (sig[0].begin() + 3, sig[0].end()) == std::vector<std::string> { "4", "2", "1", "96" });
    const auto name = rowsOfType (rows, "Title_t");
    REQUIRE (name.size() == 1);
    // The item is given no name here, so this title comes from the code under test. The quotes are
    // midicsv's own, which midicsvRows leaves in place.
    CHECK (name[0][3] == "\"Tarnwell line\"");
    const auto ons = rowsOfType (rows, "Note_on_c");
    REQUIRE (ons.size() == 2);
    CHECK (ons[0][1] == "180");
    CHECK (ons[1][1] == "240");
    CHECK (ons[0][3] == "0"); // channel 1

    REQUIRE_MESSAGE (std::string (TW_SYSTEM_PYTHON).size() > 0, "python3 with mido is not installed");
    std::istringstream mido (twtest::midoDump (TW_SYSTEM_PYTHON, bytes));
    std::string line;
    std::getline (mido, line);
    CHECK (line == "1 480 1");
    std::vector<std::string> lines;
    while (std::getline (mido, line))
        lines.push_back (line);
    // The first note stops at 239, one tick before the next starts. The second ends at position 3,
    // an off-beat, so swing moves its end too: 360 + 60 - 1 = 419. The track has no loop length
    // and ends with it.
    CHECK (lines == std::vector<std::string> {
                        "0 tempo 500000",
                        "0 timesig 4 4 1 96",
                        "0 name Tarnwell line",
                        "180 note_on 0 40 108",
                        "239 note_off 0 40 0",
                        "240 note_on 0 43 108",
                        "419 note_off 0 43 0",
                        "419 end",
                    });
}

TEST_CASE ("midi writer: velocities and pitches are held in range")
{
    struct Case
    {
        float v;
        int m;
        int velocity, key;
    };
    // Velocity is scaled by 127 and held to 1..127, the key to 0..127; both ends of each range are
    // passed in one of these rows.
    const Case cases[] = {
        { 0.0f, 200, 1, 127 },  // a velocity of 0 would be a note-off
        { 1.0f, -3, 127, 0 },
        { 2.5f, 60, 127, 60 },
        { -1.0f, 60, 1, 60 },
        { 0.85f, 60, 108, 60 },
    };
    for (const auto& c : cases)
    {
        ExportItem item;
        item.notes = { note (0, 1, c.m, c.v) };
        const auto t = noteTimes (item);
        REQUIRE (t.size() == 1);
        CHECK (t[0].velocity == c.velocity);
        CHECK (t[0].key == c.key);
    }
}

TEST_CASE ("midi writer: the tempo event holds the host tempo")
{
    struct Case
    {
        double bpm;
        int micros;
    };
    // The value is microseconds per quarter note, 60000000 / bpm. The last two rows show the
    // limits: 10 BPM is written as 2000000, which is 30 BPM, and 900 as 200000, which is 300 BPM.
    for (const auto c : { Case { 128.0, 468750 }, Case { 120.0, 500000 }, Case { 10.0, 2000000 }, Case { 900.0, 200000 } })
        CHECK (vt::midiTempoMicros (c.bpm) == c.micros);

    ExportItem item;
    item.notes = { note (0, 1, 40) };
    const auto bytes = vt::midiFileBytes (item, 128.0);
    // Delta 0, then the set-tempo meta event with three data bytes, high byte first: 0x07270E is
    // 468750.
    const std::vector<uint8_t> tempoEvent { 0x00, 0xFF, 0x51, 0x03, 0x07, 0x27, 0x0E };
    CHECK (std::search (bytes.begin(), bytes.end(), tempoEvent.begin(), tempoEvent.end()) != bytes.end());
}

TEST_CASE ("midi writer: time mapping of push, delay, slides and ties")
{
    auto slid = [] (ExportNote n) { n.sl = true; return n; };
    auto tied = [] (ExportNote n) { n.ti = true; return n; };
    // `nd` shifts a note in 16ths and keeps its length: -0.5 moves the note at 4 from 480 to 420,
    // and its end to 420 + 240 - 1 = 659. Values beyond 0.5 either way act as 0.5, so 3 gives 540.
    auto late = [] (ExportNote n, double nd) { n.nd = nd; return n; };
    struct Case
    {
        const char* what;
        std::vector<ExportNote> notes;
        // Push is in milliseconds. At 120 BPM a millisecond is 0.96 ticks, so 10 ms takes the note
        // at 960 to 950.4. Out of range, a push of -5 acts as 0 and a swing of 3 as 0.7, which
        // puts the note at 1 on 120 + 84 = 204.
        double push, swing;
        std::vector<NoteTimes> expected;
    };
    // A slide into another pitch holds the old note to 480 + 12 = 492. On the same pitch that late
    // note-off would stop the note begun at 480, so the old one ends at 479; a tie gives way for
    // the same reason. Length 0 becomes 0.05 * 120 = 6 ticks, hence 240 + 6 - 1 = 245. A start of
    // 0.001 rounds to tick 0, so only the one-tick minimum keeps the note before it audible.
    const Case cases[] = {
        { "push 10 ms moves notes 9.6 ticks earlier; a note at 0 stays at 0", { note (0, 4, 40), note (8, 4, 43) }, 10, 0,
          { { 40, 0, 469, 108 }, { 43, 950, 1429, 108 } } },
        { "a sliding next note of another pitch overlaps by 12 ticks", { note (0, 4, 40), slid (note (4, 4, 43)) }, 0, 0,
          { { 40, 0, 492, 108 }, { 43, 480, 959, 108 } } },
        { "a slide into the same pitch does not cut the new note", { note (0, 4, 40), slid (note (4, 4, 40)) }, 0, 0,
          { { 40, 0, 479, 108 }, { 40, 480, 959, 108 } } },
        { "a tied note keeps its length into another pitch", { tied (note (0, 6, 40)), note (4, 2, 43) }, 0, 0,
          { { 40, 0, 719, 108 }, { 43, 480, 719, 108 } } },
        { "a tie into the same pitch is cut before it", { tied (note (0, 6, 40)), note (4, 2, 40) }, 0, 0,
          { { 40, 0, 479, 108 }, { 40, 480, 719, 108 } } },
        { "a long note is cut one tick before the next", { note (0, 6, 40), note (4, 2, 43) }, 0, 0,
          { { 40, 0, 479, 108 }, { 43, 480, 719, 108 } } },
        { "length 0 is read as 0.05 of a 16th", { note (2, 0, 40) }, 0, 0, { { 40, 240, 245, 108 } } },
        { "a note right before the next still lasts one tick", { note (0, 1, 40), note (0.001, 1, 43) }, 0, 0,
          { { 40, 0, 1, 108 }, { 43, 0, 119, 108 } } },
        { "a delay moves the whole note; swing moves an off-beat end", { late (note (4, 2, 40), -0.5), note (8, 1, 43) }, 0, 0.5,
          { { 40, 420, 659, 108 }, { 43, 960, 1139, 108 } } },
        { "notes in any order are sorted by start", { note (8, 2, 43), note (0, 2, 40) }, 0, 0,
          { { 40, 0, 239, 108 }, { 43, 960, 1199, 108 } } },
        { "swing and push are held to their ranges", { note (1, 1, 40) }, -5, 3, { { 40, 204, 239, 108 } } },
        { "a delay is held to half a 16th either way", { late (note (4, 2, 40), 3), late (note (8, 1, 43), -2) }, 0, 0,
          { { 40, 540, 779, 108 }, { 43, 900, 1019, 108 } } },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        ExportItem item;
        item.notes = c.notes;
        item.push = c.push;
        item.swing = c.swing;
        const auto t = noteTimes (item);
        // REQUIRE rather than CHECK, since the loop below indexes both lists by the same i.
        REQUIRE (t.size() == c.expected.size());
        for (size_t i = 0; i < t.size(); ++i)
        {
            CAPTURE (i);
            CHECK (t[i].key == c.expected[i].key);
            CHECK (t[i].on == c.expected[i].on);
            CHECK (t[i].off == c.expected[i].off);
        }
    }
}

TEST_CASE ("midi writer: the track ends where the loop ends")
{
    REQUIRE (std::string (TW_MIDICSV).size() > 0);
    auto endTick = [] (const ExportItem& item) {
        const auto rows = rowsOfType (twtest::midicsvRows (TW_MIDICSV, vt::midiFileBytes (item, 120.0)), "End_track");
        // A file without exactly one End_track record gives -1, which matches no expected tick.
        return rows.size() == 1 ? std::stoi (rows[0][1]) : -1;
    };
    ExportItem item;
    item.notes = { note (0, 2, 40) }; // then a rest to the end of bar 2
    item.bars = 2;
    // Two bars of 4 * 480 ticks. The note itself is over at 239, so the end has to come from
    // `bars`.
    CHECK (endTick (item) == 3840);

    item.bars = 0; // no loop length given: the end follows the last note
    CHECK (endTick (item) == 239);

    item.bars = 1;
    item.notes = { note (12, 8, 40) }; // rings past the loop's end
    // The loop is 1920 ticks long, but the note runs to (12 + 8) * 120 - 1 = 2399, and the track
    // end may not come before its note-off.
    CHECK (endTick (item) == 2399);
}

TEST_CASE ("midi writer: notes that share a start keep the page's order")
{
    // Enough notes that an unstable sort would reorder them.
    ExportItem item;
    // Twelve notes fall on each of the starts 0, 4, 8 and 12, and each pitch is used once, so the
    // keys alone show the order: 30, 34, 38 and so on, then 31, 35.
    for (int i = 0; i < 48; ++i)
        item.notes.push_back (note ((i % 4) * 4, 1, 30 + i));
    std::vector<int> expected;
    for (int start = 0; start < 4; ++start)
        for (int i = start; i < 48; i += 4)
            expected.push_back (30 + i);

    std::vector<int> keys;
    for (const auto& t : noteTimes (item))
        keys.push_back (t.key);
    CHECK (keys == expected);
}

TEST_CASE ("midi writer: running status and a long UTF-8 track name")
{
    ExportItem item;
    item.name = "Tarnwell ";
    for (int i = 0; i < 20; ++i)
        item.name += "Ünterton "; // 10 bytes each: the name's length needs two bytes
    ExportNote second = note (0.5, 1, 43);
    second.sl = true; // overlaps the first, so the two note-ons follow each other
    item.notes = { note (0, 1, 40), second };
    const auto bytes = vt::midiFileBytes (item, 120.0);

    // The second note-on follows the first at once: its status byte is left out.
    const std::vector<uint8_t> runningOn { 0x00, 0x90, 40, 108, 0x3C, 43, 108 };
    // 0x3C is the delta of 60 ticks to the note at 0.5, and 43 follows it directly with no second
    // 0x90.
    CHECK (std::search (bytes.begin(), bytes.end(), runningOn.begin(), runningOn.end()) != bytes.end());

    std::istringstream mido (twtest::midoDump (TW_SYSTEM_PYTHON, bytes));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline (mido, line))
        lines.push_back (line);
    // The header line, tempo, time signature, name, four note events and the track end.
    REQUIRE (lines.size() == 9);
    CHECK (lines[3] == "0 name " + item.name);
    CHECK (lines[4] == "0 note_on 0 40 108");
    CHECK (lines[5] == "60 note_on 0 43 108");
    // The slide holds the first note 12 ticks past the second's start: 60 + 12 = 72, not its own
    // end at 119.
    CHECK (lines[6] == "72 note_off 0 40 0");
    CHECK (lines[7] == "179 note_off 0 43 0");
}
