/*
 * Synthesises one note at a time: up to 32 sine harmonics, an optional detuned copy and a sine an
 * octave below are saturated, low-pass filtered, shaped by a level envelope and added to the
 * caller's buffer. noteOn and release only set targets, coefficients and the stage (0 silent, 1
 * attack, 2 decay and sustain, 3 release); renderBody then moves pitch, cutoff and level towards
 * them sample by sample. render and skip run the same body, with and without sound, so the voice
 * keeps time either way. Several costly values are stored beside their inputs and remade when
 * those change.
 */
#include "playback/MonoVoice.h"

#include "playback/CpuPath.h"
#include "playback/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

using simd::Floats4;
using simd::Floats8;
template <typename V>
TW_KERNEL V splat (float x) noexcept;
template <>
TW_KERNEL Floats4 splat<Floats4> (float x) noexcept { return simd::splatF4 (x); }
template <>
TW_KERNEL Floats8 splat<Floats8> (float x) noexcept { return simd::splatF8 (x); }

/** The harmonic sums of four (Floats4) or eight (Floats8) samples, one a lane, in float,
    from each sample's phasor (cs, ss). Four interleaved chains: sin ((k + 4) phi) =
    2 cos (4 phi) sin (k phi) - sin ((k - 4) phi); chain i holds harmonics i + 1, i + 5, ...
    and the chains are added (0 + 1) + (2 + 3). Past the audible top the amplitudes are zero
    and add nothing. With f3 given, the faded sin 3..5 of each sample go to f3..f5. Float
    rounding (about 1e-7 of the sum, some 140 dB down) buys twice the samples a vector. */
template <typename V>
TW_KERNEL void harmonicSums (const float* amp, const float* fade, const float* cs, const float* ss, float* out,
                             float* f3, float* f4, float* f5) noexcept
{
    const V c = simd::load<V> (cs), s = simd::load<V> (ss), one = splat<V> (1.0f), two = splat<V> (2.0f);
    const V c2 = two * c * c - one;
    const V s1 = s, s2 = two * s * c;
    const V s3 = two * c * s2 - s1;
    const V s4 = two * c2 * s2;
    const V t = two * (two * c2 * c2 - one);
    if (f3 != nullptr)
    {
        simd::store (f3, splat<V> (fade[3]) * s3);
        simd::store (f4, splat<V> (fade[4]) * s4);
        simd::store (f5, splat<V> (fade[5]) * (t * s1 + s3));
    }
    // The values four harmonics before sin 1..4: sin (-3 phi), sin (-2 phi), sin (-phi) and sin 0.
    // The first turn of the loop then gives sin (5 phi) = t * s1 + s3, the same value that f5
    // gets.
    V p0 = -s3, p1 = -s2, p2 = -s1, p3 = splat<V> (0.0f);
    V q0 = s1, q1 = s2, q2 = s3, q3 = s4;
    V a0 = splat<V> (amp[1]) * q0, a1 = splat<V> (amp[2]) * q1, a2 = splat<V> (amp[3]) * q2, a3 = splat<V> (amp[4]) * q3;
    for (std::size_t k = 5; k <= 29; k += 4)
    {
        const V n0 = t * q0 - p0, n1 = t * q1 - p1, n2 = t * q2 - p2, n3 = t * q3 - p3;
        p0 = q0;
        p1 = q1;
        p2 = q2;
        p3 = q3;
        q0 = n0;
        q1 = n1;
        q2 = n2;
        q3 = n3;
        a0 += splat<V> (amp[k]) * n0;
        a1 += splat<V> (amp[k + 1]) * n1;
        a2 += splat<V> (amp[k + 2]) * n2;
        a3 += splat<V> (amp[k + 3]) * n3;
    }
    simd::store (out, (a0 + a1) + (a2 + a3));
}

// The one-pole step with which x += (target - x) * coef covers about 63 % of the distance in
// `seconds`: 0.02 s at 48000 Hz gives 1 - exp (-1 / 960), about 0.00104. The time must be above
// zero.
double coef (double seconds, double sr) { return 1.0 - std::exp (-1.0 / (seconds * sr)); }

/** The sub's high-pass weight. */
double subWeight (double x)
{
    // A fourth-order slope with its corner at 80 Hz: 80 Hz gives 0.707, while 40 Hz gives r = 2
    // and 1 / sqrt (257), about 0.06.
    const double r = 80.0 / x;
    const double r2 = r * r, r4 = r2 * r2;
    return 1.0 / std::sqrt (r4 * r4 + 1.0);
}
/** tan on 0..0.45 pi as num / den, its [7/6] Pade form (relative error below 1e-8 there). */
void tanParts (double x, double& num, double& den)
{
    const double x2 = x * x;
    num = x * (135135.0 - x2 * (17325.0 - x2 * (378.0 - x2)));
    den = 135135.0 - x2 * (62370.0 - x2 * (3150.0 - 28.0 * x2));
}

