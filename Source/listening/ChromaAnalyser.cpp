/*
 * Turns windows of audio into decaying pitch-class tables, indexed by place in the looped line and
 * in a 32-bar song span. analyseNext takes a job from the queue, and analyseFrame locates its
 * rows, ages them, measures 60 pitches and adds the cleaned chroma. Alongside each line row a
 * PassRecord holds the share of the current pass, so that a changed harmony can replace the old
 * average at once. Sums and weights decay together, and view divides one by the other to get
 * averages.
 */
#include "listening/ChromaAnalyser.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
// Applied once per frame that hits a row. The weight of a row therefore levels off at 1 / (1 -
// 0.995) = 200 frames, and a contribution is halved after about 138 further hits.
constexpr float kDecay = 0.995f;

// These helpers load and store separately instead of using an atomic read-modify-write, which is
// correct only while a single thread writes the tables.
void scale (std::atomic<float>& v, float k) { v.store (v.load (std::memory_order_relaxed) * k, std::memory_order_relaxed); }
void add (std::atomic<float>& v, float x) { v.store (v.load (std::memory_order_relaxed) + x, std::memory_order_relaxed); }
void decayAdd (std::atomic<float>& v, float x) { v.store (kDecay * v.load (std::memory_order_relaxed) + x, std::memory_order_relaxed); }

template <typename T, size_t N>
void zeroAll (std::array<std::atomic<T>, N>& a)
{
    for (auto& v : a)
        v.store (T {}, std::memory_order_relaxed);
}

template <size_t N>
void zeroRows (std::array<ChromaAnalyser::Row, N>& rows)
{
    for (auto& r : rows)
        zeroAll (r);
}

/** The mean square of x[0 .. n) is below 1e-7. Four running sums (one serial sum waits on
    every add); when the result lies within their rounding of the threshold, the decision
    is the serial sum's, so it never differs from summing in order. */
bool silent (const float* x, int n) noexcept
{
    double e[4] = {};
    int j = 0;
    for (; j + 3 < n; j += 4)
        for (int k = 0; k < 4; ++k)
            e[k] += (double) x[j + k] * x[j + k];
    for (; j < n; ++j)
        e[0] += (double) x[j] * x[j];
    const double energy = (e[0] + e[1]) + (e[2] + e[3]);
    // Every term is positive: either order's error stays within n ulps of the sum.
    const double slack = 4.0 * n * 1.2e-16 * energy + 1e-300;
    if (std::abs (energy - 1e-7 * n) > slack)
        return energy / n < 1e-7;
    double serial = 0.0;
    for (int i = 0; i < n; ++i)
        serial += (double) x[i] * x[i];
    return serial / n < 1e-7;
}

float maxOf (const std::array<float, 12>& v)
{
    float m = 0.0f;
    for (float x : v)
        m = std::max (m, x);
    return m;
}

/** A strong pitch class of the earlier passes has become weak. */
bool strongBecameWeak (const std::array<float, 12>& now, const std::array<float, 12>& prev)
{
    // Both sides are judged against their own maximum, so sums over different numbers of frames
    // can be compared. A pitch class at 0.6 of the earlier maximum and 0.2 of the present one
    // counts as gone; the gap between one half and one quarter ignores small shifts.
    const float mn = maxOf (now), mp = maxOf (prev);
    if (! (mn > 0.0f && mp > 0.0f))
        return false;
    for (int pc = 0; pc < 12; ++pc)
        if (prev[(size_t) pc] >= 0.5f * mp && now[(size_t) pc] < 0.25f * mn)
            return true;
    return false;
}
} // namespace

ChromaAnalyser::ChromaAnalyser()
{
    // The atomic arrays have no initialisers in the class, so this gives them their starting
    // values.
    resetTables (true);
}

void ChromaAnalyser::prepare (double sampleRate)
{
    rate = sampleRate;
    sz = ChromaSizes::forRate (sampleRate);
    filters.prepare (sampleRate);
}

