/*
 * Turns a list of detected bass notes into the figures that describe a line and its sound.
 * addStatistics drives it all: measureNotes collects raw values per note, medianOr and
 * tempoFromIntervals reduce them, findKey correlates pitch-class weights with two key profiles,
 * and toneProfiles averages harmonic spectra that harmAt measures in the unfiltered samples. Three
 * time grids are in play: level frames spaced by hop, the envelope at kPitchRate, and the stem at
 * its own sample rate. Later figures build on earlier ones, so tempo comes before density, and the
 * tone profiles before hMax, the centroids and envAmt.
 */
#include "listening/BassStatistics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "listening/BassAnalyzer.h"
#include "listening/Median.h"

namespace vt
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Both profiles are indexed by semitones above the root, so entry 0 belongs to the root itself and
// pearson does the rotation.
constexpr std::array<double, 12> kMajorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr std::array<double, 12> kMinorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

// The fallback tells a caller that nothing was measured, and keeps medianInPlace from seeing an
// empty list.
float medianOr (std::vector<double>& v, float fallback)
{
    return v.empty() ? fallback : (float) medianInPlace (v);
}

/** Envelope follower over the pitch-rate signal: fast rise, ~60 ms fall. */
std::vector<float> envelopeOf (const std::vector<float>& x)
{
    std::vector<float> env (x.size());
    // The follower runs in double and is narrowed only on output, so the many multiplications by a
    // factor close to 1 do not pile up float rounding. A step from 0 to 1 gives 0.6, 0.84, 0.936;
    // after a note stops, about 660 samples pass before the value is down to 37 %. The fall is
    // counted in samples, so it depends on the rate of x.
    double e = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double a = std::abs ((double) x[i]);
        if (e < a)
            e += (a - e) * 0.6;
        else
            e *= 0.99848942626933;
        env[i] = (float) e;
    }
    return env;
}

/** Lists of per-note measurements, reduced to medians at the end. */
struct NoteMeasures
{
    // Times are in seconds; legato and sustain are ratios in 0..1. A note that fails a test adds
    // nothing to that list, so the lists differ in length and cannot be matched by index.
    std::vector<double> intervals, legato, attack, sustain, decay, release, glide;
    int slides = 0, octaves = 0;
};

