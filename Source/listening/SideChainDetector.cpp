/*
 * Finds kicks and band hits in a side-chain signal and sorts them onto a two-bar grid of 32
 * sixteenths. process() drives it once per block: it updates the level meter, refreshes the
 * coefficients when the rate changes, then runs listen(), or skipSilence() when both input and
 * detectors are at zero. listen() follows the kick with a low-passed fast envelope measured
 * against a slow one, and hands the high-passed signal to band() for the mid and high hits. Filter
 * and envelope state carries over between blocks and has one writer, the thread that calls
 * process(); other threads read the atomics.
 */
#include "listening/SideChainDetector.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "listening/ChromaFeed.h"
#include "playback/Simd.h"

namespace vt
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

void zero (std::array<std::atomic<float>, SideChainDetector::kSlots>& a) noexcept
{
    for (auto& v : a)
        v.store (0.0f);
}
} // namespace

// Decay happens per event, not over time, so a pause leaves the pattern standing. Two events on
// one slot give 1.985, and the sum over the slots levels off near 67 (1 / 0.015). The mask relies
// on kSlots being a power of two and also wraps negative slots: -1 becomes 31. Load and store are
// separate steps, so there must be a single writer.
void addToHistogram (std::array<std::atomic<float>, SideChainDetector::kSlots>& hist, int slot) noexcept
{
    for (auto& v : hist)
        v.store (v.load() * 0.985f);
    auto& s = hist[(size_t) (slot & (SideChainDetector::kSlots - 1))];
    s.store (s.load() + 1.0f);
}

SideChainDetector::SideChainDetector()
{
    // The arrays have no initialiser in the class, and a default-constructed atomic need not hold
    // zero before C++20.
    zero (kickHist);
    zero (kickOffset);
    zero (midHits);
    zero (highHits);
}

void SideChainDetector::reset() noexcept
{
    kickLp1 = kickLp2 = kickEnv = kickSlow = 0.0;
    // Far beyond the minimum gap, so the first kick afterwards is accepted at once. Coefficients
    // need no reset, as process() compares the rate itself.
    kickSince = 1e9;
}

void SideChainDetector::noInput() noexcept
{
    inputPresent.store (false);
    // Set directly, where process() would let the meter fall gradually.
    inputPeakDb.store (-120.0f);
    numOnsets = 0;
}

void SideChainDetector::process (const float* const* channels, int numChannels, int numSamples, const Block& block,
                                 ChromaFeed* chroma) noexcept
{
    numOnsets = 0;
    if (numChannels <= 0)
    {
        noInput();
        return;
    }
    inputPresent.store (true);
    const double sr = block.sampleRate;
    const int n = std::max (0, numSamples);

    float peak = 0.0f;
    bool allZero = true;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (channels[c][i]);
            if (a <= std::numeric_limits<float>::max()) // a NaN or an infinity is no level
                peak = std::max (peak, a);
            // NaN compares unequal to zero, so a block with one goes through listen(), which
            // replaces it.
            allZero = allZero && channels[c][i] == 0.0f;
        }
    // The flag affects the meter alone; the detectors still go by the samples.
    if (block.silent)
        peak = 0.0f;
    // The threshold 1e-6 is -120 dB, which also keeps log10 away from zero. The meter rises at
    // once and falls 0.6 dB per 512 samples: a peak of 0.5 shows -6 dB, and 1024 silent samples
    // later -7.2 dB.
    const float db = peak > 1e-6f ? 20.0f * std::log10 (peak) : -120.0f;
    inputPeakDb.store (std::max (db, inputPeakDb.load() - 0.6f * (float) n / 512.0f));

    if (sr != coefRate)
    {
        coefRate = sr;
        // One-pole coefficients: a 140 Hz corner, then time constants of 1.5 ms attack, 60 ms
        // release, 600 ms for the slow envelope and 12 ms for the length envelope's fall.
        coefs.a140 = 1.0 - std::exp (-kTwoPi * 140.0 / sr);
        coefs.aAtt = 1.0 - std::exp (-1.0 / (0.0015 * sr));
        coefs.aRel = 1.0 - std::exp (-1.0 / (0.06 * sr));
        coefs.aSlow = 1.0 - std::exp (-1.0 / (0.6 * sr));
        coefs.aLen = 1.0 - std::exp (-1.0 / (0.012 * sr));
    }
    // Silence into resting detectors (a side chain nothing is routed to) leaves every
    // filter and envelope at zero and only moves the counters: the per-sample work is skipped.
    if (allZero && idle())
        skipSilence (n, chroma);
    else
        listen (channels, numChannels, n, block, chroma);
    // "No kick yet" stays apart from every age: it does not grow into one.
    if (const double ago = kickAgo.load(); ago >= 0.0)
        kickAgo.store (ago + n / sr);
}