// With song false only the tables indexed by line position are cleared; song rows do not depend on
// the line length and survive its change.
void ChromaAnalyser::resetTables (bool song)
{
    zeroRows (slotSum);
    zeroAll (slotTonal);
    zeroAll (slotTotal);
    zeroAll (slotWeight);
    zeroAll (slotFrames);
    zeroRows (beatSum);
    zeroAll (beatWeight);
    if (song)
    {
        zeroRows (songSum);
        zeroAll (songWeight);
        zeroAll (songTonal);
        zeroAll (songTotal);
        zeroAll (songFrames);
    }
    // Records go with the tables, because changed subtracts a record's passSum from its row. The
    // default lastFrame lies so far back that the next frame begins a new pass.
    for (auto& r : beatRecords)
        r = PassRecord {};
    for (auto& r : slotRecords)
        r = PassRecord {};
}

// Runs once per frame for each record. A new pass begins when the row was last hit longer ago than
// its own length plus half a second; otherwise the running pass ages exactly as its table row
// does. At 48 kHz and 120 BPM a sixteenth is 2.93 hops, so a beat needs a gap above 23.4 frames.
// Time is counted in analysed frames, so a pause in the jobs does not end a pass.
void ChromaAnalyser::beginPass (PassRecord& rec, double limit16, double hop16, float rowWeight) const
{
    const double hopsPer16th = hop16 <= 0.0 ? 1.0 : 1.0 / hop16;
    const double halfSecond = rate * 0.5 / sz.H;
    if (frameCounter - rec.lastFrame > limit16 * hopsPer16th + halfSecond)
    {
        // The weight already includes this frame: 1 means the row was empty, 1.995 that one
        // earlier frame exists. Without older material there is nothing to forget.
        rec.armed = rowWeight > 1.5f;
        rec.prevPassFrames = rec.passFrames;
        rec.prevOnsetSum = rec.onsetSum;
        rec.onsetSum.fill (0.0f);
        rec.passSum.fill (0.0f);
        rec.passFrames = 0;
        rec.passTonal = rec.passTotal = rec.passWeight = 0.0f;
    }
    else
    {
        for (float& v : rec.passSum)
            v *= kDecay;
        rec.passTonal *= kDecay;
        rec.passTotal *= kDecay;
    }
    rec.passWeight = kDecay * rec.passWeight + 1.0f;
    rec.lastFrame = frameCounter;
}

// Tests twice per pass. The third sounding frame compares the onset with the previous pass's
// onset, for a quick answer; one frame before the previous pass's length, at the earliest on frame
// 4, the whole pass is compared with everything older. If the last pass had 12 frames, that is
// frame 11.
bool ChromaAnalyser::changed (PassRecord& beat, int b) const
{
    if (! beat.armed)
        return false;
    if (beat.passFrames == 3 && beat.prevPassFrames >= 3)
        return strongBecameWeak (beat.onsetSum, beat.prevOnsetSum);
    if (beat.passFrames == std::max (beat.prevPassFrames, 5) - 1)
    {
        std::array<float, 12> prev {};
        // Row and passSum have decayed alike, so the difference is what earlier passes left
        // behind.
        for (int pc = 0; pc < 12; ++pc)
            prev[(size_t) pc] = beatSum[(size_t) b][(size_t) pc].load (std::memory_order_relaxed) - beat.passSum[(size_t) pc];
        return strongBecameWeak (beat.passSum, prev);
    }
    return false;
}

