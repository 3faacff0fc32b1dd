#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "playback/MidiOutVoice.h"

namespace tw
{
/** The MIDI output voice's messages into a JUCE MIDI buffer (kept in sample order). */
class MidiBufferSink : public vt::MidiSink
{
public:
    explicit MidiBufferSink (juce::MidiBuffer& b) : buffer (b) {}
    void midiMessage (int sample, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        const std::uint8_t bytes[3] { status, data1, data2 };
        buffer.addEvent (bytes, 3, sample);
    }

private:
    juce::MidiBuffer& buffer;
};
} // namespace tw
