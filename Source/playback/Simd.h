// Small fixed vectors of doubles and floats for the DSP units' kernels, and the attributes that
// build a kernel once per CPU path (see CpuPath.h). Every operation is lane by lane, so
// a lane computes exactly what the same expression on one double computes: a kernel
// that runs several samples or bands side by side keeps their values bit for bit.
#pragma once

#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
// Every function taking or returning a vector is inlined into its kernel, so no call
// passes one: the warning about the calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define TW_KERNEL inline __attribute__ ((always_inline))
#define TW_LAMBDA_KERNEL noexcept __attribute__ ((always_inline))
#else
#define TW_KERNEL inline
#define TW_LAMBDA_KERNEL noexcept
#endif

// The AVX2 form of a kernel; without FMA, whose fused rounding would differ from the baseline.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TW_AVX2_TARGET __attribute__ ((target ("avx2")))
#else
#define TW_AVX2_TARGET
#endif

namespace vt::simd
{
#if defined(__GNUC__) || defined(__clang__)
// Spelled out: a vector attribute on a dependent alias template would be dropped.
using Pair = double __attribute__ ((vector_size (16), aligned (8)));
using Quad = double __attribute__ ((vector_size (32), aligned (8)));
/** Four and eight floats: one SSE2 and one AVX register. */
using Floats4 = float __attribute__ ((vector_size (16), aligned (4)));
using Floats8 = float __attribute__ ((vector_size (32), aligned (4)));
TW_KERNEL Pair splat2 (double x) noexcept { return Pair { x, x }; }
TW_KERNEL Quad splat4 (double x) noexcept { return Quad { x, x, x, x }; }
TW_KERNEL Floats4 splatF4 (float x) noexcept { return Floats4 { x, x, x, x }; }
TW_KERNEL Floats8 splatF8 (float x) noexcept { return Floats8 { x, x, x, x, x, x, x, x }; }
#else
template <typename T, int N>
struct Lanes
{
    T v[N];
    T& operator[] (int i) noexcept { return v[i]; }
    T operator[] (int i) const noexcept { return v[i]; }
#define TW_LANES_OP(op)                                              \
    friend Lanes operator op (Lanes a, Lanes b) noexcept             \
    {                                                                \
        for (int i = 0; i < N; ++i)                                  \
            a.v[i] = a.v[i] op b.v[i];                               \
        return a;                                                    \
    }
    TW_LANES_OP (+)
    TW_LANES_OP (-)
    TW_LANES_OP (*)
#undef TW_LANES_OP
    Lanes operator-() const noexcept
    {
        Lanes r;
        for (int i = 0; i < N; ++i)
            r.v[i] = -v[i];
        return r;
    }
    Lanes& operator+= (Lanes b) noexcept { return *this = *this + b; }
    Lanes& operator-= (Lanes b) noexcept { return *this = *this - b; }
};
using Pair = Lanes<double, 2>;
using Quad = Lanes<double, 4>;
using Floats4 = Lanes<float, 4>;
using Floats8 = Lanes<float, 8>;
inline Pair splat2 (double x) noexcept { return { { x, x } }; }
inline Quad splat4 (double x) noexcept { return { { x, x, x, x } }; }
inline Floats4 splatF4 (float x) noexcept { return { { x, x, x, x } }; }
inline Floats8 splatF8 (float x) noexcept { return { { x, x, x, x, x, x, x, x } }; }
#endif

template <typename V, typename T>
TW_KERNEL V load (const T* x) noexcept
{
    V r;
    std::memcpy (&r, x, sizeof (r));
    return r;
}
template <typename V, typename T>
TW_KERNEL void store (T* x, V v) noexcept
{
    std::memcpy (x, &v, sizeof (v));
}
} // namespace vt::simd