void ChromaAnalyser::analyseFrame (const ChromaJob& job)
{
    if ((int) job.samples.size() < sz.L || sz.L <= 0)
        return;
    if (job.resetCount != lastResetCount.load() || job.lineSteps != lastLineLength.load())
    {
        // The old reset count must still be in place here, as it decides whether the song tables
        // go too. Storing it first would keep them through a requested reset.
        resetTables (job.resetCount != lastResetCount.load());
        lastResetCount.store (job.resetCount);
        lastLineLength.store (job.lineSteps);
    }
    if (job.lineSteps <= 0)
        return;

    const double d = job.pos - job.lineOffset;
    // fmod takes the sign of d, so positions before the line start are moved up: -2 in a 16-step
    // line becomes 14, which is half bar 1 and beat 3.
    double q = std::fmod (d, (double) job.lineSteps);
    if (q < 0.0)
        q += job.lineSteps;
    // Steps from 512 on share the last row.
    const int o = std::clamp ((int) (q * 0.125), 0, kSlotRows - 1);
    const int b = std::clamp ((int) (q * 0.25), 0, kBeatRows - 1);
    // Song position wraps at 512 sixteenths whatever the line length: 530 becomes 18, row 2.
    double r = d - 512.0 * std::trunc (d / 512.0);
    if (r < 0.0)
        r += 512.0;
    const int s = std::clamp ((int) (r * 0.125), 0, kSongRows - 1);

    auto& slotRow = slotSum[(size_t) o];
    auto& beatRow = beatSum[(size_t) b];
    slotFrames[(size_t) o].fetch_add (1, std::memory_order_relaxed);
    chromaGen.fetch_add (1);
    // Line rows age and gain weight before the silence test, so silent frames pull their averages
    // down. Song rows are touched only after it, and silence leaves them alone.
    decayAdd (slotWeight[(size_t) o], 1.0f);
    for (auto& v : slotRow)
        scale (v, kDecay);
    scale (slotTonal[(size_t) o], kDecay);
    scale (slotTotal[(size_t) o], kDecay);
    decayAdd (beatWeight[(size_t) b], 1.0f);
    for (auto& v : beatRow)
        scale (v, kDecay);
    frameCounter += 1.0;

    PassRecord& beat = beatRecords[(size_t) b];
    PassRecord& half = slotRecords[(size_t) o];
    // Must follow the weight updates and the frame count above, since beginPass reads both.
    beginPass (beat, 4.0, job.hop16, beatWeight[(size_t) b].load (std::memory_order_relaxed));
    beginPass (half, 8.0, job.hop16, slotWeight[(size_t) o].load (std::memory_order_relaxed));

    if (silent (job.samples.data(), sz.L))
        return;

    std::array<float, kPitches> mag {};
    filters.compute (job.samples.data(), mag);
    float S = 0.0f;
    for (float m : mag)
        S += m;
    // Written as a negation so that a NaN sum also stops here, before it can enter the tables.
    if (! (S > 0.0f))
        return;

    // Take the third and fifth harmonics of lower notes out of the pitches they land on.
    for (int p = 0; p < kPitches; ++p)
    {
        // The third harmonic lies 19 semitones up and the fifth 28; the limits 40 and 31 make the
        // last target index 59. At most 60 % is removed, so a note really played there stays
        // visible: with 1 below and 0.5 above, 0.3 is taken and 0.2 remains.
        if (p <= 40)
            mag[(size_t) p + 19] -= std::min (0.6f * mag[(size_t) p + 19], 0.45f * mag[(size_t) p]);
        if (p <= 31)
            mag[(size_t) p + 28] -= std::min (0.6f * mag[(size_t) p + 28], 0.25f * mag[(size_t) p]);
    }

    std::array<float, 12> e {}, c {};
    float T = 0.0f;
    for (int k = 0; k < 5; ++k)
    {
        std::array<float, 12> oct;
        std::copy (mag.begin() + 12 * k, mag.begin() + 12 * k + 12, oct.begin());
        std::array<float, 12> sorted = oct;
        // The seventh smallest of twelve serves as the noise floor of this octave. With a floor of
        // 0.1 a pitch at 0.5 keeps 0.3 and one at 0.15 drops to 0, so broadband sound adds little.
        std::nth_element (sorted.begin(), sorted.begin() + 6, sorted.end());
        const float floor = sorted[6];
        for (int pc = 0; pc < 12; ++pc)
        {
            const float v = std::max (oct[(size_t) pc] - 2.0f * floor, 0.0f);
            e[(size_t) pc] += v;
            T += v;
        }
    }
    // The root narrows the range, so one loud note does not hide the rest of a chord: energies of
    // 4 and 1 count as 2 and 1.
    for (int pc = 0; pc < 12; ++pc)
        c[(size_t) pc] = std::sqrt (e[(size_t) pc]);

    for (int pc = 0; pc < 12; ++pc)
    {
        // The line rows were scaled earlier in this frame and only need adding; the song rows
        // decay here.
        add (slotRow[(size_t) pc], c[(size_t) pc]);
        add (beatRow[(size_t) pc], c[(size_t) pc]);
        decayAdd (songSum[(size_t) s][(size_t) pc], c[(size_t) pc]);
    }
    add (slotTonal[(size_t) o], T);
    add (slotTotal[(size_t) o], S);
    songFrames[(size_t) s].fetch_add (1, std::memory_order_relaxed);
    decayAdd (songWeight[(size_t) s], 1.0f);
    decayAdd (songTonal[(size_t) s], T);
    decayAdd (songTotal[(size_t) s], S);

    for (PassRecord* rec : { &beat, &half })
    {
        for (int pc = 0; pc < 12; ++pc)
        {
            rec->passSum[(size_t) pc] += c[(size_t) pc];
            // Counts sounding frames only, because silent ones returned earlier.
            if (rec->passFrames < 3)
                rec->onsetSum[(size_t) pc] += c[(size_t) pc];
        }
        rec->passFrames += 1;
    }
    half.passTonal += T;
    half.passTotal += S;

    // The row becomes this pass alone, and its weight is replaced with it so the average stays
    // right. Disarming limits this to once per pass. The half bar around the beat follows if it is
    // still armed.
    if (changed (beat, b))
    {
        for (int pc = 0; pc < 12; ++pc)
            beatRow[(size_t) pc].store (beat.passSum[(size_t) pc], std::memory_order_relaxed);
        beatWeight[(size_t) b].store (beat.passWeight, std::memory_order_relaxed);
        beat.armed = false;
        if (half.armed)
        {
            for (int pc = 0; pc < 12; ++pc)
                slotRow[(size_t) pc].store (half.passSum[(size_t) pc], std::memory_order_relaxed);
            slotWeight[(size_t) o].store (half.passWeight, std::memory_order_relaxed);
            slotTonal[(size_t) o].store (half.passTonal, std::memory_order_relaxed);
            slotTotal[(size_t) o].store (half.passTotal, std::memory_order_relaxed);
            half.armed = false;
        }
    }
}

