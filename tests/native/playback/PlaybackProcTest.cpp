/*
 * Drives the whole processor through a harness with a simulated host transport, then compares note
 * events, published fields and audio with positions worked out by hand. A test sends a line, sets
 * the transport or a request field, runs a number of samples and only then reads the result, so
 * the order of set, run and check matters. At 48 kHz and 120 BPM a 16th step lasts 6000 samples, a
 * beat 24000 and 16 steps 96000; many expected values build on these. In the checks playMode 0 is
 * idle, 3 a playing line and 4 recording. Audio checks are skipped when isMidiFxBuild is set.
 */
#include <doctest/doctest.h>

#include "AllocCounter.h"
#include "ProcessorHarness.h"

#include <cmath>

using Kind = vt::NoteEvent::Kind;

namespace
{
const char* kOneNote = R"({"bars":1,"notes":[{"step":0,"len":1,"m":40,"v":0.8}]})";

// The default tolerance of 32 samples is under 0.7 ms at 48 kHz: small against the 192 samples a
// note ends before the next step, so a missing early release would still show.
bool near (long long a, long long b, long long tol = 32) { return std::llabs (a - b) <= tol; }

/** A harness at 48 kHz with the host playing from ppq 0 at 120 BPM. */
struct Playing
{
    twtest::ProcessorHarness h { 48000.0, 512 };
    Playing()
    {
        h.playHead.t.playing = true;
        h.playHead.t.bpm = 120.0;
    }
};

// Takes the largest absolute sample from index `from` on; an empty vector or a start past its end
// gives 0.
float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace

TEST_CASE ("callback: a one-bar line follows the host: note-ons every bar, note-offs 4 ms before step 1")
{
    Playing p;
    p.h.sendPattern (kOneNote);
    // Three bars are 288000 samples, so the extra 1000 reach the fourth note-on. Its note-off, due
    // at 293808, lies beyond the run, which is why three offs are enough.
    p.h.run (96000 * 3 + 1000, { 512, 100, 37 });
    const auto ons = p.h.notesOf (Kind::on);
    const auto offs = p.h.notesOf (Kind::off);
    REQUIRE (ons.size() == 4);
    REQUIRE (offs.size() >= 3);
    for (size_t i = 0; i < 4; ++i)
    {
        CHECK (near (ons[i].sample, (long long) i * 96000));
        CHECK (ons[i].note == 40);
    }
    // Step 1 starts 6000 samples into the bar and 4 ms are 192 samples: 6000 - 192 = 5808.
    for (size_t i = 0; i < 3; ++i)
        CHECK (near (offs[i].sample, (long long) i * 96000 + 5808));
    CHECK (p.h.proc().playMode == 3);
    CHECK (p.h.proc().autoPlaying);
    CHECK (p.h.proc().lastNote == 40);
    if (! TarnwellProcessor::isMidiFxBuild)
        CHECK (peakOf (p.h.audioLeft) > 0.05f);
}

TEST_CASE ("callback: the published transport")
{
    struct Case
    {
        double bpm;
        int num, den;
        bool hasPosition;
        double wantBpm, wantBarSteps, wantPpq;
    };
    // Tempo is held within 30 to 300. A bar's steps are numerator * 16 / denominator, so 7/8 gives
    // 14, while a numerator of 0 falls back to 16. Without a position the host's 90 BPM and 3/4
    // are ignored: the defaults 120 and 16 are published, with ppq -1.
    const Case cases[] = {
        { 500, 4, 4, true, 300, 16, 0 },
        { 10, 4, 4, true, 30, 16, 0 },
        { 120, 7, 8, true, 120, 14, 0 },
        { 120, 0, 4, true, 120, 16, 0 },
        { 90, 3, 4, false, 120, 16, -1 },
    };
    for (const auto& c : cases)
    {
        twtest::ProcessorHarness h (48000.0, 512);
        h.playHead.t = { c.bpm, 0.0, 0.0, c.num, c.den, false, c.hasPosition };
        h.runBlock (64);
        CAPTURE (c.bpm);
        CHECK (h.proc().hostBpm == c.wantBpm);
        CHECK (h.proc().barSteps == c.wantBarSteps);
        CHECK (h.proc().hostPpq == c.wantPpq);
    }
}

TEST_CASE ("callback: a line sent for the bar line switches at the line's next 16 steps")
{
    // In 7/8 the host's bar is 14 steps, or 84000 samples, but the line still switches after its
    // own 16 steps at 96000. Running both metres tells the two boundaries apart.
    for (int numerator : { 4, 7 })
    {
        CAPTURE (numerator);
        Playing p;
        p.h.playHead.t.numerator = numerator;
        p.h.playHead.t.denominator = numerator == 7 ? 8 : 4;
        // Two bars; the note on step 16 must not be heard once the new line takes over at 16.
        p.h.sendPattern (R"({"bars":2,"notes":[{"step":0,"len":1,"m":40},{"step":16,"len":1,"m":43}]})");
        p.h.run (81000); // line position 13.5
        const int before = p.h.proc().abSwitches;
        p.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":1,"m":50}]})", true);
        // Ends at sample 101000, past both the 7/8 bar line at 84000 and the line's 16 steps at
        // 96000, so a switch at the wrong one would show in the second note's position.
        p.h.run (20000, { 128 });
        CHECK (p.h.proc().abSwitches == before + 1);
        const auto ons = p.h.notesOf (Kind::on);
        REQUIRE (ons.size() == 2);
        CHECK (ons[0].note == 40);
        CHECK (ons[1].note == 50);
        CHECK (near (ons[1].sample, 96000));
    }
}

