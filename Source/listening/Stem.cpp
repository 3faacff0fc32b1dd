/*
 * Turns note data into something playable, in three independent parts. Analysed notes become a
 * time-ordered list of on and off events in which slides are joined, harmonic weights are scaled
 * into a tone shape, and a fixed 32-note bass line is rendered to samples. The rendering runs note
 * by note with one running phase, adds overlapping tails together and normalises at the end.
 */
#include "listening/Stem.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
constexpr double kSlideGap = 0.05; // seconds: a slide closer than this joins its notes
constexpr double kTwoPi = 6.283185307179586476925286766559;
} // namespace

std::vector<SeqEvent> resynthesisEvents (const AnalysisResult& r)
{
    float maxDb = -120.0f;
    for (const auto& n : r.notes)
        maxDb = std::max (maxDb, n.db);

    std::vector<SeqEvent> events;
    events.reserve (r.notes.size() * 2);
    const size_t count = r.notes.size();
    for (size_t i = 0; i < count; ++i)
    {
        const Note& n = r.notes[i];
        SeqEvent on;
        on.time = n.t0;
        on.on = true;
        on.note = n.m;
        // Loudness is relative to the loudest note, which gets 0.6; a note 6 dB below gets 0.45,
        // and from 12 dB down the floor of 0.3 holds.
        on.velocity = std::clamp ((n.db - maxDb) / 40.0f + 0.6f, 0.3f, 1.0f);
        // If the previous note ends at 1.00 s, a slide note at 1.03 s is joined and one at 1.08 s
        // is struck afresh. An overlap gives a negative gap and joins too.
        on.slide = i > 0 && n.slide && n.t0 - r.notes[i - 1].t1 < kSlideGap;
        events.push_back (on);
        // Must mirror the slide test above: the off is left out exactly when the next note slides
        // in, so the sound is held across the join.
        const bool joinsNext = i + 1 < count && r.notes[i + 1].slide && r.notes[i + 1].t0 - n.t1 < kSlideGap;
        if (! joinsNext)
        {
            SeqEvent off;
            off.time = n.t1;
            events.push_back (off);
        }
    }
    std::stable_sort (events.begin(), events.end(), [] (const SeqEvent& a, const SeqEvent& b) {
        if (a.time != b.time)
            return a.time < b.time;
        // At equal times the off comes first, or it would follow the on of a note that starts just
        // as the last one ends.
        return ! a.on && b.on;
    });
    return events;
}

// Entry k goes to out[k + 1] and out[0] stays 0. [2, 1, -3] gives 1, 0.5, 0; without a finite
// positive value the shape is all zero and the result is false.
bool pageShapeWeights (const std::vector<double>& values, ToneShape& out)
{
    out.fill (0.0f);
    const size_t n = std::min<size_t> (32, values.size());
    double peak = 0.0;
    for (size_t k = 0; k < n; ++k)
        if (std::isfinite (values[k]))
            peak = std::max (peak, values[k]);
    if (! (peak > 0.0))
        return false;
    // Scaled by the largest first, so [2, 1] keeps its ratio instead of clamping to [1, 1].
    for (size_t k = 0; k < n; ++k)
    {
        const double v = values[k];
        out[k + 1] = std::isfinite (v) && v > 0.0 ? (float) std::clamp (v / peak, 0.0, 1.0) : 0.0f;
    }
    return true;
}

// clang-format off
const std::array<DemoNote, 32> demoNotes { {
    { 0, 3, 40, false, false }, { 3, 1, 40, false, false }, { 4, 2, 52, false, false }, { 6, 2, 40, false, false },
    { 8, 3, 43, false, false }, { 11, 1, 45, true, false }, { 12, 2, 47, false, false }, { 14, 2, 50, false, false },
    { 16, 3, 40, false, false }, { 19, 1, 28, false, false }, { 20, 2, 40, false, false }, { 22, 2, 43, false, false },
    { 24, 3, 42, false, false }, { 27, 1, 40, true, false }, { 28, 4, 38, false, false }, { 32, 3, 36, false, false },
    { 35, 1, 36, false, false }, { 36, 2, 48, false, false }, { 38, 2, 36, false, false }, { 40, 3, 38, false, false },
    { 43, 1, 40, true, false }, { 44, 2, 43, false, false }, { 46, 2, 45, false, false }, { 48, 3, 47, false, false },
    { 51, 1, 47, false, false }, { 52, 2, 45, false, false }, { 54, 2, 43, true, false }, { 56, 3, 42, false, false },
    { 59, 1, 40, false, false }, { 60, 1, 40, false, true }, { 61, 1, 40, false, true }, { 62, 2, 40, false, true },
} };
// clang-format on

