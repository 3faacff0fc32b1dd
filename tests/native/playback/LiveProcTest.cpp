/*
 * Runs the whole processor on scripted host MIDI and a simulated play head, then checks the
 * recorded notes, the audio and the values shown to the editor page. MidiScript holds events at
 * absolute sample positions and feeds them to the harness block by block; Live joins such a script
 * to a 48 kHz harness with a chosen follow setting. Tests put parameters, pattern and events in
 * place first and then alternate runs with checks, so the length of a run decides which events
 * have happened. Finished takes are collected directly or reach a fake editor host through the
 * core's tick.
 */
#include <doctest/doctest.h>

#include "FakeEditorHost.h"
#include "ProcessorHarness.h"
#include "editor/EditorCore.h"

#include <algorithm>
#include <cmath>
#include <map>

using Kind = vt::NoteEvent::Kind;

namespace
{
constexpr double kBar = 96000.0; // samples per 4/4 bar at 120 BPM and 48 kHz
// 6000 samples. A take counts in 16ths, so 9000 samples after its start read as 1.5.
constexpr double kS16 = kBar / 16.0;

/** Host MIDI at absolute sample positions, handed to the harness block by block. */
struct MidiScript
{
    // A multimap, because a chord puts several events on one sample; events with equal keys keep
    // the order they were added in.
    std::multimap<long long, juce::MidiMessage> events;
    void on (long long at, int note, int vel = 100) { events.insert ({ at, juce::MidiMessage::noteOn (1, note, (juce::uint8) vel) }); }
    void off (long long at, int note) { events.insert ({ at, juce::MidiMessage::noteOff (1, note) }); }
    void cc (long long at, int number) { events.insert ({ at, juce::MidiMessage::controllerEvent (3, number, 0) }); }
    // The handler keeps a pointer to this script, so neither the script nor a Live holding one may
    // be moved or destroyed while the harness still runs blocks.
    void attach (twtest::ProcessorHarness& h)
    {
        h.midiIn = [this] (long long start, int n, juce::MidiBuffer& out) {
            // The window is half open: an event at start + n belongs to the next block, so none is
            // sent twice or lost. With start 1024 and n 512, an event at 1300 goes out at offset
            // 276.
            for (auto it = events.lower_bound (start); it != events.end() && it->first < start + n; ++it)
                out.addEvent (it->second, (int) (it->first - start));
        };
    }
};

// Root mean square of x over [from, to). An empty range gives 0 instead of a division by zero; the
// caller keeps `to` within the vector's size.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) std::max<size_t> (1, to - from));
}

std::vector<twtest::RecordedNote> onsOf (const twtest::ProcessorHarness& h) { return h.notesOf (Kind::on); }

struct Live
{
    twtest::ProcessorHarness h { 48000.0, 512 };
    MidiScript midi;
    Live (float midiMode, bool playing)
    {
        h.setParam ("midiMode", midiMode);
        // Without velocity variation, velocities can be compared with exact values such as
        // 100/127.
        h.setParam ("human", 0.0f);
        h.playHead.t.playing = playing;
        midi.attach (h);
    }
};
} // namespace

TEST_CASE ("live MIDI: a host note sounds from its sample offset and stops at its note-off")
{
    // "Play notes" with the host playing, and any follow setting with the host stopped.
    for (auto [mode, playing] : { std::pair { 0.0f, false }, std::pair { 0.0f, true }, std::pair { 1.0f, false }, std::pair { 3.0f, false } })
    {
        CAPTURE (mode);
        Live l (mode, playing);
        l.midi.on (1300, 45);
        l.midi.off (20777, 45);
        // Mixed block sizes move the events to uneven places inside their blocks; the positions
        // checked below must still be right to the sample.
        l.h.run (30000, { 512, 100 });
        const auto ons = onsOf (l.h);
        REQUIRE (ons.size() == 1);
        CHECK (ons[0].sample == 1300);
        CHECK (ons[0].note == 45);
        CHECK (ons[0].velocity == doctest::Approx (100.0f / 127.0f));
        const auto offs = l.h.notesOf (Kind::off);
        REQUIRE (offs.size() == 1);
        CHECK (offs[0].sample == 20777);
        CHECK (l.h.proc().lastNote == -1);
        if (! TarnwellProcessor::isMidiFxBuild)
        {
            // Exactly zero, not merely quiet: nothing may sound before the note-on.
            CHECK (rms (l.h.audioLeft, 0, 1300) == 0.0);
            CHECK (rms (l.h.audioLeft, 1300, 2300) > 0.01);
        }
    }
}

