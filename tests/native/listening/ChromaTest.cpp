/*
 * Runs synthesized audio through a side-chain detector into the chroma feed, queue and analyser,
 * then checks the tables the analyser builds for half bars, beats and the song. Most cases use
 * ChromaRig, where the driver hands blocks to the feed, the feed queues a job per hop and the
 * analyser drains them on the same thread, so the tables can be read as soon as a run returns.
 * Other cases drive the feed and queue directly to check job contents, dropping and silent runs.
 * The analyser keeps its state between runs, so several cases play on in the same rig and look at
 * what changed.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Signals.h"
#include "../Golden.h"
#include "SideChainDriver.h"

using namespace twtest;

namespace
{
/** A side-chain detector feeding a chroma analyser that is drained after every block,
    so no hop is dropped, with a line of `bars` bars installed at offset 0. */
struct ChromaRig
{
    // The feed and the analyser must be prepared for the same rate, because a job's sample count
    // follows from it. The driver keeps a pointer to the feed and both lambdas capture this, so a
    // rig has to stay where it was built and must not be copied or moved.
    explicit ChromaRig (double sampleRate)
    {
        d.sr = sampleRate;
        analyser.prepare (sampleRate);
        feed.prepare (vt::ChromaSizes::forRate (sampleRate), queue);
        d.chroma = &feed;
        // Runs for the driver's blocks, so a changed bar count, line flag or reset counter reaches
        // the feed with the next block and not at once.
        d.chromaContext = [this] (vt::ChromaBlock& b) {
            b.lineInstalled = lineInstalled;
            b.lineBars = bars;
            b.lineOffset = 0.0;
            b.resetCount = analyser.chromaReset.load();
        };
        d.afterBlock = [this] { analyser.drain (queue); };
    }

    SideChainDriver d;
    vt::ChromaJobQueue queue;
    vt::ChromaFeed feed;
    vt::ChromaAnalyser analyser;
    // Tests may change these two between runs; the context lambda reads them afresh when it fills
    // a block.
    int bars = 2;
    bool lineInstalled = true;
};

/** Sine chord tones over [t0, t0 + len). */
void addChord (std::vector<float>& s, double sr, double t0, double len, std::initializer_list<int> notes)
{
    // Notes are added to what s already holds, so chords can overlap, and whatever runs past the
    // end of s is cut off. A start of 1.5 s at 48 kHz lands on sample 72000.
    for (int m : notes)
    {
        const auto tone = render ({ { 0.0, len, steady (m), 0.15, 0.002 } }, len, sr);
        const size_t a = (size_t) std::lround (t0 * sr);
        for (size_t i = 0; i < tone.size() && a + i < s.size(); ++i)
            s[a + i] += tone[i];
    }
}

// The three strongest pitch classes of one 12-value row, as a set, so their ranking among
// themselves is lost. The sort is stable over 0 to 11, so ties go to the lower class: an all-zero
// row gives 0, 1, 2 and can't pass for a C major triad.
std::set<int> topThree (const std::vector<float>& table, int row)
{
    std::vector<int> pcs (12);
    for (int i = 0; i < 12; ++i)
        pcs[(size_t) i] = i;
    std::stable_sort (pcs.begin(), pcs.end(), [&] (int a, int b) {
        return table[(size_t) (row * 12 + a)] > table[(size_t) (row * 12 + b)];
    });
    return { pcs[0], pcs[1], pcs[2] };
}

// Only for failure messages: each value is cut, not rounded, to five characters, such as 0.123.
std::string rowText (const std::vector<float>& table, int row)
{
    std::string s;
    for (int pc = 0; pc < 12; ++pc)
        s += std::to_string (table[(size_t) (row * 12 + pc)]).substr (0, 5) + " ";
    return s;
}
} // namespace

TEST_CASE ("chroma: frame sizes follow the rate with a floor of 1024")
{
    struct Case
    {
        double rate;
        int K;
    };
    // K scales from 4096 at 48 kHz: 44.1 kHz gives 4096 * 44100 / 48000 = 3763.2, so 3763. At 12
    // kHz the scaled size is exactly 1024, and at 11025 Hz it would be about 941, so the floor
    // takes over.
    for (Case c : { Case { 44100.0, 3763 }, Case { 48000.0, 4096 }, Case { 96000.0, 8192 }, Case { 11025.0, 1024 },
                    Case { 12000.0, 1024 } })
    {
        CAPTURE (c.rate);
        const auto s = vt::ChromaSizes::forRate (c.rate);
        CHECK (s.K == c.K);
        CHECK (s.L == 4 * c.K);
        // Integer division: the odd K of 3763 gives a hop of 1881.
        CHECK (s.H == c.K / 2);
    }
}