bool ChromaAnalyser::analyseNext (ChromaJobQueue& queue)
{
    ChromaJob* job = queue.readSlot();
    if (job == nullptr)
        return false;
    // The job lives in the queue's own slot, so it is released only after the analysis has
    // finished reading it.
    analyseFrame (*job);
    queue.release();
    return true;
}

int ChromaAnalyser::drain (ChromaJobQueue& queue, const std::atomic<bool>* stop)
{
    int done = 0;
    // stop is read between jobs; one already begun runs to its end.
    while ((stop == nullptr || ! stop->load()) && analyseNext (queue))
        ++done;
    return done;
}

ChromaAnalyser::View ChromaAnalyser::view() const
{
    View v;
    const int len = lastLineLength.load();
    v.slots = std::clamp (len / 8, 0, kSlotRows);
    v.beatSlots = std::clamp (len / 4, 0, kBeatRows);
    auto ratio = [] (float num, float den) { return den > 0.0f ? num / den : 0.0f; };
    for (int i = 0; i < v.slots; ++i)
    {
        // Rows not yet hit have weight 0; the floor of 1 makes them read 0 instead of NaN. Chroma
        // is stored flat, twelve values per row.
        const float w = std::max (slotWeight[(size_t) i].load(), 1.0f);
        for (int pc = 0; pc < 12; ++pc)
            v.chroma.push_back (slotSum[(size_t) i][(size_t) pc].load() / w);
        v.tonal.push_back (ratio (slotTonal[(size_t) i].load(), slotTotal[(size_t) i].load()));
        if (slotFrames[(size_t) i].load() > 0)
            ++v.heard;
    }
    for (int i = 0; i < v.beatSlots; ++i)
    {
        const float w = std::max (beatWeight[(size_t) i].load(), 1.0f);
        for (int pc = 0; pc < 12; ++pc)
            v.beats.push_back (beatSum[(size_t) i][(size_t) pc].load() / w);
    }
    for (int i = 0; i < kSongRows; ++i)
    {
        const float w = std::max (songWeight[(size_t) i].load(), 1.0f);
        for (int pc = 0; pc < 12; ++pc)
            v.song.push_back (songSum[(size_t) i][(size_t) pc].load() / w);
        v.songFrames.push_back (songFrames[(size_t) i].load());
        v.songTonal.push_back (ratio (songTonal[(size_t) i].load(), songTotal[(size_t) i].load()));
    }
    return v;
}
} // namespace vt
