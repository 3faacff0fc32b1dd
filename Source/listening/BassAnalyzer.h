#pragma once

#include <atomic>

#include "listening/AnalysisResult.h"

namespace vt
{
/** Pitch frames are taken on a copy resampled to this rate, so every frame constant is
    a fixed number of samples whatever the stem's rate. */
inline constexpr double kPitchRate = 11025.0;
/** Samples between pitch frames at kPitchRate. */
inline constexpr int kPitchHop = 110;
/** Pitch frame hop in seconds. */
inline constexpr double kPitchHopS = kPitchHop / kPitchRate;

/** Analyses a mono bass stem: notes with slides and re-articulations, the pitch and
    level tracks, peaks, onsets, then key, tempo, envelope and tone statistics.
    Writes progress (0..1) when given; stops early when cancel is set, and the caller
    must then drop the result. Samples null, n <= 0 or a rate below 8 kHz give the
    default result. */
AnalysisResult analyzeBass (const float* samples, int n, double sampleRate,
                            std::atomic<float>* progress, const std::atomic<bool>* cancel);
} // namespace vt