TEST_CASE ("callback: while stopped a line for the bar line takes over at once")
{
    twtest::ProcessorHarness h (48000.0, 512);
    h.sendPattern (kOneNote);
    h.runBlock (512);
    h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":1,"m":52}]})", true);
    h.runBlock (512);
    // Taking over while stopped is not counted as a bar-line switch.
    CHECK (h.proc().abSwitches == 0);
    h.playHead.t.playing = true;
    h.run (2048);
    const auto ons = h.notesOf (Kind::on);
    REQUIRE (ons.size() == 1);
    CHECK (ons[0].note == 52);
}

TEST_CASE ("callback: a followed line keeps playing block after block")
{
    // The stop rule is skipped while the follow condition holds.
    Playing p;
    p.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":40}]})");
    int notPlaying = 0;
    for (int i = 0; i < 400; ++i)
    {
        // Alternates blocks of 33 and 64 samples, 19400 in all. That is little more than three
        // steps of a 16-step note, so exactly one note-on and no note-off may appear.
        p.h.runBlock (i % 2 ? 64 : 33);
        notPlaying += p.h.proc().playMode != 3;
    }
    CHECK (notPlaying == 0);
    CHECK (p.h.notesOf (Kind::on).size() == 1);
    CHECK (p.h.notesOf (Kind::off).empty());
}

TEST_CASE ("callback: stopAll holds the line until the host stops and plays again")
{
    Playing p;
    p.h.sendPattern (kOneNote);
    p.h.run (4096);
    REQUIRE (p.h.proc().playMode == 3);
    // Both fields are set before the next block. The host keeps playing for two more bars, so
    // without the hold the follow setting would start the line again and add note-ons.
    p.h.proc().stopAllRequest = true;
    p.h.proc().modeRequest = 0;
    p.h.run (96000 * 2);
    CHECK (p.h.proc().playMode == 0);
    CHECK (p.h.notesOf (Kind::on).size() == 1);
    // A stop seen by the callback releases the hold, so at least one block has to run with the
    // host stopped before it plays again.
    p.h.playHead.t.playing = false;
    p.h.run (1024);
    p.h.playHead.t.playing = true;
    p.h.run (1024);
    CHECK (p.h.proc().playMode == 3);

    // Stopping the host stops the line; a play request starts it without the host.
    p.h.playHead.t.playing = false;
    p.h.run (1024);
    CHECK (p.h.proc().playMode == 0);
    p.h.proc().modeRequest = 3;
    p.h.run (1024);
    CHECK (p.h.proc().playMode == 3);
    // Any other request leaves the mode idle.
    p.h.proc().modeRequest = 7;
    p.h.run (512);
    CHECK (p.h.proc().playMode == 0);
}