TEST_CASE ("live MIDI: key lock, held keys and the note shown on the page")
{
    Live l (0.0f, false);
    l.h.setParam ("keyLock", 1.0f); // A minor by default
    // 61 is outside A minor and is locked to 60, while 64 stays. 61 is never released, so when 64
    // ends at 9000 the voice returns to the held key at velocity 0.8.
    l.midi.on (1000, 61);
    l.midi.on (5000, 64);
    l.midi.off (9000, 64);
    // Stops between the note-on at 5000 and the note-off at 9000, to read the page's values while
    // 64 sounds.
    l.h.run (8000);
    CHECK (l.h.proc().lastNote == 64);
    CHECK (l.h.proc().lastNoteSrc == 64);
    CHECK (l.h.proc().lastNoteFlags == 1); // slid in from the held key
    l.h.run (4000);
    const auto ons = onsOf (l.h);
    REQUIRE (ons.size() == 3);
    CHECK (ons[0].note == 60);
    CHECK (ons[1].note == 64);
    CHECK (ons[1].slide);
    CHECK (ons[2].sample == 9000);
    CHECK (ons[2].note == 60);
    CHECK (ons[2].velocity == doctest::Approx (0.8f));
    CHECK (l.h.proc().lastNote == 60);
    // The source stays the pressed key, 61, while lastNote gives the locked pitch, 60.
    CHECK (l.h.proc().lastNoteSrc == 61);
}

TEST_CASE ("live MIDI: a message whose data bytes are not 7-bit plays nothing and ends nothing")
{
    // Raw bytes as a host may hand them over (an LV2 host passes them as they came).
    const std::vector<std::vector<juce::uint8>> bad = {
        { 0x90, 0x80, 0x64 }, // note 0x80: read masked it played note 0, clamped note 127
        { 0x90, 0xFF, 0x64 },
        { 0x90, 0x3C, 0xE4 }, // velocity 0xE4
        { 0x90, 0x3C },       // no velocity
    };
    for (const auto& b : bad)
    {
        CAPTURE ((int) b[1]);
        Live l (0.0f, false);
        // Replaces the script's handler, so the malformed message is the only input.
        l.h.midiIn = [&] (long long start, int, juce::MidiBuffer& out) {
            if (start == 0)
                out.addEvent (b.data(), (int) b.size(), 100);
        };
        l.h.run (4096);
        CHECK (onsOf (l.h).empty());
        CHECK (l.h.proc().lastNote == -1);
        if (! TarnwellProcessor::isMidiFxBuild)
            CHECK (rms (l.h.audioLeft, 0, 4096) == 0.0);
    }

    // A malformed note-off whose low seven bits name the held key does not end it.
    Live l (0.0f, false);
    l.midi.on (100, 60);
    // Takes the place of the handler that Live attached, so the script has to be replayed here
    // before the raw bytes are added.
    l.h.midiIn = [&] (long long start, int n, juce::MidiBuffer& out) {
        for (auto it = l.midi.events.lower_bound (start); it != l.midi.events.end() && it->first < start + n; ++it)
            out.addEvent (it->second, (int) (it->first - start));
        const juce::uint8 off[] = { 0x80, 0xBC, 0x00 }; // 0xBC & 0x7F is 60
        // Only the block that holds sample 2000 gets the message, so it is sent once.
        if (start <= 2000 && 2000 < start + n)
            out.addEvent (off, 3, (int) (2000 - start));
    };
    l.h.run (4096);
    REQUIRE (onsOf (l.h).size() == 1);
    // The script never releases 60, so an off here would mean the malformed message had been
    // obeyed.
    CHECK (l.h.notesOf (Kind::off).empty());
    CHECK (l.h.proc().lastNote == 60);
    if (! TarnwellProcessor::isMidiFxBuild)
        CHECK (rms (l.h.audioLeft, 3000, 4096) > 0.01);
}

