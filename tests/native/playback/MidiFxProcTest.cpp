#include <doctest/doctest.h>

#include "ProcessorHarness.h"
#include "playback/MidiOutVoice.h"
#include "playback/NoteVary.h"

#include <map>

// What the MIDI-effect build sends to the host, through real JUCE buffers. In the instrument
// build the same scripts check that the host's MIDI is left alone and no MIDI is made.
namespace
{
constexpr bool fx = TarnwellProcessor::isMidiFxBuild;
const char* kQuarters = R"({"bars":1,"swing":0,"notes":[{"step":0,"len":4,"m":40},{"step":4,"len":4,"m":43},)"
                        R"({"step":8,"len":4,"m":45},{"step":12,"len":4,"m":47}]})";

struct Out
{
    long long sample;
    int status, d1, d2;
};

/** The harness's MIDI output as plain three-byte messages (longer ones as status only). */
std::vector<Out> outOf (const twtest::ProcessorHarness& h)
{
    std::vector<Out> r;
    for (const auto& m : h.midiOut)
    {
        const auto* d = m.message.getRawData();
        const int n = m.message.getRawDataSize();
        r.push_back ({ m.sample, d[0], n > 1 ? d[1] : -1, n > 2 ? d[2] : -1 });
    }
    return r;
}

std::vector<Out> kindOf (const std::vector<Out>& v, int statusHigh)
{
    std::vector<Out> r;
    for (const auto& o : v)
        if ((o.status & 0xF0) == statusHigh)
            r.push_back (o);
    return r;
}

/** Host MIDI at absolute sample positions. */
struct Script
{
    std::multimap<long long, juce::MidiMessage> events;
    void add (long long at, const juce::MidiMessage& m) { events.insert ({ at, m }); }
    void attach (twtest::ProcessorHarness& h)
    {
        h.midiIn = [this] (long long start, int n, juce::MidiBuffer& out) {
            for (auto it = events.lower_bound (start); it != events.end() && it->first < start + n; ++it)
                out.addEvent (it->second, (int) (it->first - start));
        };
    }
};

/** Every note-on is followed by its note-off (same pitch and channel) before the pitch starts again. */
void checkBalanced (const std::vector<Out>& out)
{
    std::map<int, int> on; // channel * 128 + note -> count
    for (const auto& o : out)
    {
        const int key = (o.status & 0x0F) * 128 + o.d1;
        if ((o.status & 0xF0) == 0x90)
        {
            CHECK_MESSAGE (on[key] == 0, "note " << o.d1 << " on again at " << o.sample);
            on[key] = 1;
        }
        else if ((o.status & 0xF0) == 0x80)
        {
            CHECK_MESSAGE (on[key] == 1, "note " << o.d1 << " off while not on at " << o.sample);
            on[key] = 0;
        }
    }
}

struct Playing
{
    twtest::ProcessorHarness h { 48000.0, 512 };
    Playing()
    {
        h.playHead.t.playing = true;
        h.playHead.t.bpm = 120.0;
        h.setParam ("human", 0.0f);
    }
};
} // namespace

TEST_CASE ("midi out: the first block after loading silences channel 1, a prepare every used channel")
{
    Playing p;
    Script s;
    // The line is replaced by the host's notes' channel: a note on channel 3 while the line plays.
    s.add (1000, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100));
    s.add (2000, juce::MidiMessage::noteOff (3, 60));
    s.attach (p.h);
    p.h.sendPattern (kQuarters);
    p.h.runBlock (512);
    auto out = outOf (p.h);
    if (! fx)
    {
        CHECK (out.empty()); // the instrument makes no MIDI
        return;
    }
    REQUIRE (out.size() >= 2);
    CHECK (out[0].sample == 0);
    CHECK (out[0].status == 0xB0);
    CHECK (out[0].d1 == 123);
    CHECK (out[0].d2 == 0);
    CHECK (kindOf (out, 0xB0).size() == 1);
    CHECK (out[1].status == 0x90); // then the block's own note, on channel 1 still
    CHECK (out[1].d1 == 40);

    p.h.run (24000);
    const auto later = kindOf (outOf (p.h), 0x90);
    CHECK (later.back().status == 0x92); // the line follows channel 3 from the host's note on
    CHECK (later.back().d1 == 43);

    auto all = outOf (p.h);
    p.h.midiOut.clear();
    p.h.proc().prepareToPlay (48000.0, 512);
    p.h.playHead.t.playing = false;
    p.h.runBlock (512);
    out = outOf (p.h);
    // The note left sounding ends, then All Notes Off on channels 1 and 3, all at sample 0.
    REQUIRE (out.size() == 3);
    CHECK (out[0].status == 0x82);
    CHECK (out[0].d1 == 43);
    CHECK (out[1].status == 0xB0);
    CHECK (out[2].status == 0xB2);
    for (const auto& o : out)
        CHECK (o.sample == p.h.position - 512);
    all.insert (all.end(), out.begin(), out.end());
    checkBalanced (all);
}

