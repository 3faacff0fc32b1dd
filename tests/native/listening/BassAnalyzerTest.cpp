/*
 * Feeds the bass analyser synthetic signals whose pitches, times and levels are known, and checks
 * that notes, tempo, key, tone profile and envelope figures match what was put in. Most cases
 * build a stem with render and read the analysed result; others call the tempo, key, centroid and
 * harmonic steps directly with small inputs. Cases that read notes by index first require the
 * expected count, because a failed REQUIRE ends the case before a bad access.
 */
#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "Signals.h"
#include "listening/BassAnalyzer.h"
#include "listening/BassStatistics.h"

using namespace twtest;

namespace
{
vt::AnalysisResult analyse (const std::vector<float>& s, double sr)
{
    return vt::analyzeBass (s.data(), (int) s.size(), sr, nullptr, nullptr);
}

// Lists the found notes for INFO, which doctest prints only when a check in the same scope fails,
// so a wrong count also shows what was found.
std::string describe (const vt::AnalysisResult& r)
{
    std::string s;
    for (const auto& n : r.notes)
        s += "[" + std::to_string (n.t0) + "-" + std::to_string (n.t1) + " m" + std::to_string (n.m) + " mf"
             + std::to_string (n.mf) + (n.slide ? " slide" : "") + "] ";
    return s;
}
} // namespace

TEST_CASE ("analysis: a held 110 Hz sine is one A2 ending where the tone ends, at any rate")
{
    for (double sr : { 8000.0, 44100.0, 96000.0 })
    {
        CAPTURE (sr);
        const auto s = render ({ { 0.0, 2.0, steady (45.0), 0.5, 0.002 } }, 2.5, sr);
        std::atomic<float> progress { 0.0f };
        const auto r = vt::analyzeBass (s.data(), (int) s.size(), sr, &progress, nullptr);
        INFO (describe (r));
        REQUIRE (r.notes.size() == 1);
        CHECK (r.notes[0].m == 45);
        CHECK (std::abs (r.notes[0].mf - 45.0f) < 0.1f);
        CHECK (r.notes[0].t1 == doctest::Approx (2.0).epsilon (0.01));
        // Tighter than the line above: doctest adds 1 to the value before applying its relative
        // epsilon, so 0.01 there allows 0.01 * (1 + 2) = 0.03 s, against 0.02 s here.
        CHECK (std::abs (r.notes[0].t1 - 2.0) <= 0.02);
        CHECK (r.notes[0].t0 < 0.03);
        CHECK_FALSE (r.notes[0].slide);
        CHECK (progress.load() == 1.0f);
        CHECK (r.hopS == doctest::Approx (110.0 / 11025.0));
        CHECK (r.dur == doctest::Approx (2.5));
        for (size_t i = 5; i < 150; ++i) // every frame inside the tone tracks the pitch
            CHECK (std::abs (r.midi[i] - 45.0f) < 0.1f);
    }
}

TEST_CASE ("analysis: separated low notes give their own pitches and no slides")
{
    const double sr = 44100.0;
    const int expect[] = { 28, 33, 38, 43 };
    std::vector<Tone> tones;
    for (int k = 0; k < 4; ++k)
        tones.push_back ({ 0.05 + k * 0.35, 0.3, steady (expect[k]), 0.5, 0.004 });
    const auto r = analyse (render (tones, 1.6, sr), sr);
    INFO (describe (r));
    REQUIRE (r.notes.size() == 4);
    for (int k = 0; k < 4; ++k)
    {
        CHECK (r.notes[(size_t) k].m == expect[k]);
        CHECK_FALSE (r.notes[(size_t) k].slide);
        CHECK (r.notes[(size_t) k].t0 == doctest::Approx (0.05 + k * 0.35).epsilon (0.05));
    }
}

TEST_CASE ("analysis: notes after a rest start within 20 ms of their sound, at any rate")
{
    // The first voiced frame's window opens before the sound; the onset is where the note starts.
    const int pitches[] = { 33, 40, 45, 52, 35, 38, 47 };
    for (double sr : { 44100.0, 96000.0 })
    {
        CAPTURE (sr);
        std::vector<Tone> tones;
        // The extra 3 ms per note makes the starts fall at different points within the hop of
        // about 10 ms, so a pass cannot come from one lucky alignment.
        for (int k = 0; k < 7; ++k)
            tones.push_back ({ 0.3 + k * 0.4 + 0.003 * k, 0.25, steady (pitches[k]), 0.5, 0.002 });
        const auto r = analyse (render (tones, 3.5, sr, Wave::saw), sr);
        INFO (describe (r));
        REQUIRE (r.notes.size() == 7);
        for (size_t k = 0; k < 7; ++k)
        {
            CAPTURE (k);
            CHECK (r.notes[k].m == pitches[k]);
            CHECK (std::abs (r.notes[k].t0 - tones[k].t0) <= 0.02);
            CHECK (r.notes[k].t0 < r.notes[k].t1);
        }
    }
}

