// The instrument build's processBlock playing a dense 32-bar line at 48 kHz, as a real-time
// factor (audio seconds per CPU second), at 512- and 64-sample blocks, with a silent side
// chain and with a drum and bass loop in it. Only the processBlock calls are timed; between
// them the chroma worker is given the time real playback gives it (each hop's job analysed
// before the next hop), so it neither competes with the audio thread flat out nor leaves
// the queue full (which would skip the audio thread's copy of each hop). With the loop, the
// worker's own CPU time (the kernel's count for its thread) is added for the whole
// instrument.
#include "processor/TarnwellProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "DenseLine.h"
#include "Runs.h"
#include "SongLoop.h"
#include "ThreadCpu.h"
#include "playback/CpuPath.h"

namespace
{
class Head : public juce::AudioPlayHead
{
public:
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }
};
} // namespace

int main()
{
    const double sr = 48000.0;
    const double seconds = 64.0; // the 32 bars at 120 BPM
    const std::vector<float> loop[2] = { twbench::songLoop (sr, 0), twbench::songLoop (sr, 1) };
    std::printf ("DSP path: %s; figures from %d runs\n", vt::cpu::name (vt::cpu::current()), twbench::kRuns);
    for (int block : { 512, 64 })
    {
        TarnwellProcessor p;
        Head head;
        p.setPlayHead (&head);
        p.setRateAndBufferSizeDetails (sr, block);
        p.prepareToPlay (sr, block);
        p.setPatternFromVar (juce::JSON::parse (juce::String (twbench::denseLineJson())));
        int tid = -1;
        for (int i = 0; i < 200 && tid < 0; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (5)))
            tid = twbench::findThread ("Tarnwell chords");

        juce::AudioBuffer<float> buffer (std::max (2, p.getTotalNumOutputChannels() + p.getTotalNumInputChannels()), block);
        juce::MidiBuffer midi;
        const long long blocks = (long long) (seconds * sr / block);
        const int sideChannels = p.getTotalNumInputChannels();
        const int hop = vt::ChromaSizes::forRate (sr).H;
        long long fed = 0; // side-chain samples since prepareToPlay: the feed's hop count runs on
        const int gen0 = p.chromaGen.load();
        for (bool song : { false, true })
        {
            std::vector<double> audio, whole;
            for (int run = 0; run < twbench::kRuns; ++run)
            {
                head.ppq = 0.0;
                long long sample = 0;
                double cpu = 0.0;
                const double worker0 = twbench::threadStats (tid).cpuSeconds;
                for (long long b = 0; b < blocks; ++b)
                {
                    buffer.clear();
                    if (song)
                        for (int c = 0; c < sideChannels; ++c)
                        {
                            float* d = buffer.getWritePointer (c);
                            const auto& src = loop[c % 2];
                            for (int i = 0; i < block; ++i)
                                d[i] = src[(size_t) ((sample + i) % (long long) src.size())];
                        }
                    const auto t0 = std::chrono::steady_clock::now();
                    p.processBlock (buffer, midi);
                    cpu += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
                    head.ppq += block / sr * 2.0;
                    sample += block;
                    fed += block;
                    // Real pacing: the hop's job is taken before the next hop arrives.
                    const long long hops = fed / hop;
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds (50);
                    while (p.chromaGen.load() - gen0 < hops && std::chrono::steady_clock::now() < limit)
                        std::this_thread::sleep_for (std::chrono::microseconds (100));
                }
                audio.push_back (cpu);
                whole.push_back (cpu + twbench::threadStats (tid).cpuSeconds - worker0);
            }
            twbench::printFactor (song ? "processBlock, song loop in side chain" : "processBlock, silent side chain", block,
                                  seconds, twbench::summarise (audio));
            if (song && tid >= 0)
                twbench::printFactor ("  + chord worker: whole instrument", block, seconds, twbench::summarise (whole),
                                      block == 512 ? "aim >= 200x" : "");
        }
        std::printf ("chroma jobs analysed %d of %lld hops\n", p.chromaGen.load() - gen0, fed / hop);
    }
    return 0;
}
