#pragma once

#include <array>
#include <vector>

namespace vt
{
/** One note found in a bass stem. */
struct Note
{
    double t0 = 0.0;     ///< start in seconds
    double t1 = 0.0;     ///< end in seconds
    float mf = 0.0f;     ///< median pitch as a fractional MIDI number
    int m = 0;           ///< lround (mf)
    float db = -120.0f;  ///< loudest frame level of the note in dB
    bool slide = false;  ///< glides in from the previous note
    double trans = 0.0;  ///< length of the glide in seconds (0 when none)
};

/** Everything the analysis of a stem yields. A default-constructed result is what an
    unusable stem gives. */
struct AnalysisResult
{
    std::vector<Note> notes;
    std::vector<float> midi;  ///< smoothed pitch per frame, -1 where unvoiced
    double hopS = 0.01;       ///< pitch frame hop in seconds
    int keyRoot = 4;          ///< 0 = C ... 11 = B
    bool keyMinor = true;
    float fit = 0.0f;         ///< correlation of the chosen key
    int altRoot = 7;          ///< second-best key
    bool altMinor = false;
    int bpm = 100;
    double dur = 0.0;         ///< stem length in seconds
    bool truncated = false;   ///< set by the analysis job from the stem
    std::array<float, 33> profile {};  ///< sustained harmonic profile, [0] unused, peak 1
    std::array<float, 33> early {};    ///< attack harmonic profile
    std::vector<float> peaks;          ///< 1200 (minimum, maximum) pairs
    int onsets = 0;
    float attack = -1.0f, sustain = -1.0f, decay = -1.0f, release = -1.0f, glide = -1.0f;
    float legato = 0.8f;
    float slideRate = 0.0f, octRate = 0.0f;
    float density = 0.45f;
    float cutMult = 16.0f;
    float envAmt = 0.3f;
    float centroid = 1.0f, earlyCentroid = 1.0f, oddEven = 1.0f;
    int hMax = 1;        ///< highest harmonic with weight above 0.01
    int harmFrames = 0;  ///< notes that gave a sustained spectrum
};
} // namespace vt
