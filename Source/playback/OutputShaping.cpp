/*
 * Shapes blocks of samples with three independent processors: a gain dip after kicks, a
 * speaker-like band filter with an energy meter, and a peak limiter. The dip works in two steps:
 * make() turns kick indexes, which hostBeats() can supply, into a gain curve, and apply()
 * multiplies a stretch of audio by it. The limiter's needsGuard() only reports; the caller picks
 * silence() or process(). Clock, filter memories, envelope and gains carry over between calls, so
 * consecutive blocks must arrive in order, after prepare() or design() has set the rate-dependent
 * values.
 */
#include "playback/OutputShaping.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void Duck::prepare (int maxBlock)
{
    gains.assign ((size_t) (2 * std::max (512, maxBlock)), 1.0f);
    clock = 1e9;
}

double Duck::shape (double t) noexcept
{
    if (t < 0.015)
        return 0.5 - 0.5 * std::cos (kPi * t / 0.015);
    if (t < 0.05)
        return 1.0;
    if (t < 0.125)
        return 0.5 + 0.5 * std::cos (kPi * (t - 0.05) / 0.075);
    return 0.0;
}

// With ppq 3.99, 120 bpm and 48 kHz a beat lasts 24000 samples, so the first index is 0.01 x 24000
// = 240. The 1e-9 lets a beat that rounding puts just behind the block start still count; its tiny
// negative t truncates to index 0.
int Duck::hostBeats (double ppq, double bpm, double sr, int n, int* out) noexcept
{
    const double perBeat = sr * 60.0 / bpm;
    int count = 0;
    for (double t = (std::ceil (ppq - 1e-9) - ppq) * perBeat; t < n && count < kMaxKicks; t += perBeat)
        out[count++] = (int) t;
    return count;
}

void Duck::make (int n, const int* kicks, int numKicks, float amount, double sr) noexcept
{
    n = std::min (n, capacity());
    // Amount 1 gives a depth of about 0.499, so the gain bottoms out near 0.501; amount 0 leaves
    // it at 1.
    const double depth = 1.0 - std::pow (10.0, -6.0 * amount / 20.0);
    int next = 0;
    for (int k = 0; k < n; ++k)
    {
        if (next < numKicks && kicks[next] == k)
        {
            // Restart without a jump: at the point of the rise with the same value.
            const double s = shape (clock / sr);
            // Inverts the rise of shape(). A kick 87.5 ms after the last finds s = 0.5 on the way
            // down, so the clock goes to 7.5 ms, where the rise is also 0.5.
            clock = s > 0.0 ? std::acos (1.0 - 2.0 * s) * 0.015 / kPi * sr : 0.0;
            while (next < numKicks && kicks[next] == k)
                ++next;
        }
        while (next < numKicks && kicks[next] < k) // out of order or negative: skip
            ++next;
        gains[(size_t) k] = (float) (1.0 - depth * shape (clock / sr));
        clock += 1.0;
    }
}

// The range must lie inside the buffer, as nothing is checked here, and only gains written by the
// latest make() belong to the current block.
void Duck::apply (float* x, int start, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= gains[(size_t) (start + i)];
}

void PhoneFilter::design (double sr)
{
    const double cut[3] = { 180.0, 180.0, 8000.0 };
    // The first two sections have Q 0.5412 and 1.3066, which in cascade form a Butterworth
    // high-pass; both are needed for the flat passband.
    const double twoQ[3] = { 1.0824, 2.6132, 1.4142 };
    for (int i = 0; i < 3; ++i)
    {
        const double w0 = 2.0 * kPi * cut[i] / sr;
        const double cw = std::cos (w0), alpha = std::sin (w0) / twoQ[i];
        const double a0 = 1.0 + alpha;
        auto& s = sec[i];
        if (i < 2)
        {
            s.b0 = s.b2 = (float) ((1.0 + cw) / 2.0 / a0);
            s.b1 = (float) (-(1.0 + cw) / a0);
        }
        else
        {
            s.b0 = s.b2 = (float) ((1.0 - cw) / 2.0 / a0);
            s.b1 = (float) ((1.0 - cw) / a0);
        }
        s.a1 = (float) (-2.0 * cw / a0);
        s.a2 = (float) ((1.0 - alpha) / a0);
    }
    // Past energy fades with a 0.6 s time constant, so the reported share is a running figure and
    // not that of one block.
    decay = std::exp (-1.0 / (sr * 0.6));
    clear();
}

