// Input no host, page or saved block should send, and what the processor makes of it.
#include <doctest/doctest.h>

#include "ProcessorHarness.h"
#include "StateBlocks.h"

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kTwoNotes = R"({"bars":1,"notes":[{"step":0,"len":4,"m":40},{"step":8,"len":4,"m":52}]})";

juce::String xmlOf (TarnwellProcessor& p) { return twtest::xmlTextOf (twtest::saveOf (p)); }
using twtest::blockOfXml;
using twtest::paramDefaultOf;
using twtest::paramValueOf;

/** The block's text with one parameter's saved value replaced by `text`. */
juce::String withValue (juce::String xml, const char* id, const juce::String& text)
{
    const int at = xml.indexOf (juce::String ("<PARAM id=\"") + id + "\"");
    REQUIRE (at > 0);
    const int from = xml.indexOf (at, "value=\"") + 7;
    return xml.substring (0, from) + text + xml.substring (xml.indexOf (from, "\""));
}



bool finiteAndBounded (const std::vector<float>& audio)
{
    for (auto s : audio)
        if (! (std::abs (s) <= 1.0f))
            return false;
    return true;
}

float peakOf (const std::vector<float>& audio)
{
    float m = 0.0f;
    for (auto s : audio)
        m = std::max (m, std::abs (s));
    return m;
}
} // namespace

TEST_CASE ("hostile: a saved parameter value that is not a finite number comes back at its default")
{
    TarnwellProcessor src;
    src.params.getParameter ("root")->setValueNotifyingHost (src.params.getParameter ("root")->convertTo0to1 (3.0f));
    const auto xml = xmlOf (src);
    for (const juce::String bad : { "nan", "NaN", "-nan", "inf", "-inf" })
    {
        CAPTURE (bad);
        auto x = xml;
        for (auto* id : { "cut", "vol", "keyLock", "duck", "octDir", "varySeed" })
            x = withValue (x, id, bad);
        TarnwellProcessor p;
        for (auto* id : { "cut", "vol", "keyLock", "duck" })
            p.params.getParameter (id)->setValueNotifyingHost (0.9f);
        const auto b = blockOfXml (x);
        p.setStateInformation (b.getData(), (int) b.getSize());
        for (auto* id : { "cut", "vol", "keyLock", "duck", "octDir", "varySeed" })
        {
            CAPTURE (id);
            CHECK (paramValueOf (p, id) == doctest::Approx (paramDefaultOf (p, id)));
            CHECK (std::isfinite (*p.params.getRawParameterValue (id)));
        }
        CHECK (paramValueOf (p, "root") == 3.0f); // the rest of the block still restores
        CHECK (std::isfinite (p.getTailLengthSeconds()));
    }
    // A finite value beyond the range is held at its end.
    const auto b = blockOfXml (withValue (xml, "cut", "1e39"));
    TarnwellProcessor p;
    p.setStateInformation (b.getData(), (int) b.getSize());
    CHECK (paramValueOf (p, "cut") == doctest::Approx (48.0f));
}

TEST_CASE ("hostile: NaN from the host in any parameter is read as its default, and the line still sounds")
{
    twtest::ProcessorHarness h;
    auto& p = h.proc();
    for (auto* prm : p.getParameters())
        prm->setValueNotifyingHost ((float) kNaN);
    // What the audio thread reads is a value of the parameter's range (choices and whole
    // numbers already hold one: JUCE rounds NaN to their first entry).
    for (int i = 0; i < tw::kNumParams; ++i)
    {
        auto* prm = dynamic_cast<juce::RangedAudioParameter*> (p.params.getParameter (TarnwellProcessor::paramIds()[i]));
        CAPTURE (prm->getParameterID());
        const auto& range = prm->getNormalisableRange();
        CHECK (p.param (i) >= range.start);
        CHECK (p.param (i) <= range.end);
    }
    CHECK (p.param (tw::pVol) == 0.8f);
    CHECK (p.param (tw::pCut) == 16.0f);
    h.sendPattern (kTwoNotes);
    p.modeRequest = 3;
    h.run (48000 * 2);
    CHECK (p.playMode == 3);
    CHECK (h.notesOf (vt::NoteEvent::on).size() == 2);
    if (! TarnwellProcessor::isMidiFxBuild)
        CHECK (peakOf (h.audioLeft) > 0.05f);
    CHECK (finiteAndBounded (h.audioLeft));
    const double tail = p.getTailLengthSeconds();
    CHECK (tail >= 0.5);
    CHECK (tail <= 3.0);
}

