#pragma once

#include <array>

namespace vt
{
/** The harmonics the voice plays for a tone shape (index 1..32, index 0 unused) at the
    Bright knob's `tilt` (-1..1, after the depth macro): each partial k is tilted by
    k^(1.4 tilt) and the loudest becomes 1. The audio callback and the offline renderer
    both call this, so a render sounds like playback. */
std::array<float, 33> toneHarmonics (const std::array<float, 33>& shape, float tilt) noexcept;
} // namespace vt