void SideChainDetector::listen (const float* const* channels, int numChannels, int n, const Block& block,
                                ChromaFeed* chroma) noexcept
{
    const double sr = block.sampleRate;
    const Coefs& k = coefs;
    // At 48000 Hz and 120 bpm a sixteenth lasts 6000 samples.
    const double samplesPer16th = sr * 60.0 / block.bpm * 0.25;
    const bool positioned = block.playing && block.ppq.has_value();
    const double ppq16 = positioned ? *block.ppq * 4.0 : 0.0;
    const double invChannels = 1.0 / numChannels;
    const double invRate = 1.0 / sr, kickGap = 0.09 * sr;
    // setUp() writes the filter coefficients into mid and high, so it must run before they are
    // copied to locals below; otherwise the loop would use old coefficients and the write-back
    // would restore them.
    const BandSetup midSetup = setUp (mid, 500.0, 3000.0, 0.006, 0.03, sr);
    const BandSetup highSetup = setUp (high, 5000.0, 0.0, 0.004, 0.0, sr);

    // The per-sample state lives in locals for the loop (registers, not memory the
    // atomics below might alias) and is written back once a block.
    double lp1 = kickLp1, lp2 = kickLp2, env = kickEnv, slowEnv = kickSlow, lenEnv = kickLenEnv;
    double since = kickSince, lenTime = kickLenTime, lenPeak = kickLenPeak;
    bool wasAbove = kickAbove, lenActive = kickLenActive;
    HitBand m = mid, h = high;
    // The two bands' high-pass cascades side by side: lane 0 the mid band, lane 1 the high.
    // Named, not an array: the compiler keeps them in registers.
    using simd::Pair;
    Pair hp0 { m.hp[0], h.hp[0] }, hp1 { m.hp[1], h.hp[1] }, hp2 { m.hp[2], h.hp[2] }, hp3 { m.hp[3], h.hp[3] };
    const Pair gLow { m.gLow, h.gLow };

    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];
        // A non-finite sample from upstream would stay in every filter for good: it counts as silence.
        const double x = std::isfinite (sum) ? sum * invChannels : 0.0;

        if (chroma != nullptr)
            chroma->push ((float) x, i);

        lp1 += (x - lp1) * k.a140;
        lp2 += (lp1 - lp2) * k.a140;
        const double y = std::abs (lp2);
        env += (y - env) * (env < y ? k.aAtt : k.aRel);
        lenEnv += (y - lenEnv) * (lenEnv < y ? k.aAtt : k.aLen);
        slowEnv += (env - slowEnv) * k.aSlow;
        since += 1.0;

        // The slow envelope makes the threshold follow the programme level, and 0.012 is the floor
        // in quiet passages: a slow envelope of 0.01 asks for 0.019, one of 0.005 for 0.012.
        const bool above = env > std::max (0.012, 1.9 * slowEnv);
        // A kick is a rising crossing at least 90 ms after the last one. A crossing inside the gap
        // is dropped for good, since the envelope must fall below the threshold before it can
        // cross again.
        if (above && ! wasAbove && since > kickGap)
        {
            since = 0.0;
            kickAgo.store (0.0);
            // Kicks beyond the list's capacity still count in the histogram and the length
            // measurement.
            if (numOnsets < kMaxOnsets)
                onsetList[(size_t) numOnsets++] = i;
            if (positioned)
            {
                // With ppq 2.0 and 6000 samples per sixteenth, sample 600 lies at 8.1: slot 8,
                // offset 0.1. Position 31.6 rounds to 32, which wraps to slot 0 with offset -0.4.
                const double pos = ppq16 + i / samplesPer16th;
                const int slot = (int) (std::lround (pos) & (kSlots - 1));
                addToHistogram (kickHist, slot);
                const float off = (float) (pos - std::round (pos));
                auto& o = kickOffset[(size_t) slot];
                const float cur = o.load();
                // Zero stands for no offset yet, so the first one is stored whole and later ones
                // move it by 15%: 0.1 followed by 0.3 gives 0.13.
                o.store (cur == 0.0f ? off : cur + (off - cur) * 0.15f);
            }
            // A kick that arrives during a measurement restarts it, and the unfinished length is
            // discarded.
            lenActive = true;
            lenTime = 0.0;
            lenPeak = lenEnv;
        }
        if (lenActive)
        {
            lenTime += invRate;
            lenPeak = std::max (lenPeak, lenEnv);
            // The ring ends when the envelope drops below a quarter of its peak, no sooner than 10
            // ms in, or is cut off at half a second.
            if (lenTime > 0.5 || (lenTime > 0.01 && lenEnv < 0.25 * lenPeak))
            {
                const float len = kickLen.load();
                kickLen.store (len == 0.0f ? (float) lenTime : len + ((float) lenTime - len) * 0.1f);
                lenActive = false;
                // Raised after kickLen is stored, so a reader that sees the new count also sees
                // the new length. It counts finished measurements, not onsets.
                kickGen.fetch_add (1);
            }
        }
        wasAbove = above;

        // Each stage tracks the low end and subtracts it, so four in a row form a steep high-pass,
        // with the corner set per lane by gLow.
        Pair v = simd::splat2 (x);
        hp0 += (v - hp0) * gLow;
        v -= hp0;
        hp1 += (v - hp1) * gLow;
        v -= hp1;
        hp2 += (v - hp2) * gLow;
        v -= hp2;
        hp3 += (v - hp3) * gLow;
        v -= hp3;
        const SampleContext ctx { block, k, samplesPer16th, positioned, i, env };
        band (m, v[0], midSetup, midHits, ctx);
        band (h, v[1], highSetup, highHits, ctx);
    }
    // During the loop the stages lived in the pairs, so they must go back into m and h before
    // those are copied to the members.
    const Pair out[4] = { hp0, hp1, hp2, hp3 };
    for (int j = 0; j < 4; ++j)
    {
        m.hp[j] = out[j][0];
        h.hp[j] = out[j][1];
    }

    kickLp1 = lp1;
    kickLp2 = lp2;
    kickEnv = env;
    kickSlow = slowEnv;
    kickLenEnv = lenEnv;
    kickSince = since;
    kickLenTime = lenTime;
    kickLenPeak = lenPeak;
    kickAbove = wasAbove;
    kickLenActive = lenActive;
    mid = m;
    high = h;
}

