#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "listening/ChromaAnalyser.h"
#include "listening/SideChainDetector.h"

namespace twtest
{
/** A block's context for the chroma feed: the host plays at 120 BPM from `ppq`, with a line
    of `bars` bars installed at offset 0. */
inline vt::ChromaBlock playingLineBlock (double ppq, double sr, int bars)
{
    vt::ChromaBlock cb;
    cb.playing = true;
    cb.ppq = ppq;
    cb.samplesPer16th = sr * 0.125;
    cb.lineInstalled = true;
    cb.lineBars = bars;
    return cb;
}

/** Drives a side-chain detector like the audio callback: blocks of a fixed size, the
    transport advancing with them while it plays. */
struct SideChainDriver
{
    double sr = 48000.0;
    double bpm = 120.0;
    bool playing = true;
    double ppq = 0.0;
    int block = 512;
    vt::SideChainDetector det;
    vt::ChromaFeed* chroma = nullptr;
    std::function<void (vt::ChromaBlock&)> chromaContext; // fills the line fields
    std::function<void()> afterBlock;
    int onsets = 0;

    /** Runs the mono signal through the detector (as a stereo side chain of two equal channels). */
    void run (const std::vector<float>& signal)
    {
        for (size_t start = 0; start < signal.size(); start += (size_t) block)
        {
            const int n = (int) std::min<size_t> ((size_t) block, signal.size() - start);
            const float* ch[2] = { signal.data() + start, signal.data() + start };
            vt::SideChainDetector::Block b;
            b.sampleRate = sr;
            b.bpm = bpm;
            b.playing = playing;
            b.ppq = ppq;
            if (chroma != nullptr)
            {
                vt::ChromaBlock cb;
                cb.playing = playing;
                cb.ppq = ppq;
                cb.samplesPer16th = sr * 60.0 / bpm * 0.25;
                if (chromaContext)
                    chromaContext (cb);
                chroma->beginBlock (cb);
            }
            det.process (ch, 2, n, b, chroma);
            onsets += det.onsetCount();
            if (playing)
                ppq += n / sr * bpm / 60.0;
            if (afterBlock)
                afterBlock();
        }
    }

    double secondsPer16th() const { return 15.0 / bpm; }
};

/** Adds a decaying 55 Hz kick starting at time t. */
inline void addKick (std::vector<float>& s, double sr, double t, double amp = 0.8, double decay = 0.03, double len = 0.12)
{
    const long a = std::lround (t * sr);
    for (long i = 0; i < std::lround (len * sr) && a + i < (long) s.size(); ++i)
    {
        const double u = i / sr;
        s[(size_t) (a + i)] += (float) (amp * std::exp (-u / decay) * std::sin (6.283185307179586 * 55.0 * u));
    }
}

/** Adds a burst of noise made of many sines between lo and hi Hz, decaying, at time t. */
inline void addNoiseHit (std::vector<float>& s, double sr, double t, double lo, double hi, double amp = 0.3,
                         unsigned seed = 7, double decay = 0.03)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> freq (lo, hi), phase (0.0, 6.283185307179586);
    constexpr int kPartials = 40;
    double f[kPartials], ph[kPartials];
    for (int k = 0; k < kPartials; ++k)
    {
        f[k] = freq (rng);
        ph[k] = phase (rng);
    }
    const long a = std::lround (t * sr);
    for (long i = 0; i < std::lround (0.15 * sr) && a + i < (long) s.size(); ++i)
    {
        const double u = i / sr;
        double v = 0.0;
        for (int k = 0; k < kPartials; ++k)
            v += std::sin (6.283185307179586 * f[k] * u + ph[k]);
        s[(size_t) (a + i)] += (float) (amp / std::sqrt ((double) kPartials) * std::exp (-u / decay) * v);
    }
}
} // namespace twtest