// Walks the notes once in time order, comparing each with its successor. Attack is read from env,
// while sustain, decay and release are read from level.
void measureNotes (const std::vector<Note>& notes, const std::vector<float>& level,
                   const std::vector<float>& env, double hop, NoteMeasures& out)
{
    const int N = (int) notes.size();
    const int F = (int) level.size();
    // Levels arrive in dB, but the ratios below need amplitudes: -20 dB becomes 0.1.
    std::vector<double> lin ((size_t) F);
    for (int i = 0; i < F; ++i)
        lin[(size_t) i] = std::pow (10.0, level[(size_t) i] / 20.0);
    const long envLen = (long) env.size();

    for (int k = 0; k < N; ++k)
    {
        const Note& note = notes[(size_t) k];
        const double dur = note.t1 - note.t0;
        if (k < N - 1)
        {
            const Note& next = notes[(size_t) k + 1];
            const double ioi = next.t0 - note.t0;
            // Near-simultaneous onsets and long rests would distort tempo and legato. The lower
            // bound also keeps the division below away from zero.
            if (ioi > 0.06 && ioi < 1.2)
            {
                out.intervals.push_back (ioi);
                out.legato.push_back (std::clamp (dur / ioi, 0.0, 1.0));
            }
            // An octave with a semitone of tolerance, or any leap above 22 semitones: 12 and 24
            // count, 14 to 22 do not. This sits outside the interval test, so pairs across a long
            // rest count too.
            const int s = std::abs (next.m - note.m);
            if (s > 22 || (s >= 11 && s <= 13))
                ++out.octaves;
            if (next.slide)
            {
                out.glide.push_back (next.trans);
                ++out.slides;
            }
        }

        // A slid note is left out of the attack figures. For the others the peak is sought from 30
        // ms before the onset to 100 ms after it, clipped to the signal.
        if (! note.slide && envLen > 0)
        {
            const long w0 = std::max (0L, std::lround ((note.t0 - 0.03) * kPitchRate));
            const long w1 = std::min (std::lround ((note.t0 + 0.1) * kPitchRate), envLen - 1);
            long p = -1;
            float peak = 0.0f;
            // The strict comparison keeps the earliest of equal peaks. If clipping leaves no
            // window, p stays -1 and the note gives no attack.
            for (long i = w0; i <= w1; ++i)
                if (p < 0 || env[(size_t) i] > peak)
                {
                    p = i;
                    peak = env[(size_t) i];
                }
            if (p >= 0 && peak > 1e-4f)
            {
                // Walk back from the peak to the nearest sample below 90 %, then on to the nearest
                // below 10 %; their distance is the rise time. With the points at 500 and 390 the
                // attack is 110 samples. If either level is not reached inside the window, nothing
                // is recorded.
                long i90 = -1;
                for (long i = p - 1; i > w0; --i)
                    if (env[(size_t) i] < 0.9f * peak)
                    {
                        i90 = i;
                        break;
                    }
                if (i90 >= 0)
                    for (long i = i90; i >= w0 + 1; --i)
                        if (env[(size_t) i] < 0.1f * peak)
                        {
                            out.attack.push_back ((double) (i90 - i) / kPitchRate);
                            break;
                        }
            }
        }

        // Everything below indexes lin, which has no valid index without level frames.
        if (F < 1)
            continue;
        // Frames a to b cover the note inclusively, both clipped to the track, with b at least a.
        // With a hop of 0.01 s, a note from 0.5 to 0.9 s spans frames 50 to 89.
        const int s0 = (int) std::lround (note.t0 / hop);
        const int e1 = (int) std::lround (note.t1 / hop);
        const int sEnd = e1 < F ? e1 - 1 : F - 1;
        const int a = std::min (F - 1, s0);
        const int b = std::max (a, sEnd);

        if (dur > 0.14)
        {
            // The peak is taken from the first eleven frames only, so a later swell does not pass
            // for the attack.
            int pk = a;
            for (int i = a + 1; i <= std::min (a + 10, b); ++i)
                if (lin[(size_t) i] > lin[(size_t) pk])
                    pk = i;
            const double P = lin[(size_t) pk];
            // The sustain level is read at three quarters of the note: frame 80 for the note from
            // 0.5 to 0.9 s.
            const int q = std::min (b, (int) std::lround ((0.75 * dur + note.t0) / hop));
            if (P > 0.0 && pk < q)
            {
                out.sustain.push_back (std::clamp (lin[(size_t) q] / P, 0.0, 1.0));
                int d = q;
                // Decay ends at the first frame that has covered 63 % of the drop from peak to
                // sustain. With a peak of 1 and a sustain of 0.4 the limit is 0.622. If the note
                // is louder at q than at the peak, the limit lies above the peak, so the search
                // stops at once and one hop is recorded.
                for (int i = pk; i < q; ++i)
                    if (lin[(size_t) i] <= P - 0.63 * (P - lin[(size_t) q]))
                    {
                        d = i;
                        break;
                    }
                out.decay.push_back (std::max (d - pk, 1) * hop);
            }
        }

        // Release is measured only when more than 80 ms of gap follows, or no note at all;
        // otherwise the next note would cover the tail.
        if (k == N - 1 || notes[(size_t) k + 1].t0 - note.t1 > 0.08)
        {
            int r = b;
            if (b < F - 1)
            {
                const int limit = std::min (b + 50, F - 1);
                // This is the result when the level does not fall to 37 % within 50 frames or
                // before the track ends.
                r = std::max (limit, b + 1);
                for (int i = b; i < limit; ++i)
                    if (lin[(size_t) i] <= 0.37 * lin[(size_t) b])
                    {
                        r = i;
                        break;
                    }
            }
            out.release.push_back (std::max (r - b, 1) * hop * 0.6);
        }
    }
}

