#pragma once

#include <array>
#include <atomic>
#include <optional>

namespace vt
{
class ChromaFeed;

/** State of one side-chain hit band (four high-pass and two low-pass one-pole stages,
    a fast and a slow envelope, and the candidate hit waiting to be judged). */
struct HitBand
{
    double hp[4] {};
    double lp[2] {};
    double fast = 0.0, slow = 0.0;
    double sinceCandidate = 1e9;
    double candidatePos = 0.0;
    int countdown = 0;
    bool above = false;
    double cachedRate = 0.0, cachedLow = 0.0, cachedHigh = 0.0;
    double gLow = 0.0, gHigh = 0.0;
};

/** Listens to the side chain per sample on the audio thread: kick onsets in a low band
    (with their two-bar 16th-note histogram, timing offsets and ring length) and hits in
    a mid and a high band. Results are published through atomics for the editor; the
    detector state itself belongs to the audio thread. Never locks or allocates. */
class SideChainDetector
{
public:
    static constexpr int kSlots = 32;
    static constexpr int kMaxOnsets = 16;

    /** What the host says about this block. */
    struct Block
    {
        double sampleRate = 44100.0;
        double bpm = 120.0;
        bool playing = false;
        std::optional<double> ppq;  ///< host position in quarter notes, when given
        bool silent = false;        ///< the buffer is flagged silent
    };

    SideChainDetector();

    /** Clears the kick envelopes and filters for a new rate (histograms, offsets and the
        kick length are kept: they only decay as new events arrive). */
    void reset() noexcept;

    /** Runs one block over numChannels channels of numSamples samples (channel mean per
        sample). Each sample goes to the chroma feed first when one is given. Clears and
        refills the block's onset list. */
    void process (const float* const* channels, int numChannels, int numSamples, const Block& block,
                  ChromaFeed* chroma = nullptr) noexcept;

    /** A block without side-chain channels: meter at -120, no onsets, kickAgo holds. */
    void noInput() noexcept;

    /** Sample indexes of this block's kick onsets (at most kMaxOnsets). */
    const int* onsets() const noexcept { return onsetList.data(); }
    int onsetCount() const noexcept { return numOnsets; }

    /** Raw fast kick envelope (audio thread). */
    double kickEnvelope() const noexcept { return kickEnv; }

    // Published for the editor.
    std::atomic<bool> inputPresent { false };
    std::atomic<float> inputPeakDb { -120.0f };
    std::atomic<int> kickGen { 0 };
    /** The kick age before the first kick onset (every real age is 0 or more). */
    static constexpr double kNoKickYet = -100.0;
    std::atomic<double> kickAgo { kNoKickYet };
    std::array<std::atomic<float>, kSlots> kickHist;
    std::array<std::atomic<float>, kSlots> kickOffset;
    std::atomic<float> kickLen { 0.0f };
    std::array<std::atomic<float>, kSlots> midHits;
    std::array<std::atomic<float>, kSlots> highHits;
    std::atomic<int> hitsGen { 0 };

private:
    struct Coefs
    {
        double a140, aAtt, aRel, aSlow, aLen;
    };
    struct SampleContext
    {
        const Block& block;
        const Coefs& k;
        double samplesPer16th;
        bool positioned; // playing with a position
        int index;
        double kickEnv;  // the kick's fast envelope at this sample
    };
    /** One band's constants for a block. */
    struct BandSetup
    {
        bool lowPass;
        double floor, kickRatio, gap; // gap: samples between candidates
        int wait;                     // samples from a candidate to its verdict
    };

    /** The per-sample work of process() over n samples. One build for every CPU: its
        chains are serial, and the AVX2 form measured slower than the SSE2 one. */
    void listen (const float* const* channels, int numChannels, int n, const Block& block, ChromaFeed* chroma) noexcept;
    /** Every filter and envelope at zero, no kick length being measured. */
    bool idle() const noexcept;
    void skipSilence (int n, ChromaFeed* chroma) noexcept;
    static BandSetup setUp (HitBand& s, double lowHz, double highHz, double floor, double kickRatio, double sr) noexcept;
    /** One band's sample after its high-pass cascade (run for both bands side by side). */
    inline void band (HitBand& s, double highPassed, const BandSetup& b, std::array<std::atomic<float>, kSlots>& hist,
               const SampleContext& ctx) noexcept;

    double kickLp1 = 0.0, kickLp2 = 0.0;
    double kickEnv = 0.0, kickSlow = 0.0, kickLenEnv = 0.0;
    double kickSince = 1e9;
    bool kickAbove = false;
    bool kickLenActive = false;
    double kickLenTime = 0.0, kickLenPeak = 0.0;
    HitBand mid, high;
    std::array<int, kMaxOnsets> onsetList {};
    int numOnsets = 0;
    double coefRate = 0.0;
    Coefs coefs {};
};

/** Adds one event to a decaying 32-slot histogram: every slot x 0.985, then slot + 1. */
void addToHistogram (std::array<std::atomic<float>, SideChainDetector::kSlots>& hist, int slot) noexcept;
} // namespace vt
