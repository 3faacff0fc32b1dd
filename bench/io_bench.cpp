// Time to build the bytes of one MIDI export: a dense 64-bar line (every 16th, with
// slides, ties and delays) and a typical 4-bar card; and the WAV renderer's real-time
// factor on an 8-bar line with its peak memory.
#include "Runs.h"
#include "io/MidiWriter.h"
#include "io/WavRenderer.h"
#include "playback/CpuPath.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace
{
vt::ExportItem line (int bars, int every = 1)
{
    vt::ExportItem item;
    item.bars = bars;
    item.swing = 0.2;
    item.push = 5;
    for (int s = 0; s < bars * 16; s += every)
    {
        vt::ExportNote n;
        n.s = s;
        n.l = (s % 3 == 0) ? 1.5 : 0.8;
        n.m = 28 + (s * 7) % 24;
        n.nd = ((s * 13) % 7 - 3) * 0.02;
        n.sl = s % 4 == 1;
        n.ti = s % 5 == 0;
        item.notes.push_back (n);
    }
    return item;
}

void report (const char* what, const vt::ExportItem& item, int runs)
{
    size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        bytes += vt::midiFileBytes (item, 120.0).size();
    const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    std::printf ("%-28s %5zu notes  %8.1f us per file  (%zu bytes)\n", what, item.notes.size(), s / runs * 1e6, bytes / (size_t) runs);
}
long peakKiB()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The render as saving a file does it: a piece at a time, nothing kept.
void reportRender (const char* what, int bars, int every, double sr, double bpm, int runs = twbench::kRuns)
{
    const auto item = line (bars, every);
    vt::RenderSpec spec;
    spec.sampleRate = sr;
    spec.bpm = bpm;
    spec.bars = bars;
    spec.setup.vary.on = true;
    spec.setup.duck = 0.5f;
    std::vector<float> piece (4096);
    double sum = 0.0;
    std::int64_t frames = 0;
    const auto r = twbench::timeRuns (
        [&] {
            vt::WavRenderer w (item, spec);
            while (const int n = w.next (piece.data(), (int) piece.size()))
                sum += piece[(size_t) n - 1];
            frames = w.length();
        },
        runs);
    const double audio = (double) frames / sr;
    std::printf ("%-32s %5.1f s of audio  %6.0fx min-time  %6.0fx median  real time  (%.0f ms min, process peak %ld KiB)%s\n", what,
                 audio, audio / r.min, audio / r.median, r.min * 1e3, peakKiB(), sum == 12345.0 ? " " : "");
}
} // namespace

int main()
{
    report ("midi export, 4-bar card", line (4), 2000);
    report ("midi export, 64-bar line", line (64), 200);
    std::printf ("DSP path: %s; render figures from %d runs (the longest from 3)\n", vt::cpu::name (vt::cpu::current()), twbench::kRuns);
    reportRender ("wav render, 8 bars of 8ths", 8, 2, 48000.0, 120.0);
    reportRender ("wav render, 8 bars of 16ths", 8, 1, 48000.0, 120.0);
    reportRender ("wav render, 64 bars 30 BPM 192k", 64, 2, 192000.0, 30.0, 3);
    return 0;
}