TEST_CASE ("midi out: four quarter notes at 120 BPM land on their samples in any block sizes")
{
    for (const auto& blocks : std::vector<std::vector<int>> { { 512 }, { 333, 64, 1000 }, { 48000 } })
    {
        CAPTURE (blocks[0]);
        Playing p;
        p.h.sendPattern (kQuarters);
        p.h.run (96000, blocks);
        const auto out = outOf (p.h);
        const auto ons = kindOf (out, 0x90);
        if (! fx)
        {
            CHECK (ons.empty());
            continue;
        }
        REQUIRE (ons.size() == 4);
        const int pitches[] = { 40, 43, 45, 47 };
        for (size_t i = 0; i < 4; ++i)
        {
            CHECK (ons[i].sample == (long long) i * 24000);
            CHECK (ons[i].d1 == pitches[i]);
            CHECK (ons[i].status == 0x90);
        }
        CHECK (kindOf (out, 0x80).size() >= 3);
        checkBalanced (out);
        // The host's notes are counted on the voice's own note events too (the harness sink).
        CHECK (p.h.notesOf (vt::NoteEvent::on).size() == 4);
    }
}

TEST_CASE ("midi out: a slide on a block's last sample ends the old note at the next block's start")
{
    Playing p;
    p.h.sendPattern (R"({"bars":1,"swing":0,"notes":[{"step":0,"len":1,"m":40},{"step":1,"len":1,"m":43,"lockSlide":1}]})");
    p.h.runBlock (6001); // step 1 is sample 6000, the block's last; run in pieces of the work buffer
    p.h.runBlock (512);
    const auto out = outOf (p.h);
    if (! fx)
        return;
    std::vector<Out> notes;
    for (const auto& o : out)
        if ((o.status & 0xE0) == 0x80)
            notes.push_back (o);
    REQUIRE (notes.size() >= 3);
    CHECK (notes[0].sample == 0);
    CHECK (notes[1].status == 0x90);
    CHECK (notes[1].d1 == 43);
    CHECK (notes[1].sample == 6000);
    CHECK (notes[2].status == 0x80);
    CHECK (notes[2].d1 == 40);
    CHECK (notes[2].sample == 6001);
    // Nothing else precedes it in the second block.
    for (const auto& o : out)
        if (o.sample == 6001)
        {
            CHECK (o.status == 0x80);
            break;
        }
}