void PhoneFilter::clear() noexcept
{
    for (auto& s : sec)
        s.s1 = s.s2 = 0.0f;
    ein = eout = 0.0;
}

float PhoneFilter::process (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        float y = in;
        for (auto& s : sec)
        {
            const float u = y;
            y = s.b0 * u + s.s1;
            // Reads s2 from the previous sample, so it has to run before s2 is updated.
            s.s1 = s.b1 * u - s.a1 * y + s.s2;
            s.s2 = s.b2 * u - s.a2 * y;
        }
        ein = ein * decay + (double) in * in;
        eout = eout * decay + (double) y * y;
        x[i] = y;
    }
    // The filters ring on after the input drops, so the ratio can pass 1 and is clamped.
    return ein > 0.001 ? (float) std::clamp (eout / ein, 0.0, 1.0) : -1.0f;
}

void Limiter::prepare (double sr) noexcept
{
    limEnv = 0.0f;
    limGain = 1.0f;
    fadeGain = 1.0f;
    fadeStep = (float) (1.0 / (0.05 * sr));
    rel = (float) std::exp (-1.0 / (0.12 * sr));
    att = (float) std::exp (-1.0 / (0.002 * sr));
}

bool Limiter::needsGuard (const float* x, int n) const noexcept
{
    // A NaN or infinite envelope never decays out through the multiplication in process(), so the
    // state is tested as well as the input.
    if (! std::isfinite (limEnv) || ! std::isfinite (limGain))
        return true;
    for (int i = 0; i < n; ++i)
        if (! (std::abs (x[i]) <= 16.0f)) // also catches NaN
            return true;
    return false;
}

void Limiter::silence (float* x, int n) noexcept
{
    std::fill (x, x + n, 0.0f);
    limEnv = 0.0f;
    limGain = 1.0f;
    // Starting from 0, the gain climbs by fadeStep a sample and is back at 1 after 50 ms;
    // prepare() starts at 1, without a fade.
    fadeGain = 0.0f;
}

float Limiter::process (float* x, int n) noexcept
{
    float peak = 0.0f;
    int i = 0;
    // Below the threshold the gain only moves back towards 1, and close to 1 that step
    // rounds away: the gain sits still (exactly 1, or just below it after limiting). While
    // it does, and the fade-in is over, only the envelope moves, a shorter chain a sample
    // than the gain's. From the first sample that crosses the threshold the full loop takes
    // over, in the state the full loop would have reached.
    if (fadeGain >= 1.0f && limGain + (1.0f - rel) * (1.0f - limGain) == limGain)
    {
        const float g = limGain;
        float env = limEnv;
        for (; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            const float e = a > env ? a : env * rel;
            // Leaves before env and i change, so the full loop handles this same sample from the
            // previous envelope.
            if (e > 0.63f)
                break;
            env = e;
            const float y = std::clamp (g * x[i] * fadeGain, -1.0f, 1.0f);
            x[i] = y;
            peak = std::max (peak, std::abs (y));
        }
        limEnv = env;
    }
    for (; i < n; ++i)
    {
        const float a = std::abs (x[i]);
        limEnv = a > limEnv ? a : limEnv * rel;
        const float target = limEnv > 0.63f ? 0.63f / limEnv : 1.0f;
        // The gain approaches its target gradually. At 48 kHz a jump to 1.26 sets the target to
        // 0.5, yet the first step only reaches about 0.995; the clamp below holds such an onset to
        // 1.
        limGain += (1.0f - (target < limGain ? att : rel)) * (target - limGain);
        if (fadeGain < 1.0f)
            fadeGain = std::min (1.0f, fadeGain + fadeStep);
        const float y = std::clamp (limGain * x[i] * fadeGain, -1.0f, 1.0f);
        x[i] = y;
        peak = std::max (peak, std::abs (y));
    }
    return peak;
}
} // namespace vt