// Correlation of the weights with a profile moved to root, which must lie in 0..11 so that adding
// 12 keeps the index from going negative. For root 9, pitch class 9 reads entry 0 and pitch class
// 0 reads entry 3. Flat weights, such as those of an empty note list, have no variance and score
// 0.
double pearson (const std::array<double, 12>& w, const std::array<double, 12>& prof, int root)
{
    double mw = 0.0, mp = 0.0;
    for (int pc = 0; pc < 12; ++pc)
    {
        mw += w[(size_t) pc];
        mp += prof[(size_t) ((pc - root + 12) % 12)];
    }
    mw /= 12.0;
    mp /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int pc = 0; pc < 12; ++pc)
    {
        const double dx = w[(size_t) pc] - mw, dy = prof[(size_t) ((pc - root + 12) % 12)] - mp;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt (sxx * syy) : 0.0;
}

// Divides by count, so the caller must have at least one spectrum. Entry 0 stays 0, which lets
// harmonic numbers serve directly as indices.
std::array<float, 33> averageProfile (const std::array<double, 33>& sum, int count)
{
    std::array<double, 33> mean {};
    double mx = 0.0;
    for (int h = 1; h <= 32; ++h)
    {
        mean[(size_t) h] = sum[(size_t) h] / count;
        mx = std::max (mx, mean[(size_t) h]);
    }
    std::array<float, 33> out {};
    if (mx > 0.0)
        for (int h = 1; h <= 32; ++h)
            out[(size_t) h] = (float) (mean[(size_t) h] / mx);
    return out;
}

std::array<float, 33> inverseHarmonics()
{
    std::array<float, 33> p {};
    for (int h = 1; h <= 32; ++h)
        p[(size_t) h] = 1.0f / (float) h;
    return p;
}

void addTo (std::array<double, 33>& sum, const std::array<double, 33>& v)
{
    for (int h = 1; h <= 32; ++h)
        sum[(size_t) h] += v[(size_t) h];
}

/** Sustained and attack harmonic profiles from the longest notes. False when cancelled. */
bool toneProfiles (AnalysisResult& r, const float* samples, int n, double sr, const std::atomic<bool>* cancel)
{
    // These pointers refer into r.notes, which must not be resized while they are in use.
    std::vector<const Note*> cands;
    for (const Note& note : r.notes)
        if (note.t1 - note.t0 > 0.09)
            cands.push_back (&note);
    // Stable, so notes of equal length keep their time order and the cut at 48 picks the same
    // notes on each run.
    std::stable_sort (cands.begin(), cands.end(),
                      [] (const Note* a, const Note* b) { return a->t1 - a->t0 > b->t1 - b->t0; });
    if (cands.size() > 48)
        cands.resize (48);

    std::array<double, 33> sustainSum {}, attackSum {}, h {};
    int sustainCount = 0, attackCount = 0;
    for (const Note* note : cands)
    {
        // Cancelling here leaves the profiles and harmFrames in r untouched, since they are
        // written only after the loop.
        if (cancel != nullptr && cancel->load())
            return false;
        const double dur = note->t1 - note->t0;
        const double f0 = 440.0 * std::pow (2.0, (note->mf - 69.0) / 12.0);
        // Six periods, held within 60 to 140 ms, but at most 70 % of the note. At 55 Hz and 44100
        // Hz that is 4811 samples; a 0.1 s note cuts it to 3087.
        const long len = std::min ((long) std::floor (dur * 0.7 * sr),
                                   std::lround (std::min (std::max (6.0 / f0, 0.06), 0.14) * sr));
        // Below three periods the main lobe of the Hann window is too wide to separate
        // neighbouring harmonics.
        if (len >= std::lround (3.0 * sr / f0))
        {
            const double half = len * 0.5 / sr;
            // The window is centred at 45 % of the note, moved so that it starts at least 15 ms
            // after the onset and ends within the note. When both cannot hold, the distance from
            // the onset wins.
            const double lo = half + 0.015;
            const double centre = note->t0 + std::min (std::max (dur * 0.45, lo), std::max (dur - half, lo));
            const long start = std::lround (centre * sr) - len / 2;
            if (harmAt (samples, n, sr, (int) start, (int) len, f0, h))
            {
                addTo (sustainSum, h);
                ++sustainCount;
            }
        }
        if (! note->slide)
        {
            const long alen = std::lround (std::min (std::max (3.0 / f0, 0.03), 0.06) * sr);
            const long astart = std::lround ((note->t0 + 0.004) * sr);
            if (harmAt (samples, n, sr, (int) astart, (int) alen, f0, h))
            {
                addTo (attackSum, h);
                ++attackCount;
            }
        }
    }
    // Each fallback leans on the one before: no sustained spectrum gives the 1/h shape, and no
    // attack spectrum copies the sustained one, which makes the two centroids equal and envAmt its
    // minimum.
    r.profile = sustainCount > 0 ? averageProfile (sustainSum, sustainCount) : inverseHarmonics();
    r.early = attackCount > 0 ? averageProfile (attackSum, attackCount) : r.profile;
    r.harmFrames = sustainCount;
    return true;
}
} // namespace