TEST_CASE ("live MIDI: controller 123 silences the voice under a sustained line within the sub-block")
{
    for (int number : { 123, 120 })
    {
        CAPTURE (number);
        Live l (1.0f, true);
        // With follow setting 1 and the host playing, the line starts without any host note. Its
        // note lasts 16 steps, 96000 samples, so an off at 30011 can't be the note's own end.
        l.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":40}]})");
        l.midi.cc (30011, number);
        l.h.run (60000);
        const auto offs = l.h.notesOf (Kind::off);
        REQUIRE_FALSE (offs.empty());
        CHECK (offs[0].sample == 30011);
        CHECK (l.h.proc().lastNote == -1);
        if (! TarnwellProcessor::isMidiFxBuild)
        {
            // Shows that the voice was sounding; without this the silence checked next would prove
            // nothing.
            CHECK (rms (l.h.audioLeft, 20000, 30000) > 0.01);
            // The window opens about 15000 samples after the controller, which leaves the release
            // time to fade.
            CHECK (rms (l.h.audioLeft, 45000, 60000) < 1e-4);
        }
    }
}

TEST_CASE ("live MIDI: \"Follow where my region is\" starts the line on host notes and stops two bars after the last")
{
    Live l (2.0f, true);
    l.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":2,"m":40}]})");
    // The region stays active for two bars, 192000 samples, after its last note-on, here from
    // 96100 to 288100. The runs end at 95000, 97000, 287000 and 289000, on either side of both
    // limits.
    l.midi.on ((long long) kBar + 100, 60);
    // Released early, because a held key would keep the region active beyond the two bars.
    l.midi.off ((long long) kBar + 3000, 60);
    l.h.run ((long long) kBar - 1000);
    CHECK (l.h.proc().playMode == 0);
    CHECK_FALSE (l.h.proc().regionActive);
    l.h.run (2000);
    CHECK (l.h.proc().regionActive);
    CHECK (l.h.proc().playMode == 3);
    CHECK (l.h.proc().autoPlaying);
    l.h.run ((long long) (2 * kBar) - 2000); // just under two bars after the note-on block
    CHECK (l.h.proc().playMode == 3);
    l.h.run (2000);
    CHECK_FALSE (l.h.proc().regionActive);
    CHECK (l.h.proc().playMode == 0);
    // The host note itself was never heard: only the line's.
    for (const auto& n : onsOf (l.h))
        CHECK (n.note == 40);
    // The line has a single note, so two or more show that it kept looping.
    CHECK (onsOf (l.h).size() >= 2);
}