TEST_CASE ("chroma: a held C major triad gives C, E and G in every row, a beat turned to A minor is relearnt")
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        CAPTURE (sr);
        ChromaRig rig (sr);
        const double pass = 4.0; // two bars at 120 BPM
        std::vector<float> s ((size_t) (8 * pass * sr), 0.0f);
        // Notes 48, 52 and 55 modulo 12 are the classes 0, 4 and 7 expected below. Two bars make
        // four half-bar rows and eight beat rows.
        addChord (s, sr, 0.0, 8 * pass, { 48, 52, 55 });
        rig.d.run (s);

        auto v = rig.analyser.view();
        REQUIRE (v.slots == 4);
        REQUIRE (v.beatSlots == 8);
        CHECK (v.heard == 4);
        for (int row = 0; row < 4; ++row)
        {
            INFO (rowText (v.chroma, row));
            CHECK (topThree (v.chroma, row) == std::set<int> { 0, 4, 7 });
            CHECK (v.tonal[(size_t) row] > 0.3f);
        }
        for (int row = 0; row < 8; ++row)
        {
            INFO (rowText (v.beats, row));
            CHECK (topThree (v.beats, row) == std::set<int> { 0, 4, 7 });
        }

        // The next pass plays A minor on its fourth beat (16ths 12 to 15).
        std::vector<float> next ((size_t) (pass * sr), 0.0f);
        // The beat from 1.5 to 2.0 s is row 3, counted from 0. A minor's 45, 48 and 52 are classes
        // 9, 0 and 4, so it differs from C major only in 9 replacing 7. One pass must be enough to
        // overturn eight passes of C, while beats 1 and 6 keep their triad.
        addChord (next, sr, 0.0, 1.5, { 48, 52, 55 });
        addChord (next, sr, 1.5, 0.5, { 45, 48, 52 });
        addChord (next, sr, 2.0, 2.0, { 48, 52, 55 });
        rig.d.run (next);
        v = rig.analyser.view();
        INFO (rowText (v.beats, 3));
        CHECK (topThree (v.beats, 3) == std::set<int> { 9, 0, 4 });
        CHECK (topThree (v.beats, 1) == std::set<int> { 0, 4, 7 });
        CHECK (topThree (v.beats, 6) == std::set<int> { 0, 4, 7 });
    }
}

TEST_CASE ("chroma: a silent hop counts its frame but adds no chroma")
{
    ChromaRig rig (48000.0);
    rig.d.run (std::vector<float> ((size_t) (2.0 * 48000.0), 0.0f));
    const auto v = rig.analyser.view();
    // Two seconds hold 96000 samples, which is 46 whole hops of 2048. The first job's window
    // centres about 6100 samples before the start, roughly one 16th of 6000 samples, and so wraps
    // round to the last half bar of the line.
    CHECK (rig.analyser.chromaGen.load() > 40);
    CHECK (v.heard == 3); // the first bar's two half bars, and the line's end, where the
                          // first windows centre before the song's start
    CHECK (rig.analyser.slotWeight[0].load() > 1.0f);
    CHECK (rig.analyser.slotFrames[0].load() > 10);
    CHECK (rig.analyser.beatWeight[0].load() > 1.0f);
    for (float c : v.chroma)
        CHECK (c == 0.0f);
    for (float c : v.song)
        CHECK (c == 0.0f);
    CHECK (rig.analyser.songFrames[0].load() == 0); // song slots count only sounding frames
}

TEST_CASE ("chroma: a new line length clears the line tables and keeps the song, a reset clears both")
{
    ChromaRig rig (48000.0);
    std::vector<float> s ((size_t) (4.0 * 48000.0), 0.0f);
    addChord (s, 48000.0, 0.0, 4.0, { 48, 52, 55 });
    rig.d.run (s);
    // Line lengths are counted in 16ths: two bars are 32, four bars are 64.
    CHECK (rig.analyser.lastLineLength.load() == 32);
    CHECK (rig.analyser.slotSum[0][0].load() > 0.0f);
    const float song = rig.analyser.songSum[0][0].load();
    CHECK (song > 0.0f);

    rig.bars = 4;
    // The new length travels with the jobs, so the tables are cleared only once some audio has run
    // after the change.
    rig.d.run (std::vector<float> ((size_t) (0.2 * 48000.0), 0.0f)); // a few silent hops
    CHECK (rig.analyser.lastLineLength.load() == 64);
    auto v = rig.analyser.view();
    CHECK (v.slots == 8);
    CHECK (v.beatSlots == 16);
    // The new frames centre just before the third bar (slot 3); the old line's other
    // rows are gone.
    for (int row = 0; row < 3; ++row)
    {
        CHECK (rig.analyser.slotSum[(size_t) row][0].load() == 0.0f);
        CHECK (rig.analyser.slotFrames[(size_t) row].load() == 0);
        CHECK (rig.analyser.beatWeight[(size_t) row].load() == 0.0f);
    }
    // Compared exactly, since a line change must neither clear nor rescale the song's sums.
    CHECK (rig.analyser.songSum[0][0].load() == song);

    // Raising the counter only asks for a reset. The context lambda copies it into the following
    // blocks, and the analyser records the count it has acted on in lastResetCount, hence the
    // second short run.
    rig.analyser.chromaReset.fetch_add (1);
    rig.d.run (std::vector<float> ((size_t) (0.2 * 48000.0), 0.0f));
    CHECK (rig.analyser.lastResetCount.load() == 1);
    CHECK (rig.analyser.songSum[0][0].load() == 0.0f);
    CHECK (rig.analyser.songFrames[0].load() == 0);
}