TEST_CASE ("callback: an empty line silences the voice and the note display")
{
    Playing p;
    p.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":40}]})");
    p.h.run (4096);
    REQUIRE (p.h.proc().lastNote == 40);
    const int gen = p.h.proc().noteGen;
    // Sent without the bar-line flag, so it replaces the line in the middle of the bar. The held
    // note's single note-off comes from this change: its own end is almost a full bar away.
    p.h.sendPattern (R"({"bars":1,"notes":[]})");
    p.h.run (512);
    CHECK (p.h.proc().lastNote == -1);
    CHECK (p.h.proc().noteGen == gen + 1);
    CHECK (p.h.notesOf (Kind::off).size() == 1);
}

TEST_CASE ("callback: a block larger than prepared is processed in pieces, not silenced")
{
    Playing p; // prepared for 512: the work buffer holds 1024
    p.h.sendPattern (kOneNote);
    // Both sizes exceed the 1024-sample work buffer: 4096 needs at least four pieces and 3000 at
    // least three. The second note-on at 96000 also shows that positions stay right across pieces.
    p.h.run (96000 * 2, { 4096, 3000 });
    const auto ons = p.h.notesOf (Kind::on);
    REQUIRE (ons.size() == 2);
    CHECK (near (ons[1].sample, 96000));
    if (! TarnwellProcessor::isMidiFxBuild)
        CHECK (peakOf (p.h.audioLeft) > 0.05f);
}

TEST_CASE ("callback: prepareToPlay returns to idle, an empty block decays the meter")
{
    Playing p;
    p.h.sendPattern (kOneNote);
    p.h.run (4096);
    REQUIRE (p.h.proc().playMode == 3);
    p.h.proc().prepareToPlay (48000.0, 512);
    CHECK (p.h.proc().playMode == 0);
    p.h.run (512);
    CHECK (p.h.proc().playMode == 3); // the follow setting starts it again

    if (! TarnwellProcessor::isMidiFxBuild)
    {
        const float m = p.h.proc().outputMeter;
        // Needed for the decay check: with a meter at 0, 0.85 * 0 would match without proving
        // anything.
        REQUIRE (m > 0.0f);
        p.h.runBlock (0);
        CHECK (p.h.proc().outputMeter == doctest::Approx (0.85f * m));
    }
}

TEST_CASE ("callback: the duck follows the host's beats")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return; // no audio, no duck
    // The same sustained note with and without the duck: their ratio is the duck's gain.
    auto render = [] (float duck) {
        // Each render starts from a new harness with the same settings apart from the duck, so
        // dividing the two outputs leaves the duck's gain alone.
        Playing p;
        p.h.setParam ("duck", duck);
        p.h.setParam ("sus", 1.0f);
        p.h.setParam ("pick", 0.0f);
        p.h.setParam ("human", 0.0f);
        p.h.setParam ("vol", 0.5f);
        p.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":45}]})");
        p.h.run (48000, { 256 });
        return p.h.audioLeft;
    };
    const auto dry = render (0.0f), wet = render (0.5f);
    // The beat at ppq 1 falls at sample 24000; 30 ms (1440 samples) after it the gain is 0.708,
    // 125 ms after it the dip is over.
    auto ratioNear = [&] (size_t at) { return twtest::levelRatioNear (wet, dry, at); };
    CHECK (ratioNear (24000 + 1440) == doctest::Approx (std::pow (10.0, -0.15)).epsilon (0.03));
    // The dip ends 125 ms, or 6000 samples, after the beat; 6100 looks just beyond it.
    CHECK (ratioNear (24000 + 6100) == doctest::Approx (1.0).epsilon (0.01));
}

