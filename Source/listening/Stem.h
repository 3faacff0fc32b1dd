#pragma once

#include <array>
#include <functional>
#include <vector>

#include "listening/AnalysisResult.h"

namespace vt
{
/** A bass recording as the processor keeps it: mono, immutable once published. */
struct StemData
{
    std::vector<float> samples; ///< per sample, the mean over the file's channels
    double sampleRate = 44100.0;
    bool truncated = false;     ///< the file ran past the first 90 s, which are all that was kept
};

/** Relative amplitudes of partials 1..32; index 0 is unused and always 0. */
using ToneShape = std::array<float, 33>;

/** One entry of the resynthesis list: the analysed notes replayed by the voice. */
struct SeqEvent
{
    double time = 0.0;     ///< seconds from the start of the stem
    bool on = false;
    int note = 0;          ///< 0 for an off event
    float velocity = 0.0f; ///< 0.3..1 for an on event, 0 for an off event
    bool slide = false;    ///< the on event glides from the sounding note
};

/** The analysed notes as on and off events in time order (an off before an on at the same
    time); notes that slide into each other share one held note with no off between. */
std::vector<SeqEvent> resynthesisEvents (const AnalysisResult& r);

/** The page's factory wave as weights: entries beyond 32 are ignored, negative or
    non-finite ones count as 0, and the largest becomes 1. False when nothing is left
    above 0 (a silent shape is never installed). */
bool pageShapeWeights (const std::vector<double>& values, ToneShape& out);

/** One row of the built-in demo line, in 16ths of 0.15 s. */
struct DemoNote
{
    int start, len, note;
    bool slide;  ///< glides from the previous note
    bool legato; ///< starts where the previous note ends, re-articulated without a gap
};
extern const std::array<DemoNote, 32> demoNotes;

inline constexpr int kDemoSamples = 441000;
inline constexpr double kDemoRate = 44100.0;

/** The demo bass tone: 10 s of a picked line at 100 BPM with a peak of 0.8. `nextRandom`
    gives the pick clicks' noise (doubles in 0..1); the same sequence gives the same tone. */
std::vector<float> synthesiseDemo (const std::function<double()>& nextRandom);
} // namespace vt