TEST_CASE ("hostile: pattern numbers beyond the int range, numbers as text and entries that are not notes")
{
    struct Case
    {
        const char* json;
        std::vector<std::pair<int, int>> want; ///< step and written pitch of each note
    };
    const Case cases[] = {
        // A 64-bit integer is held at the int range's end, never wrapped into the line.
        { R"({"bars":1,"notes":[{"step":4294967296},{"step":-4294967296},{"step":4294967299,"m":41}]})", {} },
        { R"({"bars":4294967297,"notes":[{"step":511}]})", { { 511, 40 } } },
        { R"({"bars":1e300,"notes":[{"step":511}]})", { { 511, 40 } } },
        { R"({"bars":1,"notes":[{"step":1e300},{"step":-1e300}]})", {} },
        { R"({"bars":1,"notes":[{"step":0,"m":1e300},{"step":1,"m":-1e300},{"step":2,"m":4294967336}]})", { { 0, 96 }, { 1, 12 }, { 2, 96 } } },
        { R"({"bars":"1e9","notes":[{"step":"511","m":"41","len":"2.5"}]})", { { 511, 41 } } },
        { R"({"bars":1,"notes":[5,"x",null,[1,2],true,{"step":3}]})", { { 3, 40 } } },
        { R"({"bars":1,"anchors":[1e300,-1e300,"x",[]],"notes":[{"step":2}]})", { { 2, 40 } } },
    };
    for (const auto& c : cases)
    {
        CAPTURE (std::string (c.json));
        twtest::ProcessorHarness h;
        h.playHead.t.playing = true;
        h.sendPattern (c.json);
        const auto pass = h.proc().passNotesForPage();
        CHECK (pass.size() == c.want.size());
        for (size_t i = 0; i < std::min (pass.size(), c.want.size()); ++i)
        {
            CHECK (pass[i].step == c.want[i].first);
            CHECK (pass[i].m == c.want[i].second);
        }
        h.run (48000);
        CHECK (finiteAndBounded (h.audioLeft));
    }
}

TEST_CASE ("hostile: a play head position beyond any real song is no position")
{
    for (double ppq : { 1e20, -1e20, 1e300, 1.5e9 })
    {
        CAPTURE (ppq);
        twtest::ProcessorHarness h;
        twtest::FakePlayHead head; // held still: the harness would catch its bar start up 4 quarters at a time
        head.t = { 120.0, ppq, ppq, 4, 4, true, true };
        h.proc().setPlayHead (&head);
        h.sendPattern (kTwoNotes);
        h.run (48000);
        CHECK (h.proc().hostPpq == -1.0);
        CHECK (h.proc().playMode == 0); // nothing to follow
        CHECK (finiteAndBounded (h.audioLeft));
    }
    // Far into a long session is still a position.
    twtest::ProcessorHarness h;
    h.playHead.t = { 120.0, 1e8, 1e8, 4, 4, true, true };
    h.sendPattern (kTwoNotes);
    h.run (48000 * 2 - 4800); // the bar's two notes; the next bar's first lies beyond
    CHECK (h.proc().hostPpq > 1e8);
    CHECK (h.notesOf (vt::NoteEvent::on).size() == 2);
}