TEST_CASE ("callback: the phone check publishes its level and never runs offline")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return;
    Playing p;
    p.h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":40}]})");
    p.h.run (4096);
    CHECK (p.h.proc().phoneLevel == -1.0f);
    p.h.proc().phoneMode = true;
    p.h.run (48000);
    const float level = p.h.proc().phoneLevel;
    CHECK (level >= 0.0f);
    CHECK (level < 1.0f);
    // phoneMode stays on here, so the -1 that follows comes from offline rendering alone. Real
    // time is restored before phoneMode is cleared, which tests the other cause by itself.
    p.h.proc().setNonRealtime (true);
    p.h.run (512);
    CHECK (p.h.proc().phoneLevel == -1.0f);
    p.h.proc().setNonRealtime (false);
    p.h.proc().phoneMode = false;
    p.h.run (512);
    CHECK (p.h.proc().phoneLevel == -1.0f);
}

TEST_CASE ("callback: the output never exceeds +-1 and the count-in clicks")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return;
    twtest::ProcessorHarness h (48000.0, 512);
    h.setParam ("vol", 1.0f);
    h.setParam ("drive", 1.0f);
    h.setParam ("depth", 1.0f);
    h.playHead.t.playing = true;
    h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":4,"m":28,"v":1},{"step":4,"len":4,"m":52,"v":1}]})");
    h.run (96000);
    CHECK (peakOf (h.audioLeft) <= 1.0f);
    CHECK (h.audioLeft == h.audioRight);

    // Record mode from idle: a one-bar count-in, then the line's bars, then idle.
    twtest::ProcessorHarness r (48000.0, 512);
    r.setParam ("midiMode", 0.0f);
    r.playHead.t.playing = true;
    // With no notes in the line, the peak measured below can come only from the count-in click.
    r.sendPattern (R"({"bars":2,"notes":[]})");
    r.proc().modeRequest = 4;
    r.run (4096);
    CHECK (r.proc().playMode == 4);
    CHECK (peakOf (r.audioLeft) == doctest::Approx (0.12f).epsilon (0.05)); // the loud count-in click
    // One count-in bar and two line bars take 288000 samples. The 4096 already run carry the total
    // past that end, so the mode must have dropped back to idle.
    r.run (48000 * 6);
    CHECK (r.proc().playMode == 0); // three bars at 120 BPM are 6 s
}

TEST_CASE ("callback: no allocation in processBlock across modes, block sizes and rates")
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        CAPTURE (rate);
        twtest::ProcessorHarness h (rate, 512);
        h.recordAudio = false;
        h.playHead.t.playing = true;
        h.setParam ("duck", 0.6f);
        h.setParam ("vary", 1.0f);
        h.setParam ("mids", 0.7f);
        h.setParam ("phone", 0.5f);
        h.setParam ("detune", 0.4f);
        h.proc().phoneMode = true;
        // A long system-exclusive message and a pitch bend in the host's MIDI.
        h.midiIn = [] (long long start, int n, juce::MidiBuffer& out) {
            // Requiring n > 0 keeps the event position n - 1 from becoming -1 in an empty block.
            if (n > 0 && start % 3 == 0)
            {
                // This vector allocates, so the zero expected at the end relies on the harness not
                // counting what this callback does.
                std::vector<juce::uint8> sysex (100, 0x11);
                out.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), n / 2);
                out.addEvent (juce::MidiMessage::pitchWheel (1, 9000), n - 1);
            }
        };
        juce::String dense = R"({"bars":4,"swing":0.3,"push":4,"notes":[)";
        // Each note lasts 1.5 steps and so overlaps the next, which lets a locked slide take
        // effect. Step 1, for example, becomes {"step":1,"len":1.5,"m":31,"tie":0,"lockSlide":1}.
        for (int s = 0; s < 64; ++s)
            dense << (s ? "," : "") << R"({"step":)" << s << R"(,"len":1.5,"m":)" << (30 + s % 12) << R"(,"tie":)" << (s % 3 == 0 ? 1 : 0)
                  << R"(,"lockSlide":)" << (s % 4 == 1 ? 1 : 0) << "}";
        dense << "]}";
        h.sendPattern (dense);
        size_t allocs = h.run ((long long) rate, { 1, 7, 32, 100, 512, 4096 });
        h.sendPattern (kOneNote, true); // a bar switch
        allocs += h.run ((long long) rate, { 4096, 333 });
        h.proc().modeRequest = 4; // record
        allocs += h.run ((long long) rate / 2, { 64 });
        h.proc().modeRequest = 0;
        h.playHead.t.playing = false;
        allocs += h.run ((long long) rate / 2, { 256, 1 });
        // Removes the host's position before asking for mode 3, so the line has to advance without
        // a host position to follow.
        h.playHead.t.hasPosition = false;
        h.proc().modeRequest = 3; // free-running
        allocs += h.run ((long long) rate / 2, { 480 });
        CHECK (allocs == 0);
    }
}

