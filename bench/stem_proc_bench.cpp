// The whole stem job of the instrument build: a 90 s 48 kHz WAV read, mixed to mono,
// analysed and installed (tone, resynthesis list, page JSON), as a real-time factor.
#include "processor/TarnwellProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>

int main()
{
    const double sr = 48000.0, seconds = 90.0;
    const auto file = juce::File::createTempFile ("stem-bench.wav");
    {
        // The inner block ends the writer's life, which completes the file on disk before the stem
        // job opens it.
        juce::WavAudioFormat wav;
        // release() passes the stream to the writer, which then deletes it; the unique_ptr below
        // owns the writer in turn.
        auto* w = wav.createWriterFor (file.createOutputStream().release(), sr, 2, 24, {}, 0);
        std::unique_ptr<juce::AudioFormatWriter> writer (w);
        juce::AudioBuffer<float> buf (2, 4800);
        static const int notes[] = { 40, 43, 45, 47, 38, 36 };
        // Ten blocks of 4800 samples make a second, so 900 blocks fill the 90 s.
        for (int block = 0; block < (int) (seconds * 10); ++block)
        {
            for (int i = 0; i < 4800; ++i)
            {
                const double t = (block * 4800 + i) / sr;
                // A new note every 0.3 s: at t = 1.0, k is 3 and u is 0.1, so note 47 sounds at
                // about 123.5 Hz.
                const int k = (int) (t / 0.3);
                const double u = t - k * 0.3;
                const double f = 440.0 * std::pow (2.0, (notes[k % 6] - 69) / 12.0);
                // The level peaks below 0.4 * 1.3 = 0.52, clear of clipping, and falls to about
                // 30% by the note's end.
                const float v = (float) (0.4 * std::exp (-u * 4.0) * (std::sin (2 * M_PI * f * t) + 0.3 * std::sin (4 * M_PI * f * t)));
                buf.setSample (0, i, v);
                buf.setSample (1, i, v);
            }
            writer->writeFromAudioSampleBuffer (buf, 0, 4800);
        }
    }

    // A new instance synthesises the demo stem (once per process) and starts its analysis.
    const auto made = std::chrono::steady_clock::now();
    TarnwellProcessor p;
    const double construct = std::chrono::duration<double> (std::chrono::steady_clock::now() - made).count();
    // The demo's analysis has to finish first, or it would share the processor with the timed job
    // and be mixed into its state.
    while (p.analysisState.load() == 1)
        juce::Thread::sleep (1);
    const double demoReady = std::chrono::duration<double> (std::chrono::steady_clock::now() - made).count();
    std::printf ("%-40s %8.1f ms to construct, %.1f ms until the demo's tone is in\n", "first instance", construct * 1e3,
                 demoReady * 1e3);
    const auto start = std::chrono::steady_clock::now();
    p.loadStemFile (file, true);
    while (p.analysisState.load() == 1)
        juce::Thread::sleep (1);
    // Elapsed time in spite of the name: file reading, waiting and up to about a millisecond of
    // polling are included.
    const double cpu = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%-40s %8.1fx real time (%.2f s for %.0f s, %d notes)\n", "stem job, 90 s WAV to installed result",
                 seconds / cpu, cpu, seconds, p.analysisForPage()["notes"].size());
    file.deleteFile();
    return 0;
}
