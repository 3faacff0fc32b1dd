#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <vector>

#include "playback/NoteEvents.h"
#include "processor/TarnwellProcessor.h"

namespace twtest
{
/** A host's transport as the plug-in reads it. */
struct Transport
{
    double bpm = 120.0;
    double ppq = 0.0;
    double lastBarStart = 0.0;
    int numerator = 4, denominator = 4;
    bool playing = false;
    bool hasPosition = true;
};

/** Waits until no stem analysis runs; false when it still runs after the time-out. */
bool waitForAnalysis (TarnwellProcessor& p, int timeoutMs = 20000);

class FakePlayHead : public juce::AudioPlayHead
{
public:
    Transport t;
    juce::Optional<PositionInfo> getPosition() const override;
};

/** A note event with its absolute sample position since the harness started. */
struct RecordedNote
{
    vt::NoteEvent::Kind kind;
    long long sample;
    int note;
    float velocity;
    bool slide;
};

struct RecordedMidi
{
    long long sample;
    juce::MidiMessage message;
};

/** Builds a processor of the linked deliverable, drives processBlock like a host
    and records what comes out. */
class ProcessorHarness : private vt::NoteEventSink
{
public:
    explicit ProcessorHarness (double sampleRate = 48000.0, int maxBlock = 512, bool sidechain = true);
    ~ProcessorHarness() override;

    TarnwellProcessor& proc() { return *processor; }
    FakePlayHead playHead;

    /** Side-chain input for the next blocks: called with the absolute sample index. */
    std::function<float (long long)> sidechain;
    /** Host MIDI for the next blocks: return events whose sample lies in [start, start + n). */
    std::function<void (long long start, int n, juce::MidiBuffer& out)> midiIn;

    /** Runs blocks of the given sizes (cycling) until `samples` samples have been processed.
        The transport advances with the blocks while it plays. Returns the allocations
        counted inside processBlock. */
    size_t run (long long samples, std::vector<int> blockSizes = { 512 });

    /** One block of exactly n samples. */
    size_t runBlock (int n);

    void setParam (const juce::String& id, float valueInUnits);

    /** Sends a line as the page does: `json` is a "pattern" object; `atBar` waits for the bar line. */
    void sendPattern (const juce::String& json, bool atBar = false);
    /** Note events of one kind, in order. */
    std::vector<RecordedNote> notesOf (vt::NoteEvent::Kind kind) const;

    std::vector<float> audioLeft, audioRight;
    std::vector<RecordedNote> notes;
    std::vector<RecordedMidi> midiOut;
    long long position = 0;
    bool recordAudio = true;
    double sampleRate;

private:
    void noteEvent (const vt::NoteEvent& e) noexcept override;
    std::unique_ptr<TarnwellProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<RecordedNote> pendingNotes;
    long long blockStart = 0;
};
/** The level of `wet` against `dry` over the 48 samples around `at` (mean absolute values). */
inline double levelRatioNear (const std::vector<float>& wet, const std::vector<float>& dry, size_t at)
{
    double a = 0, b = 0;
    for (size_t i = at - 24; i < at + 24; ++i)
    {
        a += std::abs (wet[i]);
        b += std::abs (dry[i]);
    }
    return a / b;
}
} // namespace twtest