// Compares with exact zero because any residue would still have to decay sample by sample.
// Threshold flags and countdowns are left out, as skipSilence() settles them.
bool SideChainDetector::idle() const noexcept
{
    auto rests = [] (const HitBand& b) {
        for (double v : b.hp)
            if (v != 0.0)
                return false;
        return b.lp[0] == 0.0 && b.lp[1] == 0.0 && b.fast == 0.0 && b.slow == 0.0;
    };
    return kickLp1 == 0.0 && kickLp2 == 0.0 && kickEnv == 0.0 && kickSlow == 0.0 && kickLenEnv == 0.0 && ! kickLenActive
           && rests (mid) && rests (high);
}

void SideChainDetector::skipSilence (int n, ChromaFeed* chroma) noexcept
{
    if (chroma != nullptr)
        chroma->pushSilence (n);
    // What n silent samples do to resting detectors: the counters move, nothing crosses a
    // threshold, and a pending band verdict fails (its envelope is zero).
    kickSince += n;
    kickAbove = false;
    for (HitBand* b : { &mid, &high })
    {
        b->sinceCandidate += n;
        b->above = false;
        b->countdown = std::max (0, b->countdown - n);
    }
}

SideChainDetector::BandSetup SideChainDetector::setUp (HitBand& s, double lowHz, double highHz, double floor,
                                                       double kickRatio, double sr) noexcept
{
    // The exponentials are recomputed only when the rate or a corner changes.
    if (sr != s.cachedRate || lowHz != s.cachedLow || highHz != s.cachedHigh)
    {
        s.cachedRate = sr;
        s.cachedLow = lowHz;
        s.cachedHigh = highHz;
        s.gLow = 1.0 - std::exp (-kTwoPi * lowHz / sr);
        s.gHigh = highHz > 0.0 ? 1.0 - std::exp (-kTwoPi * highHz / sr) : 0.0;
    }
    // At 44100 Hz the gap is 2646 samples and the wait 529. The gap being longer than the wait
    // means a verdict is reached before the next candidate can appear.
    return { highHz > 0.0, floor, kickRatio, 0.06 * sr, (int) (0.012 * sr) };
}

// Judges hits in two steps: a rising crossing becomes a candidate, and 12 ms later it counts if
// the band is still loud enough. The verdict may fall in a later block, so the candidate lives in
// HitBand.
TW_KERNEL void SideChainDetector::band (HitBand& s, double highPassed, const BandSetup& b,
                                        std::array<std::atomic<float>, kSlots>& hist, const SampleContext& ctx) noexcept
{
    double v = highPassed;
    if (b.lowPass)
    {
        s.lp[0] += (v - s.lp[0]) * s.gHigh;
        s.lp[1] += (s.lp[0] - s.lp[1]) * s.gHigh;
        v = s.lp[1];
    }
    const double a = std::abs (v);
    s.fast += (a - s.fast) * (s.fast < a ? ctx.k.aAtt : ctx.k.aRel);
    s.slow += (s.fast - s.slow) * ctx.k.aSlow;
    s.sinceCandidate += 1.0;

    const bool above = s.fast > std::max (b.floor, 1.8 * s.slow);
    if (above && ! s.above && s.sinceCandidate > b.gap && ctx.positioned)
    {
        s.sinceCandidate = 0.0;
        // The position is taken at the crossing, so the delay before the verdict does not shift
        // the slot.
        s.candidatePos = *ctx.block.ppq * 4.0 + ctx.index / ctx.samplesPer16th;
        s.countdown = b.wait;
    }
    s.above = above;

    if (s.countdown > 0 && --s.countdown == 0)
    {
        // The bar is lower than at the crossing (1.5 against 1.8), as the slow envelope has risen
        // meanwhile. The mid band must also exceed 3% of the kick envelope, 0.015 for a kick at
        // 0.5, so a kick's own spill is not counted; the high band's ratio of 0 switches that test
        // off.
        if (s.fast > std::max (b.floor, 1.5 * s.slow) && s.fast > b.kickRatio * ctx.kickEnv)
        {
            addToHistogram (hist, (int) (std::lround (s.candidatePos) & (kSlots - 1)));
            hitsGen.fetch_add (1);
        }
    }
}
} // namespace vt
