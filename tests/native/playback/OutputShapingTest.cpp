#include <doctest/doctest.h>

#include "playback/OutputShaping.h"

#include <algorithm>
#include <cmath>
#include <vector>

TEST_CASE ("duck: the dip after a kick, a second kick, duck off")
{
    const double sr = 48000.0;
    vt::Duck d;
    d.prepare (512);
    REQUIRE (d.capacity() == 1024);
    const int kick[] = { 0 };
    std::vector<float> gains;
    for (int block = 0; block < 8; ++block)
    {
        d.make (1024, kick, block == 0 ? 1 : 0, 0.5f, sr);
        for (int i = 0; i < 1024; ++i)
            gains.push_back (d.gain (i));
    }
    CHECK (gains[0] == doctest::Approx (1.0));
    CHECK (gains[(size_t) (0.03 * sr)] == doctest::Approx (std::pow (10.0, -0.15)).epsilon (1e-4)); // 0.708
    CHECK (gains[(size_t) (0.125 * sr)] == doctest::Approx (1.0));
    CHECK (gains[(size_t) (0.15 * sr)] == 1.0f);

    // A second kick 20 ms after the first holds the dip: the curve restarts at the top of its rise.
    vt::Duck e;
    e.prepare (4096);
    const int kicks[] = { 0, 960 };
    e.make (8192, kicks, 2, 0.5f, sr);
    const float bottom = e.gain (900);
    // The restarted curve holds for the 35 ms left of its hold, 20 ms longer than the first would have.
    int held = 0;
    for (int i = 960; i < 960 + (int) (0.035 * sr); ++i)
        held += std::abs (e.gain (i) - bottom) < 1e-6f;
    CHECK (held == (int) (0.035 * sr));
    CHECK (e.gain ((int) (0.054 * sr)) == doctest::Approx (bottom).epsilon (1e-6)); // a lone kick would be rising again by now

    e.forget();
    CHECK (e.clock >= 1e9);
}

TEST_CASE ("duck: the host's beats")
{
    int out[16];
    // 120 BPM: a beat every 24000 samples; from ppq 0.5 the first beat is half a beat away.
    CHECK (vt::Duck::hostBeats (0.5, 120.0, 48000.0, 48000, out) == 2);
    CHECK (out[0] == 12000);
    CHECK (out[1] == 36000);
    // On the beat itself.
    CHECK (vt::Duck::hostBeats (2.0, 120.0, 48000.0, 512, out) == 1);
    CHECK (out[0] == 0);
    // Never more than 16.
    CHECK (vt::Duck::hostBeats (0.0, 300.0, 48000.0, 1 << 20, out) == 16);
}

TEST_CASE ("phone filter: lows go, mids pass, silence reports -1")
{
    const double sr = 48000.0;
    auto levelOf = [&] (double hz) {
        vt::PhoneFilter f;
        f.design (sr);
        std::vector<float> x (512);
        float level = -1.0f;
        for (int b = 0; b < 200; ++b)
        {
            for (int i = 0; i < 512; ++i)
                x[(size_t) i] = (float) std::sin (2.0 * M_PI * hz * (b * 512 + i) / sr);
            level = f.process (x.data(), 512);
        }
        return level;
    };
    CHECK (levelOf (50.0) < 0.05f);
    CHECK (levelOf (1000.0) > 0.9f);

    // What comes out, not only the level it reports: a settled 50 Hz sine leaves below
    // 0.05 of its amplitude, a 1 kHz one above 0.9.
    auto peakOut = [&] (double hz) {
        vt::PhoneFilter f;
        f.design (sr);
        std::vector<float> x (4800);
        float peak = 0.0f;
        for (int b = 0; b < 20; ++b)
        {
            for (int i = 0; i < 4800; ++i)
                x[(size_t) i] = (float) std::sin (2.0 * M_PI * hz * (b * 4800 + i) / sr);
            f.process (x.data(), 4800);
            if (b >= 10)
                for (float v : x)
                    peak = std::max (peak, std::abs (v));
        }
        return peak;
    };
    CHECK (peakOut (50.0) < 0.05f);
    CHECK (peakOut (1000.0) > 0.9f);
    CHECK (peakOut (1000.0) < 1.1f);
    vt::PhoneFilter f;
    f.design (sr);
    std::vector<float> quiet (512, 1e-4f);
    CHECK (f.process (quiet.data(), 512) == -1.0f);
}

