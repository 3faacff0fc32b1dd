#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

#include "playback/VoiceParams.h"

namespace tw
{
constexpr int kNumParams = 37;

/** Index of each parameter in the id list (creation order). */
enum ParamIndex : int
{
    pTilt, pSub, pDrive, pPick, pCut, pRes, pEnv, pFdec, pAtk, pDec, pSus, pRel, pGlide,
    pSlide, pOct, pHuman, pVelb, pVol, pRoot, pScale, pOctDir, pLegato, pKeyLock, pMidiMode,
    pVary, pVaryAmt, pVaryTone, pVaryDrive, pVaryLen, pVaryOct, pVarySlide, pVarySeed,
    pDetune, pDepth, pPhone, pMids, pDuck
};

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
const juce::StringArray& parameterIds();

/** The log mapping used by the log-scaled parameters. */
juce::NormalisableRange<float> logRange (float lo, float hi);

using ParamPointers = std::array<std::atomic<float>*, kNumParams>;

/** Reads the voice fields and applies the depth macro. Lock- and allocation-free. */
vt::VoiceParams readVoiceParams (const ParamPointers& values) noexcept;

/** A parameter's current value in its own units, or the fallback when the pointer is null
    or the value is not finite (a host can set NaN, and JUCE's parameters keep it). */
inline float paramValue (const ParamPointers& values, int index, float fallback = 0.0f) noexcept
{
    auto* p = values[(size_t) index];
    const float v = p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    return std::isfinite (v) ? v : fallback;
}
} // namespace tw
