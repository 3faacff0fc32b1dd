// The rendered WAV file is a loop: played round, its last sample must lead into its first
// as the same music does where it goes on. Each file is written by the processor and read
// back; its seam is measured against the same boundary in the middle of a two-bar file
// that plays the bar twice.
#include <doctest/doctest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "processor/TarnwellProcessor.h"
#include "LoopSeam.h"
#include "ProcessorHarness.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

namespace
{
struct Note
{
    double s, l;
    int m;
    bool ti = false;
};

// The line as the page exports it, over `bars` bars: the notes of one bar, repeated.
juce::var exportItem (const std::vector<Note>& bar, int bars, const juce::String& name)
{
    juce::Array<juce::var> notes;
    for (int b = 0; b < bars; ++b)
        for (const auto& n : bar)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("s", n.s + 16.0 * b);
            o->setProperty ("l", n.l);
            o->setProperty ("m", n.m);
            o->setProperty ("v", 0.9);
            if (n.ti)
                o->setProperty ("ti", 1);
            notes.add (juce::var (o));
        }
    auto* item = new juce::DynamicObject();
    item->setProperty ("name", name);
    item->setProperty ("bars", bars);
    item->setProperty ("notes", notes);
    return juce::var (item);
}

std::vector<float> readLeft (const juce::File& f)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
    REQUIRE (reader != nullptr);
    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

void setParameter (TarnwellProcessor& p, const char* id, float value)
{
    auto* param = p.params.getParameter (id);
    REQUIRE (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

TEST_CASE ("wav file: the loop's end runs into its start as the line does mid-file" * doctest::skip (TarnwellProcessor::isMidiFxBuild))
{
    struct Case
    {
        const char* what;
        std::vector<Note> bar;
        float release; // seconds
    };
    const Case cases[] = {
        // The last note ends on the loop's end and is still releasing when the first starts.
        { "an attack on the loop's start", { { 0, 2, 40 }, { 6, 2, 43 }, { 12, 4, 36 } }, 0.05f },
        // Nothing starts at the seam: a long release of the last note rings over it.
        { "a release ringing over the end", { { 3, 2, 45 }, { 8, 5, 33 } }, 1.0f },
        // A tied note that runs past the loop's end into the first note, with no new attack.
        { "a note held across the end", { { 0, 4, 40 }, { 8, 10, 33, true } }, 0.05f },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            CAPTURE (rate);
            CAPTURE (juce::String (c.what));
            twtest::TempFolder temp;
            twtest::ScopedEnv music ("XDG_MUSIC_DIR", temp.root.getFullPathName());
            TarnwellProcessor p;
            p.prepareToPlay (rate, 512);
            // Both files in one tone: the demo's analysis changes the voice's tone when it lands.
            REQUIRE (twtest::waitForAnalysis (p));
            p.hostBpm = 120.0;
            setParameter (p, "rel", c.release);
            juce::String error;
            const auto one = readLeft (p.writeWav (exportItem (c.bar, 1, "one"), temp.root, error));
            const auto two = readLeft (p.writeWav (exportItem (c.bar, 2, "two"), temp.root, error));
            REQUIRE (error.isEmpty());
            const auto L = (std::int64_t) one.size();
            REQUIRE ((std::int64_t) two.size() == 2 * L);

            // The seam, the step from the file's last sample to its first, and the steps a
            // millisecond either side of it, against the same boundary where the music goes
            // on: the bar line in the middle of the two-bar file.
            const int reach = (int) (rate / 1000.0);
            const double mid = twtest::largestStepNear (two, L, reach);
            MESSAGE ("seam " << std::abs (one.front() - one.back()) << ", mid-file " << mid);
            CHECK (std::abs (one.front() - one.back()) <= 1.5 * mid + 1.0e-4);
            CHECK (twtest::largestStepNear (one, 0, reach) <= 1.5 * mid + 1.0e-4);
        }
}
