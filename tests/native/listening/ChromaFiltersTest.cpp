// The chroma job's pitch magnitudes: the same floats on every CPU path, and close to the
// windowed Goertzel filters run at the full rate (in double), also when the job carries
// loud content that the quarter-rate lower band would fold onto its pitches.
#include <doctest/doctest.h>

#include "listening/ChromaFilters.h"
#include "playback/CpuPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

/** Pitch p's magnitude over x[0 .. n) under a Hann window of n points, at the full rate. */
double fullRate (const float* x, int n, double hz, double sr)
{
    const double c = 2.0 * std::cos (kTwoPi * hz / sr);
    double s1 = 0.0, s2 = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const double w = 0.5 - 0.5 * std::cos (kTwoPi * j / (n - 1));
        const double s = c * s1 - s2 + x[j] * w;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt (std::max (s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / (0.5 * n);
}

struct Tone
{
    double hz, amp;
};

/** Tones, a little noise and a click. */
std::vector<float> job (int L, double sr, std::initializer_list<Tone> tones)
{
    std::vector<float> x ((size_t) L);
    std::uint32_t noise = 12345u;
    for (int i = 0; i < L; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        double v = 0.01 * ((noise >> 8) / 8388608.0 - 1.0) + (i == L / 3 ? 0.5 : 0.0);
        for (const auto& t : tones)
            v += t.amp * std::sin (kTwoPi * t.hz * i / sr);
        x[(size_t) i] = (float) v;
    }
    return x;
}

/** The largest difference from the full-rate magnitudes, in dB below the largest of them. */
double worstDb (vt::ChromaFilters& filters, const std::vector<float>& x, double sr)
{
    const auto& sz = filters.sizes();
    std::array<float, vt::ChromaFilters::kPitches> got {};
    filters.compute (x.data(), got);
    std::array<double, vt::ChromaFilters::kPitches> want {};
    const int off = (sz.L - sz.K) / 2;
    for (int p = 0; p < vt::ChromaFilters::kPitches; ++p)
        want[(size_t) p] = p < vt::ChromaFilters::kLong ? fullRate (x.data(), sz.L, vt::ChromaFilters::pitchHz (p), sr)
                                                         : fullRate (x.data() + off, sz.K, vt::ChromaFilters::pitchHz (p), sr);
    const double peak = *std::max_element (want.begin(), want.end());
    double worst = 0.0;
    for (int p = 0; p < vt::ChromaFilters::kPitches; ++p)
        worst = std::max (worst, std::abs (got[(size_t) p] - want[(size_t) p]));
    return 20.0 * std::log10 (std::max (worst, 1e-30) / peak);
}
} // namespace

TEST_CASE ("chroma filters: every CPU path gives the same magnitudes bit for bit, at every rate")
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        CAPTURE (sr);
        vt::ChromaFilters filters;
        filters.prepare (sr);
        const auto x = job (filters.sizes().L, sr, { { 65.4, 0.3 }, { 329.6, 0.1 }, { 1568.0, 0.05 } });
        std::vector<std::array<float, vt::ChromaFilters::kPitches>> byPath;
        for (const auto path : vt::cpu::runnablePaths())
        {
            vt::cpu::force (path);
            byPath.emplace_back();
            filters.compute (x.data(), byPath.back());
            vt::cpu::force (vt::cpu::detected());
        }
        for (const auto& m : byPath)
        {
            CHECK (m == byPath.front());
            CHECK (*std::max_element (m.begin(), m.end()) > 0.0f);
        }
    }
}

TEST_CASE ("chroma filters: the quarter-rate lower band follows the full-rate filters, and folds nothing onto them")
{
    struct Case
    {
        const char* what;
        double sr;
        std::initializer_list<Tone> tones;
    };
    // Bass and chord tones on and between the pitches; then loud tones right where a
    // quarter of the rate folds onto the lower pitches (12 kHz +- 65..494 Hz at 48 kHz).
    const Case cases[] = {
        { "bass and chord at 48 kHz", 48000.0, { { 65.4, 0.3 }, { 138.0, 0.2 }, { 261.6, 0.1 }, { 493.9, 0.1 }, { 1568.0, 0.05 } } },
        { "bass and chord at 44.1 kHz", 44100.0, { { 55.0, 0.3 }, { 196.0, 0.2 }, { 311.1, 0.1 }, { 440.0, 0.1 } } },
        { "bass and chord at 96 kHz", 96000.0, { { 73.4, 0.3 }, { 220.0, 0.2 }, { 370.0, 0.1 } } },
        { "hats where the rate folds, at 48 kHz", 48000.0, { { 110.0, 0.05 }, { 11869.2, 0.5 }, { 12261.6, 0.5 }, { 11507.0, 0.5 }, { 23869.2, 0.2 } } },
        { "hats where the rate folds, at 44.1 kHz", 44100.0, { { 110.0, 0.05 }, { 10894.2, 0.5 }, { 11286.6, 0.5 } } },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        vt::ChromaFilters filters;
        filters.prepare (c.sr);
        const auto x = job (filters.sizes().L, c.sr, c.tones);
        const double db = worstDb (filters, x, c.sr);
        MESSAGE (c.what << ": worst difference " << db << " dB below the largest magnitude");
        CHECK (db < -60.0);
    }
}