TEST_CASE ("chroma: no jobs while the transport is stopped or no line is installed")
{
    for (int which = 0; which < 2; ++which)
    {
        ChromaRig rig (48000.0);
        if (which == 0)
            rig.d.playing = false;
        else
            rig.lineInstalled = false;
        std::vector<float> s ((size_t) (2.0 * 48000.0), 0.0f);
        addChord (s, 48000.0, 0.0, 2.0, { 48, 52, 55 });
        rig.d.run (s);
        // Both counters are needed: zero frames analysed alone could also mean that jobs were made
        // and then dropped.
        CHECK (rig.analyser.chromaGen.load() == 0);
        CHECK (rig.queue.dropped.load() == 0);
    }
}

TEST_CASE ("chroma: a full queue skips hops instead of growing")
{
    vt::ChromaJobQueue queue;
    vt::ChromaFeed feed;
    const auto sizes = vt::ChromaSizes::forRate (48000.0);
    feed.prepare (sizes, queue);
    vt::ChromaBlock b;
    b.playing = true;
    b.ppq = 0.0;
    b.samplesPer16th = 6000.0;
    b.lineInstalled = true;
    b.lineBars = 2;
    feed.beginBlock (b);
    // Nothing reads the queue during the pushes, so it fills up. Ten hops are 20480 samples, and
    // hops count from the very first one, before the ring has held a full window of 16384.
    for (int i = 0; i < sizes.H * 10; ++i)
        feed.push (0.1f, i);
    CHECK (queue.dropped.load() == 3); // ten hops, seven slots
    int jobs = 0;
    while (queue.readSlot() != nullptr)
    {
        ++jobs;
        // The slot has to be released before readSlot can move on to the next job.
        queue.release();
    }
    CHECK (jobs == 7);
}

TEST_CASE ("chroma: a job holds the ring oldest first, centred on its window's position")
{
    vt::ChromaJobQueue queue;
    vt::ChromaFeed feed;
    vt::ChromaSizes sizes;
    sizes.K = 8;
    sizes.L = 32;
    sizes.H = 4;
    feed.prepare (sizes, queue);
    vt::ChromaBlock b;
    b.playing = true;
    b.ppq = 2.0;
    b.samplesPer16th = 10.0;
    b.lineInstalled = false; // fill the ring first
    b.lineBars = 1;
    b.lineOffset = 3.0;
    b.resetCount = 5;
    // Nine hops of 4 samples pass without a line: the ring takes the samples but no job is queued.
    // The next hop, with the line installed, is then the only job.
    feed.beginBlock (b);
    for (int i = 0; i < 36; ++i)
        feed.push ((float) i, i);
    REQUIRE (queue.readSlot() == nullptr);
    b.lineInstalled = true;
    feed.beginBlock (b);
    // The index goes on from 36 because it is the sample's offset from the block's ppq, which has
    // not moved. After 40 samples the 32-sample ring holds 8 to 39.
    for (int i = 36; i < 40; ++i)
        feed.push ((float) i, i);
    const vt::ChromaJob* last = queue.readSlot();
    REQUIRE (last != nullptr);
    for (int k = 0; k < 32; ++k)
        CHECK (last->samples[(size_t) k] == (float) (8 + k));
    // Positions are in 16ths: ppq 2.0 is 8, and the window's centre lies 16 samples before the
    // newest sample, 39, at 10 samples per 16th, so 8 + 2.3 = 10.3. A hop of 4 samples is 0.4.
    CHECK (last->pos == doctest::Approx (8.0 + (39 - 16) / 10.0));
    CHECK (last->hop16 == doctest::Approx (0.4));
    CHECK (last->lineSteps == 16);
    CHECK (last->lineOffset == 3.0);
    CHECK (last->resetCount == 5);
}

