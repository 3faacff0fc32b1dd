#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "listening/AnalysisResult.h"

namespace vt
{
/** The per-frame tracks of a pitch analysis that the statistics read. */
struct FrameTracks
{
    const std::vector<float>& level;     ///< dB per frame
    const std::vector<float>& midi;      ///< smoothed pitch per frame, NaN where unvoiced
    const std::vector<uint8_t>& voiced;
    double hop;
};

/** Fills everything after the notes (envelope, tempo, key, tone profiles and the sound
    statistics) from the notes already in r. x is the low-passed signal at the pitch
    rate, samples the unfiltered stem. Returns false when cancelled part way. */
bool addStatistics (AnalysisResult& r, const FrameTracks& tracks, const std::vector<float>& x,
                    const float* samples, int n, double sampleRate, const std::atomic<bool>* cancel);

/** Tempo from inter-onset intervals in seconds: the candidate closest to 110 BPM among
    15/Y, 30/Y, 60/Y and 120/Y (Y the median) that lies in 78..165; 100 otherwise. */
int tempoFromIntervals (std::vector<double> intervals);

/** The best and second-best key for the notes (Krumhansl-Kessler correlation). */
struct KeyChoice
{
    int root = 0;
    bool minor = false;
    float fit = 0.0f;
    int altRoot = 0;
    bool altMinor = true;
};
KeyChoice findKey (const std::vector<Note>& notes);

/** Harmonic magnitudes 1..32 of f0 in a Hann window of x[start .. start + len), scaled
    so the largest is 1. Harmonics at or above 0.45 x sampleRate are zero. False when
    the window does not fit, is shorter than 8 samples, or holds no energy. */
bool harmAt (const float* x, int n, double sampleRate, int start, int len, double f0,
             std::array<double, 33>& out);

/** Weighted mean harmonic number of a profile (1 when it holds nothing). */
double centroid (const std::array<float, 33>& profile);
} // namespace vt
