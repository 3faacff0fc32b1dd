#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "playback/VoiceParams.h"

namespace vt
{
/** The plug-in's one sound source: a monophonic additive voice (32 harmonics, a sine
    sub, saturation, a resonant low-pass with a pluck envelope, glide, pick noise, a
    detuned second oscillator, the "Mids" cut and the phone-speaker harmonics).
    Renders on the calling thread; no locks, no allocation. */
class MonoVoice
{
public:
    MonoVoice();

    /** Starts or continues a note: slide glides from the current pitch, tie skips the attack. */
    void noteOn (int note, float velocity, bool slide, const VoiceParams& p, bool tie);
    /** New harmonic amplitudes, index 1..32 (index 0 unused). */
    void setHarmonics (const std::array<float, 33>& h);
    /** Adds n samples to out; pitchRatio multiplies the frequency (the pitch wheel). */
    void render (float* out, int n, const VoiceParams& p, double pitchRatio);
    /** Moves the voice on n samples as render() would, without the sound: the pitch, the
        oscillators' phases, the envelopes and the pick noise keep step, so a later render
        goes on as if every sample had been heard, but for the filters, which start again
        from rest (their memory is short). Less than half the work of render(). */
    void skip (int n, const VoiceParams& p, double pitchRatio);

    /** The release stage with the release time `rel` (seconds). */
    void release (float rel) noexcept;
    /** Back to idle: every state but the harmonics, the sample rate and the noise state. */
    void reset() noexcept;
    /** The oscillators set to reach their starting phase `ahead` samples on at the pitch
        they have now (at once for 0), and the pick noise back at its first draw; nothing
        else changes. What follows a restart at one point no longer depends on how long
        they ran before it: a rendered loop restarts them before the same note of every
        pass, so the loop ends in the state it began with. The sound jumps unless the
        caller fades over it. */
    void restartPhases (int ahead = 0) noexcept;

    void setSampleRate (double sr) noexcept
    {
        sampleRate = sr > 0.0 ? sr : 48000.0;
        main.forW = det.forW = -1.0;
    }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Cleared by a player that wants the next note to start without a glide. */
    bool active = false;
    /** Per-note variation set by the line scheduler (0 otherwise). */
    float noteTone = 0.0f, noteDrive = 0.0f;

    /** The gain of harmonic k of a note at w Hz: 1 well below 0.47 x sr, fading to 0 over
        the 0.04 x sr below that limit, 0 above it. */
    static double harmonicFade (int k, double w, double sr) noexcept
    {
        const double limit = 0.47 * sr, kw = k * w;
        if (kw > limit)
            return 0.0;
        const double f = (limit - kw) * (25.0 / sr);
        return f < 1.0 ? f : 1.0;
    }

    int stage() const noexcept { return stageNow; }
    int currentNote() const noexcept { return note; }
    double frequency() const noexcept { return freq; }
    int glideSamplesLeft() const noexcept { return glideLeft; }
    double levelNow() const noexcept { return level; }
    float pickEnvelope() const noexcept { return pickEnv; }
    double cutoffNow() const noexcept { return cutoff; }
    double baseCutoffNow() const noexcept { return baseCutoff; }
    float midsGainDb() const noexcept { return midsOn ? midsDb : 0.0f; }
    bool midsActive() const noexcept { return midsOn; }
    float phoneThirdTarget() const noexcept { return ph3T; }
    double phoneCompensationTarget() const noexcept { return phoneComp.target; }

private:
    struct Ramp
    {
        double cur = -1.0, target = 0.0, step = 0.0;
        int left = 0;
        void set (double t, int len) noexcept;
        double next() noexcept
        {
            if (left > 0)
            {
                cur += step;
                if (--left == 0)
                    cur = target;
            }
            return cur;
        }
    };