TEST_CASE ("live MIDI: \"Follow my region's notes\" moves the sounding note to a new root on the bar line")
{
    Live l (3.0f, true);
    // The line's anchor is 40, so the root A moves its note up 5 to 45. For the root C, 36 is 4
    // semitones away and 48 is 8, so 36 is chosen.
    l.h.sendPattern (R"({"bars":1,"anchors":[40],"notes":[{"step":0,"len":16,"m":40}]})");
    l.midi.on (0, 45); // held: the region plays, bar 0's root is A
    // The chord arrives one note at a time on the same sample. C alone, C with E, and C-E-G each
    // give the root C, so the sounding note moves once and not three times.
    l.midi.on ((long long) (kBar + 0.5 * kS16), 48);
    l.midi.on ((long long) (kBar + 0.5 * kS16), 52);
    l.midi.on ((long long) (kBar + 0.5 * kS16), 55);
    l.h.run ((long long) (kBar + 2 * kS16));
    const auto ons = onsOf (l.h);
    REQUIRE (ons.size() == 3);
    CHECK (ons[0].note == 45); // bar 0 in A: +5
    CHECK (ons[1].note == 45); // bar 1 starts before its chord is heard
    CHECK (ons[2].note == 36); // C heard half a 16th later: the nearest move is -4
    CHECK (ons[2].slide);      // it had sounded: a glide
    // The move may land anywhere within one 512-sample block of the chord, which comes at sample
    // 99000.
    CHECK (std::llabs (ons[2].sample - (long long) (kBar + 0.5 * kS16)) <= 512);
    CHECK (l.h.proc().lastNoteFlags == 1);
}

TEST_CASE ("capture through the processor: from the next bar line into a take with source logic")
{
    Live l (1.0f, true);
    l.h.playHead.t.ppq = 4.2; // 16.8 16ths: starts at 32
    // Both values are in quarter notes: the bar line is at 16 in 16ths and the capture is asked
    // for 0.8 after it, too late to use that bar.
    l.h.playHead.t.lastBarStart = 4.0;
    l.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":1,"m":40}]})");
    l.h.proc().captureBars = 1;
    // 15.2 16ths, or 91200 samples. Times in the take count from here: +6000 is 1.0, +9000 is 1.5
    // and +90000 is 15.0.
    const long long toStart = (long long) ((32.0 - 16.8) * kS16);
    l.midi.on (toStart - 30000, 50); // before the start bar: not captured
    l.midi.off (toStart - 20000, 50);
    l.midi.on (toStart + 6000, 52);
    l.midi.off (toStart + 9000, 52);
    l.midi.on (toStart + 90000, 53); // held past the end
    l.h.run (512);
    CHECK (l.h.proc().captureState == 2);
    CHECK (l.h.proc().playMode == 0); // no follow start while capturing
    l.h.run (toStart + (long long) kBar + 2000);
    CHECK (l.h.proc().captureState == 0);
    // The processor clears the request itself once the capture has ended.
    CHECK (l.h.proc().captureBars == 0);
    const auto takes = l.h.proc().recTakes.collect();
    REQUIRE (takes.size() == 1);
    CHECK (takes[0].source == 1);
    CHECK (takes[0].offset == 0.0); // 32 within a 16-step take
    REQUIRE (takes[0].notes.size() == 2);
    CHECK (takes[0].notes[0].start == doctest::Approx (1.0).epsilon (1e-6));
    CHECK (takes[0].notes[0].end == doctest::Approx (1.5).epsilon (1e-6));
    CHECK (takes[0].notes[1].note == 53);
    CHECK (takes[0].notes[1].end == 16.0);
    // Host notes sounded while the capture ran.
    CHECK (onsOf (l.h).size() >= 3);
}

TEST_CASE ("capture through the processor: a host loop back ends a 2-bar capture with what it has")
{
    Live l (1.0f, true);
    l.h.proc().captureBars = 2;
    l.midi.on (1000, 50);
    l.h.run ((long long) kBar); // one bar of the two
    l.h.playHead.t.ppq = 0.0;   // the host loops back
    l.h.playHead.t.lastBarStart = 0.0;
    l.h.run (512);
    const auto takes = l.h.proc().recTakes.collect();
    REQUIRE (takes.size() == 1);
    // The take keeps the length that was asked for, though only one bar was played; the held note
    // ends where the capture did, at 16.
    CHECK (takes[0].bars == 2);
    REQUIRE (takes[0].notes.size() == 1);
    CHECK (takes[0].notes[0].end == doctest::Approx (16.0).epsilon (1e-3));
}