TEST_CASE ("limiter: a full-scale square never passes +-1 and settles at 0.63")
{
    vt::Limiter l;
    l.prepare (48000.0);
    std::vector<float> x (4800);
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = ((i / 50) % 2) ? 1.0f : -1.0f;
        peak = std::max (peak, l.process (x.data(), (int) x.size()));
    }
    CHECK (peak <= 1.0f);
    CHECK (l.limGain == doctest::Approx (0.63f).epsilon (0.01));
    CHECK (std::abs (x.back()) == doctest::Approx (0.63f).epsilon (0.01));

    // Louder than full scale (below the guard's 16): the first samples pass before the
    // 2 ms attack has pulled the gain down, and must still stay within +-1.
    for (float amp : { 1.5f, 4.0f, 15.0f })
    {
        CAPTURE (amp);
        vt::Limiter loud;
        loud.prepare (48000.0);
        float top = 0.0f;
        for (int b = 0; b < 4; ++b)
        {
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = ((i / 50) % 2) ? amp : -amp;
            top = std::max (top, loud.process (x.data(), (int) x.size()));
            for (float v : x)
                top = std::max (top, std::abs (v));
        }
        CHECK (top <= 1.0f);
        CHECK (top > 0.9f); // the first edge is clipped, not removed
        CHECK (std::abs (x.back()) == doctest::Approx (0.63f).epsilon (0.01));
    }
}

TEST_CASE ("limiter guard: a NaN gives a zero block, then a 50 ms fade-in")
{
    vt::Limiter l;
    l.prepare (48000.0);
    std::vector<float> x (256, 0.1f);
    x[17] = std::nanf ("");
    REQUIRE (l.needsGuard (x.data(), 256));
    l.silence (x.data(), 256);
    for (float v : x)
        CHECK (v == 0.0f);
    std::vector<float> big (64, 20.0f);
    CHECK (l.needsGuard (big.data(), 64));

    // The fade: 0.1 in, rising linearly to full over 2400 samples.
    std::vector<float> y (4800, 0.1f);
    l.process (y.data(), 4800);
    CHECK (y[0] < 0.001f);
    CHECK (y[1200] == doctest::Approx (0.05f).epsilon (0.02));
    CHECK (y[2500] == doctest::Approx (0.1f));
    CHECK_FALSE (l.needsGuard (y.data(), 4800));
}

TEST_CASE ("limiter: quiet stretches, crossings and a fade-in give the per-sample formula's samples exactly")
{
    // The formula sample by sample, as the limiter is specified; the limiter skips work
    // while it rests at unity gain, which must not change a single sample.
    const double sr = 48000.0;
    const float rel = (float) std::exp (-1.0 / (0.12 * sr)), att = (float) std::exp (-1.0 / (0.002 * sr));
    float env = 0.0f, gain = 1.0f, fade = 1.0f;
    const float fadeStep = (float) (1.0 / (0.05 * sr));
    auto formula = [&] (float x) {
        const float a = std::abs (x);
        env = a > env ? a : env * rel;
        const float target = env > 0.63f ? 0.63f / env : 1.0f;
        gain += (1.0f - (target < gain ? att : rel)) * (target - gain);
        if (fade < 1.0f)
            fade = std::min (1.0f, fade + fadeStep);
        return std::clamp (gain * x * fade, -1.0f, 1.0f);
    };
    vt::Limiter lim;
    lim.prepare (sr);
    std::vector<float> block (256);
    int differ = 0, blocks = 0, stalledBelowOne = 0;
    for (int b = 0; b < 1000; ++b, ++blocks)
    {
        // Quiet, loud bursts that cross 0.63 mid-block, then long quiet stretches in which
        // the gain recovers until its step rounds away just below 1.
        const float level = (b >= 40 && b < 80) || (b >= 400 && b < 440) ? 0.9f : 0.3f;
        for (int i = 0; i < 256; ++i)
            block[(size_t) i] = level * (float) std::sin (0.05 * (b * 256 + i)) * ((b * 256 + i) % 3000 < 1500 ? 1.0f : 0.2f);
        if (b == 700)
        {
            lim.silence (block.data(), 256); // the guard's restart: a fade-in follows
            env = 0.0f;
            gain = 1.0f;
            fade = 0.0f;
            continue;
        }
        std::vector<float> want (block);
        float wantPeak = 0.0f;
        for (auto& x : want)
        {
            x = formula (x);
            wantPeak = std::max (wantPeak, std::abs (x));
        }
        const float peak = lim.process (block.data(), 256);
        differ += block != want || peak != wantPeak;
        stalledBelowOne += lim.limGain < 1.0f && lim.limGain + (1.0f - rel) * (1.0f - lim.limGain) == lim.limGain;
    }
    CHECK (blocks == 1000);
    CHECK (stalledBelowOne > 50); // the resting case after limiting was met
    CHECK (differ == 0);
    CHECK (lim.limGain == gain);
    CHECK (lim.limEnv == env);
}
