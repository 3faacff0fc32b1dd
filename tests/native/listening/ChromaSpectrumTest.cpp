// The chroma job's pitch magnitudes on every CPU path against the Goertzel recursion
// written out one pitch at a time: the vector kernels must give the same floats, bit for
// bit, so the tables the page reads chords from never depend on the CPU.
#include <doctest/doctest.h>

#include "listening/ChromaSpectrum.h"
#include "playback/CpuPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
/** One pitch over x[0 .. n) windowed by w, in the recursion's own order. */
float plainGoertzel (const float* x, const float* w, int n, float c)
{
    float s1 = 0.0f, s2 = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const float s = c * s1 - s2 + x[j] * w[j];
        s2 = s1;
        s1 = s;
    }
    return std::sqrt (std::max (s1 * s1 + s2 * s2 - c * s1 * s2, 0.0f)) / (0.5f * (float) n);
}

/** Chord tones, a bass, noise and a loud click: every pitch has something to measure. */
std::vector<float> job (int L, double sr)
{
    std::vector<float> x ((size_t) L);
    std::uint32_t noise = 12345u;
    for (int i = 0; i < L; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / sr;
        x[(size_t) i] = (float) (0.3 * std::sin (6.283185307179586 * 65.4 * t) + 0.1 * std::sin (6.283185307179586 * 329.6 * t)
                                 + 0.05 * std::sin (6.283185307179586 * 1568.0 * t) + 0.02 * ((noise >> 8) / 8388608.0 - 1.0)
                                 + (i == L / 3 ? 0.9 : 0.0));
    }
    return x;
}
} // namespace

TEST_CASE ("chroma spectrum: every CPU path gives the plain recursion's magnitudes bit for bit, at every rate")
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        vt::ChromaSpectrum spec;
        spec.prepare (sr);
        const auto& sz = spec.sizes();
        const auto x = job (sz.L, sr);
        std::array<float, vt::ChromaSpectrum::kPitches> want {};
        const int off = (sz.L - sz.K) / 2;
        for (int p = 0; p < vt::ChromaSpectrum::kPitches; ++p)
            want[(size_t) p] = p < vt::ChromaSpectrum::kLong
                                   ? plainGoertzel (x.data(), spec.longWindow().data(), sz.L, spec.coefficient (p))
                                   : plainGoertzel (x.data() + off, spec.shortWindow().data(), sz.K, spec.coefficient (p));
        for (const auto path : vt::cpu::runnablePaths())
        {
            CAPTURE (sr);
            CAPTURE (vt::cpu::name (path));
            vt::cpu::force (path);
            std::array<float, vt::ChromaSpectrum::kPitches> got {};
            spec.compute (x.data(), got);
            vt::cpu::force (vt::cpu::detected());
            int differing = 0;
            for (int p = 0; p < vt::ChromaSpectrum::kPitches; ++p)
                differing += got[(size_t) p] != want[(size_t) p];
            CHECK (differing == 0);
            CHECK (*std::max_element (got.begin(), got.end()) > 0.0f);
        }
    }
}
