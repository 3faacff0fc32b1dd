#pragma once

#include <cstddef>
#include <vector>

namespace vt
{
/** The kick-following duck: a raised-cosine dip of at most 6 dB after each kick. */
class Duck
{
public:
    static constexpr int kMaxKicks = 16;

    /** Sizes the gain buffer for blocks of up to `maxBlock` samples and forgets the curve. */
    void prepare (int maxBlock);
    /** No curve (duck off). */
    void forget() noexcept { clock = 1e9; }
    int capacity() const noexcept { return (int) gains.size(); }

    /** Makes the gains of an n-sample block (n <= capacity) from the kick sample indexes
        (ascending, at most 16) for the "duck" amount 0..1. */
    void make (int n, const int* kicks, int numKicks, float amount, double sampleRate) noexcept;
    /** Multiplies x[0..n) by the gains at [start, start + n). */
    void apply (float* x, int start, int n) const noexcept;
    float gain (int i) const noexcept { return gains[(std::size_t) i]; }

    /** The host's beats inside an n-sample block starting at quarter `ppq`: writes at most
        16 sample indexes, returns how many. */
    static int hostBeats (double ppq, double bpm, double sampleRate, int n, int* out) noexcept;
    /** The dip's shape t seconds after a kick, 0..1. */
    static double shape (double t) noexcept;

    double clock = 1e9; ///< samples since the current curve began

private:
    std::vector<float> gains;
};

/** The phone-speaker check: a fourth-order high-pass at 180 Hz and a second-order
    low-pass at 8 kHz, with the share of energy that passes. */
class PhoneFilter
{
public:
    /** Designs the filter for the rate and clears it. */
    void design (double sampleRate);
    void clear() noexcept;
    /** Filters x[0..n) in place and returns the passing share 0..1, or -1 near silence. */
    float process (float* x, int n) noexcept;
    bool running = false;

private:
    struct Section
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    };
    Section sec[3];
    double ein = 0.0, eout = 0.0, decay = 0.0;
};

/** The peak limiter at 0.63 (2 ms down, 120 ms up) with the fade-in after a guard reset,
    and the guard itself. */
class Limiter
{
public:
    void prepare (double sampleRate) noexcept;
    /** True when the limiter state or any of x[0..n) is not finite or above 16 in magnitude:
        the caller then zeroes the block and resets what feeds it (see silence()). */
    bool needsGuard (const float* x, int n) const noexcept;
    /** Zeroes x[0..n) and restarts from rest with a fade-in. */
    void silence (float* x, int n) noexcept;
    /** Limits x[0..n) in place, clamped to +-1; returns the block's output peak. */
    float process (float* x, int n) noexcept;

    float limEnv = 0.0f, limGain = 1.0f, fadeGain = 1.0f, fadeStep = 1.0f;

private:
    float rel = 0.0f, att = 0.0f;
};
} // namespace vt