std::vector<float> synthesiseDemo (const std::function<double()>& nextRandom)
{
    // A sixteenth of 0.15 s means 100 bpm, so the table's 64 sixteenths last 9.6 s.
    constexpr double sixteenth = 0.15;
    constexpr double sr = kDemoRate;
    std::vector<float> out ((size_t) kDemoSamples, 0.0f);
    // Kept across notes so that a slide continues the wave without a jump.
    double phase = 0.0;
    int prevPitch = 40;
    auto hz = [] (double m) { return 440.0 * std::pow (2.0, (m - 69.0) / 12.0); };

    for (size_t row = 0; row < demoNotes.size(); ++row)
    {
        const DemoNote& d = demoNotes[row];
        const DemoNote* next = row + 1 < demoNotes.size() ? &demoNotes[row + 1] : nullptr;
        const bool slidesOut = next != nullptr && next->slide && next->start == d.start + d.len;
        const bool legatoOut = next != nullptr && next->legato && next->start == d.start + d.len;
        // A plain note sounds for 84% of its length, while one that leads into a slide or legato
        // note fills it completely.
        const double lengthFactor = slidesOut || legatoOut ? 1.0 : 0.84;
        const double tail = slidesOut ? 0.0 : legatoOut ? 0.004 : 0.035;
        // Not zero even for a slide, because rounding can put a sample just past L and the gate
        // divides by this.
        const double fade = slidesOut ? 0.0001 : legatoOut ? 0.004 : 0.035;

        const double t0 = d.start * sixteenth;
        const double L = d.len * sixteenth * lengthFactor;
        const long first = std::lround (t0 * sr);
        // The cap keeps the last note's tail inside the buffer.
        const long last = std::min<long> (std::lround ((t0 + L + tail) * sr), kDemoSamples);
        const double f = hz (d.note), fPrev = hz (prevPitch);

        for (long s = first; s < last; ++s)
        {
            const double u = (double) (s - first) / sr;
            double freq, w, B;
            if (d.slide)
            {
                // Glides for 60 ms in equal pitch steps: from note 43 to 45 it passes 44 after 30
                // ms.
                freq = fPrev * std::pow (f / fPrev, std::min (u / 0.06, 1.0));
                // A slide has no attack and starts as if 0.2 s into the brightness decay, at about
                // 0.24 instead of 1.
                w = 0.58;
                B = std::exp (-(u + 0.2) / 0.14);
            }
            else
            {
                freq = f;
                // Rises to full level in 4 ms, then sinks towards 0.55.
                w = u < 0.004 ? u / 0.004 : 0.55 + 0.45 * std::exp (-(u - 0.004) / 0.11);
                B = std::exp (-u / 0.14);
            }
            phase += kTwoPi * freq / sr;
            // Folding by whole turns keeps the phase precise without changing the sine.
            if (phase > 1.0e6)
                phase = std::fmod (phase, kTwoPi);
            const double gate = u > L ? w * std::max (0.0, 1.0 - (u - L) / fade) : w;
            // Partial h weighs (1.1 odd, 1.0 even) / h x exp(-(h - 1) spread); the sines and the
            // decay come from recurrences, so a sample costs a few calls instead of fifty.
            const double decay = std::exp (-(0.07 + 0.13 * (1.0 - B)));
            const double s1 = std::sin (phase), twoCos = 2.0 * std::cos (phase);
            double sinPrev = 0.0, sinH = s1, fall = 1.0, sum = 0.0;
            for (int h = 1; h <= 24 && h * freq <= 16000.0; ++h)
            {
                sum += ((h % 2 == 1) ? 1.1 : 1.0) / h * fall * sinH;
                // Uses sin((h + 1)p) = 2 cos(p) sin(hp) - sin((h - 1)p), starting from sin(0) = 0.
                const double next = twoCos * sinH - sinPrev;
                sinPrev = sinH;
                sinH = next;
                fall *= decay;
            }
            double click = 0.0;
            // A struck note gets 12 ms of fading noise; nextRandom is called once per such sample,
            // so the same random sequence gives the same demo.
            if (! d.slide && u < 0.012)
                click = (1.0 - u / 0.012) * 0.06 * (2.0 * nextRandom() - 1.0);
            // Added, not assigned: a plain one-sixteenth note lasts 0.126 s plus a 0.035 s tail
            // and reaches 11 ms into the next.
            out[(size_t) s] += (float) (gate * (sum + click) * 0.5);
        }
        prevPitch = d.note;
    }

    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    // The loudest sample ends up at 0.8; silence is left alone to avoid dividing by zero.
    if (peak > 0.0f)
    {
        const float g = 0.8f / peak;
        for (auto& v : out)
            v *= g;
    }
    return out;
}
} // namespace vt
