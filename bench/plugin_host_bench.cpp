// The built Tarnwell.vst3 loaded through JUCE's VST3 hosting, as a host runs it: a dense
// 16th line playing, a drum and bass loop in the side chain. Per block size: the audio
// thread's processBlock time, the chord worker's CPU time (read from the kernel's count
// for its thread) and the two together, the whole instrument, each as a real-time factor,
// min and median of several runs. The worker is given every hop: after each hop's block
// the run waits until the worker has gone back to sleep, as in real playback, where a hop
// lasts 43 ms. Then the worker's wake-ups per second with the transport stopped.
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "DenseLine.h"
#include "HostState.h"
#include "Runs.h"
#include "SongLoop.h"
#include "ThreadCpu.h"

namespace
{
using Clock = std::chrono::steady_clock;

const char* pathName()
{
    const char* env = std::getenv ("TARNWELL_CPU");
    if (env != nullptr && juce::String (env) == "baseline")
        return "SSE2 baseline";
    return __builtin_cpu_supports ("avx2") ? "AVX2" : "SSE2 baseline";
}

struct Run
{
    double audio = 0.0, worker = 0.0; // CPU seconds
    int hops = 0, waitedOut = 0;
};

/** One pass of the whole line (64 s at 120 BPM) in blocks of `block`. */
Run play (juce::AudioPluginInstance& plugin, twhost::PlayingHead& head, int block, const std::vector<float> (&loop)[2], int tid)
{
    const double sr = head.sampleRate;
    const long long total = (long long) (64.0 * sr);
    const int hop = (int) (std::lround (sr * 4096.0 / 48000.0) / 2);
    juce::AudioBuffer<float> buffer (std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels())), block);
    juce::MidiBuffer midi;
    const int inputs = plugin.getTotalNumInputChannels();
    Run r;
    const auto w0 = twbench::threadStats (tid);
    long long hopsDone = 0, slept = w0.voluntarySwitches;
    for (head.sample = 0; head.sample + block <= total; head.sample += block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* d = buffer.getWritePointer (c);
            const auto& src = loop[c % 2];
            for (int i = 0; i < block; ++i)
                d[i] = c < inputs ? src[(size_t) ((head.sample + i) % (long long) src.size())] : 0.0f;
        }
        midi.clear();
        const auto t0 = Clock::now();
        plugin.processBlock (buffer, midi);
        r.audio += std::chrono::duration<double> (Clock::now() - t0).count();
        // The hop count runs on from the first block after prepareToPlay.
        const long long hops = (head.sample + block) / hop;
        if (hops > hopsDone)
        {
            hopsDone = hops;
            ++r.hops;
            // Done when the worker has gone to sleep once more (it sleeps once a job). The
            // kernel's figures are read only here: reading them every block would cost the
            // audio thread its caches.
            const auto limit = Clock::now() + std::chrono::milliseconds (50);
            for (;;)
            {
                const auto now = twbench::threadStats (tid);
                if ((now.voluntarySwitches > slept && now.state == 'S') || ! now.found)
                {
                    slept = now.voluntarySwitches;
                    break;
                }
                if (Clock::now() > limit)
                {
                    ++r.waitedOut;
                    break;
                }
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        }
    }
    r.worker = twbench::threadStats (tid).cpuSeconds - w0.cpuSeconds;
    return r;
}

/** The chord worker's thread, once prepareToPlay has started it and it has its name. */
int workerThread()
{
    for (int i = 0; i < 200; ++i)
    {
        const int tid = twbench::findThread ("Tarnwell chords");
        if (tid >= 0)
            return tid;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return -1;
}

void line (const char* what, int block, const twbench::Runs& r, const char* aim)
{
    std::printf ("%-40s block %4d  %8.0fx min-time  %8.0fx median  real time  %s\n", what, block, 64.0 / r.min,
                 64.0 / r.median, aim);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    // Optional: the plug-in's path, then the block sizes to run (for profiling one of them).
    const juce::String path = argc > 1 ? juce::String (argv[1]) : juce::String (TW_VST3_PATH);
    std::vector<int> blockSizes;
    for (int i = 2; i < argc; ++i)
        blockSizes.push_back (juce::String (argv[i]).getIntValue());
    if (blockSizes.empty())
        blockSizes = { 512, 64 };
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    if (types.isEmpty())
    {
        std::printf ("plugin_host_bench: no plug-in in %s\n", path.toRawUTF8());
        return 1;
    }
    const double sr = 48000.0;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], sr, 512, error);
    if (plugin == nullptr)
    {
        std::printf ("plugin_host_bench: %s\n", error.toRawUTF8());
        return 1;
    }
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto withLine = twhost::withSavedLine (state, twbench::denseLineJson());
    plugin->setStateInformation (withLine.getData(), (int) withLine.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    twhost::PlayingHead head;
    head.sampleRate = sr;
    plugin->setPlayHead (&head);
    const std::vector<float> loop[2] = { twbench::songLoop (sr, 0), twbench::songLoop (sr, 1) };

    std::printf ("Tarnwell.vst3 in JUCE's VST3 host: DSP path %s; 64 s of a dense 16th line at 48 kHz, a drum and bass "
                 "loop in the side chain; figures from %d runs\n",
                 pathName(), twbench::kRuns);
    for (int block : blockSizes)
    {
        plugin->prepareToPlay (sr, block);
        const int tid = workerThread();
        std::vector<double> audio, worker, whole;
        int hops = 0, waitedOut = 0;
        for (int run = 0; run < twbench::kRuns; ++run)
        {
            const auto r = play (*plugin, head, block, loop, tid);
            audio.push_back (r.audio);
            worker.push_back (r.worker);
            whole.push_back (r.audio + r.worker);
            hops = r.hops;
            waitedOut += r.waitedOut;
        }
        line ("audio thread (processBlock)", block, twbench::summarise (audio), block == 64 ? "aim >= 200x" : "");
        if (tid < 0)
        {
            std::printf ("  (the chord worker's thread was not found: no worker figures)\n");
            continue;
        }
        line ("chord worker", block, twbench::summarise (worker), "");
        line ("whole instrument (audio thread + worker)", block, twbench::summarise (whole), block == 512 ? "aim >= 200x" : "");
        const auto w = twbench::summarise (worker);
        std::printf ("  the worker took %d hops a run, %.1f us a hop (min run; %d waits for it ran out)\n", hops,
                     w.min / std::max (1, hops) * 1e6, waitedOut);
    }

    // Stopped: a host goes on calling processBlock in real time; the worker should sleep.
    {
        const int block = 512;
        plugin->prepareToPlay (sr, block);
        const int tid = workerThread();
        head.playing = false;
        juce::AudioBuffer<float> buffer (std::max (2, plugin->getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // the worker settles
        const auto a = twbench::threadStats (tid);
        const auto t0 = Clock::now();
        const auto blockTime = std::chrono::duration<double> (block / sr);
        for (int b = 0; b < (int) (2.0 * sr / block); ++b)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            std::this_thread::sleep_until (t0 + std::chrono::duration_cast<Clock::duration> (blockTime * (b + 1)));
        }
        const double secs = std::chrono::duration<double> (Clock::now() - t0).count();
        const auto b = twbench::threadStats (tid);
        if (tid >= 0)
            std::printf ("%-40s %8.1f wake-ups per second with the transport stopped  aim 0\n", "idle chord worker",
                         ((b.voluntarySwitches + b.otherSwitches) - (a.voluntarySwitches + a.otherSwitches)) / secs);
    }
    plugin->releaseResources();
    plugin.reset();
    return 0;
}
