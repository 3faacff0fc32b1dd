#include "listening/ChromaSpectrum.h"

#include "playback/CpuPath.h"
#include "playback/Simd.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

void hann (std::vector<float>& w, int n)
{
    w.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (kTwoPi * i / (n - 1)));
}

/** NV vectors of Goertzel states, one pitch a lane. */
template <typename V, int NV>
struct Bank
{
    V c[NV], s1[NV], s2[NV];

    TW_KERNEL void start (const float* coef) noexcept
    {
        for (int i = 0; i < NV; ++i)
        {
            c[i] = simd::load<V> (coef + i * (int) (sizeof (V) / sizeof (float)));
            s1[i] = s2[i] = V {};
        }
    }
    /** One sample into every lane: s = (c s1 - s2) + x, as the scalar recursion rounds it. */
    TW_KERNEL void step (V x) noexcept
    {
        for (int i = 0; i < NV; ++i)
        {
            const V s = c[i] * s1[i] - s2[i] + x;
            s2[i] = s1[i];
            s1[i] = s;
        }
    }
    TW_KERNEL void finish (float norm, float* mag, int count) const noexcept
    {
        constexpr int W = (int) (sizeof (V) / sizeof (float));
        for (int i = 0; i < NV; ++i)
        {
            alignas (32) float a[W], b[W], k[W];
            simd::store (a, s1[i]);
            simd::store (b, s2[i]);
            simd::store (k, c[i]);
            for (int l = 0; l < W && i * W + l < count; ++l)
                mag[i * W + l] = std::sqrt (std::max (a[l] * a[l] + b[l] * b[l] - k[l] * a[l] * b[l], 0.0f)) / norm;
        }
    }
};

/** x in every lane (x - 0 is x, also for -0, and compiles to one broadcast). */
template <typename V>
TW_KERNEL V splat (float x) noexcept
{
    return x - V {};
}

/** The whole spectrum with W floats a vector (V). The lower pitches run over the L samples
    in three stretches; over the centre K samples the upper pitches run in the same loop, so
    their recursions fill the time the lower ones wait on their latency. */
template <typename V>
TW_KERNEL void spectrumBody (const float* x, const float* lw, const float* sw, const float* coef, int L, int K, float* mag) noexcept
{
    constexpr int W = (int) (sizeof (V) / sizeof (float));
    constexpr int NL = (ChromaSpectrum::kLong + W - 1) / W;
    constexpr int NS = (ChromaSpectrum::kPitches - ChromaSpectrum::kLong + W - 1) / W;
    Bank<V, NL> low;
    Bank<V, NS> high;
    low.start (coef);
    high.start (coef + ChromaSpectrum::kLong);
    const int off = (L - K) / 2;
    for (int j = 0; j < off; ++j)
        low.step (splat<V> (x[j] * lw[j]));
    for (int j = 0; j < K; ++j)
    {
        low.step (splat<V> (x[off + j] * lw[off + j]));
        high.step (splat<V> (x[off + j] * sw[j]));
    }
    for (int j = off + K; j < L; ++j)
        low.step (splat<V> (x[j] * lw[j]));
    low.finish (0.5f * (float) L, mag, ChromaSpectrum::kLong);
    high.finish (0.5f * (float) K, mag + ChromaSpectrum::kLong, ChromaSpectrum::kPitches - ChromaSpectrum::kLong);
}
} // namespace

struct ChromaSpectrum::Kernels
{
    static void baseline (const ChromaSpectrum& s, const float* x, float* mag) noexcept
    {
        spectrumBody<simd::Floats4> (x, s.longW.data(), s.shortW.data(), s.coef.data(), s.sz.L, s.sz.K, mag);
    }
    TW_AVX2_TARGET static void avx2 (const ChromaSpectrum& s, const float* x, float* mag) noexcept
    {
        spectrumBody<simd::Floats8> (x, s.longW.data(), s.shortW.data(), s.coef.data(), s.sz.L, s.sz.K, mag);
    }
};

void ChromaSpectrum::prepare (double sampleRate)
{
    sz = ChromaSizes::forRate (sampleRate);
    hann (shortW, sz.K);
    hann (longW, sz.L);
    coef.fill (0.0f);
    for (int p = 0; p < kPitches; ++p)
        coef[(size_t) p] = (float) (2.0 * std::cos (kTwoPi * 440.0 * std::pow (2.0, (p - 33) / 12.0) / sampleRate));
}

void ChromaSpectrum::compute (const float* samples, std::array<float, kPitches>& mag) const noexcept
{
    if (cpu::current() == cpu::Path::avx2)
        Kernels::avx2 (*this, samples, mag.data());
    else
        Kernels::baseline (*this, samples, mag.data());
}
} // namespace vt