/** tanh: the [7/6] Pade form near 0 (error below 2e-8), the exponential form beyond. */
double fastTanh (double x)
{
    const double a = std::abs (x);
    if (a < 2.0)
    {
        const double x2 = x * x;
        return x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2))) / (135135.0 + x2 * (62370.0 + x2 * (3150.0 + 28.0 * x2)));
    }
    if (a > 20.0)
        return x > 0.0 ? 1.0 : -1.0;
    const double t = 1.0 - 2.0 / (std::exp (2.0 * a) + 1.0);
    return x > 0.0 ? t : -t;
}

/** fastTanh over a block: the rational form for every sample (this vectorises), then the
    rare inputs beyond its range redone. */
TW_KERNEL void tanhBlock (const double* __restrict in, double* __restrict out, int m)
{
    // in and out are declared not to overlap, so they must be different buffers; pass 2 of
    // renderBody goes back and forth between xs and us for this.
    for (int j = 0; j < m; ++j)
    {
        const double x = in[j], x2 = x * x;
        out[j] = x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2))) / (135135.0 + x2 * (62370.0 + x2 * (3150.0 + 28.0 * x2)));
    }
    for (int j = 0; j < m; ++j)
        if (! (std::abs (in[j]) < 2.0))
            out[j] = fastTanh (in[j]);
}
} // namespace

// Sets the oscillator to frequency w. The rotation is remade at each new frequency, the harmonic
// amplitudes only when holds says that the old ones no longer fit. The phasor c, s is left alone,
// which keeps the waveform continuous through a pitch change.
void MonoVoice::Osc::prepare (double w, double sr, const std::array<float, 33>& h) noexcept
{
    if (w == forW)
        return;
    const bool amplitudesHold = holds (w, sr);
    forW = w;
    const double d = kTwoPi * w / sr;
    rc = std::cos (d);
    rs = std::sin (d);
    if (amplitudesHold)
        return;
    top = 0;
    for (int k = 1; k <= 32; ++k)
    {
        const double f = harmonicFade (k, w, sr);
        fade[(size_t) k] = (float) f;
        amp[(size_t) k] = f > 0.0 ? (float) (f * h[(size_t) k]) : 0.0f;
        if (f > 0.0)
            top = k;
    }
}

// Scales the phasor back to length 1. Turning it by a rounded cosine and sine makes its length
// drift, and the level of the harmonics with it.
void MonoVoice::Osc::renormalise() noexcept
{
    const double m = 1.0 / std::sqrt (c * c + s * s);
    c *= m;
    s *= m;
}

// A negative cur means that no value is set yet, and the ramp jumps straight to t. Otherwise it
// runs from where it stands to t in len steps: 0.2 to 0.7 in 480 steps of about 0.00104. Setting
// the same target again leaves a running ramp alone, so each render call may do it. len must not
// be 0.
void MonoVoice::Ramp::set (double t, int len) noexcept
{
    if (cur < 0.0)
    {
        cur = target = t;
        left = 0;
    }
    else if (t != target)
    {
        target = t;
        left = len;
        step = (t - cur) / len;
    }
}

MonoVoice::MonoVoice()
{
    // Until a tone shape arrives the voice plays a plain saw-like spectrum.
    std::array<float, 33> h {};
    for (int k = 1; k <= 32; ++k)
        h[(size_t) k] = 1.0f / (float) k;
    setHarmonics (h);
}

// Takes a new spectrum, h[k] being the amplitude of harmonic k. The raised version makes
// updateMids work out its gain anew, and forW = -1 matches no real frequency, so both oscillators
// go through prepare again.
void MonoVoice::setHarmonics (const std::array<float, 33>& h)
{
    harm = h;
    harm[0] = 0.0f;
    ++harmVersion;
    main.forW = det.forW = -1.0;
    // norm brings the peak of one cycle to 1. The peak is looked for at 512 points, 16 for each
    // cycle of harmonic 32; the floor of 1e-6 prevents a division by zero when all harmonics are
    // zero.
    double peak = 1e-6;
    for (int i = 0; i < 512; ++i)
    {
        const double th = kTwoPi * i / 512.0;
        double s = 0.0;
        for (int k = 1; k <= 32; ++k)
            s += harm[(size_t) k] * std::sin (k * th);
        peak = std::max (peak, std::abs (s));
    }
    norm = (float) (1.0 / peak);
}

// Starts the fade to silence. The time constant is a third of rel, so about 5 % (exp (-3)) of the
// level is left after rel seconds; it is at least 2 ms, so the sound is not cut off abruptly. The
// voice goes on rendering until renderBody finds it quiet enough and sets stage 0.
void MonoVoice::release (float rel) noexcept
{
    stageNow = 3;
    levelTarget = 0.0;
    levelCoef = coef (std::max (0.002, (double) rel / 3.0), sampleRate);
}

