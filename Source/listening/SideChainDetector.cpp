#include "listening/SideChainDetector.h"

#include <algorithm>
#include <cmath>

#include "listening/ChromaFeed.h"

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

void addToHistogram (std::array<std::atomic<float>, SideChainDetector::kSlots>& hist, int slot) noexcept
{
    for (auto& v : hist)
        v.store (v.load() * 0.985f);
    auto& s = hist[(size_t) (slot & (SideChainDetector::kSlots - 1))];
    s.store (s.load() + 1.0f);
}

SideChainDetector::SideChainDetector()
{
    zero (kickHist);
    zero (kickOffset);
    zero (midHits);
    zero (highHits);
}

void SideChainDetector::reset() noexcept
{
    kickLp1 = kickLp2 = kickEnv = kickSlow = 0.0;
    kickSince = 1e9;
}

void SideChainDetector::noInput() noexcept
{
    inputPresent.store (false);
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
    if (! block.silent)
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (channels[c][i]));
    const float db = peak > 1e-6f ? 20.0f * std::log10 (peak) : -120.0f;
    inputPeakDb.store (std::max (db, inputPeakDb.load() - 0.6f * (float) n / 512.0f));

    if (sr != coefRate)
    {
        coefRate = sr;
        coefs.a140 = 1.0 - std::exp (-kTwoPi * 140.0 / sr);
        coefs.aAtt = 1.0 - std::exp (-1.0 / (0.0015 * sr));
        coefs.aRel = 1.0 - std::exp (-1.0 / (0.06 * sr));
        coefs.aSlow = 1.0 - std::exp (-1.0 / (0.6 * sr));
        coefs.aLen = 1.0 - std::exp (-1.0 / (0.012 * sr));
    }
    const Coefs& k = coefs;
    const double samplesPer16th = sr * 60.0 / block.bpm * 0.25;
    const bool positioned = block.playing && block.ppq.has_value();
    const double ppq16 = positioned ? *block.ppq * 4.0 : 0.0;
    const double invChannels = 1.0 / numChannels;

    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];
        const double x = sum * invChannels;

        if (chroma != nullptr)
            chroma->push ((float) x, i);

        kickLp1 += (x - kickLp1) * k.a140;
        kickLp2 += (kickLp1 - kickLp2) * k.a140;
        const double y = std::abs (kickLp2);
        kickEnv += (y - kickEnv) * (kickEnv < y ? k.aAtt : k.aRel);
        kickLenEnv += (y - kickLenEnv) * (kickLenEnv < y ? k.aAtt : k.aLen);
        kickSlow += (kickEnv - kickSlow) * k.aSlow;
        kickSince += 1.0;

        const bool above = kickEnv > std::max (0.012, 1.9 * kickSlow);
        if (above && ! kickAbove && kickSince > 0.09 * sr)
        {
            kickSince = 0.0;
            kickAgo.store (0.0);
            if (numOnsets < kMaxOnsets)
                onsetList[(size_t) numOnsets++] = i;
            if (positioned)
            {
                const double pos = ppq16 + i / samplesPer16th;
                const int slot = (int) (std::lround (pos) & (kSlots - 1));
                addToHistogram (kickHist, slot);
                const float off = (float) (pos - std::round (pos));
                auto& o = kickOffset[(size_t) slot];
                const float cur = o.load();
                o.store (cur == 0.0f ? off : cur + (off - cur) * 0.15f);
            }
            kickLenActive = true;
            kickLenTime = 0.0;
            kickLenPeak = kickLenEnv;
        }
        if (kickLenActive)
        {
            kickLenTime += 1.0 / sr;
            kickLenPeak = std::max (kickLenPeak, kickLenEnv);
            if (kickLenTime > 0.5 || (kickLenTime > 0.01 && kickLenEnv < 0.25 * kickLenPeak))
            {
                const float len = kickLen.load();
                kickLen.store (len == 0.0f ? (float) kickLenTime : len + ((float) kickLenTime - len) * 0.1f);
                kickLenActive = false;
                kickGen.fetch_add (1);
            }
        }
        kickAbove = above;

        const SampleContext ctx { block, k, samplesPer16th, positioned, i };
        band (mid, x, 500.0, 3000.0, midHits, 0.006, 0.03, ctx);
        band (high, x, 5000.0, 0.0, highHits, 0.004, 0.0, ctx);
    }
    kickAgo.store (kickAgo.load() + n / sr);
}

void SideChainDetector::band (HitBand& s, double x, double lowHz, double highHz,
                              std::array<std::atomic<float>, kSlots>& hist, double floor, double kickRatio,
                              const SampleContext& ctx) noexcept
{
    const double sr = ctx.block.sampleRate;
    if (sr != s.cachedRate || lowHz != s.cachedLow || highHz != s.cachedHigh)
    {
        s.cachedRate = sr;
        s.cachedLow = lowHz;
        s.cachedHigh = highHz;
        s.gLow = 1.0 - std::exp (-kTwoPi * lowHz / sr);
        s.gHigh = highHz > 0.0 ? 1.0 - std::exp (-kTwoPi * highHz / sr) : 0.0;
    }
    double v = x;
    for (double& h : s.hp)
    {
        h += (v - h) * s.gLow;
        v -= h;
    }
    if (highHz > 0.0)
    {
        s.lp[0] += (v - s.lp[0]) * s.gHigh;
        s.lp[1] += (s.lp[0] - s.lp[1]) * s.gHigh;
        v = s.lp[1];
    }
    const double a = std::abs (v);
    s.fast += (a - s.fast) * (s.fast < a ? ctx.k.aAtt : ctx.k.aRel);
    s.slow += (s.fast - s.slow) * ctx.k.aSlow;
    s.sinceCandidate += 1.0;

    const bool above = s.fast > std::max (floor, 1.8 * s.slow);
    if (above && ! s.above && s.sinceCandidate > 0.06 * sr && ctx.positioned)
    {
        s.sinceCandidate = 0.0;
        s.candidatePos = *ctx.block.ppq * 4.0 + ctx.index / ctx.samplesPer16th;
        s.countdown = (int) (0.012 * sr);
    }
    s.above = above;

    if (s.countdown > 0 && --s.countdown == 0)
    {
        if (s.fast > std::max (floor, 1.5 * s.slow) && s.fast > kickRatio * kickEnv)
        {
            addToHistogram (hist, (int) (std::lround (s.candidatePos) & (kSlots - 1)));
            hitsGen.fetch_add (1);
        }
    }
}
} // namespace vt