TEST_CASE ("analysis: a step glided over 40 ms is a slide, an instant step is not")
{
    // The glide is timed from leaving the old pitch by 0.6 semitone to arriving within
    // 0.35 of the new one, so a whole-tone glide is the smallest that measures its length
    // (over one semitone those two points lie a few milliseconds apart).
    const double sr = 48000.0;
    struct Case
    {
        double interval, glide;
        bool slide;
    };
    for (Case c : { Case { 2.0, 0.04, true }, Case { 2.0, 0.0, false }, Case { 1.0, 0.0, false }, Case { 5.0, 0.08, true },
                    Case { -7.0, 0.06, true } })
    {
        CAPTURE (c.interval);
        CAPTURE (c.glide);
        auto path = [c] (double u) {
            if (u < 0.5)
                return 40.0;
            if (u >= 0.5 + c.glide)
                return 40.0 + c.interval;
            // With a glide of 0 the two returns above already cover every u, so this never divides
            // by zero. For 2 semitones over 40 ms, u = 0.52 gives 40 + 2 * 0.02 / 0.04 = 41.
            return 40.0 + c.interval * (u - 0.5) / c.glide;
        };
        const auto r = analyse (render ({ { 0.0, 1.0, path, 0.5, 0.004 } }, 1.3, sr), sr);
        INFO (describe (r));
        REQUIRE (r.notes.size() == 2);
        CHECK (r.notes[0].m == 40);
        CHECK (r.notes[1].m == 40 + (int) c.interval);
        CHECK (r.notes[1].slide == c.slide);
        // Ties the flag to the measured time in both directions: a slide must report at least 28
        // ms, and an instant step must stay below that.
        CHECK ((r.notes[1].trans >= 0.028) == c.slide);
        if (c.slide)
            CHECK (r.notes[1].trans <= c.glide + 0.03);
        CHECK (r.notes[0].t1 == r.notes[1].t0); // the split leaves no gap
        CHECK (r.notes[1].t0 == doctest::Approx (0.5).epsilon (0.06));
    }
}

TEST_CASE ("analysis: a 10 ms gap keeps one note, a 25 ms gap splits it")
{
    const double sr = 44100.0;
    struct Case
    {
        double gap;
        size_t notes;
    };
    // Pitch and level are equal on both sides, so only the silence can separate the tones; the
    // limit lies somewhere between these two gaps.
    for (Case c : { Case { 0.010, 1 }, Case { 0.025, 2 } })
    {
        CAPTURE (c.gap);
        const auto s = render ({ { 0.0, 0.5, steady (40.0), 0.5, 0.002 },
                                 { 0.5 + c.gap, 0.5, steady (40.0), 0.5, 0.002 } },
                               1.3, sr);
        const auto r = analyse (s, sr);
        INFO (describe (r));
        CHECK (r.notes.size() == c.notes);
    }
}

TEST_CASE ("analysis: notes every quarter of a second give 120 BPM")
{
    const double sr = 44100.0;
    std::vector<Tone> tones;
    const int line[] = { 40, 43, 45, 47, 40, 38, 36, 40, 43, 45, 40, 47 };
    for (int k = 0; k < 12; ++k)
        tones.push_back ({ 0.05 + k * 0.25, 0.2, steady (line[k]), 0.5, 0.004 });
    const auto r = analyse (render (tones, 3.3, sr), sr);
    INFO (describe (r));
    CHECK (r.notes.size() == 12);
    CHECK (r.bpm == 120);
    CHECK (r.legato == doctest::Approx (0.8).epsilon (0.1));
}