TEST_CASE ("hostile: odd tempos, signatures, rates, block sizes and MIDI keep the line playing and the output finite")
{
    struct Head
    {
        double bpm, ppq;
        int num, den;
    };
    for (auto c : { Head { kNaN, 0, 4, 4 }, Head { -120, 0, 4, 4 }, Head { 0, 0, 4, 4 }, Head { 1e300, 0, 4, 4 }, Head { 120, -50, 4, 4 },
                    Head { 120, 0, 1000, 1 }, Head { 120, 0, 1, 1 << 30 }, Head { 120, 0, -4, 4 } })
    {
        CAPTURE (c.bpm);
        CAPTURE (c.ppq);
        CAPTURE (c.num);
        CAPTURE (c.den);
        twtest::ProcessorHarness h;
        twtest::FakePlayHead head;
        head.t = { c.bpm, c.ppq, c.ppq, c.num, c.den, true, true };
        h.proc().setPlayHead (&head);
        h.sendPattern (kTwoNotes);
        for (int i = 0; i < 100; ++i)
        {
            h.runBlock (480);
            head.t.ppq += 0.02;
        }
        CHECK (h.proc().playMode == 3);
        CHECK (std::isfinite (h.proc().hostBpm.load()));
        CHECK (std::isfinite (h.proc().playPos.load()));
        CHECK (h.notesOf (vt::NoteEvent::on).size() >= 1);
        CHECK (finiteAndBounded (h.audioLeft));
    }
    // NaN ppq is no position.
    {
        twtest::ProcessorHarness h;
        h.playHead.t = { 120.0, kNaN, 0.0, 4, 4, true, true };
        h.sendPattern (kTwoNotes);
        h.run (4800);
        CHECK (h.proc().hostPpq == -1.0);
        CHECK (finiteAndBounded (h.audioLeft));
    }
    // Extreme rates with empty and one-sample blocks, and the far ends of the MIDI data.
    for (double rate : { 8000.0, 192000.0 })
    {
        CAPTURE (rate);
        twtest::ProcessorHarness h (rate, 512);
        h.playHead.t.playing = true;
        h.setParam ("duck", 0.8f);
        h.midiIn = [] (long long start, int n, juce::MidiBuffer& out) {
            if (n == 0)
                return;
            out.addEvent (juce::MidiMessage::noteOn (1, 127, (juce::uint8) 0), 0);
            out.addEvent (juce::MidiMessage::noteOn (16, 127, (juce::uint8) 127), n - 1);
            out.addEvent (juce::MidiMessage::pitchWheel (1, (start / 64) % 2 ? 0 : 16383), n / 2);
            const juce::uint8 lone[] = { 0xE0 };
            out.addEvent (lone, 1, n / 3);
            out.addEvent (juce::MidiMessage::noteOff (1, 127), n + 5); // beyond the block
        };
        h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":4,"m":96},{"step":8,"len":4,"m":12}]})");
        const auto allocs = h.run ((long long) rate * 2, { 0, 1, 1, 512, 7, 1024 });
        CHECK (allocs == 0);
        CHECK (h.notesOf (vt::NoteEvent::on).size() >= 2);
        CHECK (finiteAndBounded (h.audioLeft));
    }
}

TEST_CASE ("hostile: an absurd sample rate or block size from the host does not size the buffers")
{
    struct Case
    {
        double rate;
        int maxBlock;
    };
    for (auto c : { Case { 1e12, 512 }, Case { std::numeric_limits<double>::infinity(), 512 }, Case { kNaN, 512 },
                    Case { 48000.0, std::numeric_limits<int>::max() }, Case { 48000.0, -7 } })
    {
        CAPTURE (c.rate);
        CAPTURE (c.maxBlock);
        twtest::ProcessorHarness h;
        auto& p = h.proc();
        CHECK_NOTHROW (p.prepareToPlay (c.rate, c.maxBlock));
        // Still a working instance: a line plays through blocks larger than any buffer.
        p.prepareToPlay (48000.0, c.maxBlock);
        h.playHead.t.playing = true;
        h.sendPattern (kTwoNotes);
        const auto allocs = h.run (48000 * 19 / 10, { 4096, 1, 200000 }); // short of the next bar
        CHECK (allocs == 0);
        CHECK (h.notesOf (vt::NoteEvent::on).size() == 2);
        CHECK (finiteAndBounded (h.audioLeft));
    }
}
