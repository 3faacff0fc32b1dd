#include "playback/NoteVary.h"

#include <cmath>

namespace vt
{
std::uint32_t varyMix (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

NoteVary NoteVary::make (const VarySettings& s, int step) noexcept
{
    NoteVary r;
    // A non-finite amount is treated as "none" (the page does the same).
    if (! (s.amt >= 0.0f) || step < 0)
        return r;
    const float a = s.amt < 1.0f ? s.amt : 1.0f;
    if (a <= 0.0f || ! s.on)
        return r;

    std::uint32_t h = varyMix ((std::uint32_t) step * 0x9E3779B9u + (std::uint32_t) s.seed * 0x85EBCA6Bu + 0x2545F491u);
    float u[9];
    // All eight draws happen whatever the flags, so one flag never moves another's values.
    for (int k = 1; k <= 8; ++k)
    {
        h = varyMix (h + 0x6D2B79F5u);
        u[k] = (float) (h >> 8) * 5.9604644775390625e-8f; // 2^-24, exact
    }
    const bool onTheOne = step % 16 == 0;

    if (s.tone)
    {
        const float x = 2.0f * u[1] - 1.0f;
        const float t = x >= 0.0f ? std::sqrt (x) : -std::sqrt (-x);
        r.tone = (1.2f * a) * t;
    }
    if (s.drive && u[2] < 0.5f * a)
        r.drive = (0.3f + 0.7f * u[3]) * a;
    if (s.len && ! onTheOne && u[4] < 0.5f * a)
        r.len = 0.3f + 0.35f * u[5];
    if (s.oct && ! onTheOne && u[6] < 0.16f * a)
        r.oct = 12;
    if (s.slide && u[7] < 0.22f * a)
        r.slide = true;
    r.pick = (0.6f + (0.8f * u[8]) * a) + (1.0f - a) * 0.4f;
    return r;
}
} // namespace vt