TEST_CASE ("recording through the processor: a one-bar count-in, then the played notes with source played")
{
    Live l (1.0f, false);
    // 4 asks for a recording, which runs although the host is stopped. One bar of count-in and two
    // of recording make 288000 samples, so the mode is still 4 after 286000 and back to 0 after
    // 290000.
    l.h.proc().modeRequest = 4;
    // The request is taken at the next block: the count-in runs from its start.
    l.midi.on ((long long) (16 * kS16 - 0.6 * kS16), 40); // too early
    l.midi.off ((long long) (16 * kS16 - 0.5 * kS16), 40);
    l.midi.on ((long long) (16 * kS16 - 0.4 * kS16), 43);
    // 18 16ths from the start is 2.0 after the count-in. This press closes the first 43 there and
    // is itself held until the take ends at 32.
    l.midi.on ((long long) (18 * kS16), 43); // the same key again, no note-off between
    l.h.run ((long long) (3 * kBar) - 2000);
    CHECK (l.h.proc().playMode == 4);
    l.h.run (4000);
    CHECK (l.h.proc().playMode == 0);
    const auto takes = l.h.proc().recTakes.collect();
    REQUIRE (takes.size() == 1);
    CHECK (takes[0].source == 0);
    CHECK (takes[0].bars == 2);
    REQUIRE (takes[0].notes.size() == 2);
    // A start just before the end of the count-in stays negative; it is not moved to 0.
    CHECK (takes[0].notes[0].start == doctest::Approx (-0.4).epsilon (1e-4));
    CHECK (takes[0].notes[0].end == doctest::Approx (2.0).epsilon (1e-4));
    CHECK (takes[0].notes[1].end == 32.0);
}

TEST_CASE ("live MIDI: audition notes from the page play at the next block, and a full queue drops notes")
{
    twtest::ProcessorHarness h (48000.0, 512);
    // Moves on to sample 512, so a note at the start of the next block can be told from one at 0.
    h.runBlock (512);
    CHECK (h.proc().auditionNote (47, 0.85f, true));
    h.runBlock (512);
    auto ons = h.notesOf (Kind::on);
    REQUIRE (ons.size() == 1);
    CHECK (ons[0].sample == 512);
    CHECK (ons[0].note == 47);
    CHECK (h.proc().lastNoteSrc == 47);
    int accepted = 0;
    // No block runs during this loop, so nothing is taken out of the queue: it accepts 255 entries
    // and the other 45 calls return false.
    for (int i = 0; i < 300; ++i)
        accepted += h.proc().auditionNote (40 + i % 20, 0.5f, i % 2 == 0) ? 1 : 0;
    CHECK (accepted == 255);
    h.runBlock (512);
    CHECK (h.proc().auditionNote (40, 0.5f, true)); // drained
}

TEST_CASE ("live MIDI: capture, recording and a 32-key flood allocate nothing on the audio thread")
{
    Live l (0.0f, true);
    l.h.recordAudio = false;
    l.h.proc().captureBars = 1;
    l.h.proc().modeRequest = 4;
    // Two keys more than the 32 that can be stacked, so the overflow case is measured as well.
    for (int k = 0; k < 34; ++k)
        l.midi.on (20000 + k * 7, 30 + k);
    for (int k = 0; k < 34; ++k)
        l.midi.off (60000 + k * 5, 30 + k);
    for (int k = 0; k < 40; ++k)
        l.midi.on (100000 + k * 300, 40 + k % 12);
    l.midi.cc (150000, 123);
    // The result is ignored, so allocations in these first 4000 samples don't count. The earliest
    // event is at 20000, so all the scripted MIDI falls into the measured run.
    l.h.run (4000);
    // Four bars are enough for both the one-bar capture and the recording, which takes three bars
    // with its count-in, to finish while allocations are counted.
    const size_t allocations = l.h.run ((long long) (4 * kBar), { 512, 64, 333 });
    CHECK (allocations == 0);
    CHECK (l.h.proc().recGen >= 2); // both takes were handed over
}