TEST_CASE ("line: the page's pattern object is read key by key, with its limits")
{
    TarnwellProcessor p;
    // 33 bars hold 32: step 511 is the line's last 16th, 512 and -1 lie outside it.
    p.setPatternFromVar (juce::JSON::parse (R"({"bars":33,"notes":[{"step":512},{"step":-1},{"step":511,"m":40},
        {"step":0,"len":0,"m":5,"v":0,"nd":0.8},{"step":3,"len":1000,"m":120,"v":2,"nd":-2,"tie":1,"lockSlide":1}]})"));
    // Notes come back sorted by step, not in the order sent: 511, 0, 3 is read as 0, 3, 511.
    auto pass = p.passNotesForPage();
    REQUIRE (pass.size() == 3);
    CHECK (pass[0].step == 0);
    CHECK (pass[0].len == 0.05f);
    CHECK (pass[0].m == 12);
    CHECK (pass[0].note == 12);
    CHECK (pass[0].v == 0.05f);
    CHECK (pass[0].nd == 0.5f);
    CHECK_FALSE (pass[0].tie);
    CHECK (pass[1].step == 3);
    CHECK (pass[1].len == 256.0f);
    CHECK (pass[1].m == 96);
    CHECK (pass[1].v == 1.0f);
    CHECK (pass[1].nd == -0.5f);
    CHECK (pass[1].tie);
    CHECK_FALSE (pass[1].slide); // lockSlide 1, but the note before ends at 0.05: nothing reaches it
    CHECK (pass[2].step == 511);

    // Missing keys take their defaults; anything that is not an object is an empty line.
    p.setPatternFromVar (juce::JSON::parse (R"({"notes":[{}]})"));
    pass = p.passNotesForPage();
    REQUIRE (pass.size() == 1);
    CHECK (pass[0].step == 0);
    CHECK (pass[0].len == 1.0f);
    CHECK (pass[0].m == 40);
    CHECK (pass[0].v == 0.85f);
    CHECK (pass[0].nd == 0.0f);
    p.setPatternFromVar (juce::var ("nonsense"));
    CHECK (p.passNotesForPage().empty());

    // Note 62 may move an octave ("fixed" false, chance 100, upwards): 74 would leave 16..67.
    auto* oct = p.params.getParameter ("oct");
    // Values here are normalised, so 1.0 is the top of the range. Both parameters are set before
    // the line is sent because octave moves are decided while the line is built.
    oct->setValueNotifyingHost (1.0f);
    auto* dir = p.params.getParameter ("octDir");
    dir->setValueNotifyingHost (1.0f); // Up
    p.setPatternFromVar (juce::JSON::parse (R"({"bars":1,"notes":[{"step":0,"m":62,"fixed":false},{"step":4,"m":62}]})"));
    pass = p.passNotesForPage();
    REQUIRE (pass.size() == 2);
    CHECK (pass[0].note == 50);
    CHECK (pass[0].oct);
    CHECK (pass[1].note == 62); // "fixed" missing counts as fixed
    CHECK_FALSE (pass[1].oct);
}

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>