// Correlates the windowed samples with one complex oscillator per harmonic, since f0 rarely falls
// on the bins of an FFT. The result is relative, so notes of different loudness weigh the same
// when averaged.
bool harmAt (const float* x, int n, double sampleRate, int start, int len, double f0, std::array<double, 33>& out)
{
    // Every entry is written: a harmonic above the limit must not keep an older value.
    out.fill (0.0);
    // The sum is widened because start + len could overflow an int.
    if (start < 0 || len < 8 || (long long) start + len > n)
        return false;
    std::vector<double> w ((size_t) len);
    for (int j = 0; j < len; ++j)
        w[(size_t) j] = (double) x[start + j] * (0.5 - 0.5 * std::cos (2.0 * kPi * j / (len - 1)));
    double mx = 0.0;
    for (int h = 1; h <= 32 && h * f0 <= 0.45 * sampleRate; ++h)
    {
        // Rotate a unit phasor instead of calling sin and cos per sample.
        const double step = -2.0 * kPi * h * f0 / sampleRate;
        const std::complex<double> rot (std::cos (step), std::sin (step));
        std::complex<double> ph (1.0, 0.0), acc (0.0, 0.0);
        for (int j = 0; j < len; ++j)
        {
            acc += w[(size_t) j] * ph;
            ph *= rot;
            // Rounding slowly changes the phasor's length, so it is brought back to 1 every 1024
            // samples.
            if ((j & 1023) == 1023)
                ph /= std::abs (ph);
        }
        out[(size_t) h] = std::abs (acc);
        mx = std::max (mx, out[(size_t) h]);
    }
    if (! (mx > 0.0))
        return false;
    for (int h = 1; h <= 32; ++h)
        out[(size_t) h] /= mx;
    return true;
}

// Equal weight on harmonics 1 and 2 gives 1.5; the 1/h fallback profile gives about 7.9.
double centroid (const std::array<float, 33>& a)
{
    double num = 0.0, den = 0.0;
    for (int h = 1; h <= 32; ++h)
    {
        num += h * (double) a[(size_t) h];
        den += a[(size_t) h];
    }
    return den > 0.0 ? num / den : 1.0;
}

int tempoFromIntervals (std::vector<double> intervals)
{
    if (intervals.size() < 3)
        return 100;
    // The vector was passed by value, so medianInPlace works on a copy and the caller's list stays
    // as it was.
    const double y = medianInPlace (intervals);
    double chosen = -1.0;
    for (double beats : { 15.0, 30.0, 60.0, 120.0 })
    {
        // The range spans slightly more than an octave of tempo, so two candidates can fit: a
        // median of 0.1875 s offers 80 and 160, and 80 wins as the closer to 110. A median of 0.07
        // s starts at 214 and leaves none.
        const double c = beats / y;
        if (c >= 78.0 && c <= 165.0 && (chosen < 0.0 || std::abs (c - 110.0) < std::abs (chosen - 110.0)))
            chosen = c;
    }
    return chosen < 0.0 ? 100 : (int) std::lround (chosen);
}