TEST_CASE ("midi out: the host's other events pass through at their samples, its notes do not")
{
    Playing p;
    Script s;
    s.add (100, juce::MidiMessage::controllerEvent (2, 1, 77));
    s.add (300, juce::MidiMessage::pitchWheel (2, 12000));
    s.add (301, juce::MidiMessage::programChange (2, 5));
    s.add (302, juce::MidiMessage::channelPressureChange (2, 40));
    const juce::uint8 sysex[] = { 0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF7 };
    s.add (303, juce::MidiMessage (sysex, (int) sizeof sysex));
    s.add (400, juce::MidiMessage::noteOn (2, 70, (juce::uint8) 90)); // the line replaces it
    s.add (500, juce::MidiMessage::noteOff (2, 70));
    s.attach (p.h);
    p.h.sendPattern (kQuarters);
    p.h.runBlock (512);
    const auto out = outOf (p.h);
    if (! fx)
    {
        // The instrument leaves the host's buffer as it came.
        CHECK (out.size() == 7);
        return;
    }
    auto find = [&] (int status) -> const Out* {
        for (const auto& o : out)
            if (o.status == status)
                return &o;
        return nullptr;
    };
    REQUIRE (find (0xB1) != nullptr);
    CHECK (find (0xB1)->sample == 100);
    CHECK (find (0xB1)->d2 == 77);
    REQUIRE (find (0xE1) != nullptr);
    CHECK (find (0xE1)->sample == 300);
    CHECK (find (0xE1)->d1 + find (0xE1)->d2 * 128 == 12000);
    REQUIRE (find (0xC1) != nullptr);
    CHECK (find (0xC1)->sample == 301);
    REQUIRE (find (0xD1) != nullptr);
    CHECK (find (0xD1)->sample == 302);
    REQUIRE (find (0xF0) != nullptr);
    CHECK (find (0xF0)->sample == 303);
    for (const auto& m : p.h.midiOut)
        if (m.message.isSysEx())
            CHECK (m.message.getSysExDataSize() == 9);
    for (const auto& o : out)
        CHECK (o.d1 != 70); // neither the host's note-on nor its note-off
}

TEST_CASE ("midi out: a message whose data bytes are not 7-bit is not passed on")
{
    Playing p;
    p.h.midiIn = [] (long long start, int, juce::MidiBuffer& out) {
        if (start != 0)
            return;
        const std::vector<std::vector<juce::uint8>> bad = {
            { 0xB1, 0x81, 0x40 }, { 0xB1, 0x01, 0xC0 }, { 0xE1, 0x00, 0x80 }, { 0xC1, 0x85 },
            { 0xD1, 0x90 },       { 0xF0, 0x7D, 0x81, 0xF7 }, { 0xB1, 0x07 }, { 0x91, 0x80, 0x64 },
        };
        int at = 10;
        for (const auto& b : bad)
            out.addEvent (b.data(), (int) b.size(), at++);
        const juce::uint8 good[] = { 0xB1, 0x01, 0x40 };
        out.addEvent (good, 3, 50);
    };
    p.h.runBlock (512);
    const auto out = outOf (p.h);
    if (! fx)
        return; // the instrument leaves the host's buffer as it came
    std::vector<Out> passed;
    for (const auto& o : out)
        if (o.sample > 0)
            passed.push_back (o);
    REQUIRE (passed.size() == 1); // only the well-formed controller
    CHECK (passed[0].sample == 50);
    CHECK (passed[0].status == 0xB1);
    CHECK (passed[0].d1 == 1);
    CHECK (passed[0].d2 == 0x40);
    for (const auto& m : p.h.midiOut)
    {
        const auto* d = m.message.getRawData();
        for (int i = 1; i < m.message.getRawDataSize() - (m.message.isSysEx() ? 1 : 0); ++i)
            CHECK (d[i] < 0x80);
    }
}

TEST_CASE ("midi out: a played note goes out at its own sample, controller 123 silences and goes through")
{
    twtest::ProcessorHarness h (48000.0, 512);
    h.setParam ("midiMode", 0.0f); // the host's notes play the voice
    h.setParam ("human", 0.0f);
    Script s;
    s.add (137, juce::MidiMessage::noteOn (4, 50, (juce::uint8) 127));
    s.add (700, juce::MidiMessage::controllerEvent (4, 123, 0));
    s.attach (h);
    h.run (1024);
    const auto out = outOf (h);
    if (! fx)
        return;
    std::vector<Out> mine;
    for (const auto& o : out)
        if (o.sample > 0)
            mine.push_back (o);
    REQUIRE (mine.size() == 3);
    CHECK (mine[0].sample == 137);
    CHECK (mine[0].status == 0x93);
    CHECK (mine[0].d1 == 50);
    CHECK (mine[0].d2 == 127);
    CHECK (mine[1].sample == 700); // the note-off, then the host's controller
    CHECK (mine[1].status == 0x83);
    CHECK (mine[2].sample == 700);
    CHECK (mine[2].status == 0xB3);
    CHECK (mine[2].d1 == 123);
}

