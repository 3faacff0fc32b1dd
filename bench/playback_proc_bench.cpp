// The instrument build's processBlock playing a dense 32-bar line at 48 kHz in 128-sample
// blocks, as a real-time factor (audio seconds per CPU second), with a silent side chain
// and with kicks in it. Only the processBlock calls are timed; between them the chroma
// worker is given the time real playback gives it (each hop's job analysed before the
// next hop), so it neither competes with the audio thread flat out nor leaves the queue
// full (which would skip the audio thread's copy of each hop).
#include "processor/TarnwellProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "Runs.h"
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
    const int block = 128;
    TarnwellProcessor p;
    Head head;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (sr, block);
    p.prepareToPlay (sr, block);

    juce::String line = R"({"bars":32,"swing":0.2,"notes":[)";
    for (int s = 0; s < 512; ++s)
        line << (s ? "," : "") << R"({"step":)" << s << R"(,"len":)" << (s % 3 == 0 ? "1.5" : "0.8") << R"(,"m":)"
             << (28 + (s * 7) % 24) << R"(,"lockSlide":)" << (s % 4 == 1 ? 1 : 0) << "}";
    line << "]}";
    p.setPatternFromVar (juce::JSON::parse (line));

    // Once with nothing routed to the side chain (silence), once with a kick on every beat
    // and a hat on the off-beats in it, so the detectors do their full work.
    juce::AudioBuffer<float> buffer (std::max (2, p.getTotalNumOutputChannels() + p.getTotalNumInputChannels()), block);
    juce::MidiBuffer midi;
    const double seconds = 64.0; // the 32 bars at 120 BPM
    const long long blocks = (long long) (seconds * sr / block);
    const int sideChannels = p.getTotalNumInputChannels();
    std::vector<float> beat (24000); // one beat at 120 BPM, made before the clock starts
    for (size_t s = 0; s < beat.size(); ++s)
    {
        const double t = (double) s / sr;
        const double hat = (s + 12000) % 24000 < 600 ? 0.05 * std::sin (1.7 * (double) s) : 0.0;
        beat[s] = (float) (0.8 * std::exp (-t * 25.0) * std::sin (2.0 * 3.14159265358979 * 55.0 * t) + hat);
    }
    const int hop = vt::ChromaSizes::forRate (sr).H;
    long long fed = 0; // side-chain samples since prepareToPlay: the feed's hop count runs on
    const int gen0 = p.chromaGen.load();
    std::printf ("DSP path: %s; figures from %d runs\n", vt::cpu::name (vt::cpu::current()), twbench::kRuns);
    for (bool kicks : { false, true })
    {
        const auto r = twbench::timeRuns ([&] {
            head.ppq = 0.0;
            long long sample = 0;
            double cpu = 0.0;
            for (long long b = 0; b < blocks; ++b)
            {
                buffer.clear();
                if (kicks)
                    for (int c = 0; c < sideChannels; ++c)
                    {
                        float* d = buffer.getWritePointer (c);
                        for (int i = 0; i < block; ++i)
                            d[i] = beat[(size_t) ((sample + i) % 24000)];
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
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            return cpu;
        });
        twbench::printFactor (kicks ? "processBlock, kicks in side chain" : "processBlock, silent side chain", block,
                              seconds, r);
    }
    std::printf ("chroma jobs analysed %d of %lld hops\n", p.chromaGen.load() - gen0, fed / hop);
    return 0;
}
