/*
 * Checks three pure pieces of the stem code by feeding them small hand-made inputs and comparing
 * exact results. Notes from an analysis become timed on and off events, raw weights become a
 * harmonic shape, and that shape with a knob value becomes scaled harmonics. A last test renders
 * the demo twice from equal noise and compares the samples. The cases share no state, so they can
 * run in any order.
 */
#include <doctest/doctest.h>

#include "listening/Stem.h"
#include "playback/ToneHarmonics.h"

#include <cmath>
#include <limits>

namespace
{
// Keeps mf equal to m, so a test note sits exactly on its semitone. Fields not set here keep the
// defaults of vt::Note.
vt::Note note (double t0, double t1, int m, float db, bool slide = false)
{
    vt::Note n;
    n.t0 = t0;
    n.t1 = t1;
    n.m = m;
    n.mf = (float) m;
    n.db = db;
    n.slide = slide;
    return n;
}
} // namespace

TEST_CASE ("stems: a slide into the next note holds one note, with no off between")
{
    vt::AnalysisResult r;
    // The gap is 0.02 s, short enough to join: on 40, on 43 as a slide, then a single off at 1.0,
    // which makes three events.
    r.notes = { note (0.0, 0.5, 40, -10.0f), note (0.52, 1.0, 43, -10.0f, true) };
    const auto ev = vt::resynthesisEvents (r);
    REQUIRE (ev.size() == 3);
    CHECK ((ev[0].on && ev[0].note == 40 && ! ev[0].slide));
    CHECK ((ev[1].on && ev[1].note == 43 && ev[1].slide));
    CHECK ((! ev[2].on && ev[2].time == doctest::Approx (1.0)));
    // A "slide" that starts long after the previous note is a new attack.
    r.notes[1].t0 = 0.6;
    // The gap is now 0.1 s. The second note still has slide set, yet its event must not, and the
    // first note gets its own off, which makes four events.
    const auto apart = vt::resynthesisEvents (r);
    REQUIRE (apart.size() == 4);
    CHECK_FALSE (apart[1].on);
    CHECK ((apart[2].on && ! apart[2].slide));
}

TEST_CASE ("stems: at equal times an off goes before an on, and velocities follow the level")
{
    vt::AnalysisResult r;
    // Each note starts where the last one ends, so 0.5 and 0.9 each carry an off and an on. From
    // -6 dB to -16 dB the velocity falls from 0.6 to 0.35, or 0.025 per dB; at that slope -80 dB
    // would give -1.25, so the floor of 0.3 must hold it.
    r.notes = { note (0.0, 0.5, 40, -6.0f), note (0.5, 0.9, 45, -16.0f), note (0.9, 1.2, 47, -80.0f) };
    const auto ev = vt::resynthesisEvents (r);
    REQUIRE (ev.size() == 6);
    CHECK ((ev[0].on && ev[0].velocity == doctest::Approx (0.6f)));
    CHECK ((! ev[1].on && ev[1].time == doctest::Approx (0.5)));
    CHECK ((ev[2].on && ev[2].time == doctest::Approx (0.5) && ev[2].velocity == doctest::Approx (0.35f)));
    CHECK ((! ev[3].on && ev[4].on));
    CHECK (ev[4].velocity == doctest::Approx (0.3f)); // held at the floor
    for (size_t i = 1; i < ev.size(); ++i)
        CHECK (ev[i - 1].time <= ev[i].time);
    CHECK (vt::resynthesisEvents (vt::AnalysisResult {}).empty());
}