TEST_CASE ("analysis: tempo candidates outside 78..165 are not taken")
{
    struct Case
    {
        double interval;
        int bpm;
    };
    // Each expected tempo is 60 / interval, halved until it lies in the range. 0.18 s gives 333.3,
    // then 166.7, still just above 165, then 83.3, which rounds to 83; 0.1 s gives 600, 300, 150.
    for (Case c : { Case { 0.25, 120 }, Case { 0.5, 120 }, Case { 0.15, 100 }, Case { 0.18, 83 }, Case { 0.1, 150 } })
    {
        CAPTURE (c.interval);
        CHECK (vt::tempoFromIntervals ({ c.interval, c.interval, c.interval, c.interval }) == c.bpm);
    }
    // Three or more intervals of 0.25 s would give 120, so 100 here is the fallback.
    CHECK (vt::tempoFromIntervals ({ 0.25, 0.25 }) == 100); // fewer than three intervals
}

TEST_CASE ("analysis: a saw's tone profile falls as 1/h, a square has no even harmonics")
{
    const double sr = 48000.0;
    std::vector<Tone> tones;
    // Pitch 33 is 55 Hz, so harmonic 32 lies at 1760 Hz, far below 0.45 * 48000 = 21600 Hz, and no
    // harmonic is cut off.
    for (int k = 0; k < 4; ++k)
        tones.push_back ({ 0.05 + k * 0.6, 0.5, steady (33.0), 0.3, 0.004 });

    const auto saw = analyse (render (tones, 2.6, sr, Wave::saw), sr);
    REQUIRE (saw.notes.size() == 4);
    CHECK (saw.harmFrames == 4);
    CHECK (saw.profile[0] == 0.0f);
    for (int h = 1; h <= 16; ++h)
    {
        CAPTURE (h);
        CHECK (std::abs (saw.profile[(size_t) h] - 1.0f / (float) h) <= 0.1f / (float) h);
    }

    const auto square = analyse (render (tones, 2.6, sr, Wave::square), sr);
    REQUIRE (square.notes.size() == 4);
    for (int h = 2; h <= 32; h += 2)
    {
        CAPTURE (h);
        CHECK (square.profile[(size_t) h] < 0.05f);
    }
    CHECK (square.profile[3] == doctest::Approx (1.0 / 3.0).epsilon (0.1));
    CHECK (square.oddEven > 10.0f);
}

TEST_CASE ("analysis: unusable input gives the default result with progress at 1")
{
    const std::vector<float> s (20000, 0.1f);
    std::atomic<float> progress { 0.0f };
    // 7999 Hz is just below the lowest rate, which the end of this case accepts. Empty peaks show
    // that the input was refused, since the accepted stem fills 2400 values.
    auto r = vt::analyzeBass (s.data(), (int) s.size(), 7999.0, &progress, nullptr);
    CHECK (progress.load() == 1.0f);
    CHECK (r.peaks.empty());
    CHECK (r.dur == 0.0);
    CHECK (r.hopS == 0.01);
    CHECK (r.bpm == 100);
    CHECK (r.keyRoot == 4);
    CHECK (r.keyMinor);
    CHECK (r.profile[1] == 0.0f);

    // The call above left 1 here, so without this reset the next check would pass even if progress
    // were not written.
    progress = 0.0f;
    r = vt::analyzeBass (nullptr, 100, 44100.0, &progress, nullptr);
    CHECK (progress.load() == 1.0f);
    CHECK (r.peaks.empty());
    r = vt::analyzeBass (s.data(), 0, 44100.0, nullptr, nullptr);
    CHECK (r.peaks.empty());

    r = vt::analyzeBass (s.data(), (int) s.size(), 8000.0, nullptr, nullptr); // the lowest usable rate
    CHECK (r.peaks.size() == 2400);
    CHECK (r.dur == doctest::Approx (2.5));
}

TEST_CASE ("analysis: a stem with no notes gets the documented fallbacks")
{
    const std::vector<float> silence (44100, 0.0f);
    const auto r = analyse (silence, 44100.0);
    CHECK (r.notes.empty());
    CHECK (r.bpm == 100);
    // A stem that was analysed but held no notes differs from refused input: it gets root 0 major
    // instead of root 4 minor, and a 1/h profile instead of zeros.
    CHECK (r.keyRoot == 0);
    CHECK_FALSE (r.keyMinor);
    CHECK (r.fit == 0.0f);
    CHECK (r.altRoot == 0);
    CHECK (r.altMinor);
    CHECK (r.density == doctest::Approx (0.1));
    CHECK (r.attack == -1.0f);
    CHECK (r.legato == 0.8f);
    for (int h = 1; h <= 32; ++h)
    {
        CHECK (r.profile[(size_t) h] == doctest::Approx (1.0 / h));
        CHECK (r.early[(size_t) h] == r.profile[(size_t) h]);
    }
    CHECK (r.profile[0] == 0.0f);
    CHECK (r.hMax == 32);
    for (float m : r.midi)
        CHECK (m == -1.0f);
}

