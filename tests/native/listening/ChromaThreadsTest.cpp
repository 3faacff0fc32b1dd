// The chroma hand-off with its three threads at once: the audio thread feeding jobs,
// the worker analysing them, and the editor reading the tables and the counters while
// the page asks for resets. Built with ThreadSanitizer, which fails the run on any race.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "listening/ChromaAnalyser.h"
#include "listening/SideChainDetector.h"

TEST_CASE ("chroma threads: feeding, analysing and reading at once share no unguarded data")
{
    const double sr = 48000.0;
    const int block = 256;
    vt::ChromaJobQueue queue;
    vt::ChromaFeed feed;
    vt::ChromaAnalyser analyser;
    vt::SideChainDetector detector;
    analyser.prepare (sr);
    feed.prepare (vt::ChromaSizes::forRate (sr), queue);

    std::atomic<bool> stop { false };
    std::atomic<int> analysed { 0 };

    std::thread worker ([&] {
        while (! stop.load())
        {
            analysed.fetch_add (analyser.drain (queue, &stop));
            if (! stop.load())
                queue.sleepUntilJob(); // woken by the feed's next job, or to stop
        }
    });

    std::thread editor ([&] {
        long long seen = 0;
        while (! stop.load())
        {
            const auto v = analyser.view();
            // The two counters the editor compares with the page's: written by the worker.
            seen += v.slots + v.beatSlots + (int) v.song.size() + analyser.lastResetCount.load()
                  + analyser.lastLineLength.load() + analyser.chromaGen.load();
            for (int i = 0; i < vt::SideChainDetector::kSlots; ++i)
                seen += (long long) detector.kickHist[(size_t) i].load() + (long long) detector.midHits[(size_t) i].load();
            seen += detector.kickGen.load() + (long long) detector.kickAgo.load();
            if (seen % 7 == 0)
                analyser.chromaReset.fetch_add (1); // the page's reset request
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        CHECK (seen != 0);
    });

    // The audio thread: four seconds of a chord with a kick on every beat, as fast as it goes.
    std::vector<float> samples ((size_t) block);
    double ppq = 0.0, t = 0.0;
    for (int b = 0; b < (int) (4.0 * sr) / block; ++b)
    {
        for (int i = 0; i < block; ++i, t += 1.0 / sr)
        {
            const double beat = std::fmod (t, 0.5);
            samples[(size_t) i] = (float) (0.1 * (std::sin (2 * M_PI * 130.8 * t) + std::sin (2 * M_PI * 164.8 * t))
                                           + 0.6 * std::exp (-beat / 0.03) * std::sin (2 * M_PI * 55.0 * beat));
        }
        const float* ch[1] = { samples.data() };
        vt::ChromaBlock cb;
        cb.playing = true;
        cb.ppq = ppq;
        cb.samplesPer16th = sr * 0.125;
        cb.lineInstalled = true;
        cb.lineBars = b < 200 ? 2 : 4; // a line change while the worker runs
        cb.resetCount = analyser.chromaReset.load();
        feed.beginBlock (cb);
        vt::SideChainDetector::Block db;
        db.sampleRate = sr;
        db.playing = true;
        db.ppq = ppq;
        detector.process (ch, 1, block, db, &feed);
        ppq += block / sr * 2.0;
    }

    // Let the worker finish what is queued.
    const int hops = (int) (4.0 * sr) / block * block / 2048;
    for (int wait = 0; wait < 2000 && analysed.load() + queue.dropped.load() < hops; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop.store (true);
    queue.wakeConsumer();
    worker.join();
    editor.join();

    MESSAGE ("analysed " << analysed.load() << " jobs, dropped " << queue.dropped.load());
    CHECK (analysed.load() > 0);
    CHECK (analysed.load() + queue.dropped.load() == hops);
    CHECK (detector.kickGen.load() >= 7);
    CHECK (analyser.lastLineLength.load() == 64);
}
