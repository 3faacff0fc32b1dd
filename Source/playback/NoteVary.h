#pragma once

#include <cstdint>

namespace vt
{
/** The "vary" parameters as the per-note variation reads them. */
struct VarySettings
{
    bool on = false, tone = true, drive = true, len = true, oct = true, slide = true;
    float amt = 0.4f;     ///< 0..1 (above 1 acts as 1)
    std::int32_t seed = 1;

    bool operator== (const VarySettings&) const = default;
};

/** One note's variation. Computed in single precision so the page's twin gives the
    same bits: this file is compiled without floating-point contraction. */
struct NoteVary
{
    float tone = 0.0f;  ///< brightness offset in octaves
    float drive = 0.0f; ///< extra saturation
    float len = 1.0f;   ///< length multiplier
    float pick = 1.0f;  ///< pick attack multiplier
    std::int32_t oct = 0;
    bool slide = false;

    /** The variation of the note that starts on `step` (neutral when off). */
    static NoteVary make (const VarySettings& s, int step) noexcept;
};

/** The 32-bit integer mixer the variation draws from. */
std::uint32_t varyMix (std::uint32_t x) noexcept;
} // namespace vt