TEST_CASE ("analysis: peaks always hold 1200 minimum/maximum pairs that bracket zero")
{
    const std::vector<float> tiny { 0.5f, -0.25f, 0.75f };
    const auto r = analyse (tiny, 44100.0);
    // The 1200 segments share three samples. Pair k has its minimum at 2k and its maximum at 2k +
    // 1, so 2399 is the last maximum. Zero counts in both, so a segment holding only 0.5 gives 0
    // and 0.5.
    REQUIRE (r.peaks.size() == 2400);
    CHECK (r.peaks[0] == 0.0f); // minimum of a segment holding only 0.5
    CHECK (r.peaks[1] == 0.5f);
    CHECK (r.peaks[2399] == 0.75f); // the last segment is clamped to the last sample
    CHECK (r.notes.empty());
    CHECK (r.onsets == 0);
}

TEST_CASE ("analysis: a cancelled analysis stops before its notes")
{
    const double sr = 44100.0;
    const auto s = render ({ { 0.0, 3.0, steady (45.0) } }, 3.0, sr);
    // Set before the call, so the outcome does not depend on timing. Progress starts away from 1
    // because a finished run and refused input both report 1; staying below it tells a cancelled
    // run apart.
    std::atomic<bool> cancel { true };
    std::atomic<float> progress { 0.5f };
    const auto r = vt::analyzeBass (s.data(), (int) s.size(), sr, &progress, &cancel);
    CHECK (r.notes.empty());
    CHECK (progress.load() < 1.0f);
}

TEST_CASE ("analysis: harmonics above 0.45 of the rate are zero, never left from an earlier call")
{
    const double sr = 8000.0;
    const auto s = render ({ { 0.0, 0.5, steady (55.0 + 12.0), 0.5, 0.0 } }, 0.5, sr, Wave::saw); // 196 Hz
    std::array<double, 33> out;
    // A value no result here should hold, so an entry that harmAt leaves unwritten shows up in the
    // zero checks below.
    out.fill (7.0);
    const double f0 = midiHz (67.0);
    REQUIRE (vt::harmAt (s.data(), (int) s.size(), sr, 400, 1000, f0, out));
    const int top = (int) std::floor (0.45 * sr / f0); // 18
    CHECK (out[1] == doctest::Approx (1.0));
    CHECK (out[2] == doctest::Approx (0.5).epsilon (0.05));
    for (int h = top + 1; h <= 32; ++h)
    {
        CAPTURE (h);
        CHECK (out[(size_t) h] == 0.0);
    }
    CHECK (out[0] == 0.0);

    out.fill (7.0);
    // Start and length count samples, and the stem has 4000. A start before 0, an end at 3500 +
    // 1000 = 4500 and a window of only 7 samples must each be refused.
    CHECK_FALSE (vt::harmAt (s.data(), (int) s.size(), sr, -1, 1000, f0, out));
    CHECK_FALSE (vt::harmAt (s.data(), (int) s.size(), sr, 3500, 1000, f0, out)); // runs past the end
    CHECK_FALSE (vt::harmAt (s.data(), (int) s.size(), sr, 0, 7, f0, out));
}

