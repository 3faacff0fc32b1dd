#include "listening/ChromaFilters.h"

#include "playback/CpuPath.h"
#include "playback/Simd.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace vt
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The loops over a bank's vectors are unrolled whole, so every state stays in a register.
#if defined(__GNUC__) && ! defined(__clang__)
#define TW_UNROLL _Pragma ("GCC unroll 16")
#elif defined(__clang__)
#define TW_UNROLL _Pragma ("unroll")
#else
#define TW_UNROLL
#endif

/** NV vectors of Goertzel states, one pitch a lane; the coefficients stay in memory (the
    states need every register). */
template <typename V, int NV>
struct Bank
{
    static constexpr int W = (int) (sizeof (V) / sizeof (float));
    const float* coef;
    V s1[NV], s2[NV];

    TW_KERNEL void start (const float* c) noexcept
    {
        coef = c;
        TW_UNROLL
        for (int i = 0; i < NV; ++i)
            s1[i] = s2[i] = V {};
    }
    TW_KERNEL V c (int i) const noexcept { return simd::load<V> (coef + i * W); }
    /** Two samples into every lane: s = (c s1 - s2) + x each, the newer state written over
        the older one (no copies between the steps). */
    TW_KERNEL void step2 (V x0, V x1) noexcept
    {
        TW_UNROLL
        for (int i = 0; i < NV; ++i)
            s2[i] = c (i) * s1[i] - s2[i] + x0;
        TW_UNROLL
        for (int i = 0; i < NV; ++i)
            s1[i] = c (i) * s2[i] - s1[i] + x1;
    }
    TW_KERNEL void step (V x) noexcept
    {
        TW_UNROLL
        for (int i = 0; i < NV; ++i)
        {
            const V s = c (i) * s1[i] - s2[i] + x;
            s2[i] = s1[i];
            s1[i] = s;
        }
    }
    TW_KERNEL void finish (float norm, float* mag, int count) const noexcept
    {
        TW_UNROLL
        for (int i = 0; i < NV; ++i)
        {
            alignas (32) float a[W], b[W], k[W];
            simd::store (a, s1[i]);
            simd::store (b, s2[i]);
            simd::store (k, c (i));
            for (int l = 0; l < W && i * W + l < count; ++l)
                mag[i * W + l] = std::sqrt (std::max (a[l] * a[l] + b[l] * b[l] - k[l] * a[l] * b[l], 0.0f)) / norm;
        }
    }
};

/** *p in every lane, loaded once and broadcast (left to itself the compiler pairs
    neighbouring loads and builds the vectors through memory). */
template <typename V>
TW_KERNEL V splatFrom (const float* p) noexcept;
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
template <>
TW_KERNEL simd::Floats4 splatFrom<simd::Floats4> (const float* p) noexcept
{
    return (simd::Floats4) _mm_load1_ps (p);
}
// Only the AVX2 kernel uses eight lanes; written as the instruction itself, since the
// kernels' shared helpers carry no target of their own.
template <>
TW_KERNEL simd::Floats8 splatFrom<simd::Floats8> (const float* p) noexcept
{
    simd::Floats8 r;
    asm ("vbroadcastss %1, %0" : "=x"(r) : "m"(*p));
    return r;
}
#else
template <>
TW_KERNEL simd::Floats4 splatFrom<simd::Floats4> (const float* p) noexcept
{
    return simd::splatF4 (*p);
}
template <>
TW_KERNEL simd::Floats8 splatFrom<simd::Floats8> (const float* p) noexcept
{
    return simd::splatF8 (*p);
}
#endif

/** Both banks over the K samples: the decimated, windowed lower band and
    the windowed centre of the job. Eight (AVX2) or fifteen (SSE2) independent recursions
    a step fill the time each one waits on its own latency. */
template <typename V>
TW_KERNEL void goertzelBanks (const float* low, const float* centre, const float* coef, int K, float* mag) noexcept
{
    constexpr int W = (int) (sizeof (V) / sizeof (float));
    constexpr int NL = (ChromaFilters::kLong + W - 1) / W;
    constexpr int NS = (ChromaFilters::kPitches - ChromaFilters::kLong + W - 1) / W;
    Bank<V, NL> lowBank;
    Bank<V, NS> highBank;
    lowBank.start (coef);
    highBank.start (coef + ChromaFilters::kLong);
    int j = 0;
    for (; j + 1 < K; j += 2)
    {
        lowBank.step2 (splatFrom<V> (low + j), splatFrom<V> (low + j + 1));
        highBank.step2 (splatFrom<V> (centre + j), splatFrom<V> (centre + j + 1));
    }
    if (j < K) // an odd K (44.1 kHz: 3763)
    {
        lowBank.step (splatFrom<V> (low + j));
        highBank.step (splatFrom<V> (centre + j));
    }
    lowBank.finish (0.5f * (float) K, mag, ChromaFilters::kLong);
    highBank.finish (0.5f * (float) K, mag + ChromaFilters::kLong, ChromaFilters::kPitches - ChromaFilters::kLong);
}

/** The lower band at a quarter of the rate: three 4-sample running sums (a 10-tap filter
    centred half a sample after every fourth input), every fourth kept and windowed. Out
    of range inputs count as 0 (the window is 0 there). Plain element-wise float sums: the
    same on every CPU path. */
