// Stem analysis of a 90 s 48 kHz bass stem as a real-time factor, and the side-chain
// detectors' cost per audio block (kick and hit bands with the chroma feed), plus one
// chroma job on the worker.
#include "listening/BassAnalyzer.h"
#include "listening/ChromaAnalyser.h"
#include "listening/SideChainDetector.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Runs.h"
#include "playback/CpuPath.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586;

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
        if (k % 7 == 3 && u < 0.05)
            m = line[(k + 15) % 16] + (m - line[(k + 15) % 16]) * u / 0.05;
        phase += kTwoPi * 440.0 * std::pow (2.0, (m - 69.0) / 12.0) / sr;
        const double env = std::min (1.0, u / 0.003) * std::exp (-u / 0.25) * (u < noteLen * 0.9 ? 1.0 : 0.0);
        s[i] = (float) (0.5 * env * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
    }
    return s;
}

std::vector<float> drumsAndChords (double sr, double len)
{
    std::vector<float> s ((size_t) (sr * len));
    unsigned noise = 1;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = i / sr;
        const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25);
        noise = noise * 1664525u + 1013904223u;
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
                    feed.beginBlock (cb);
                    det.process (ch, 2, block, db, &feed);
                });
                workerCpu += seconds ([&] { jobs += analyser.drain (queue); });
                ppq += block / sr * 2.0;
            }
            return detectCpu;
        });
        std::printf ("%-40s %8.2f us per %d-sample block at %.0f kHz, min (median %.2f us; %.0fx real time at the min)\n",
                     "side-chain detectors + chroma feed", detect.min / blocks * 1e6, block, sr / 1000.0,
                     detect.median / blocks * 1e6, len / detect.min);
        std::printf ("%-40s %8.2f ms per job at %.0f kHz (%d jobs, worker at %.1f %% of one core)\n",
                     "chroma worker", workerCpu / std::max (1, jobs) * 1e3, sr / 1000.0, jobs, workerCpu / len * 100.0);
    }
    return 0;
}