namespace
{
/** Saw chord tones (their overtones land on other pitch classes) over [t0, t0 + len). */
void addSawChord (std::vector<float>& s, double sr, double t0, double len, std::initializer_list<int> notes)
{
    for (int m : notes)
    {
        const auto tone = render ({ { 0.0, len, steady (m), 0.08, 0.002 } }, len, sr, Wave::saw);
        const size_t a = (size_t) std::lround (t0 * sr);
        for (size_t i = 0; i < tone.size() && a + i < s.size(); ++i)
            s[a + i] += tone[i];
    }
}

// Puts the view's tables into one line of text for the golden comparison, so changing a label, the
// order or the rounding changes the text that is compared.
std::string viewText (const vt::ChromaAnalyser::View& v)
{
    std::string s = "slots " + std::to_string (v.slots) + " heard " + std::to_string (v.heard) + " beatSlots " + std::to_string (v.beatSlots);
    const auto list = [&s] (const char* name, const auto& xs) {
        s += std::string (" ") + name + " [";
        for (size_t i = 0; i < xs.size(); ++i)
            s += (i ? "," : "") + std::to_string (xs[i]);
        s += "]";
    };
    list ("chroma", v.chroma);
    list ("tonal", v.tonal);
    list ("beats", v.beats);
    list ("song", v.song);
    list ("songTonal", v.songTonal);
    list ("songFrames", v.songFrames);
    return roundNumbers (s, 4);
}
} // namespace

TEST_CASE ("chroma golden: saw triads over a bass, a half bar that changes on the third pass")
{
    // overtone suppression, the floor subtraction, the weights and the replacement of a
    // half-bar row whose harmony changed all show in the tables
    ChromaRig rig (48000.0);
    const double pass = 4.0, sr = 48000.0;
    std::vector<float> s ((size_t) (3 * pass * sr), 0.0f);
    // In each 4 s pass C fills the first two half-bar rows, F the third and G the fourth. Only
    // that last row changes harmony, on the third pass.
    for (int k = 0; k < 3; ++k)
    {
        const double t = k * pass;
        addSawChord (s, sr, t, 2.0, { 36, 48, 52, 55 });           // C
        addSawChord (s, sr, t + 2.0, 1.0, { 41, 53, 57, 60 });     // F
        if (k < 2)
            addSawChord (s, sr, t + 3.0, 1.0, { 43, 55, 59, 62 }); // G
        else
            addSawChord (s, sr, t + 3.0, 1.0, { 45, 57, 60, 64 }); // A minor on the last pass
    }
    rig.d.run (s);
    checkGolden ("chroma-golden.txt", "saw-triads-c-f-g", viewText (rig.analyser.view()));
}

TEST_CASE ("chroma: a silent run into the feed gives the jobs that as many silent samples one by one give")
{
    // Silence reaches the ring in runs up to each hop's end and the ring's end; the jobs
    // (where they sit and what they hold) must be those of pushing every sample.
    for (double sr : { 48000.0, 44100.0 })
    {
        CAPTURE (sr);
        const auto sz = vt::ChromaSizes::forRate (sr);
        vt::ChromaJobQueue qa, qb;
        vt::ChromaFeed a, b;
        a.prepare (sz, qa);
        b.prepare (sz, qb);
        std::vector<std::string> jobsA, jobsB;
        // Reduces a job to its position and the sum of its samples, and empties the queue after
        // each block. The longest block, 9000 samples, completes at most five hops, so the seven
        // slots never overflow and no job is lost.
        auto take = [] (vt::ChromaJobQueue& q, std::vector<std::string>& into) {
            while (auto* job = q.readSlot())
            {
                double sum = 0.0;
                for (float x : job->samples)
                    sum += x;
                into.push_back (std::to_string (job->pos) + " " + std::to_string (sum));
                q.release();
            }
        };
        double ppq = 0.0;
        // Seven sizes against a quiet pattern of three blocks: over 21 blocks each size comes up
        // both sounding and silent, with runs shorter than a hop and runs spanning several.
        const int sizes[] = { 1000, 37, 4096, 512, 2048, 3, 9000 };
        for (int blk = 0; blk < 60; ++blk)
        {
            const int n = sizes[blk % 7];
            const auto cb = playingLineBlock (ppq, sr, 2);
            a.beginBlock (cb);
            b.beginBlock (cb);
            const bool quiet = blk % 3 != 0;
            for (int i = 0; i < n; ++i)
            {
                // The phase starts 10000 further on for each block, more than the longest block,
                // so no two blocks repeat the same stretch of the sine.
                const float x = quiet ? 0.0f : (float) std::sin (0.01 * (blk * 10000 + i));
                a.push (x, i);
                if (! quiet)
                    b.push (x, i);
            }
            if (quiet)
                b.pushSilence (n);
            take (qa, jobsA);
            take (qb, jobsB);
            // Two quarter notes per second, which is 120 BPM.
            ppq += n / sr * 2.0;
        }
        // Guards the comparison below, which two empty lists would pass.
        CHECK (jobsA.size() > 20);
        CHECK (jobsA == jobsB);
    }
}