TEST_CASE ("stems: factory wave weights are scaled by their largest before anything is clamped")
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::vector<double> in;
        bool ok;
        std::vector<float> expect; // weights 1.. (the rest must be 0)
    };
    // Negative and NaN weights count as 0, and a list with nothing above 0 is refused. In the
    // fourth case the largest is 0.5, so 0.5 becomes 1 and 0.25 becomes 0.5. Clamping 2.0 to 1
    // before scaling would turn the first case into two equal weights.
    const Case cases[] = {
        { { 2.0, 1.0 }, true, { 1.0f, 0.5f } },
        { { 0.0, 0.0, 0.0 }, false, {} },
        { {}, false, {} },
        { { -1.0, 0.5, nan, 0.25 }, true, { 0.0f, 1.0f, 0.0f, 0.5f } },
        { { nan, -3.0 }, false, {} },
    };
    for (const auto& c : cases)
    {
        vt::ToneShape w;
        // Filled with 7 so that a slot the call forgets to write shows up below.
        w.fill (7.0f);
        CHECK (vt::pageShapeWeights (c.in, w) == c.ok);
        if (! c.ok)
            continue;
        CHECK (w[0] == 0.0f);
        for (size_t k = 1; k < w.size(); ++k)
            CHECK (w[k] == doctest::Approx (k - 1 < c.expect.size() ? c.expect[k - 1] : 0.0f));
    }
    // More weights than there are harmonics: the first 32 are used and the rest dropped.
    std::vector<double> long40 (40, 1.0);
    vt::ToneShape w;
    CHECK (vt::pageShapeWeights (long40, w));
    CHECK (w[32] == 1.0f);
}

TEST_CASE ("stems: the Bright knob tilts the harmonics and the loudest stays at 1")
{
    vt::ToneShape flat {};
    for (int k = 1; k <= 32; ++k)
        flat[(size_t) k] = 1.0f / (float) k;
    const auto dark = vt::toneHarmonics (flat, -1.0f);
    const auto mid = vt::toneHarmonics (flat, 0.0f);
    const auto bright = vt::toneHarmonics (flat, 1.0f);
    // The mean harmonic number, weighted by level. A common gain cancels out, so scaling the peak
    // to 1 can't hide a tilt. For the 1/k shape it is 32 / 4.06, about 7.9.
    auto centroid = [] (const std::array<float, 33>& h) {
        double a = 0, b = 0;
        for (int k = 1; k <= 32; ++k)
        {
            a += k * h[(size_t) k];
            b += h[(size_t) k];
        }
        return a / b;
    };
    CHECK (centroid (dark) < centroid (mid));
    CHECK (centroid (bright) > 2.0 * centroid (mid));
    for (const auto* h : { &dark, &mid, &bright })
    {
        float peak = 0.0f;
        for (float v : *h)
            peak = std::max (peak, v);
        CHECK (peak == doctest::Approx (1.0f));
        CHECK ((*h)[0] == 0.0f);
    }
    CHECK (mid[2] == doctest::Approx (0.5f));
    // A silent shape stays silent instead of dividing by zero.
    for (float v : vt::toneHarmonics (vt::ToneShape {}, 1.0f))
        CHECK (v == 0.0f);
}

TEST_CASE ("stems: the demo is 10 s at its rate, peaks at 0.8 and depends only on its noise")
{
    // Each call of lcg returns a new generator that starts from 1, so both renders below hear the
    // same noise. The top 24 bits divided by 2^24 stay in 0 to just under 1.
    auto lcg = [] {
        unsigned s = 1;
        return [s]() mutable {
            s = s * 1664525u + 1013904223u;
            return (double) (s >> 8) / 16777216.0;
        };
    };
    const auto a = vt::synthesiseDemo (lcg());
    const auto b = vt::synthesiseDemo (lcg());
    REQUIRE (a.size() == (size_t) vt::kDemoSamples);
    CHECK (a == b);
    float peak = 0.0f;
    for (float v : a)
        peak = std::max (peak, std::abs (v));
    CHECK (peak == doctest::Approx (0.8f).epsilon (1e-6));
    // The line ends at 16th 64 (9.6 s): the last 0.3 s are silent.
    for (size_t i = (size_t) (9.7 * vt::kDemoRate); i < a.size(); ++i)
        REQUIRE (a[i] == 0.0f);
}