KeyChoice findKey (const std::vector<Note>& notes)
{
    double maxDb = -120.0;
    for (const Note& note : notes)
        maxDb = std::max (maxDb, (double) note.db);
    std::array<double, 12> weight {};
    // Each note counts by duration times amplitude relative to the loudest: one 20 dB down counts
    // a tenth as much per second. The double modulo keeps negative pitches in 0..11, so -1 lands
    // on 11.
    for (const Note& note : notes)
        weight[(size_t) (((note.m % 12) + 12) % 12)] += std::pow (10.0, (note.db - maxDb) / 20.0) * (note.t1 - note.t0);

    struct Candidate
    {
        int root;
        bool minor;
        double r;
    };
    std::vector<Candidate> cands;
    for (int root = 0; root < 12; ++root)
    {
        cands.push_back ({ root, false, pearson (weight, kMajorProfile, root) });
        cands.push_back ({ root, true, pearson (weight, kMinorProfile, root) });
    }
    // Stable sorting settles ties by insertion order. Without notes all scores are 0, and the
    // result is root 0 major with root 0 minor second, as in the defaults of KeyChoice.
    std::stable_sort (cands.begin(), cands.end(), [] (const Candidate& a, const Candidate& b) { return a.r > b.r; });
    return { cands[0].root, cands[0].minor, (float) cands[0].r, cands[1].root, cands[1].minor };
}

// When this returns false, tempo, density and key are already written while the sound figures are
// not.
bool addStatistics (AnalysisResult& r, const FrameTracks& tracks, const std::vector<float>& x,
                    const float* samples, int n, double sampleRate, const std::atomic<bool>* cancel)
{
    const int N = (int) r.notes.size();
    NoteMeasures m;
    measureNotes (r.notes, tracks.level, envelopeOf (x), tracks.hop, m);

    r.bpm = tempoFromIntervals (m.intervals);
    const double span = N > 0 ? r.notes.back().t1 - r.notes.front().t0 : 1.0;
    // The span in sixteenths, at least one so that the division holds. At 120 BPM a sixteenth is
    // 0.125 s, so 24 notes over 8 s fill 24 of 64 steps, a density of 0.375.
    const double steps = std::max (span / (15.0 / r.bpm), 1.0);
    r.density = (float) std::clamp (N / steps, 0.1, 1.0);

    const KeyChoice key = findKey (r.notes);
    r.keyRoot = key.root;
    r.keyMinor = key.minor;
    r.fit = key.fit;
    r.altRoot = key.altRoot;
    r.altMinor = key.altMinor;

    if (! toneProfiles (r, samples, n, sampleRate, cancel))
        return false;

    // The highest harmonic above 1 % of the strongest one.
    r.hMax = 1;
    for (int h = 32; h >= 1; --h)
        if (r.profile[(size_t) h] > 0.01f)
        {
            r.hMax = h;
            break;
        }
    r.centroid = (float) centroid (r.profile);
    r.earlyCentroid = (float) centroid (r.early);
    double odd = 0.0, even = 0.0;
    // Starts at 2, so the fundamental does not swamp the odd side.
    for (int h = 2; h <= 32; ++h)
        (h % 2 == 0 ? even : odd) += r.profile[(size_t) h];
    r.oddEven = even > 0.0 ? (float) (odd / even) : 1.0f;

    // Measured attack, sustain, decay and release are not negative, so -1 marks a missing value.
    r.attack = medianOr (m.attack, -1.0f);
    r.sustain = medianOr (m.sustain, -1.0f);
    r.decay = medianOr (m.decay, -1.0f);
    r.release = medianOr (m.release, -1.0f);
    r.glide = medianOr (m.glide, -1.0f);
    r.legato = medianOr (m.legato, 0.8f);
    // N notes make N - 1 adjacent pairs, the most that can be slides or octaves.
    r.slideRate = N >= 2 ? (float) m.slides / (float) (N - 1) : 0.0f;
    r.octRate = N >= 2 ? (float) m.octaves / (float) (N - 1) : 0.0f;
    r.cutMult = std::clamp (1.4f * (float) r.hMax, 3.0f, 48.0f);
    // The centroid is at least 1, so the division holds. An attack 1.4 times as bright as the
    // sustain gives 0.6.
    r.envAmt = std::clamp (1.5f * (r.earlyCentroid / r.centroid - 1.0f), 0.05f, 1.0f);

    // Unvoiced frames become -1, which keeps NaN out of the result.
    r.midi.assign (tracks.midi.size(), -1.0f);
    for (size_t i = 0; i < tracks.midi.size(); ++i)
        if (tracks.voiced[i] && std::isfinite (tracks.midi[i]))
            r.midi[i] = tracks.midi[i];
    return true;
}
} // namespace vt
