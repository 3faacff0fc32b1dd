// A flood of host notes: n note pairs in one 512-sample block at 48 kHz, through the linked
// deliverable's processBlock (the host stopped, "Play notes", so every note reaches the voice),
// as milliseconds a block with the budget beside it. Next to it, JUCE's own MIDI buffer costs
// for the same events: filling a buffer event by event in time order (as the VST3 and LV2
// wrappers do before the call, and the host after it) and reading it once.
#include "processor/TarnwellProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Runs.h"

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

/** n note-ons and their note-offs in time order, pitches cycling: spread over the block, or
    all on one sample (each pair's note-off on the next). */
std::vector<std::pair<int, juce::MidiMessage>> flood (int n, bool oneSample)
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (int i = 0; i < n; ++i)
    {
        const int at = oneSample ? 100 : (int) ((long long) i * (kBlock - 2) / n);
        const int note = 36 + (i * 7) % 48;
        events.push_back ({ at, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
        events.push_back ({ at + 1, juce::MidiMessage::noteOff (1, note) });
    }
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}
} // namespace

int main()
{
    TarnwellProcessor p;
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);
    // "Play notes", and held notes glide: each new key slides from the one before, its note-off
    // a sample after the new note-on, the densest output.
    for (auto [id, value] : { std::pair { "midiMode", 0.0f }, std::pair { "legato", 0.0f } })
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.params.getParameter (id)))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    juce::AudioBuffer<float> audio (std::max (2, p.getTotalNumOutputChannels() + p.getTotalNumInputChannels()), kBlock);
    const double budget = kBlock / kRate * 1e3;
    std::printf ("%s: %d-sample block at %.0f kHz (budget %.1f ms); figures from %d runs\n",
                 TarnwellProcessor::isMidiFxBuild ? "Tarnwell MIDI" : "Tarnwell", kBlock, kRate / 1000.0, budget, twbench::kRuns);
    for (bool oneSample : { false, true })
    for (int n : { 250, 500, 1000, 2000 })
    {
        const auto events = flood (n, oneSample);
        juce::MidiBuffer filled;
        const auto fill = twbench::timeRuns ([&] {
            filled.clear();
            for (const auto& [at, m] : events)
                filled.addEvent (m, at);
        });
        int count = 0;
        const auto read = twbench::timeRuns ([&] {
            count = 0;
            for (const auto m : filled)
                count += m.numBytes;
        });
        juce::MidiBuffer midi;
        midi.ensureSize ((size_t) filled.data.size() * 4);
        const auto block = twbench::timeRuns ([&] {
            audio.clear();
            midi = filled; // the copy is not timed: a host hands over a filled buffer
            const auto t0 = std::chrono::steady_clock::now();
            p.processBlock (audio, midi);
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        });
        std::printf ("%5d note pairs %s processBlock %7.3f ms min %7.3f ms median   JUCE buffer: fill %7.3f ms, read %6.3f ms"
                     "   (aim: linear in the events, well under %.1f ms)\n",
                     n, oneSample ? "on one sample" : "over the block", block.min * 1e3, block.median * 1e3, fill.min * 1e3, read.min * 1e3, budget);
    }
    return 0;
}
