#pragma once

#include <array>
#include <vector>

#include "listening/ChromaFeed.h"

namespace vt
{
/** The pitch magnitudes of one chroma job: a Goertzel filter per pitch from MIDI 36 (C2)
    to 95 (B6), the 36 lower pitches over the whole Hann-windowed job, the 24 upper ones
    over its centre quarter with a shorter window.

    The lower pitches (up to 494 Hz) run at a quarter of the rate: the job is low-passed by
    three 4-sample running sums (nulls at every multiple of a quarter of the rate, so what
    would fold onto them is at least 80 dB down), every fourth sample is kept, and each
    magnitude is divided by the filter's gain at its pitch. That leaves K samples for the
    lower pitches as for the upper ones, and both run in one loop. Every recursion runs in
    float, s = (coef x s1 - s2) + x, eight pitches a vector with AVX2 and four with SSE2,
    and every step is the same on each CPU path, so the magnitudes agree bit for bit. */
class ChromaFilters
{
public:
    static constexpr int kPitches = 60;
    static constexpr int kLong = 36; ///< pitches 0..35 over the long window
    static constexpr int kDecimation = 4;

    /** Windows, coefficients and work buffers for a rate (not on the audio thread). */
    void prepare (double sampleRate);

    /** mag[p] = sqrt (max (s1^2 + s2^2 - coef s1 s2, 0)) / (N / 2) of the L job samples
        (for the lower pitches over the decimated job, divided by the filter's gain). No
        allocation; one caller at a time (it uses the work buffers). */
    void compute (const float* samples, std::array<float, kPitches>& mag) noexcept;

    const ChromaSizes& sizes() const noexcept { return sz; }
    /** The frequency of pitch p in Hz. */
    static double pitchHz (int p) noexcept;

private:
    struct Kernels;
    ChromaSizes sz;
    std::vector<float> shortW, decimatedW, sum1, sum2, low, centre;
    std::array<float, kLong> lowGainInverse {};
    // Room for whole vectors past the 60 pitches: the spare lanes run a copy and are dropped.
    alignas (32) std::array<float, 64> coef {};
};
} // namespace vt