void MonoVoice::reset() noexcept
{
    // The harmonics, the sample rate and the noise state stay.
    active = false;
    noteTone = noteDrive = 0.0f;
    note = -1;
    stageNow = 0;
    freq = targetFreq = 82.4;
    glideRatio = 1.0;
    glideLeft = 0;
    level = levelTarget = levelCoef = sustainLevel = decayCoef = 0.0;
    attackLeft = 0;
    cutoff = cutoffTarget = baseCutoff = 2000.0;
    cutoffCoef = pluckCoef = 0.0;
    hold = -1;
    cutRatio = {};
    la1 = la2 = la3 = 0.0;
    madeFc = madeK = -1.0;
    ls1 = ls2 = 0.0;
    main.zero();
    det.zero();
    subC = 1.0;
    subS = 0.0;
    subWFor = -1.0;
    outGain = subGain = phoneComp = {};
    midsOn = false;
    midsAmt = midsF = midsSub = midsG = -1.0f;
    midsDb = 0.0f;
    midsVersion = -1;
    mz1 = mz2 = 0.0;
    ph3T = ph4T = ph5T = 0.0f;
    ph3 = ph4 = ph5 = 0.0;
    pickEnv = pickAmount = 0.0f;
    pickBurst = pickCounter = 0;
    pt1 = pt2 = 0.0;
}

// Sets the phases so that after `ahead` more samples at the present rotation the oscillators stand
// at phase 0 together. The noise starts from its seed again, which makes the pick's noise
// repeatable.
void MonoVoice::restartPhases (int ahead) noexcept
{
    // Turned back by `ahead` steps of each rotation (one that was never made stands still).
    auto back = [ahead] (double& c, double& s, double rc, double rs) {
        const double angle = -(double) ahead * std::atan2 (rs, rc);
        c = std::cos (angle);
        s = std::sin (angle);
    };
    back (main.c, main.s, main.rc, main.rs);
    back (det.c, det.s, det.rc, det.rs);
    back (subC, subS, subRc, subRs);
    noise = kNoiseSeed;
}

// Starts note n. A slide or tie goes on from the present sound: level and cutoff head for new
// targets without an attack. Any other note starts the attack and the cutoff peak, but from the
// present level and, unless the voice is nearly silent, with the filter's memory kept, so that a
// note played over another does not jump.
void MonoVoice::noteOn (int n, float vel, bool slide, const VoiceParams& p, bool tie)
{
    const double sr = sampleRate;
    const double f0 = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    // A tie without a slide needs a held note to go on from; on a silent or releasing voice it
    // becomes a fresh note.
    if (tie && ! slide && (stageNow == 0 || stageNow == 3))
        tie = false;
    if (stageNow == 0)
    {
        // From silence the gains have nothing to ramp from; -1 lets the next Ramp::set jump to its
        // target.
        outGain.cur = subGain.cur = phoneComp.cur = -1.0;
    }

    if (slide && active && std::abs (f0 - freq) > 0.001)
    {
        glideLeft = std::max (1, (int) (p.glide * sr));
        // A constant factor per sample makes the glide even in semitones: 110 to 220 Hz in 4800
        // samples multiplies by 2^(1/4800) each time. It starts from freq, which may itself be in
        // the middle of a glide.
        glideRatio = std::pow (f0 / freq, 1.0 / glideLeft);
    }
    else
    {
        freq = f0;
        glideLeft = 0;
    }
    targetFreq = f0;

    // cut is a multiple of the note's frequency: f0 = 110 and cut = 8 give 880 Hz at velocity 0.75
    // and noteTone 0. With velb = 1, velocity 1 raises this by 2^0.75 to about 1480 Hz.
    const double base = std::min (18000.0, std::pow (2.0, (double) noteTone) * f0 * p.cut
                                               * std::pow (2.0, (vel - 0.75) * p.velb * 3.0));
    const double peak = std::min (18000.0, base * (1.0 + 7.0 * p.env * (0.4 * vel + 0.6)));
    // A cut moved during the last note lives in cutRatio. It is folded into cutoff before the
    // ratio returns to 1, because base already contains the new cut: 1000 Hz at ratio 1.5 goes on
    // as 1500 Hz at ratio 1, without a jump.
    if (cutRatio.cur > 0.0)
        cutoff = std::min (18000.0, cutoff * cutRatio.cur);
    cutRatio.cur = cutRatio.target = 1.0;
    cutRatio.left = 0;
    cutAtNoteOn = p.cut;
    madeFc = -1.0;

    if (slide || tie)
    {
        cutoffTarget = base;
        cutoffCoef = coef (std::max (0.005, p.glide * 0.5), sr);
        hold = -1;
        stageNow = 2;
        // A slid or tied note keeps at least 35 % of its velocity level, so it still sounds with
        // sus = 0.
        levelTarget = 0.9 * vel * std::max (0.35f, p.sus);
        levelCoef = coef (0.02, sr);
    }
    else
    {
        if (stageNow == 0 || (stageNow == 3 && level < 1e-4))
            ls1 = ls2 = 0.0;
        cutoffTarget = peak;
        cutoffCoef = coef (0.0015, sr);
        // At 48000 Hz this is 288 samples; with a time constant of 1.5 ms the cutoff gets within
        // about 2 % of the peak before pass 1 turns it towards baseCutoff.
        hold = (int) (0.006 * sr);
        baseCutoff = base;
        pluckCoef = coef (std::max (p.fdec / 3.0, 0.004), sr);
        stageNow = 1;
        levelTarget = 0.9 * vel;
        levelCoef = coef (std::max (p.atk / 3.0, 0.0007), sr);
        attackLeft = std::max (1, (int) (p.atk * sr));
        sustainLevel = 0.9 * vel * p.sus;
        decayCoef = coef (std::max (0.005, p.dec / 3.0), sr);
        if (p.pick > 0.001f)
        {
            pickAmount = vel * p.pick * 0.35f;
            pickBurst = std::max (1, (int) (0.0012 * sr));
            pickCounter = 0;
            pickDecay = (float) coef ((0.006 * p.pick + 0.006), sr);
            const double fc = std::clamp (14.0 * f0 + 1200.0, 800.0, 9000.0);
            const double k = 1.1111111111111112;
            const double g = std::tan (kPi * fc / sr);
            pa1 = 1.0 / (1.0 + g * (g + k));
            pa2 = g * pa1;
            pa3 = g * pa2;
        }
    }
    active = true;
    note = n;
}