TEST_CASE ("editor core: \"note\" is held to MIDI's range, \"recorded\" carries a finished take")
{
    twtest::ProcessorHarness h (48000.0, 512);
    twtest::FakeEditorHost host;
    tw::EditorCore core (h.proc(), host);
    core.handleUi (juce::JSON::parse (R"({"type":"hello"})"));
    struct Case
    {
        const char* json;
        int wantNote;
        // An upper bound and not an exact value: human is not yet 0 in these cases, and velocity
        // variation lowers the velocity.
        float wantVel;
    };
    // Numbers out of range are clamped and 50.7 is cut to 50. A missing v falls back to 0.85,
    // while a v that is no number counts as 0.
    const Case cases[] = {
        { R"({"type":"note","m":300,"v":2,"on":true})", 127, 1.0f },
        { R"({"type":"note","m":-5,"on":true})", 0, 0.85f },
        { R"({"type":"note","m":50.7,"v":-1,"on":true})", 50, 0.0f },
        { R"({"type":"note","m":52,"v":"x","on":true})", 52, 0.0f },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.json);
        h.notes.clear();
        core.handleUi (juce::JSON::parse (c.json));
        h.runBlock (256);
        const auto ons = h.notesOf (Kind::on);
        REQUIRE (ons.size() == 1);
        CHECK (ons[0].note == c.wantNote);
        CHECK (ons[0].velocity <= c.wantVel + 1e-6f);
        // Lets the key go so that it is not still held when the next case plays. The release names
        // the clamped key, 127 in the first case, and waits for the next block.
        core.handleUi (juce::JSON::parse ("{\"type\":\"note\",\"m\":" + juce::String (c.wantNote) + ",\"on\":false}"));
    }
    // No key, no note.
    h.notes.clear();
    core.handleUi (juce::JSON::parse (R"({"type":"note","v":0.5,"on":true})"));
    h.runBlock (256);
    CHECK (h.notesOf (Kind::on).empty());

    // A recording made with page notes reaches the page as "recorded".
    h.setParam ("human", 0.0f);
    // human is now 0, so the velocity 0.5 must reach the take unchanged.
    h.proc().modeRequest = 4;
    // Lets the one-bar count-in pass, so the note starts at 0 or later in the take.
    h.run ((long long) (16 * kS16));
    core.handleUi (juce::JSON::parse (R"({"type":"note","m":45,"v":0.5,"on":true})"));
    h.run ((long long) (2 * kS16));
    core.handleUi (juce::JSON::parse (R"({"type":"note","m":45,"on":false})"));
    h.run ((long long) (2 * kBar));
    // Earlier events are dropped so that the count below covers just the next tick.
    host.events.clear();
    core.tick();
    const auto rec = host.ofType ("recorded");
    REQUIRE (rec.size() == 1);
    const auto& m = rec[0].payload;
    CHECK (m["source"] == juce::var ("played"));
    CHECK ((int) m["bars"] == 2);
    CHECK ((double) m["offset"] == 0.0);
    REQUIRE (m["notes"].size() == 1);
    const auto& n = m["notes"][0];
    CHECK ((int) n["m"] == 45);
    CHECK ((double) n["v"] == doctest::Approx (0.5));
    CHECK ((double) n["start"] >= 0.0);
    CHECK ((double) n["end"] > (double) n["start"]);
    CHECK_FALSE ((bool) n["slide"]);
    core.tick();
    CHECK (host.ofType ("recorded").size() == 1); // sent once

    // A capture of the host's region arrives with source "logic" and its place in the line.
    core.handleUi (juce::JSON::parse (R"({"type":"capture","bars":2})"));
    h.playHead.t.playing = true;
    h.playHead.t.ppq = 4.0; // a capture from 16: 16 within a 32-step take
    h.playHead.t.lastBarStart = 4.0;
    MidiScript midi;
    // The script uses absolute samples and the harness has already run for several bars, so the
    // note is placed relative to h.position: 3000 samples later is 0.5 in the take.
    midi.on (h.position + 3000, 41);
    midi.attach (h);
    h.run ((long long) (2 * kBar) + 1000);
    host.events.clear();
    core.tick();
    const auto cap = host.ofType ("recorded");
    REQUIRE (cap.size() == 1);
    CHECK (cap[0].payload["source"] == juce::var ("logic"));
    CHECK ((double) cap[0].payload["offset"] == 16.0);
    CHECK ((int) cap[0].payload["bars"] == 2);
    REQUIRE (cap[0].payload["notes"].size() == 1);
    CHECK ((double) cap[0].payload["notes"][0]["start"] == doctest::Approx (0.5).epsilon (1e-6));
    CHECK ((double) cap[0].payload["notes"][0]["end"] == 32.0);
}