    /** One additive oscillator: a phasor turned once a sample, the harmonic sines by the
        Chebyshev recurrence (computed several samples at a time from the recorded phasors)
        and the faded amplitudes, remade only when the frequency changes. */
    struct Osc
    {
        double c = 1.0, s = 0.0, rc = 1.0, rs = 0.0, forW = -1.0;
        int top = 0;
        alignas (32) std::array<float, 36> amp {}; // zero past the audible harmonics
        alignas (32) std::array<float, 36> fade {};
        void prepare (double w, double sr, const std::array<float, 33>& h) noexcept;
        /** While every harmonic stays well inside the full-strength range (a bass note
            gliding) a new frequency keeps the amplitudes: only the rotation is remade. */
        bool holds (double w, double sr) const noexcept
        {
            const double full = 0.42 * sr;
            return forW > 0.0 && 32.0 * forW < full && 32.0 * w < full;
        }
        void advance() noexcept
        {
            const double nc = c * rc - s * rs;
            s = s * rc + c * rs;
            c = nc;
        }
        void renormalise() noexcept;
        void zero() noexcept
        {
            c = 1.0;
            s = 0.0;
            forW = -1.0;
        }
    };

    /** render() on one CPU path (see CpuPath.h); the body is compiled once per path. */
    struct Kernels;
    friend struct Kernels;
    /** Wide: the harmonic sums (in float) eight samples to a vector (AVX2), else four (SSE2). Heard:
        the sound is made (else only the state moves on, see skip()). */
    template <bool Wide, bool Heard>
    inline void renderBody (float* out, int n, const VoiceParams& p, double pitchRatio) noexcept;

    double harmonicAmp (int k, double g) const noexcept { return (double) norm * g * harm[(std::size_t) k]; }
    double midsBandEnergy (double f, double gDb, double g) const noexcept;
    void updateMids (const VoiceParams& p, double f, double g);
    void updatePhone (const VoiceParams& p, double f, double g, double k);

    double sampleRate = 48000.0;
    int note = -1, stageNow = 0;

    double freq = 82.4, targetFreq = 82.4, glideRatio = 1.0;
    int glideLeft = 0;

    double level = 0.0, levelTarget = 0.0, levelCoef = 0.0, sustainLevel = 0.0, decayCoef = 0.0;
    int attackLeft = 0;

    double cutoff = 2000.0, cutoffTarget = 2000.0, cutoffCoef = 0.0, baseCutoff = 2000.0, pluckCoef = 0.0;
    int hold = -1;
    double cutAtNoteOn = 16.0;
    Ramp cutRatio;

    double la1 = 0.0, la2 = 0.0, la3 = 0.0, madeFc = -1.0, madeK = -1.0, ls1 = 0.0, ls2 = 0.0;
    Osc main, det;
    double subC = 1.0, subS = 0.0, subRc = 1.0, subRs = 0.0, subW = 0.0, subWFor = -1.0;

    std::array<float, 33> harm {};
    float norm = 1.0f;
    int harmVersion = 0;

    Ramp outGain, subGain, phoneComp;

    bool midsOn = false;
    float midsAmt = -1.0f, midsF = -1.0f, midsSub = -1.0f, midsG = -1.0f, midsDb = 0.0f;
    int midsVersion = -1;
    double mb0 = 1.0, mb1 = 0.0, mb2 = 0.0, ma1 = 0.0, ma2 = 0.0, mz1 = 0.0, mz2 = 0.0;

    float ph3T = 0.0f, ph4T = 0.0f, ph5T = 0.0f;
    double ph3 = 0.0, ph4 = 0.0, ph5 = 0.0;

    float pickEnv = 0.0f, pickAmount = 0.0f, pickDecay = 0.0f;
    int pickBurst = 0, pickCounter = 0;
    double pa1 = 0.0, pa2 = 0.0, pa3 = 0.0, pt1 = 0.0, pt2 = 0.0;
    static constexpr std::uint32_t kNoiseSeed = 2654435769u;
    std::uint32_t noise = kNoiseSeed;

    // Per-block values that need a transcendental call, remade only when their input changes.
    float forDrive = -1.0f, forSub = -1.0f, forNoteDrive = -1.0f;
    double forDetune = -1.0;
    double tanhDNow = 0.0, subTargetNow = 0.0, detRatioNow = 1.0, tanhDriveKNow = 1.0;
    double phoneStep = 0.0, phoneStepFor = -1.0;
};
} // namespace vt
