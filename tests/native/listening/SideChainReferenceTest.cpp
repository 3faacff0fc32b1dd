// The side-chain detectors against a stored trace, bit for bit, on every CPU path this
// machine can run: every block's onsets and envelope, then every published histogram.
// Speed work on the detectors must keep this trace.
//
// The stored trace is made by setting TW_WRITE_SIDECHAIN_REFERENCE to the file to write.
#include <doctest/doctest.h>

#include "listening/ChromaFeed.h"
#include "listening/SideChainDetector.h"
#include "playback/CpuPath.h"
#include "SideChainDriver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/** Kicks on the beat, a snare-like burst on 2 and 4, noisy hats on the 8ths, a chord under
    it all, at 120 BPM; stereo with the two channels a little apart. */
std::vector<float> drums (double sr, double seconds, int channel)
{
    std::vector<float> s ((size_t) (sr * seconds));
    unsigned noise = 7u + (unsigned) channel;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = (double) i / sr, beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25), bar = std::fmod (t, 2.0);
        noise = noise * 1664525u + 1013904223u;
        const double n = ((noise >> 9) / 4194304.0) - 1.0;
        const double snare = (std::fmod (bar, 1.0) > 0.5 && std::fmod (bar, 1.0) < 0.62) ? 0.3 * n * std::exp (-(std::fmod (bar, 1.0) - 0.5) / 0.03) : 0.0;
        s[i] = (float) (0.7 * std::exp (-beat / 0.05) * std::sin (6.283185307179586 * 55.0 * beat) + 0.1 * std::exp (-eighth / 0.02) * n
                        + snare + 0.05 * std::sin (6.283185307179586 * (261.6 + channel) * t));
    }
    return s;
}

std::string trace()
{
    std::ostringstream out;
    char buf[64];
    auto put = [&] (double v) {
        std::snprintf (buf, sizeof buf, "%a ", v);
        out << buf;
    };
    for (double sr : { 44100.0, 48000.0 })
    {
        vt::SideChainDetector det;
        vt::ChromaJobQueue queue;
        vt::ChromaFeed feed;
        feed.prepare (vt::ChromaSizes::forRate (sr), queue);
        const auto left = drums (sr, 4.0, 0), right = drums (sr, 4.0, 1);
        double ppq = 0.0;
        int blockIndex = 0;
        for (size_t start = 0; start < left.size(); ++blockIndex)
        {
            static const int sizes[] = { 512, 128, 37, 1000 };
            const int n = std::min ((int) (left.size() - start), sizes[blockIndex % 4]);
            const float* ch[2] = { left.data() + start, right.data() + start };
            feed.beginBlock (twtest::playingLineBlock (ppq, sr, 2));
            vt::SideChainDetector::Block b;
            b.sampleRate = sr;
            b.playing = blockIndex % 50 != 7; // now and then a stopped transport
            b.ppq = ppq;
            det.process (ch, 1 + blockIndex % 2, n, b, &feed);
            for (int o = 0; o < det.onsetCount(); ++o)
                out << det.onsets()[o] << ' ';
            put (det.kickEnvelope());
            out << '\n';
            // The jobs the feed handed over: their position and their samples' sum.
            while (auto* job = queue.readSlot())
            {
                double sum = 0.0;
                for (float x : job->samples)
                    sum += x;
                out << "job ";
                put (job->pos);
                put (sum);
                out << '\n';
                queue.release();
            }
            start += (size_t) n;
            ppq += n / sr * 2.0;
        }
        for (auto* hist : { &det.kickHist, &det.kickOffset, &det.midHits, &det.highHits })
        {
            for (auto& v : *hist)
                put (v.load());
            out << '\n';
        }
        put (det.kickLen.load());
        out << det.kickGen.load() << ' ' << det.hitsGen.load() << ' ';
        put (det.inputPeakDb.load());
        out << '\n';
    }
    return out.str();
}

const char* kReference = TW_TEST_DATA "/sidechain-reference.txt";
} // namespace

TEST_CASE ("side chain: every CPU path gives the stored trace of onsets, envelopes, jobs and histograms")
{
    if (const char* path = std::getenv ("TW_WRITE_SIDECHAIN_REFERENCE"))
    {
        vt::cpu::force (vt::cpu::Path::baseline);
        std::ofstream (path) << trace();
        vt::cpu::force (vt::cpu::detected());
    }
    std::ifstream in (kReference);
    std::stringstream ref;
    ref << in.rdbuf();
    REQUIRE (ref.str().size() > 1000);
    CHECK (ref.str().find ("job") != std::string::npos);

    for (const auto path : vt::cpu::runnablePaths())
    {
        CAPTURE (vt::cpu::name (path));
        vt::cpu::force (path);
        const std::string got = trace();
        vt::cpu::force (vt::cpu::detected());
        // The first line that differs says where.
        std::istringstream a (got), b (ref.str());
        std::string la, lb;
        int line = 0;
        bool same = true;
        while (same && std::getline (b, lb))
        {
            ++line;
            same = std::getline (a, la) && la == lb;
        }
        CAPTURE (line);
        CAPTURE (la);
        CAPTURE (lb);
        CHECK (same);
        CHECK (got.size() == ref.str().size());
    }
}
