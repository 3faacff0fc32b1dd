// Stem analysis of a 90 s 48 kHz bass stem as a real-time factor, and the side-chain
// detectors' cost per audio block (kick and hit bands with the chroma feed), plus one
// chroma job on the worker.
#include "listening/BassAnalyzer.h"
#include "listening/ChromaAnalyser.h"
#include "listening/SideChainDetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "Runs.h"
#include "playback/CpuPath.h"
#include "playback/Simd.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Wall time of one call on the steady clock, so anything that holds the thread up counts too, even
// in the figures named cpu.
template <typename F>
double seconds (F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

/** A bass line of 8th notes at 100 BPM with a few harmonics, a plucked envelope and
    slides now and then. */
std::vector<float> bassStem (double sr, double len)
{
    std::vector<float> s ((size_t) (sr * len));
    const int line[] = { 28, 28, 40, 31, 33, 35, 38, 40, 43, 40, 38, 35, 33, 31, 30, 28 };
    const double noteLen = 0.3;
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = i / sr;
        const int k = (int) (t / noteLen);
        const double u = t - k * noteLen;
        double m = line[k % 16];
        // Glides in from the previous step over the first 50 ms; adding 15 before the modulo steps
        // back one without a negative index. At k = 3 and u = 0.025 the pitch is halfway from 40
        // to 31, so 35.5.
        if (k % 7 == 3 && u < 0.05)
            m = line[(k + 15) % 16] + (m - line[(k + 15) % 16]) * u / 0.05;
        // The phase is summed sample by sample instead of computed from t, so it stays continuous
        // while a slide changes the frequency.
        phase += kTwoPi * 440.0 * std::pow (2.0, (m - 69.0) / 12.0) / sr;
        // A 3 ms linear attack, an exponential decay and silence from 0.27 s, which leaves a 30 ms
        // gap before each next note.
        const double env = std::min (1.0, u / 0.003) * std::exp (-u / 0.25) * (u < noteLen * 0.9 ? 1.0 : 0.0);
        s[i] = (float) (0.5 * env * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
    }
    return s;
}

/** The reference the chord job is measured against: the job's Goertzel filters at the full
    rate, eight pitches to an AVX2 vector, the 36 lower ones over the long window and the 24
    upper ones over the short one, each bank's vectors side by side in one loop over its
    windowed samples. */
template <int NV>
TW_AVX2_TARGET void referenceBank (const float* in, int n, const float* c, float* out)
{
    using V = vt::simd::Floats8;
    // NV is a compile-time count of at most 8 here, so the unrolled loops vanish. The vectors
    // don't depend on one another, so their steps can overlap within a sample; within one vector
    // each sample must wait for the last.
    V k[NV], s1[NV], s2[NV];
#pragma GCC unroll 8
    for (int i = 0; i < NV; ++i)
    {
        k[i] = vt::simd::load<V> (c + 8 * i);
        s1[i] = s2[i] = V {};
    }
    for (int j = 0; j < n; ++j)
    {
        // Subtracting a zero vector spreads the one sample over all eight lanes.
        const V v = in[j] - V {};
#pragma GCC unroll 8
        for (int i = 0; i < NV; ++i)
        {
            // The Goertzel step: k holds 2 cos w for each pitch, and s1 and s2 are the last two
            // states, so s2 must take the old s1 before s1 is replaced.
            const V t = k[i] * s1[i] - s2[i] + v;
            s2[i] = s1[i];
            s1[i] = t;
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < NV; ++i)
    {
        alignas (32) float a[8], b[8], kk[8];
        vt::simd::store (a, s1[i]);
        vt::simd::store (b, s2[i]);
        vt::simd::store (kk, k[i]);
        // The magnitude comes from the last two states alone. Rounding can push the sum just below
        // zero, which the max keeps out of the square root. Dividing by n / 2 makes an unwindowed
        // sine of amplitude 1 read about 1, and a Hann-windowed one about 0.5.
        for (int l = 0; l < 8; ++l)
            out[8 * i + l] = std::sqrt (std::max (a[l] * a[l] + b[l] * b[l] - kk[l] * a[l] * b[l], 0.0f)) / (0.5f * (float) n);
    }
}

// Coefficients and windows are worked out once in the constructor, so timing run() measures only
// windowing, filtering and copying.
struct ReferenceKernel
{
    explicit ReferenceKernel (double sr) : sz (vt::ChromaSizes::forRate (sr)), lw ((size_t) sz.L), sw ((size_t) sz.K), scratch ((size_t) sz.L)
    {
        // Pitches are semitones with p = 33 at 440 Hz, so p = 0 is about 65.4 Hz.
        for (int p = 0; p < 60; ++p)
            coef[p] = (float) (2.0 * std::cos (kTwoPi * 440.0 * std::pow (2.0, (p - 33) / 12.0) / sr));
        for (int j = 0; j < sz.L; ++j)
            lw[(size_t) j] = (float) (0.5 - 0.5 * std::cos (kTwoPi * j / (sz.L - 1)));
        for (int j = 0; j < sz.K; ++j)
            sw[(size_t) j] = (float) (0.5 - 0.5 * std::cos (kTwoPi * j / (sz.K - 1)));
    }
    // Reads sz.L samples from x and writes 60 magnitudes to mag. Both banks share scratch, so the
    // long one must finish before the short window overwrites it.
    void run (const float* x, float* mag)
    {
        for (int j = 0; j < sz.L; ++j)
            scratch[(size_t) j] = x[j] * lw[(size_t) j];
        referenceBank<5> (scratch.data(), sz.L, coef, m);
        // Centres the short window in the long one, so both banks describe the same moment.
        const int off = (sz.L - sz.K) / 2;
        for (int j = 0; j < sz.K; ++j)
            scratch[(size_t) j] = x[off + j] * sw[(size_t) j];
        // Five vectors make 40 results, but only the first 36 are kept; pitches 36 to 59 come from
        // this bank, stored from m[40] so that the two don't overlap.
        referenceBank<3> (scratch.data(), sz.K, coef + 36, m + 40);
        std::copy (m, m + 36, mag);
        std::copy (m + 40, m + 64, mag + 36);
    }
    // Must stay declared before the vectors: members are initialised in declaration order, and
    // their sizes come from it.
    vt::ChromaSizes sz;
    std::vector<float> lw, sw, scratch;
    alignas (32) float coef[64] = {};
    float m[64] = {};
};

// A decaying 55 Hz kick every half second, a noise tick every quarter and a steady C major triad.
// The noise starts from a fixed seed, so equal arguments give equal samples.
std::vector<float> drumsAndChords (double sr, double len)
{
    std::vector<float> s ((size_t) (sr * len));
    unsigned noise = 1;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = i / sr;
        const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25);
        noise = noise * 1664525u + 1013904223u;
        // The top 23 bits, 0 to 8388607, become a value from -1 up to just below 1.
        const double n = ((noise >> 9) / 4194304.0) - 1.0;
        s[i] = (float) (0.7 * std::exp (-beat / 0.05) * std::sin (kTwoPi * 55.0 * beat)
                        + 0.1 * std::exp (-eighth / 0.02) * n
                        + 0.05 * (std::sin (kTwoPi * 261.6 * t) + std::sin (kTwoPi * 329.6 * t) + std::sin (kTwoPi * 392.0 * t)));
    }
    return s;
}
} // namespace