TEST_CASE ("analysis: the key follows the notes, exact ties take the lower root, major first")
{
    auto note = [] (int m, double t0, double len) {
        vt::Note n;
        n.t0 = t0;
        n.t1 = t0 + len;
        n.m = m;
        n.mf = (float) m;
        n.db = -10.0f;
        return n;
    };
    std::vector<vt::Note> cMajor;
    // These seven pitch classes are also those of A minor, so the lengths favour C's own triad: C
    // lasts 2 s, G 1.5 s and E 1 s, the others 0.5 s each.
    const int scale[] = { 48, 50, 52, 53, 55, 57, 59 };
    const double lens[] = { 2.0, 0.5, 1.0, 0.5, 1.5, 0.5, 0.5 };
    double t = 0.0;
    for (int k = 0; k < 7; ++k)
    {
        cMajor.push_back (note (scale[k], t, lens[k]));
        t += lens[k];
    }
    const auto key = vt::findKey (cMajor);
    CHECK (key.root == 0);
    CHECK_FALSE (key.minor);
    CHECK (key.fit > 0.7f);

    // One pitch class per semitone, all with the same weight: every correlation is 0.
    std::vector<vt::Note> flat;
    // Pitches 40 to 51 cover all twelve classes once and start at E, so root 0 comes from the tie
    // rule and not from the first or lowest note.
    for (int k = 0; k < 12; ++k)
        flat.push_back (note (40 + k, k * 0.5, 0.5));
    const auto tie = vt::findKey (flat);
    CHECK (tie.root == 0);
    CHECK_FALSE (tie.minor);
    CHECK (tie.altRoot == 0);
    CHECK (tie.altMinor);
}

TEST_CASE ("analysis: centroid of a profile weighs harmonic numbers")
{
    std::array<float, 33> p {};
    // An all-zero profile must give 1, the fundamental, instead of 0 / 0.
    CHECK (vt::centroid (p) == 1.0);
    p[1] = 1.0f;
    p[3] = 1.0f;
    CHECK (vt::centroid (p) == doctest::Approx (2.0));
}

TEST_CASE ("analysis: envelope statistics tell a plucked note from a held one")
{
    const double sr = 44100.0;
    // Builds five tones whose only difference between stems is the decay. The last one ends at 0.1
    // + 4 * 0.55 + 0.5 = 2.8 s; more or longer tones could write past the 3 s buffer.
    auto stem = [sr] (double decayS) {
        std::vector<float> s ((size_t) (3.0 * sr), 0.0f);
        for (int k = 0; k < 5; ++k)
        {
            const auto tone = render ({ { 0.0, 0.5, steady (40.0 + (k % 2) * 5), 0.5, 0.004 } }, 0.5, sr);
            const size_t a = (size_t) std::lround ((0.1 + k * 0.55) * sr);
            // With a time constant of 0.15 s a tone is down to exp (-0.5 / 0.15), about 0.036, at
            // its end; with 1e9 the factor stays practically 1, which makes the held stem.
            for (size_t i = 0; i < tone.size(); ++i)
                s[a + i] += tone[i] * (float) std::exp (-(double) i / sr / decayS);
        }
        return s;
    };
    const auto plucked = analyse (stem (0.15), sr);
    const auto held = analyse (stem (1e9), sr);
    REQUIRE (plucked.notes.size() == 5);
    REQUIRE (held.notes.size() == 5);
    CHECK (held.sustain > 0.9f);
    CHECK (plucked.sustain < 0.3f);
    CHECK (plucked.decay > 0.05f);
    CHECK (plucked.decay < held.decay + 0.2f);
    for (const auto* r : { &plucked, &held })
    {
        CHECK (r->attack > 0.0f);
        CHECK (r->attack < 0.02f);
        CHECK (r->release > 0.0f);
        CHECK (r->glide == -1.0f); // nothing slides
        CHECK (r->slideRate == 0.0f);
        CHECK (r->octRate == 0.0f);
        CHECK (r->legato == doctest::Approx (0.5 / 0.55).epsilon (0.1));
    }
}

TEST_CASE ("analysis: a NaN or an infinity in a stem is not a note and does not spoil the rest")
{
    const double sr = 44100.0;
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        CAPTURE (bad);
        auto s = render ({ { 0.0, 1.0, steady (45.0), 0.5, 0.002 }, { 1.5, 2.5, steady (40.0), 0.5, 0.002 } }, 3.0, sr);
        // The 50 bad samples, about 1 ms, lie in the rest between the first tone's end at 1.0 s
        // and the second's start at 1.5 s, so neither tone itself is damaged.
        for (size_t i = (size_t) (1.2 * sr); i < (size_t) (1.2 * sr) + 50; ++i)
            s[i] = bad;
        const auto r = analyse (s, sr);
        INFO (describe (r));
        REQUIRE (r.notes.size() == 2);
        CHECK (r.notes[0].m == 45);
        CHECK (r.notes[1].m == 40);
        // The doubled parentheses below make the && a single value, because doctest cannot take
        // such an expression apart.
        for (const auto& n : r.notes)
            CHECK ((std::isfinite (n.mf) && std::isfinite (n.db)));
    }
}
