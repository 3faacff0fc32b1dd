/*
 * Leans tilt, level and pick by one depth value; near zero nothing changes.
 */
#include "playback/VoiceParams.h"

#include <algorithm>
#include <cmath>

namespace vt
{
VoiceParams applyDepth (VoiceParams p, float depth) noexcept
{
    const float d = std::clamp (std::isfinite (depth) ? depth : 0.0f, -1.0f, 1.0f);
    if (std::abs (d) <= 0.0001f)
        return p;
    p.tilt = std::clamp (p.tilt + 0.3f * d, -1.0f, 1.0f);
    const float k = d > 0.0f ? 3.5f : 2.5f;
    // In decibels: depth 1 adds 3.5 dB (about 1.5 times), -1 takes 2.5 dB (about 0.75 times).
    p.vol = p.vol * std::pow (10.0f, k * d / 20.0f);
    p.pick = std::clamp (p.pick * (1.0f + 0.5f * d), 0.0f, 1.0f);
    return p;
}
} // namespace vt