int main()
{
    std::printf ("DSP path: %s; figures from %d runs\n", vt::cpu::name (vt::cpu::current()), twbench::kRuns);
    {
        const double sr = 48000.0, len = 90.0;
        const auto stem = bassStem (sr, len);
        vt::AnalysisResult r;
        std::atomic<float> progress { 0.0f };
        // Timed once, unlike the figures below, with the stem built before the clock starts.
        const double cpu = seconds ([&] { r = vt::analyzeBass (stem.data(), (int) stem.size(), sr, &progress, nullptr); });
        std::printf ("%-40s %8.1fx real time (%.2f s for %.0f s, %zu notes)\n", "stem analysis, 90 s at 48 kHz",
                     len / cpu, cpu, len, r.notes.size());
    }

    for (double sr : { 48000.0, 96000.0 })
    {
        const int block = 512;
        const double len = 60.0;
        const auto side = drumsAndChords (sr, len);
        double workerCpu = 0.0;
        int blocks = 0, jobs = 0;
        const auto detect = twbench::timeRuns ([&] {
            // Everything is rebuilt for each run so none inherits state; this setup lies outside
            // the returned seconds.
            vt::SideChainDetector det;
            vt::ChromaJobQueue queue;
            vt::ChromaFeed feed;
            vt::ChromaAnalyser analyser;
            analyser.prepare (sr);
            feed.prepare (vt::ChromaSizes::forRate (sr), queue);
            double detectCpu = 0.0, ppq = 0.0;
            workerCpu = 0.0;
            blocks = jobs = 0;
            for (size_t start = 0; start + block <= side.size(); start += block, ++blocks)
            {
                const float* ch[2] = { side.data() + start, side.data() + start };
                vt::ChromaBlock cb;
                cb.playing = true;
                cb.ppq = ppq;
                cb.samplesPer16th = sr * 0.125;
                cb.lineInstalled = true;
                cb.lineBars = 4;
                vt::SideChainDetector::Block db;
                db.sampleRate = sr;
                db.playing = true;
                db.ppq = ppq;
                detectCpu += seconds ([&] {
                    // The feed gets the block's position before the detector is handed the feed
                    // with the samples.
                    feed.beginBlock (cb);
                    det.process (ch, 2, block, db, &feed);
                });
                // Drained on this thread after every block but timed apart, so chroma jobs don't
                // count as audio-block cost.
                workerCpu += seconds ([&] { jobs += analyser.drain (queue); });
                // Two quarters a second is 120 BPM, matching samplesPer16th: 6000 samples at 48
                // kHz.
                ppq += block / sr * 2.0;
            }
            return detectCpu;
        });
        std::printf ("%-40s %8.2f us per %d-sample block at %.0f kHz, min (median %.2f us; %.0fx real time at the min)\n",
                     "side-chain detectors + chroma feed", detect.min / blocks * 1e6, block, sr / 1000.0,
                     detect.median / blocks * 1e6, len / detect.min);
        // These totals are reset in each run, so the worker figures describe the last run, not the
        // fastest.
        std::printf ("%-40s %8.1f us per job at %.0f kHz (%d jobs, worker at %.2f %% of one core)\n",
                     "chroma worker", workerCpu / std::max (1, jobs) * 1e6, sr / 1000.0, jobs, workerCpu / len * 100.0);
    }

    // One chord job against the eight-wide reference kernel, on a job of the song: the
    // whole analyseFrame (spectrum, chroma, tables) and the reference's filters alone.
    if (__builtin_cpu_supports ("avx2"))
    {
        const double sr = 48000.0;
        const auto side = drumsAndChords (sr, 2.0);
        vt::ChromaAnalyser analyser;
        analyser.prepare (sr);
        const auto sz = vt::ChromaSizes::forRate (sr);
        vt::ChromaJob job;
        // Two seconds hold 96,000 samples, so starting at 20,000 leaves room for a window of up to
        // 76,000.
        job.samples.assign (side.begin() + 20000, side.begin() + 20000 + sz.L);
        job.hop16 = sz.H / (sr * 0.125);
        job.lineSteps = 32;
        // Its filters are compiled for AVX2, so it may run only inside the processor check above.
        ReferenceKernel reference (sr);
        float mag[60];
        const int reps = 400;
        const auto jobTime = twbench::timeRuns ([&] {
            for (int r = 0; r < reps; ++r)
            {
                // Moves on one hop per frame and restarts at 0 in each run, so every run covers
                // the same positions.
                job.pos = r * job.hop16;
                analyser.analyseFrame (job);
            }
        });
        const auto refTime = twbench::timeRuns ([&] {
            for (int r = 0; r < reps; ++r)
                reference.run (job.samples.data(), mag);
        });
        std::printf ("%-40s %8.1f us min (median %.1f us); eight-wide reference kernel %.1f us min (median %.1f us): "
                     "%.2fx the reference  aim <= 1.5x\n",
                     "chord job at 48 kHz", jobTime.min / reps * 1e6, jobTime.median / reps * 1e6, refTime.min / reps * 1e6,
                     refTime.median / reps * 1e6, jobTime.min / refTime.min);
    }
    return 0;
}