// The power of the harmonics between 300 and 1300 Hz after a bell filter of gDb at 700 Hz with Q
// 0.8; at 110 Hz those are harmonics 3 to 11. num / den is the bell's power gain: at 700 Hz it is
// A^4, which for -9 dB is about 0.126.
double MonoVoice::midsBandEnergy (double f, double gDb, double g) const noexcept
{
    const double A = std::pow (10.0, gDb / 40.0);
    double e = 0.0;
    for (int k = 1; k <= 32; ++k)
    {
        const double kf = k * f;
        if (kf < 300.0 || kf > 1300.0)
            continue;
        const double a = harmonicAmp (k, g);
        const double x = kf / 700.0;
        const double u = (1.0 - x * x) * (1.0 - x * x);
        const double num = u + (A * x / 0.8) * (A * x / 0.8);
        const double den = u + (x / (0.8 * A)) * (x / (0.8 * A));
        e += a * a * num / den;
    }
    return e;
}

// Chooses how far to cut the mids and makes the bell filter for it. The cut goes down to -9 dB at
// mids = 1, but is held back where it would bring the band's power below a fixed fraction of the
// low end's, which is the sub plus the harmonics from 38 to 130 Hz.
void MonoVoice::updateMids (const VoiceParams& p, double f, double g)
{
    if (! (p.mids > 1e-4f && f > 1.0))
    {
        midsOn = false;
        mz1 = mz2 = 0.0;
        return;
    }
    const float sub = (float) subGain.target;
    if (midsOn && midsAmt == p.mids && midsF == (float) f && midsSub == sub && midsG == (float) g && midsVersion == harmVersion)
        return;
    midsAmt = p.mids;
    midsF = (float) f;
    midsSub = sub;
    midsG = (float) g;
    midsVersion = harmVersion;

    const double st = std::tanh (subGain.target * subWeight (f));
    double low = st * st;
    for (int k = 1; k <= 32; ++k)
        if (k * f >= 38.0 && k * f <= 130.0)
        {
            const double a = harmonicAmp (k, g);
            low += a * a;
        }
    const double target = std::max (low, 1e-12) * 0.010471285480508996;
    const double full = -9.0 * p.mids;
    double gain = full;
    if (midsBandEnergy (f, full, g) < target)
    {
        if (midsBandEnergy (f, 0.0, g) <= target)
            gain = 0.0;
        else
        {
            // Bisection between no cut and the full cut: at lo the band still reaches the target,
            // at hi it falls short. Twelve halvings of 9 dB leave about 0.002 dB, and taking lo
            // stays on the side that keeps enough.
            double lo = 0.0, hi = full;
            for (int i = 0; i < 12; ++i)
            {
                const double mid = (lo + hi) / 2.0;
                if (midsBandEnergy (f, mid, g) < target)
                    hi = mid;
                else
                    lo = mid;
            }
            gain = lo;
        }
    }
    // Changes of up to 0.02 dB keep the old coefficients. midsDb moves only together with them, so
    // small changes in one direction add up until they count.
    if (! midsOn || std::abs (gain - midsDb) > 0.02)
    {
        const double w0 = kTwoPi * 700.0 / sampleRate;
        const double alpha = std::sin (w0) / 1.6;
        const double A = std::pow (10.0, gain / 40.0);
        const double a0 = 1.0 + alpha / A;
        mb0 = (1.0 + alpha * A) / a0;
        mb1 = ma1 = -2.0 * std::cos (w0) / a0;
        mb2 = (1.0 - alpha * A) / a0;
        ma2 = (1.0 - alpha / A) / a0;
        // Switching on starts the filter from rest; a mere change of gain keeps its memory, as
        // clearing it in mid-sound would click.
        if (! midsOn)
            mz1 = mz2 = 0.0;
        midsDb = (float) gain;
    }
    midsOn = true;
}

