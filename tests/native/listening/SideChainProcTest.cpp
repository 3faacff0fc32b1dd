#include <doctest/doctest.h>

#include "AllocCounter.h"
#include "ProcessorHarness.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
const char* kTwoBars = R"({"bars":2,"notes":[{"step":0,"len":4,"m":40,"v":0.8},{"step":16,"len":4,"m":43,"v":0.8}]})";

/** Kicks on every quarter at 120 BPM over a C major chord. */
float song (long long i, double sr)
{
    const double t = i / sr;
    const double beat = std::fmod (t, 0.5);
    return (float) (0.6 * std::exp (-beat / 0.03) * std::sin (2 * M_PI * 55.0 * beat)
                    + 0.05 * (std::sin (2 * M_PI * 130.81 * t) + std::sin (2 * M_PI * 164.81 * t) + std::sin (2 * M_PI * 196.0 * t)));
}

/** Waits (bounded) for the chroma worker to catch up. */
bool waitFor (const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && ! done(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return done();
}
} // namespace

TEST_CASE ("side chain: the listeners run inside processBlock without allocating, at any block size")
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        CAPTURE (rate);
        twtest::ProcessorHarness h (rate, 512);
        h.recordAudio = false;
        h.playHead.t.playing = true;
        h.sidechain = [rate] (long long i) { return song (i, rate); };
        h.proc().setPatternFromVar (juce::JSON::parse (kTwoBars));
        CHECK (h.run ((long long) (rate * 4), { 1, 7, 32, 100, 512, 4096 }) == 0);
        auto& p = h.proc();
        if (TarnwellProcessor::isMidiFxBuild)
        {
            CHECK_FALSE (p.inputPresent.load());
            CHECK (p.inputPeakDb.load() == -120.0f);
            CHECK (p.kickGen.load() == 0);
            continue;
        }
        CHECK (p.inputPresent.load());
        CHECK (p.inputPeakDb.load() > -20.0f);
        CHECK (p.kickGen.load() >= 7);
        CHECK (p.kickAgo.load() >= 0.0);
        CHECK (p.kickAgo.load() < 0.6); // the last kick came at 3.5 s; the run may overshoot 4 s by a block
        for (int slot = 0; slot < 32; ++slot)
            CHECK ((p.sideChain.kickHist[(size_t) slot].load() > 0.0f) == (slot % 4 == 0));
        // The worker takes the hops on its own thread. The harness runs faster than real
        // time, so most hops find the queue full; the seven it holds are always analysed.
        CHECK (waitFor ([&] { return p.chromaGen.load() >= 7; }));
        CHECK (p.chroma.lastLineLength.load() == 32);
    }
}

TEST_CASE ("side chain: without a side chain the meter rests and nothing is detected")
{
    twtest::ProcessorHarness h (48000.0, 512, false);
    h.recordAudio = false;
    h.playHead.t.playing = true;
    h.proc().setPatternFromVar (juce::JSON::parse (kTwoBars));
    CHECK (h.run (48000) == 0);
    auto& p = h.proc();
    CHECK_FALSE (p.inputPresent.load());
    CHECK (p.inputPeakDb.load() == -120.0f);
    CHECK (p.kickAgo.load() == -100.0);
    CHECK (p.chromaGen.load() == 0);
}

TEST_CASE ("side chain: a page reset and a re-prepare keep one working chroma worker")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return;
    twtest::ProcessorHarness h (48000.0, 512);
    h.recordAudio = false;
    h.playHead.t.playing = true;
    h.sidechain = [] (long long i) { return song (i, 48000.0); };
    h.proc().setPatternFromVar (juce::JSON::parse (kTwoBars));
    auto& p = h.proc();
    h.run (48000 * 2);
    REQUIRE (waitFor ([&] { return p.chromaGen.load() >= 7; }));

    p.prepareToPlay (48000.0, 512);
    p.prepareToPlay (44100.0, 256);
    p.chromaReset.fetch_add (1);
    const int before = p.chromaGen.load();
    h.run (48000 * 2);
    CHECK (waitFor ([&] { return p.chromaGen.load() >= before + 7; }));
    CHECK (waitFor ([&] { return p.chroma.lastResetCount.load() == 1; }));
}

TEST_CASE ("side chain: the duck follows the side chain's kicks, not the host's beats")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return; // no audio, no duck
    const double sr = 48000.0;
    // Kicks on the off-beats only: 0.25 s after each of the host's beats at 120 BPM.
    auto offBeatKicks = [sr] (long long i) {
        const double t = i / sr - 0.25;
        if (t < 0.0)
            return 0.0f;
        const double k = std::fmod (t, 0.5);
        return (float) (0.6 * std::exp (-k / 0.03) * std::sin (2 * M_PI * 55.0 * k));
    };
    // The same sustained note with and without the duck: their ratio is the duck's gain.
    auto render = [&] (float duck) {
        twtest::ProcessorHarness h (sr, 512);
        h.playHead.t.playing = true;
        h.sidechain = offBeatKicks;
        h.setParam ("duck", duck);
        h.setParam ("sus", 1.0f);
        h.setParam ("pick", 0.0f);
        h.setParam ("human", 0.0f);
        h.setParam ("vol", 0.5f);
        h.sendPattern (R"({"bars":1,"notes":[{"step":0,"len":16,"m":45}]})");
        h.run (72000, { 256 });
        return h.audioLeft;
    };
    const auto dry = render (0.0f), wet = render (0.5f);
    auto ratioNear = [&] (size_t at) { return twtest::levelRatioNear (wet, dry, at); };
    // 30 ms after the kick at 0.75 s: inside the dip's hold.
    CHECK (ratioNear (36000 + 1440) == doctest::Approx (std::pow (10.0, -0.15)).epsilon (0.03));
    CHECK (ratioNear (60000 + 1440) == doctest::Approx (std::pow (10.0, -0.15)).epsilon (0.03));
    // 30 ms after the host's beats at 1 s and 1.5 s, where no kick is: no dip.
    CHECK (ratioNear (48000 + 1440) == doctest::Approx (1.0).epsilon (0.01));
    CHECK (ratioNear (24000 + 1440) == doctest::Approx (1.0).epsilon (0.01));
}

TEST_CASE ("side chain: the chroma worker sleeps until a hop is queued and a stopped transport never wakes it")
{
    if (TarnwellProcessor::isMidiFxBuild)
        return;
    twtest::ProcessorHarness h (48000.0, 512);
    h.recordAudio = false;
    h.sidechain = [] (long long i) { return song (i, 48000.0); };
    h.proc().setPatternFromVar (juce::JSON::parse (kTwoBars));
    auto& p = h.proc();
    const auto& wake = p.chromaWorkerWake();
    REQUIRE (waitFor ([&] { return wake.asleep(); }));
    const int before = wake.wakeUpCount();

    // Ten seconds of a song in the side chain with the transport stopped: no hop is
    // queued, so nothing may wake the worker (a polling worker wakes every few ms).
    h.run (48000 * 10);
    CHECK (wake.wakeUpCount() == before);
    CHECK (wake.asleep());
    CHECK (p.chromaGen.load() == 0);

    // Playing, every hop (2048 samples at 48 kHz) wakes it once, and it sleeps again.
    h.playHead.t.playing = true;
    for (int hop = 1; hop <= 6; ++hop)
    {
        h.run (2048);
        REQUIRE (waitFor ([&] { return p.chromaGen.load() == hop && wake.asleep(); }));
    }
    CHECK (wake.wakeUpCount() - before == 6);
}
