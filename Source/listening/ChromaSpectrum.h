#pragma once

#include <array>
#include <vector>

#include "listening/ChromaFeed.h"

namespace vt
{
/** The pitch magnitudes of one chroma job: a Goertzel filter per pitch from MIDI 36 (C2)
    to 95 (B6), the 36 lower pitches over the whole Hann-windowed job, the 24 upper ones
    over its centre quarter with a shorter window. Every recursion runs in float, in the
    order s = (coef x s1 - s2) + x, so each CPU path gives the same magnitudes bit for bit;
    the pitches run side by side in vectors (eight a vector with AVX2, four with SSE2), and
    the upper pitches share the centre samples' loop with the lower ones. */
class ChromaSpectrum
{
public:
    static constexpr int kPitches = 60;
    static constexpr int kLong = 36; ///< pitches 0..35 over the long window

    /** Windows and coefficients for a rate (not on the audio thread: it allocates). */
    void prepare (double sampleRate);

    /** mag[p] = sqrt (max (s1^2 + s2^2 - coef s1 s2, 0)) / (N / 2) of the L job samples.
        No allocation. */
    void compute (const float* samples, std::array<float, kPitches>& mag) const noexcept;

    const ChromaSizes& sizes() const noexcept { return sz; }
    float coefficient (int p) const noexcept { return coef[(size_t) p]; }
    const std::vector<float>& longWindow() const noexcept { return longW; }
    const std::vector<float>& shortWindow() const noexcept { return shortW; }

private:
    struct Kernels;
    ChromaSizes sz;
    std::vector<float> shortW, longW;
    // Room for whole vectors past the 60 pitches: the spare lanes run a copy and are dropped.
    alignas (32) std::array<float, 64> coef {};
};
} // namespace vt
