/*
 * Turns a mono buffer into notes, onsets and statistics through a fixed chain of stages. A
 * low-passed, resampled copy yields a level and a YIN pitch per frame, and a voicing test relative
 * to the loudest frame decides which frames count. Onsets come from the unfiltered samples at
 * their own rate and meet the pitch frames as marks. Segmenter then walks the frames once to cut
 * notes, whose slide flags and starts are corrected before addStatistics reads them. The order
 * matters: voicing needs every level first, and correcting starts needs the final slide flags.
 */
#include "listening/BassAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "listening/BassStatistics.h"
#include "listening/Median.h"

namespace vt
{
namespace
{
constexpr int kWindow = 507;   // YIN integration window at the pitch rate
// At 11025 Hz a lag of 344 samples is about 32 Hz and one of 26 about 424 Hz. Raising this or
// kWindow means raising kFrameSpan too, as a frame reads kWindow + kMaxLag = 851 samples.
constexpr int kMaxLag = 344;
constexpr int kMinLag = 26;
constexpr int kFrameSpan = 853; // samples a frame needs beyond its start, plus slack
constexpr double kPi = 3.14159265358979323846;

void setProgress (std::atomic<float>* progress, float v)
{
    if (progress != nullptr)
        progress->store (v);
}

bool cancelled (const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load();
}

// Each of the 1200 pairs covers an equal share of the stem. Both extremes start at 0, so a stretch
// lying between 0.2 and 0.5 gives (0, 0.5).
std::vector<float> makePeaks (const float* s, int n)
{
    std::vector<float> peaks (2400, 0.0f);
    // In 32 bits, i * len would overflow beyond about 1.79 million samples, some 37 seconds at 48
    // kHz.
    const int64_t len = n;
    for (int64_t i = 0; i < 1200; ++i)
    {
        const int64_t a = i * len / 1200;
        // Each stretch holds at least one sample, so a stem shorter than 1200 repeats samples:
        // with 600, each one fills two pairs.
        const int64_t b = std::min (std::max ((i + 1) * len / 1200, a + 1), len);
        float lo = 0.0f, hi = 0.0f;
        for (int64_t k = a; k < b; ++k)
        {
            lo = std::min (lo, s[k]);
            hi = std::max (hi, s[k]);
        }
        peaks[(size_t) (2 * i)] = lo;
        peaks[(size_t) (2 * i + 1)] = hi;
    }
    return peaks;
}

/** The standard second-order low-pass, with coefficients rounded to float and the
    transposed direct form run in float, as a stock IIR filter class does it. */
void lowPassTwice (std::vector<float>& x, double sampleRate)
{
    const double freq = 1400.0, q = 0.6;
    const double nn = 1.0 / std::tan (kPi * freq / sampleRate);
    const double n2 = nn * nn;
    const double c1 = 1.0 / (1.0 + 1.0 / q * nn + n2);
    // a0 of this design is 1, so the normalisation is exact.
    const float b0 = (float) c1, b1 = (float) (c1 * 2.0), b2 = (float) c1;
    const float a1 = (float) (c1 * 2.0 * (1.0 - n2)), a2 = (float) (c1 * (1.0 - 1.0 / q * nn + n2));
    // Two passes double the slope. The 1400 Hz corner lies well below half the pitch rate, which
    // limits the aliasing that plain linear interpolation would let through afterwards.
    for (int pass = 0; pass < 2; ++pass)
    {
        float v1 = 0.0f, v2 = 0.0f;
        for (float& s : x)
        {
            const float in = s;
            const float out = b0 * in + v1;
            s = out;
            // v1 has to take the old v2 before the next line replaces it.
            v1 = b1 * in - a1 * out + v2;
            v2 = b2 * in - a2 * out;
        }
    }
}

std::vector<float> resampleToPitchRate (const std::vector<float>& in, double sampleRate)
{
    const int n = (int) in.size();
    const double r = sampleRate / kPitchRate;
    const long long count = (long long) std::floor ((n - 1) / r);
    std::vector<float> out ((size_t) std::max (0LL, count));
    for (long long k = 0; k < count; ++k)
    {
        // Multiplying afresh keeps rounding errors from adding up over a long stem. At 48 kHz r is
        // about 4.354, so output 1 mixes 0.646 of sample 4 with 0.354 of sample 5.
        const double pos = (double) k * r;
        const int i = (int) pos;
        const double frac = pos - i;
        out[(size_t) k] = (float) (in[(size_t) i] * (1.0 - frac) + in[(size_t) std::min (i + 1, n - 1)] * frac);
    }
    return out;
}

/** Per-frame pitch (YIN), aperiodicity and level. */
struct PitchFrames
{
    std::vector<float> f0, aper, level;
};

/** One frame's YIN estimate; x points at the frame start. */
void yinFrame (const float* x, double& f0, double& aper)
{
    std::array<double, kMaxLag + 1> c {};
    c[0] = 1.0;
    double running = 0.0;
    for (int tau = 1; tau <= kMaxLag; ++tau)
    {
        const float* y = x + tau;
        // Four partial sums keep the loop pipelined without reassociating one sum.
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int j = 0;
        for (; j + 3 < kWindow; j += 4)
        {
            const double d0 = x[j] - y[j], d1 = x[j + 1] - y[j + 1];
            const double d2 = x[j + 2] - y[j + 2], d3 = x[j + 3] - y[j + 3];
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        for (; j < kWindow; ++j)
        {
            const double d = x[j] - y[j];
            s0 += d * d;
        }
        const double d = (s0 + s1) + (s2 + s3);
        running += d;
        // The difference at this lag is divided by the mean difference over lags 1 to tau, so the
        // thresholds below don't depend on loudness. The sum must therefore start at lag 1, not
        // kMinLag. A constant signal has no difference at all and gets 1, meaning no period.
        c[(size_t) tau] = running > 0.0 ? tau * d / running : 1.0;
    }

    // Taking the first good dip rather than the deepest avoids octave errors: a 110 Hz tone
    // repeats at lag 100 and again near 200, and the earlier one is its pitch.
    int tau = -1;
    for (int t = kMinLag; t <= kMaxLag - 1; ++t)
        if (c[(size_t) t] < 0.15)
        {
            tau = t;
            break;
        }
    if (tau >= 0)
    {
        // The threshold is crossed on the way down, so walk on to the bottom of the dip. Stopping
        // at kMaxLag - 1 keeps the right-hand neighbour inside the array.
        while (tau < kMaxLag - 1 && c[(size_t) tau] > c[(size_t) tau + 1])
            ++tau;
    }
    else
    {
        // With no clear dip the lowest value still gives an estimate; its high aperiodicity lets
        // the caller reject it.
        tau = kMinLag;
        for (int t = kMinLag + 1; t <= kMaxLag - 1; ++t)
            if (c[(size_t) t] < c[(size_t) tau])
                tau = t;
    }

    // A parabola through three points finds the minimum between lags. Values 0.10, 0.04 and 0.06
    // around lag 100 give a shift of 0.25, so 109.98 Hz instead of 110.25. The clamp and the test
    // on den handle nearly flat curves.
    const double a = c[(size_t) tau - 1], b = c[(size_t) tau], e = c[(size_t) tau + 1];
    const double den = a - 2.0 * b + e;
    const double shift = std::abs (den) > 1e-12 ? std::clamp ((a - e) * 0.5 / den, -1.0, 1.0) : 0.0;
    f0 = kPitchRate / (tau + shift);
    aper = b;
}

/** Onset marks per pitch frame from spectral-flux peaks of the unfiltered stem;
    returns the accepted onset times in seconds, in order. */
std::vector<double> findOnsets (const float* s, int n, double sampleRate, int frames, std::vector<uint8_t>& mark)
{
    std::vector<double> times;
    // Window and hop grow with the rate to keep their duration similar: 1024 and 128 samples at
    // 44.1 or 48 kHz, twice that at 96 kHz.
    const int c = std::max (1, (int) std::lround (sampleRate / 48000.0));
    const int W = 1024 * c, H = 128 * c;
    const int K = (n - W) / H;
    if (K <= 0)
        return times;
    std::vector<double> E ((size_t) K), D ((size_t) K);
    double U = 0.0;
    for (int k = 0; k < K; ++k)
    {
        const float* x = s + (size_t) k * (size_t) H;
        double e = 0.0, d = 0.0;
        for (int m = 1; m < W; ++m)
        {
            e += (double) x[m] * x[m];
            const double diff = (double) x[m] - x[m - 1];
            // The energy of sample-to-sample differences favours high frequencies, so a pluck
            // shows here even while a low note is still ringing.
            d += diff * diff;
        }
        E[(size_t) k] = e / W;
        D[(size_t) k] = d / W;
        U = std::max (U, E[(size_t) k]);
    }
    if (K <= 6)
        return times;
    std::vector<double> flux ((size_t) K, 0.0);
    // This floor, 40 dB below the loudest window, keeps tiny changes in near silence from looking
    // like large rises. If the stem is all zeros the ratios below are NaN, and std::max with 0.0
    // as its first argument turns them into 0.
    const double g = 1e-4 * U;
    for (int j = 6; j < K; ++j)
        flux[(size_t) j] = 0.5 * std::max (0.0, 10.0 * std::log10 ((E[(size_t) j] + g) / (E[(size_t) j - 6] + g)))
                         + std::max (0.0, 10.0 * std::log10 ((D[(size_t) j] + g) / (D[(size_t) j - 6] + g)));
    if (K <= 13)
        return times;
    for (int j = 7; j <= K - 7; ++j)
    {
        const double f = flux[(size_t) j];
        // A tenfold rise in energy over six hops scores 5 and a tenfold rise in difference energy
        // scores 10, so either alone can pass. Windows more than about 35 dB below the loudest are
        // ignored.
        if (f < 5.0 || E[(size_t) j] < 3e-4 * U)
            continue;
        bool peak = true;
        for (int o = 1; o <= 6 && peak; ++o)
            peak = f >= flux[(size_t) (j - o)] && (j + o >= K || f >= flux[(size_t) (j + o)]);
        if (! peak)
            continue;
        // The flux compares windows j and j - 6, so the change is placed midway, at the centre of
        // window j - 3, less 12 ms. At 48 kHz j = 100 gives 0.2587 + 0.0107 - 0.012 = 0.257 s.
        const double t = (j - 3) * (double) H / sampleRate + W * 0.5 / sampleRate - 0.012;
        // The first peak wins for 70 ms, even over a stronger one that follows. This also removes
        // the second of two equal neighbouring peaks.
        if (! times.empty() && t < times.back() + 0.07)
            continue;
        times.push_back (t);
        // An onset beyond the last pitch frame stays in the returned times but marks nothing.
        const long long frame = (long long) std::floor (t / kPitchHopS);
        if (frame >= 0 && frame < frames)
            mark[(size_t) frame] = 1;
    }
    return times;
}

/** A note's first voiced frame has a window that opens before the sound does, so a note
    heard to start inside that window starts at its onset instead. Slides keep their start:
    they begin where the glide leaves the note before, with no attack of their own. */
void startNotesAtOnsets (std::vector<Note>& notes, const std::vector<double>& onsetTimes)
{
    constexpr double window = kWindow / kPitchRate;
    for (Note& note : notes)
    {
        if (note.slide)
            continue;
        // Needs the times in ascending order. The window is 46 ms: a note at 1.000 s moves to an
        // onset at 1.030 but not to one at 1.050. Staying below t1 keeps the note's length
        // positive.
        const auto it = std::lower_bound (onsetTimes.begin(), onsetTimes.end(), note.t0);
        if (it != onsetTimes.end() && *it < note.t0 + window && *it < note.t1)
            note.t0 = *it;
    }
}

/** The note open while frames are being cut into notes. */
struct NoteSegment
{
    int start = 0;
    bool slide = false;
    double trans = 0.0;
    bool settling = false;  // opened by a re-articulation and may still settle
    // These pitches serve only as the reference for new frames; finish() reads the pitch track
    // again for the note's final value.
    std::vector<double> values;
};

/** Cuts the voiced pitch frames into notes. */
class Segmenter
{
public:
    // The tracks are held by reference and must outlive the object. run() moves the notes out, so
    // use each Segmenter once.
    Segmenter (const std::vector<float>& midiTrack, const std::vector<uint8_t>& voicedTrack,
               const std::vector<float>& levelTrack, const std::vector<uint8_t>& onsetMark)
        : midi (midiTrack), voiced (voicedTrack), level (levelTrack), onset (onsetMark),
          F ((int) midiTrack.size())
    {
    }

    std::vector<Note> run()
    {
        for (int i = 0; i < F; ++i)
        {
            if (voiced[(size_t) i])
                voicedFrame (i);
            else if (open)
            {
                // One unvoiced frame is bridged and a second in a row ends the note at its last
                // voiced frame: voiced up to 40 and silent at 41 and 42 calls finish (40).
                if (! gap)
                    gap = true;
                else
                {
                    finish (i - 2);
                    p = -1;
                    gap = false;
                }
            }
        }
        if (open)
            finish (F - 1);
        return std::move (notes);
    }

private:
    // NaN for unvoiced or outside frames makes comparisons false, so a new pitch isn't accepted as
    // steady across a gap.
    double at (int i) const { return i >= 0 && i < F ? (double) midi[(size_t) i] : std::nan (""); }

    void openSegment (int start, bool settling, std::vector<double> values, bool slide = false, double trans = 0.0)
    {
        open = NoteSegment { start, slide, trans, settling, std::move (values) };
        p = -1;
    }

    void voicedFrame (int i)
    {
        const double v = midi[(size_t) i];
        if (! open)
        {
            openSegment (i, false, { v });
            if (! notes.empty())
                tryLegatoSlide (i, v);
        }
        else if (i - open->start > 4 && (onset[(size_t) i] || (i > 2 && level[(size_t) i] - level[(size_t) i - 3] > 7.0f)))
        {
            // An onset mark, or a rise of more than 7 dB over three frames, splits the note even
            // at the same pitch. Requiring more than four frames since the start keeps one attack
            // from splitting twice. finish() must come first, because openSegment replaces the
            // open segment.
            finish (i - 1);
            openSegment (i, true, { v });
        }
        else
        {
            const auto& vals = open->values;
            std::vector<double> recent (vals.end() - (long) std::min<size_t> (8, vals.size()), vals.end());
            const double ref = medianInPlace (recent);
            if (std::abs (v - ref) <= 0.6)
            {
                open->values.push_back (v);
                p = -1;
            }
            else
            {
                // p remembers where the pitch first left the reference. Straying frames aren't
                // stored, so the reference stays on the old pitch, and a return to it clears p as
                // a brief wobble.
                if (p < 0)
                    p = i;
                if (i - p > 5 && std::abs (v - at (i - 1)) < 0.15 && std::abs (at (i - 1) - at (i - 2)) < 0.15)
                {
                    std::vector<double> held { at (i - 2), at (i - 1), v };
                    if (! open->settling || p - open->start > 7)
                    {
                        // q is the first frame close to the new pitch, and p to q is the glide.
                        // Leaving 40 at frame 100 through 41, 42, 43 and 44.8 to settle on 45
                        // gives q = 103 and trans = 0.030 s, just enough for a slide; two frames
                        // would not be.
                        int q = i;
                        for (int k = p; k < i; ++k)
                            if (! (std::abs (at (k) - v) >= 0.35))
                            {
                                q = k;
                                break;
                            }
                        const double trans = (q - p) * kPitchHopS;
                        const int from = p;
                        finish (from - 1);
                        openSegment (from, false, std::move (held), trans >= 0.028, trans);
                    }
                    else
                    {
                        // Shortly after a re-articulation a pitch change is taken as the attack
                        // settling, so the note keeps its start and only its reference changes.
                        // This is allowed once per segment.
                        open->values = std::move (held);
                        open->settling = false;
                        p = -1;
                    }
                }
            }
        }
        gap = false;
    }

    /** A note that starts within a few frames of the last one's end, with no dip in
        level between them, glides in from it. */
    void tryLegatoSlide (int i, double v)
    {
        Note& last = notes.back();
        // t1 was stored as a whole number of frames, so rounding recovers the first frame after
        // the last note. This runs after openSegment, since it sets fields of the open segment.
        const int e = (int) std::lround (last.t1 / kPitchHopS);
        if (! (e > 0 && e <= F && i - e >= 0 && i - e <= 5))
            return;
        const float base = level[(size_t) e - 1];
        for (int k = e; k < i; ++k)
            if (level[(size_t) k] < base - 3.5f)
                return;
        // A rise of 2.5 dB or more just after the start means a fresh attack, and a pitch within
        // 0.6 semitones means no glide.
        if (! (level[(size_t) std::min (i + 2, F - 1)] - base < 2.5f) || ! (std::abs (v - last.mf) > 0.6))
            return;
        open->slide = true;
        open->trans = (i - e + 1) * kPitchHopS;
        // The earlier note is stretched to meet this one. With e = 50 and i = 53 its end moves
        // from 0.499 to 0.529 s and trans becomes 0.040 s.
        last.t1 = i * kPitchHopS;
    }

    void finish (int end)
    {
        const NoteSegment seg = std::move (*open);
        open.reset();
        std::vector<double> vals;
        // The first two frames are left out because the pitch is still forming there; a note with
        // fewer than two voiced frames after them falls back to its whole span.
        for (int k = seg.start + 2; k <= end; ++k)
            if (voiced[(size_t) k])
                vals.push_back (midi[(size_t) k]);
        if (vals.size() < 2)
        {
            vals.clear();
            for (int k = seg.start; k <= end; ++k)
                if (voiced[(size_t) k])
                    vals.push_back (midi[(size_t) k]);
        }
        const double mf = medianInPlace (vals);
        // Five frames last 0.0499 s and four 0.0399 s, so anything under five is dropped. A later
        // note may then follow a gap, which is why callers can't assume adjacent notes touch.
        if ((end + 1 - seg.start) * kPitchHopS < 0.045 || ! std::isfinite (mf))
            return;
        float db = -120.0f;
        for (int k = seg.start; k <= end; ++k)
            db = std::max (db, level[(size_t) k]);
        Note note;
        note.t0 = seg.start * kPitchHopS;
        note.t1 = (end + 1) * kPitchHopS;
        note.mf = (float) mf;
        note.m = (int) std::lround (note.mf);
        note.db = db;
        note.slide = seg.slide;
        note.trans = seg.trans;
        notes.push_back (note);
    }

    const std::vector<float>& midi;
    const std::vector<uint8_t>& voiced;
    const std::vector<float>& level;
    const std::vector<uint8_t>& onset;
    const int F;
    std::optional<NoteSegment> open;
    int p = -1;
    bool gap = false;
    std::vector<Note> notes;
};
} // namespace

AnalysisResult analyzeBass (const float* samples, int n, double sampleRate,
                            std::atomic<float>* progress, const std::atomic<bool>* cancel)
{
    AnalysisResult r;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (samples == nullptr || n <= 0 || ! (sampleRate >= 8000.0))
    {
        setProgress (progress, 1.0f);
        return r;
    }
    r.dur = n / sampleRate;
    r.hopS = kPitchHopS;

    // A NaN or an infinity in a damaged file would stay in every filter below: it counts as silence.
    std::vector<float> clean;
    if (! std::all_of (samples, samples + n, [] (float v) { return std::isfinite (v); }))
    {
        clean.assign (samples, samples + n);
        for (auto& v : clean)
            if (! std::isfinite (v))
                v = 0.0f;
        // samples points into clean from here on, so clean has to live until the function ends.
        samples = clean.data();
    }
    r.peaks = makePeaks (samples, n);

    std::vector<float> x (samples, samples + n);
    lowPassTwice (x, sampleRate);
    x = resampleToPitchRate (x, sampleRate);
    const int N = (int) x.size();
    // At least one hop beyond the span is needed for a frame. With N = 2000 there are 10 frames;
    // the last starts at 990 and reads up to 1840.
    const int F = N >= kFrameSpan + kPitchHop ? (N - kFrameSpan) / kPitchHop : 0;

    PitchFrames pf;
    pf.f0.assign ((size_t) F, 0.0f);
    pf.aper.assign ((size_t) F, 1.0f);
    pf.level.assign ((size_t) F, -120.0f);
    for (int a = 0; a < F; ++a)
    {
        if (a % 200 == 0)
        {
            setProgress (progress, (float) (a * 0.85 / F));
            // Checked about every two seconds of audio. The result returned here is partial, with
            // peaks and duration but no notes.
            if (cancelled (cancel))
                return r;
        }
        const float* w = x.data() + (size_t) a * kPitchHop;
        double sq = 0.0;
        for (int j = 0; j < kWindow; ++j)
            sq += (double) w[j] * w[j];
        const double rms = std::sqrt (sq / kWindow);
        pf.level[(size_t) a] = (float) (20.0 * std::log10 (rms + 1e-9));
        // Below -80 dB the costly pitch search is skipped; f0 stays 0 and the aperiodicity 1,
        // which makes the frame unvoiced.
        if (rms < 1e-4)
            continue;
        double f0 = 0.0, aper = 1.0;
        yinFrame (w, f0, aper);
        pf.f0[(size_t) a] = (float) f0;
        pf.aper[(size_t) a] = (float) aper;
    }

    float levelMax = -120.0f;
    for (float l : pf.level)
        levelMax = std::max (levelMax, l);
    // Voicing is relative to the stem: with a loudest frame at -12 dB, frames must exceed -48 dB.
    const float floorDb = F > 0 ? levelMax - 36.0f : -156.0f;
    std::vector<uint8_t> voiced ((size_t) F, 0);
    std::vector<double> rawMidi ((size_t) F, std::nan (""));
    for (int a = 0; a < F; ++a)
    {
        const float f0 = pf.f0[(size_t) a];
        voiced[(size_t) a] = pf.aper[(size_t) a] < 0.3f && pf.level[(size_t) a] > floorDb && f0 > 28.0f && f0 < 450.0f;
        if (voiced[(size_t) a])
            rawMidi[(size_t) a] = 12.0 * std::log2 (f0 / 440.0) + 69.0;
    }
    std::vector<float> midi ((size_t) F, std::nanf (""));
    std::vector<double> window;
    for (int a = 0; a < F; ++a)
    {
        if (! voiced[(size_t) a])
            continue;
        window.clear();
        for (int k = std::max (0, a - 2); k <= std::min (F - 1, a + 2); ++k)
            if (voiced[(size_t) k])
                window.push_back (rawMidi[(size_t) k]);
        // The median reads the raw pitches, not ones already smoothed, and removes lone octave
        // jumps: 33, 33, 45, 33, 33 gives 33.
        midi[(size_t) a] = (float) medianInPlace (window);
    }

    std::vector<uint8_t> onsetMark ((size_t) F, 0);
    const std::vector<double> onsetTimes = findOnsets (samples, n, sampleRate, F, onsetMark);
    r.onsets = (int) onsetTimes.size();
    setProgress (progress, 0.9f);

    r.notes = Segmenter (midi, voiced, pf.level, onsetMark).run();
    for (size_t k = 0; k < r.notes.size(); ++k)
    {
        // A slide needs a note to come from. Three empty frames (0.0299 s) still pass and four
        // don't. This runs before the starts are moved, which would widen the gaps and which skips
        // notes still marked as slides.
        Note& note = r.notes[k];
        if (k == 0)
            note.slide = false;
        else if (note.t0 - r.notes[k - 1].t1 >= 0.03)
            note.slide = false;
    }
    startNotesAtOnsets (r.notes, onsetTimes);

    // On false, progress is left short of 1.
    if (! addStatistics (r, FrameTracks { pf.level, midi, voiced, kPitchHopS }, x, samples, n, sampleRate, cancel))
        return r;
    setProgress (progress, 1.0f);
    return r;
}
} // namespace vt