TEST_CASE ("callback: denormals are flushed while processBlock runs")
{
    // The voice reports its notes from inside processBlock: read the floating-point
    // control word there.
    struct ControlWordSink : vt::NoteEventSink
    {
        int events = 0;
        bool flushed = true;
        void noteEvent (const vt::NoteEvent&) noexcept override
        {
            ++events;
            // Once false this stays false, so a single note reported without the flags fails the
            // test. It starts out true, hence the separate requirement that events arrived at all.
            flushed = flushed && (_mm_getcsr() & 0x8040) == 0x8040; // flush-to-zero and denormals-are-zero
        }
    };
    Playing p;
    ControlWordSink sink;
    p.h.sendPattern (kOneNote);
    p.h.proc().setNoteEventSink (&sink);
    // Clears both flags first, so finding them set inside the sink proves that the callback set
    // them, and finding them clear afterwards proves that it restored them.
    _mm_setcsr (_mm_getcsr() & ~0x8040u);
    p.h.run (96000 * 2);
    // The sink is declared after the harness and is destroyed first, so it is detached while it
    // still exists.
    p.h.proc().setNoteEventSink (nullptr);
    REQUIRE (sink.events >= 3);
    CHECK (sink.flushed);
    CHECK ((_mm_getcsr() & 0x8040) == 0); // and restored for the host afterwards
}
#endif

TEST_CASE ("callback: the host loops back and changes tempo")
{
    SUBCASE ("a loop of the first bar plays step 0 again, never the second bar")
    {
        Playing p;
        p.h.sendPattern (R"({"bars":2,"notes":[{"step":0,"len":1,"m":40},{"step":16,"len":1,"m":43}]})");
        p.h.run (96000 - 512 * 3, { 512 });
        p.h.run (512 * 3, { 512 }); // up to the loop's end at ppq 4
        // Moves the transport back to the start between two blocks, as a host's loop does. Had the
        // line kept counting, note 43 on step 16 would sound at 96000 instead of note 40.
        p.h.playHead.t.ppq = 0.0;
        p.h.playHead.t.lastBarStart = 0.0;
        // Stops 6000 samples short of the next loop end, so the second pass adds just one note-on.
        p.h.run (90000, { 333 });
        const auto ons = p.h.notesOf (Kind::on);
        REQUIRE (ons.size() == 2);
        CHECK (ons[0].note == 40);
        CHECK (ons[1].note == 40);
        CHECK (near (ons[1].sample, 96000));
        const auto offs = p.h.notesOf (Kind::off);
        REQUIRE (offs.size() >= 2);
        CHECK (near (offs[1].sample, 96000 + 5808));
    }
    SUBCASE ("halving the tempo doubles the next bar")
    {
        Playing p;
        p.h.sendPattern (kOneNote);
        p.h.run (96000, { 256 });
        p.h.playHead.t.bpm = 60.0;
        // At 60 BPM a bar lasts 192000 samples. The extra 2000 reach the third note-on at 288000.
        p.h.run (192000 + 2000, { 256 });
        const auto ons = p.h.notesOf (Kind::on);
        REQUIRE (ons.size() == 3);
        CHECK (near (ons[1].sample, 96000));
        CHECK (near (ons[2].sample, 96000 + 192000));
        const auto offs = p.h.notesOf (Kind::off);
        REQUIRE (offs.size() >= 2);
        // A 16th now lasts 12000 samples; the note still ends 4 ms before the next step.
        CHECK (near (offs[1].sample, 96000 + 12000 - 192));
        CHECK (p.h.proc().hostBpm == 60.0);
    }
}