TEST_CASE ("midi out: controller 74 carries the per-note tone, once per change, neutral when variation stops")
{
    Playing p;
    p.h.setParam ("vary", 1.0f);
    p.h.setParam ("varyAmt", 100.0f);
    p.h.setParam ("varySeed", 7.0f);
    p.h.setParam ("varyLen", 0.0f);
    p.h.setParam ("varyOct", 0.0f);
    p.h.setParam ("varySlide", 0.0f);
    p.h.sendPattern (kQuarters);
    p.h.run (96000);
    auto out = outOf (p.h);
    if (! fx)
        return;
    vt::VarySettings vs;
    vs.on = true;
    vs.amt = 1.0f;
    vs.seed = 7;
    vs.len = vs.oct = vs.slide = false;
    std::vector<int> want;
    for (int step : { 0, 4, 8, 12 })
    {
        const int v = vt::MidiOutVoice::toneValue (vt::NoteVary::make (vs, step).tone);
        if (want.empty() || want.back() != v)
            want.push_back (v);
    }
    std::vector<int> got;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].status == 0xB0 && out[i].d1 == 74)
        {
            got.push_back (out[i].d2);
            // Sent at the note-on's sample, just before it.
            REQUIRE (i + 1 < out.size());
            CHECK (out[i + 1].sample == out[i].sample);
        }
    CHECK (got == want);

    // Variation off: one neutral 64 before the next note, then no more.
    p.h.midiOut.clear();
    p.h.setParam ("vary", 0.0f);
    p.h.run (96000);
    out = outOf (p.h);
    got.clear();
    for (const auto& o : out)
        if (o.status == 0xB0 && o.d1 == 74)
            got.push_back (o.d2);
    CHECK (got == std::vector<int> { 64 });
}

TEST_CASE ("midi out: no allocation on the audio thread, no audio, the meter shows a sounding note")
{
    Playing p;
    Script s;
    for (int i = 0; i < 200; ++i)
        s.add (i * 997, juce::MidiMessage::controllerEvent (1, 1, i % 128));
    s.attach (p.h);
    p.h.sendPattern (kQuarters);
    p.h.run (4096); // the first blocks may size what JUCE keeps
    CHECK (p.h.run (192000, { 512, 77, 1024 }) == 0);
    if (! fx)
        return;
    CHECK (p.h.proc().getTotalNumOutputChannels() == 0);
    CHECK (p.h.proc().outputMeter == doctest::Approx (0.5f));
    p.h.playHead.t.playing = false;
    p.h.run (2048);
    CHECK (p.h.proc().outputMeter < 0.5f);
    checkBalanced (outOf (p.h));
}

TEST_CASE ("midi out: a line note after a later host note of its sub-block never ends that note before it starts")
{
    // The line plays on its own (the host stopped, its notes played through); in the
    // sub-block [5984, 6016) the host's note comes in at 6010 and the line's note falls on
    // 6000. The host's events of a sub-block are handled first, so the line's note must not
    // go out before the host note it ends.
    twtest::ProcessorHarness h (48000.0, 512);
    h.setParam ("midiMode", 0.0f);
    h.setParam ("human", 0.0f);
    h.sendPattern (R"({"bars":1,"swing":0,"notes":[{"step":1,"len":1,"m":40}]})");
    h.proc().modeRequest = 3;
    Script s;
    s.add (6010, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    s.add (9000, juce::MidiMessage::noteOff (1, 60));
    s.attach (h);
    h.run (24000);
    if (! fx)
        return;
    const auto out = outOf (h);
    checkBalanced (out);
    const auto ons = kindOf (out, 0x90);
    REQUIRE (ons.size() >= 2);
    CHECK (ons[0].d1 == 60);
    CHECK (ons[0].sample == 6010);
    CHECK (ons[1].d1 == 40);
    CHECK (ons[1].sample == 6010); // held back to the host note, never before it
}