template <typename V>
TW_KERNEL void decimate (const float* x, int L, float* s1, float* s2, const float* wd, float* out) noexcept
{
    constexpr int W = (int) (sizeof (V) / sizeof (float));
    // The inner stretch W sums at a time (the same float adds in the same order).
    auto sums = [] (const float* v, float* to, int from, int end) TW_LAMBDA_KERNEL {
        int n = from;
        for (; n + W <= end; n += W)
            simd::store (to + n, ((simd::load<V> (v + n - 3) + simd::load<V> (v + n - 2)) + simd::load<V> (v + n - 1)) + simd::load<V> (v + n));
        for (; n < end; ++n)
            to[n] = ((v[n - 3] + v[n - 2]) + v[n - 1]) + v[n];
    };
    // s1[n] = x[n - 3] + ... + x[n] and s2[n] the same over s1, for n in [0, L + 3); the
    // stretches at either end, where some terms lie outside, are summed with the missing
    // terms as 0 in the same order.
    auto sum4 = [] (const float* v, int n, int size) TW_LAMBDA_KERNEL {
        auto at = [v, size] (int i) TW_LAMBDA_KERNEL { return i >= 0 && i < size ? v[i] : 0.0f; };
        return ((at (n - 3) + at (n - 2)) + at (n - 1)) + at (n);
    };
    for (int n = 0; n < 3; ++n)
        s1[n] = sum4 (x, n, L);
    sums (x, s1, 3, L);
    for (int n = L; n < L + 3; ++n)
        s1[n] = sum4 (x, n, L);
    for (int n = 0; n < 3; ++n)
        s2[n] = sum4 (s1, n, L + 3);
    sums (s1, s2, 3, L + 3);
    // The third sum only where it is kept: s3[n] covers x[n - 9 .. n] and is centred on
    // n - 4.5, so output m (centred on 4m + 0.5) is s3[4m + 5]; its terms all lie in s2.
    const int K = L / ChromaFilters::kDecimation;
    for (int m = 0; m < K; ++m)
    {
        const float* t = s2 + 4 * m + 2;
        out[m] = (((t[0] + t[1]) + t[2]) + t[3]) * (1.0f / 64.0f) * wd[m];
    }
}
} // namespace

struct ChromaFilters::Kernels
{
    template <typename V>
    TW_KERNEL static void run (ChromaFilters& s, const float* x, float* mag) noexcept
    {
        const int L = s.sz.L, K = s.sz.K;
        decimate<V> (x, L, s.sum1.data(), s.sum2.data(), s.decimatedW.data(), s.low.data());
        const float* centre = x + (L - K) / 2;
        for (int j = 0; j < K; ++j)
            s.centre[(size_t) j] = centre[j] * s.shortW[(size_t) j];
        goertzelBanks<V> (s.low.data(), s.centre.data(), s.coef.data(), K, mag);
        for (int p = 0; p < kLong; ++p)
            mag[p] *= s.lowGainInverse[(size_t) p];
    }
    static void baseline (ChromaFilters& s, const float* x, float* mag) noexcept { run<simd::Floats4> (s, x, mag); }
    TW_AVX2_TARGET static void avx2 (ChromaFilters& s, const float* x, float* mag) noexcept { run<simd::Floats8> (s, x, mag); }
};

double ChromaFilters::pitchHz (int p) noexcept { return 440.0 * std::pow (2.0, (p - 33) / 12.0); }

void ChromaFilters::prepare (double sampleRate)
{
    sz = ChromaSizes::forRate (sampleRate);
    const int L = sz.L, K = sz.K;
    shortW.resize ((size_t) K);
    for (int i = 0; i < K; ++i)
        shortW[(size_t) i] = (float) (0.5 - 0.5 * std::cos (kTwoPi * i / (K - 1)));
    // The long window at the decimated samples' centres.
    decimatedW.resize ((size_t) K);
    for (int m = 0; m < K; ++m)
        decimatedW[(size_t) m] = (float) std::max (0.0, 0.5 - 0.5 * std::cos (kTwoPi * (4.0 * m + 0.5) / (L - 1)));
    sum1.assign ((size_t) L + 3, 0.0f);
    sum2.assign ((size_t) L + 3, 0.0f);
    low.assign ((size_t) K, 0.0f);
    centre.assign ((size_t) K, 0.0f);
    coef.fill (0.0f);
    for (int p = 0; p < kPitches; ++p)
    {
        const double rate = p < kLong ? sampleRate / kDecimation : sampleRate;
        coef[(size_t) p] = (float) (2.0 * std::cos (kTwoPi * pitchHz (p) / rate));
    }
    for (int p = 0; p < kLong; ++p)
    {
        const double u = kPi * pitchHz (p) / sampleRate;
        const double box = std::sin (4.0 * u) / (4.0 * std::sin (u));
        lowGainInverse[(size_t) p] = (float) (1.0 / (box * box * box));
    }
}

void ChromaFilters::compute (const float* samples, std::array<float, kPitches>& mag) noexcept
{
    if (cpu::current() == cpu::Path::avx2)
        Kernels::avx2 (*this, samples, mag.data());
    else
        Kernels::baseline (*this, samples, mag.data());
}
} // namespace vt
