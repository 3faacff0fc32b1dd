/*
 * Tilts the 32 partials by a power of their number, then scales them to a peak of 1.
 */
#include "playback/ToneHarmonics.h"

#include <algorithm>
#include <cmath>

namespace vt
{
std::array<float, 33> toneHarmonics (const std::array<float, 33>& shape, float tilt) noexcept
{
    std::array<float, 33> h {};
    const double x = 1.4 * (double) tilt;
    float peak = 0.0f;
    for (int k = 1; k <= 32; ++k)
    {
        const float v = (float) (shape[(size_t) k] * std::pow ((double) k, x));
        h[(size_t) k] = std::isfinite (v) ? v : 0.0f;
        peak = std::max (peak, h[(size_t) k]);
    }
    // A table without a positive value skips the division, which would otherwise be by zero.
    if (peak > 0.0f)
        for (int k = 1; k <= 32; ++k)
            h[(size_t) k] /= peak;
    return h;
}
} // namespace vt