// Works out how much of harmonics 3, 4 and 5 to add after the filter so that they reach a set
// share of the strength of fundamental and sub. What the filter already lets through is taken off:
// with phone = 1, low = 1 and a third harmonic of 0.25, ph3T is 0.4 - 0.25 = 0.15.
void MonoVoice::updatePhone (const VoiceParams& p, double f, double g, double k)
{
    if (! (p.phone > 1e-4f && f > 1.0))
    {
        ph3T = ph4T = ph5T = 0.0f;
        phoneComp.set (1.0, std::max (1, (int) (0.01 * sampleRate)));
        return;
    }
    const double c = std::max (20.0, (double) p.cut * f);
    auto H = [&] (double x) {
        const double r = x / c;
        const double a = 1.0 - r * r, b = k * r;
        return std::min (1.5, 1.0 / std::sqrt (a * a + b * b));
    };
    const double st = std::tanh (subGain.target * subWeight (f));
    const double h1 = H (f) * harmonicAmp (1, g);
    const double low = std::sqrt (h1 * h1 + st * st);
    ph3T = (float) std::max (0.4 * p.phone * low - H (3 * f) * harmonicAmp (3, g), 0.0);
    ph4T = (float) std::max (0.28 * p.phone * low - H (4 * f) * harmonicAmp (4, g), 0.0);
    ph5T = (float) std::max (0.2 * p.phone * low - H (5 * f) * harmonicAmp (5, g), 0.0);
    const double added = (double) ph3T * ph3T + (double) ph4T * ph4T + (double) ph5T * ph5T;
    // Turns the sound down by the power just added: 0.15 beside low = 1 gives 1 / sqrt (1.0225),
    // about 0.989.
    phoneComp.set (1.0 / std::sqrt (added / std::max (low * low, 1e-9) + 1.0), std::max (1, (int) (0.01 * sampleRate)));
}

