#pragma once

#include <array>
#include <optional>

#include "playback/NoteVary.h"
#include "playback/VoiceParams.h"

namespace vt
{
/** What the voice plays with, read once per render for the WAV renderer through the same
    readers the audio callback uses (readParams, varySettings), so both sound the same. */
struct VoiceSetup
{
    VoiceParams params;
    VarySettings vary;
    float duck = 0.0f; ///< the "duck" amount, 0..1
    /** The tone shape's harmonic table (index 1..32), when a tone shape is set. */
    std::optional<std::array<float, 33>> harmonics;
};
} // namespace vt