TEST_CASE ("live MIDI: under every follow setting and key option no note is left sounding")
{
    // Seeded random keys (overlapping, repeated, pressed twice) while the host plays a line,
    // then every key let go and the host stopped: the voice ends released and silent.
    int seed = 1;
    for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
        for (float keyLock : { 0.0f, 1.0f })
            for (float legato : { 0.0f, 1.0f })
            {
                CAPTURE (mode);
                CAPTURE (keyLock);
                CAPTURE (legato);
                Live l (mode, true);
                l.h.setParam ("keyLock", keyLock);
                l.h.setParam ("legato", legato);
                l.h.setParam ("oct", 50.0f);
                l.h.setParam ("slide", 50.0f);
                l.h.sendPattern (R"({"bars":1,"anchors":[40],"notes":[{"step":0,"len":3,"m":40},{"step":8,"len":6,"m":43,"tie":true}]})");
                // Each combination gets its own fixed seed, 1 to 16, so a failure can be repeated.
                juce::Random rng (seed++);
                std::vector<int> down;
                for (int i = 0; i < 60; ++i)
                {
                    // Steps are 2500 apart and the random part stays below 2000, so events keep
                    // the order of the loop and a note-off can't overtake its note-on. The last
                    // one is at 149999 at the latest, ahead of the final releases at 160000.
                    const long long at = 500 + i * 2500 + rng.nextInt (2000);
                    const int key = 28 + rng.nextInt (30);
                    if (! down.empty() && rng.nextBool())
                    {
                        const int k = rng.nextInt ((int) down.size());
                        l.midi.off (at, down[(size_t) k]);
                        down.erase (down.begin() + k);
                    }
                    else
                    {
                        // The velocity starts at 1, because a note-on with velocity 0 is read as a
                        // note-off.
                        l.midi.on (at, key, 1 + rng.nextInt (127));
                        // A key may be listed twice; each press then gets a note-off of its own.
                        down.push_back (key);
                    }
                }
                for (int key : down)
                    l.midi.off (160000, key);
                l.h.run (170000, { 512, 77, 256 });
                l.h.playHead.t.playing = false;
                // One second with the host stopped gives the release time to fade before the last
                // tenth of a second is measured.
                l.h.run (48000);
                REQUIRE_FALSE (l.h.notes.empty());
                CHECK (l.h.notes.back().kind == Kind::off);
                for (const auto& n : l.h.notes)
                    CHECK ((n.note >= 0 && n.note <= 127));
                if (! TarnwellProcessor::isMidiFxBuild)
                {
                    CHECK (std::all_of (l.h.audioLeft.begin(), l.h.audioLeft.end(), [] (float x) { return std::isfinite (x); }));
                    CHECK (rms (l.h.audioLeft, l.h.audioLeft.size() - 4800, l.h.audioLeft.size()) < 1e-4);
                }
            }
}