// Advances the voice by n samples. Wide picks eight-lane vectors instead of four. Heard = false
// leaves out the sums, saturators and main filters but still moves pitch, phases, envelopes, ramps
// and the pick, so a later sound goes on at the right place. A silent voice returns at once with
// nothing moved. ratio multiplies the note's frequency.
template <bool Wide, bool Heard>
TW_KERNEL void MonoVoice::renderBody (float* out, int n, const VoiceParams& p, double ratio) noexcept
{
    if (stageNow == 0 || n <= 0)
        return;
    const double sr = sampleRate;
    const int rampLen = std::max (1, (int) (0.01 * sr));

    // The transcendental per-block values are remade only when their inputs change.
    if (p.drive != forDrive)
    {
        forDrive = p.drive;
        tanhDNow = std::tanh (14.0 * p.drive + 1.0);
    }
    if (p.sub != forSub)
    {
        forSub = p.sub;
        subTargetNow = 1.5 * std::pow (std::max (p.sub, 0.0f), 0.75f);
    }
    const double d = p.detune > 0.001f ? std::min (p.detune, 1.0f) : 0.0;
    if (d != forDetune)
    {
        forDetune = d;
        detRatioNow = std::pow (2.0, 25.0 * d / 1200.0);
    }
    if (noteDrive != forNoteDrive)
    {
        forNoteDrive = noteDrive;
        tanhDriveKNow = std::tanh (8.0 * (double) noteDrive + 1.0);
    }
    if (sr != phoneStepFor)
    {
        phoneStepFor = sr;
        phoneStep = coef (0.008, sr);
    }

    const double D = 14.0 * p.drive + 1.0;
    const double tanhD = tanhDNow;
    const double G = 0.55 / (0.6 * p.drive + 1.0);
    // Must come before updateMids and updatePhone, which read subGain.target.
    subGain.set (subTargetNow, rampLen);
    outGain.set (0.75 * p.vol, rampLen);
    const double k = 1.0 / std::max (p.res, 0.3f);
    const double detRatio = detRatioNow;

    const double fNow = freq * ratio;
    updateMids (p, fNow, G);
    updatePhone (p, fNow, G, k);
    // A cut changed while the note sounds acts as a factor on the cutoff, ramped over 10 ms: 8 at
    // the note-on and 12 now give 1.5.
    cutRatio.set (cutAtNoteOn != 0.0 ? p.cut / cutAtNoteOn : 1.0, rampLen);

    const double normG = (double) norm * G;
    const double e = noteDrive;
    const double driveK = 8.0 * e + 1.0, driveScale = G / tanhDriveKNow, invG = 1.0 / G;
    const double invTanhD = 1.0 / tanhD;
    const double phStep = phoneStep;
    // Keeps pi fc / sr in the range where tanParts holds. It matters at sample rates below 40000
    // Hz, where it is less than the 18000 Hz cutoff limit.
    const double fcLimit = 0.45 * sr;

    // Rendered in chunks of three passes: the oscillators and the envelopes sample by sample,
    // then the saturators and the filter coefficients across the chunk (no dependence between
    // samples, so they vectorise), then the filters and the output sample by sample.
    constexpr int kChunk = 64;
    alignas (32) double xs[kChunk], subIn[kChunk], us[kChunk], subs[kChunk], fcs[kChunk];
    alignas (32) double c1[kChunk], c2[kChunk], c3[kChunk];
    // Per sample the phasors of both oscillators, recorded in pass 1 and summed eight at a
    // time (a group may run up to seven samples past the chunk's end: room for them).
    alignas (32) float mc[kChunk + 7], ms[kChunk + 7], dc[kChunk + 7], ds[kChunk + 7];
    alignas (32) float mainSum[kChunk + 7], detSum[kChunk + 7], f3s[kChunk + 7], f4s[kChunk + 7], f5s[kChunk + 7];
    const double detMix = 1.0 + 0.6 * d;

    for (int from = 0; from < n; from += kChunk)
    {
        const int m = std::min (kChunk, n - from);

        // The harmonic sums of the recorded samples [done, upTo), with the amplitudes as they
        // are now: run before an oscillator remakes its amplitudes, and at the chunk's end.
        int done = 0;
        // The lanes argument only names the vector type.
        [[maybe_unused]] auto sums8 = [&] (auto lanes, int j) TW_LAMBDA_KERNEL {
            using V = decltype (lanes);
            harmonicSums<V> (main.amp.data(), main.fade.data(), mc + j, ms + j, mainSum + j, f3s + j, f4s + j, f5s + j);
            if (d > 0.0)
                harmonicSums<V> (det.amp.data(), det.fade.data(), dc + j, ds + j, detSum + j, nullptr, nullptr, nullptr);
        };
        [[maybe_unused]] auto sumUpTo = [&] (int upTo) TW_LAMBDA_KERNEL {
            if (upTo <= done)
                return;
            // Groups count from done: with done = 10 and upTo = 21, eleven samples take two
            // groups, 10..17 and 18..25, so 21..25 are filled.
            for (int j = upTo; j < done + ((upTo - done + 7) & ~7); ++j)
            {
                // The lanes past upTo repeat its last sample; later sums overwrite them.
                mc[j] = mc[upTo - 1];
                ms[j] = ms[upTo - 1];
                dc[j] = dc[upTo - 1];
                ds[j] = ds[upTo - 1];
            }
            for (int j = done; j < upTo; j += 8)
            {
                if constexpr (Wide)
                    sums8 (Floats8 {}, j);
                else
                {
                    sums8 (Floats4 {}, j);
                    sums8 (Floats4 {}, j + 4);
                }
            }
            for (int j = done; j < upTo; ++j)
                xs[j] = normG * (d > 0.0 ? ((double) mainSum[j] + d * (double) detSum[j]) / detMix : (double) mainSum[j]);
            done = upTo;
        };

        // Pass 1: pitch, the phasors, sub phase and the cutoff envelope.
        {
            double fr = freq;
            int gl = glideLeft;
            double co = cutoff, coT = cutoffTarget, coC = cutoffCoef;
            int hd = hold;
            double sC = subC, sS = subS;
            for (int j = 0; j < m; ++j)
            {
                if (gl > 0)
                {
                    fr *= glideRatio;
                    // The last step lands on the exact target, which drops the rounding error of
                    // the many multiplications.
                    if (--gl == 0)
                        fr = targetFreq;
                }
                const double W = fr * ratio;

                // Harmonics by the Chebyshev recurrence; the faded 3rd..5th also feed the phone harmonics.
                if (W != main.forW)
                {
                    if constexpr (Heard)
                        if (! main.holds (W, sr))
                            sumUpTo (j);
                    main.prepare (W, sr, harm);
                    // The sub turns by half the angle (below pi, so the half-angle forms hold).
                    subRc = std::sqrt (0.5 * (1.0 + main.rc));
                    subRs = main.rs / (2.0 * subRc);
                }
                if constexpr (Heard)
                {
                    mc[j] = (float) main.c;
                    ms[j] = (float) main.s;
                    dc[j] = ds[j] = 0.0f;
                }
                if (d > 0.0)
                {
                    const double wd = W * detRatio;
                    if (wd != det.forW)
                    {
                        if constexpr (Heard)
                            if (! det.holds (wd, sr))
                                sumUpTo (j);
                        det.prepare (wd, sr, harm);
                    }
                    if constexpr (Heard)
                    {
                        dc[j] = (float) det.c;
                        ds[j] = (float) det.s;
                    }
                    det.advance();
                }

                if (W != subWFor)
                {
                    subWFor = W;
                    subW = subWeight (W);
                }
                const double sg = subGain.next();
                if constexpr (Heard)
                    subIn[j] = sS * sg * subW;

                main.advance();
                {
                    const double nc = sC * subRc - sS * subRs;
                    sS = sS * subRc + sC * subRs;
                    sC = nc;
                }

                // Filter envelope: peak, hold, then the pluck decay to the base cutoff.
                if (hd > 1)
                {
                    co += (coT - co) * coC;
                    --hd;
                }
                else if (hd == 1)
                {
                    // This sample only turns the envelope round: the cutoff stays put, and from
                    // the next sample it heads for the base at the pluck's rate.
                    coT = baseCutoff;
                    coC = pluckCoef;
                    hd = -1;
                }
                else
                {
                    co += (coT - co) * coC;
                    // The snap makes the cutoff exactly constant, which pass 2 needs to see before
                    // it can reuse its coefficients.
                    if (std::abs (coT - co) < 1e-4)
                        co = coT;
                }
                const double cr = cutRatio.next();
                if constexpr (Heard)
                    fcs[j] = cr == 1.0 ? co : std::min (18000.0, cr * co);
            }
            if constexpr (Heard)
                sumUpTo (m);
            freq = fr;
            glideLeft = gl;
            cutoff = co;
            cutoffTarget = coT;
            cutoffCoef = coC;
            hold = hd;
            subC = sC;
            subS = sS;
        }

        // Pass 2: the saturators and the filter coefficients.
        bool coefsHold = true;
        if constexpr (Heard)
        {
            if (e > 0.001)
            {
                // Note drive, scaled so that a sample at G comes out at G: invG makes it 1, tanh
                // gives tanh (driveK), and driveScale turns that back into G. Smaller samples are
                // raised towards it.
                for (int j = 0; j < m; ++j)
                    us[j] = xs[j] * invG * driveK;
                tanhBlock (us, xs, m);
                for (int j = 0; j < m; ++j)
                    xs[j] = driveScale * xs[j];
            }
            for (int j = 0; j < m; ++j)
                xs[j] = xs[j] * D;
            // Dividing by tanh (D) maps an input of 1 to 1 at any drive. The sub has its own tanh
            // and is added afterwards, so a loud sub does not squash the harmonics.
            tanhBlock (xs, us, m);
            tanhBlock (subIn, subs, m);
            for (int j = 0; j < m; ++j)
                us[j] = us[j] * invTanhD + subs[j];

            // With cutoff and resonance unchanged over the whole chunk, the one set la1..la3
            // serves every sample; otherwise each sample gets its own, and the last one is kept
            // for the next chunk.
            coefsHold = k == madeK;
            for (int j = 0; j < m && coefsHold; ++j)
                coefsHold = fcs[j] == madeFc;
            if (! coefsHold)
            {
                // g = tan (pi fc / sr) = num / den; a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2,
                // folded into one division.
                for (int j = 0; j < m; ++j)
                {
                    double num, den;
                    tanParts (kPi * std::min (fcLimit, fcs[j]) / sr, num, den);
                    const double inv = 1.0 / (den * den + num * (num + k * den));
                    c1[j] = den * den * inv;
                    c2[j] = num * den * inv;
                    c3[j] = num * num * inv;
                }
                madeFc = fcs[m - 1];
                madeK = k;
                la1 = c1[m - 1];
                la2 = c2[m - 1];
                la3 = c3[m - 1];
            }
        }

        // Pass 3: the filters, the envelopes, the pick and the output.
        {
            double s1 = ls1, s2 = ls2, z1 = mz1, z2 = mz2, lv = level;
            double q3 = ph3, q4 = ph4, q5 = ph5;
            const bool phoneIdle = ph3T == 0.0f && ph4T == 0.0f && ph5T == 0.0f && q3 == 0.0 && q4 == 0.0 && q5 == 0.0;
            const double t3 = ph3T, t4 = ph4T, t5 = ph5T;
            float pe = pickEnv;
            int pc = pickCounter;
            std::uint32_t ns = noise;
            double n1 = pt1, n2 = pt2;
            float* o = Heard ? out + from : nullptr;
            for (int j = 0; j < m; ++j)
            {
                double y = 0.0;
                if constexpr (Heard)
                {
                    const double a1 = coefsHold ? la1 : c1[j], a2 = coefsHold ? la2 : c2[j], a3 = coefsHold ? la3 : c3[j];
                    // One step of a state-variable filter in trapezoidal form: b is its band-pass
                    // and l its low-pass output, and s1 and s2 are the memory of its two
                    // integrators.
                    const double ev = us[j] - s2;
                    const double b = a1 * s1 + a2 * ev;
                    const double l = s2 + a2 * s1 + a3 * ev;
                    s1 = 2.0 * b - s1;
                    s2 = 2.0 * l - s2;
                    y = l;

                    if (midsOn)
                    {
                        const double in = y;
                        y = mb0 * in + z1;
                        z1 = mb1 * in - ma1 * y + z2;
                        z2 = mb2 * in - ma2 * y;
                    }
                }

                // attackLeft counts only in stage 1, since && stops before the decrement
                // otherwise. At its end the level turns to the sustain value, even if it has not
                // quite reached its peak.
                if (stageNow == 1 && --attackLeft <= 0)
                {
                    stageNow = 2;
                    levelTarget = sustainLevel;
                    levelCoef = decayCoef;
                }
                lv += (levelTarget - lv) * levelCoef;
                if (! phoneIdle)
                {
                    q3 += (t3 - q3) * phStep;
                    q4 += (t4 - q4) * phStep;
                    q5 += (t5 - q5) * phStep;
                    if constexpr (Heard)
                        y = y + q3 * f3s[j] + q4 * f4s[j] + q5 * f5s[j];
                }

                double pick = 0.0;
                bool makeNoise = false;
                // The pick's level climbs in a straight line to pickAmount, then decays by a
                // constant factor; from 1e-6 down no more noise is made and its state stands
                // still.
                if (pc < pickBurst)
                {
                    ++pc;
                    pe = (float) pc * pickAmount / (float) pickBurst;
                    makeNoise = true;
                }
                else if (pe > 1e-6f)
                {
                    pe *= 1.0f - pickDecay;
                    makeNoise = pe > 1e-6f;
                }
                if (makeNoise)
                {
                    // A 32-bit xorshift step. Zero would stay zero for good, so the seed must not
                    // be 0. Read as signed and divided by 2^31, the result lies in -1..1.
                    ns ^= ns << 13;
                    ns ^= ns >> 17;
                    ns ^= ns << 5;
                    const double r = (double) (std::int32_t) ns / 2147483648.0;
                    const double te = r - n2;
                    const double tb = pa1 * n1 + pa2 * te;
                    const double tl = n2 + pa2 * n1 + pa3 * te;
                    n1 = 2.0 * tb - n1;
                    n2 = 2.0 * tl - n2;
                    pick = tb * pe;
                }

                [[maybe_unused]] const double comp = phoneComp.next();
                [[maybe_unused]] const double og = outGain.next();
                // The pick bypasses the level envelope and comp, so it is heard in full even while
                // the level is still rising.
                if constexpr (Heard)
                    o[j] += (float) ((lv * (y * comp) + pick) * og);
            }
            // Unheard, the filters are not run: they start again from rest, and their
            // coefficients are remade at the next sound.
            ls1 = Heard ? s1 : 0.0;
            ls2 = Heard ? s2 : 0.0;
            mz1 = Heard ? z1 : 0.0;
            mz2 = Heard ? z2 : 0.0;
            if constexpr (! Heard)
                madeFc = -1.0;
            level = lv;
            ph3 = q3;
            ph4 = q4;
            ph5 = q5;
            pickEnv = pe;
            pickCounter = pc;
            noise = ns;
            pt1 = n1;
            pt2 = n2;
        }
    }

    // The phasors keep their length to rounding; restore it once a call.
    main.renormalise();
    det.renormalise();
    {
        const double m = 1.0 / std::sqrt (subC * subC + subS * subS);
        subC *= m;
        subS *= m;
    }

    // A released voice falls silent once both level and pick are negligible; until then each call
    // goes on rendering. active stays set, so a later slide still glides from the last pitch.
    if (stageNow == 3 && level < 1e-6 && pickEnv < 1e-6f)
    {
        stageNow = 0;
        level = 0.0;
        ls1 = ls2 = 0.0;
    }
}
struct MonoVoice::Kernels
{
    // SSE2 has four-float registers: eight-lane vectors there are split badly by the compiler.
    template <bool Heard>
    static void baseline (MonoVoice& v, float* out, int n, const VoiceParams& p, double ratio) noexcept
    {
        v.renderBody<false, Heard> (out, n, p, ratio);
    }
    template <bool Heard>
    TW_AVX2_TARGET static void avx2 (MonoVoice& v, float* out, int n, const VoiceParams& p, double ratio) noexcept
    {
        v.renderBody<true, Heard> (out, n, p, ratio);
    }
    template <bool Heard>
    static void run (MonoVoice& v, float* out, int n, const VoiceParams& p, double ratio) noexcept
    {
        // A processor without AVX2 cannot run the avx2 variant, so it must be entered only behind
        // this test.
        if (cpu::current() == cpu::Path::avx2)
            avx2<Heard> (v, out, n, p, ratio);
        else
            baseline<Heard> (v, out, n, p, ratio);
    }
};

void MonoVoice::render (float* out, int n, const VoiceParams& p, double ratio) { Kernels::run<true> (*this, out, n, p, ratio); }

// out may be null here because the Heard = false body does not touch it.
void MonoVoice::skip (int n, const VoiceParams& p, double ratio) { Kernels::run<false> (*this, nullptr, n, p, ratio); }
} // namespace vt
